// Double differences of a baseline into its DD slots, the relative
// ionospheric correction of each satellite, the restore of an integer
// ambiguity into a slot and the prediction of a station position.
//
// Every DD is (M, b) - (R, b) - ((M, s) - (R, s)): master M, remote R, base
// satellite b, slot satellite s. Carriers and Doppler are turned into metres
// (or m/s) with each satellite's own L1 or L2 wavelength before they are
// differenced, so that the receivers' clock terms cancel for GLONASS too,
// and are then stored in cycles of one common wavelength.
#include <cmath>

#include "engine/dataset/data_set.h"
#include "engine/dataset/station_services.h"
#include "engine/filter/filter_tuning.h"
#include "engine/filter/kalman_filter.h"
#include "engine/settings/proc_settings.h"
#include "gnss/core/constants.h"
#include "gnss/core/error_text.h"
#include "gnss/core/last_error.h"
#include "gnss/datum/datum_geodetic.h"
#include "gnss/time/gps_time.h"

namespace {

// Messages of the relative ionospheric model and the restore.
constexpr const char* kEngaging = "Engaging Relative ionospheric model for baseline %s at %.2lf km";
constexpr const char* kBaseChanged =
    "Base changed on PRN %d on baseline %s, relative ionospheric correction fixed";
constexpr const char* kLargeCorrection =
    "$$$ Large ionospheric correction (%.2lf) on PRN %d for baseline %s--correction reset";
constexpr const char* kResetNew = "Resetting ionospheric correction on PRN %d for baseline %s";
constexpr const char* kResetGap =
    "Resetting ionospheric correction on PRN %d for baseline %s (DT %.2lf)";
constexpr const char* kResetPhase =
    "Resetting phase but keeping iono. correction on PRN %d for baseline %s";
constexpr const char* kNoL2 =
    "No L2, new relative ionospheric correction could not be computed for PRN %d on baseline %s";
constexpr const char* kRestoreNoL2 =
    "  Could not restore Prn %d as there is no L2 data at this epoch";
constexpr const char* kRestoreIonoFree =
    "  IonoFree Ambiguity for Prn %d is %.2lf (AmbFlag=%d,N2=%.1lf,N2=%.2lf)";
constexpr const char* kRestoreRelIono =
    "  RelIono Ambiguity for Prn %d is %.2lf (AmbFlag=%d,N2=%.1lf,N2=%.2lf,Diono=%.2lf)";
constexpr const char* kRestoreL1 = "  L1 Ambiguity for Prn %d is %.2lf cycles";
constexpr const char* kRestoreBadPrn = "  Could not restore Prn %d as it is not a satellite";

bool IsPrn(std::int32_t prn) { return prn >= 1 && prn <= kMaxPrn; }

// Wavelengths of a PRN: the satellite's own with a data set, else GPS.
double L1Wavelength(const CDataSet* data, std::int32_t prn) {
  return data != nullptr ? GetL1Wavelength(*data, prn) : kSpeedOfLight / kGpsL1Freq;
}
double L2Wavelength(const CDataSet* data, std::int32_t prn) {
  return data != nullptr ? GetL2Wavelength(*data, prn) : kSpeedOfLight / kGpsL2Freq;
}

// f2^2 / (f1^2 - f2^2) of the PRN: turns the change of (L1 - L2) in metres
// into the L1 delay, because the delay scales with 1 / f^2.
double IonoFactor(const CDataSet* data, std::int32_t prn) {
  const double f1 = data != nullptr ? GetL1Freq(*data, prn) : kGpsL1Freq;
  const double f2 = data != nullptr ? GetL2Freq(*data, prn) : kGpsL2Freq;
  return f2 * f2 / (f1 * f1 - f2 * f2);
}

// (lb (X(M,b) - X(R,b)) - ls (X(M,s) - X(R,s))): the DD in metres of a
// value held in cycles of each satellite's own wavelength.
double ScaledDd(double lb, double mb, double rb, double ls, double ms, double rs) {
  return lb * (mb - rb) - ls * (ms - rs);
}

void TakeCurrentAsReference(DDSlot& slot) {
  slot.refPrimaryDd = slot.primaryDd;
  slot.refL2Dd = slot.l2Dd;
}

}  // namespace

double CKalmanFilter::PrimaryWavelength() const {
  return settings.l2Main != 0 ? kDdL2Wavelength : kDdL1Wavelength;
}

// Slot `slot` (current or last-epoch) of `prn` against `basePrn` formed
// from the current SatObs blocks (previous 0) or the previous ones at
// `time` (s of week): both formation times, DD formed 1; code and P code
// DD (m); carrier and Doppler DD scaled per satellite to metres and
// stored in cycles (cycles/s) of the primary wavelength; L2 DD in GPS L2
// cycles, valid when all four L2 carriers exceed 0.01 cycles; the
// ionospheric term of the ionosphere-free or relative model.
void CKalmanFilter::FormDoubleDiff(double time, const BaselineData& baseline, DDSlot& slot,
                                   std::int32_t prn, std::int32_t basePrn, std::int32_t previous) {
  if (!IsPrn(prn) || !IsPrn(basePrn) || baseline.master == nullptr || baseline.remote == nullptr)
    return;
  const SatObs* masterObs = previous != 0 ? baseline.master->obsPrev : baseline.master->obs;
  const SatObs* remoteObs = previous != 0 ? baseline.remote->obsPrev : baseline.remote->obs;
  const SatObs& mb = masterObs[basePrn];
  const SatObs& rb = remoteObs[basePrn];
  const SatObs& ms = masterObs[prn];
  const SatObs& rs = remoteObs[prn];
  const double lp = PrimaryWavelength();
  const double l1b = L1Wavelength(data, basePrn);
  const double l1s = L1Wavelength(data, prn);
  const double l2b = L2Wavelength(data, basePrn);
  const double l2s = L2Wavelength(data, prn);

  slot.formTime = time;
  slot.formTime2 = time;
  slot.ddFormed = 1;
  slot.codeDd = (mb.caCode - rb.caCode) - (ms.caCode - rs.caCode);
  slot.pcodeDd = (mb.code2 - rb.code2) - (ms.code2 - rs.code2);
  // The epoch read leaves a code the receiver did not give at 0: a DD with
  // one of them would hold a station's whole range.
  const auto p2Usable = [](const SatObs& o) { return std::fabs(o.code2) > kMinP2Code; };
  slot.pcodeMissing = p2Usable(mb) && p2Usable(rb) && p2Usable(ms) && p2Usable(rs) ? 0u : 1u;
  // Doppler is scaled like the carrier: in m/s each receiver's clock drift
  // is common to both satellites and cancels, also between GLONASS channels.
  slot.dopplerDd = ScaledDd(l1b, mb.l1Doppler, rb.l1Doppler, l1s, ms.l1Doppler, rs.l1Doppler) / lp;
  slot.primaryDd = ScaledDd(l1b, mb.l1Carrier, rb.l1Carrier, l1s, ms.l1Carrier, rs.l1Carrier) / lp;
  slot.l2Dd = ScaledDd(l2b, mb.l2Carrier, rb.l2Carrier, l2s, ms.l2Carrier, rs.l2Carrier) *
              kDdL2CyclesPerMetre;
  const auto l2Usable = [](const SatObs& o) { return std::fabs(o.l2Carrier) > kMinDdL2Carrier; };
  slot.l2Valid = l2Usable(mb) && l2Usable(rb) && l2Usable(ms) && l2Usable(rs) ? 1u : 0u;

  if (settings.ionoModel == static_cast<std::uint32_t>(kCfgIonoFree)) {
    if (mb.ionoFreePresent != 0 && rb.ionoFreePresent != 0 && ms.ionoFreePresent != 0 &&
        rs.ionoFreePresent != 0) {
      slot.ionoTermDd = ScaledDd(l1b, mb.ionoFreeCarrier, rb.ionoFreeCarrier, l1s,
                                 ms.ionoFreeCarrier, rs.ionoFreeCarrier) /
                        lp;
      slot.ionoTermValid = 1;
    } else {
      slot.ionoTermValid = 0;
    }
  } else if (settings.ionoModel == static_cast<std::uint32_t>(kCfgIonoRelative)) {
    slot.ionoTermValid = 1;
    slot.ionoTermDd = slot.relIonoCorr / lp + slot.primaryDd;
  }
}

// Every listed non-base satellite's current slot at `time`, except a slot
// whose two formation times both equal it; nothing below two satellites.
void CKalmanFilter::FormDoubleDiffs(double time, BaselineData& baseline) {
  if (baseline.satCount < 2) return;
  const std::int32_t count = baseline.satCount < kMaxChannels ? baseline.satCount : kMaxChannels;
  const std::int32_t basePrn = baseline.prns[0];
  for (std::int32_t k = 1; k < count; ++k) {
    const std::int32_t prn = baseline.prns[k];
    if (!IsPrn(prn)) continue;
    DDSlot& slot = baseline.dd[prn];
    if (slot.formTime == time && slot.formTime2 == time) continue;
    FormDoubleDiff(time, baseline, slot, prn, basePrn, 0);
  }
}

// L1 delay (m) of the DDs with integers N1 (primary cycles) and N2 (GPS
// L2 cycles): (0.2442 m (L2 + N2) - lp (primary + N1)) f2^2 / (f1^2 -
// f2^2) with the PRN's frequencies; 0.0 beyond 5.0 m.
double CKalmanFilter::ComputeL1IonoDelay(std::int32_t prn, double primaryDd, double l2Dd, double n1,
                                         double n2) const {
  // Each DD in the wavelength it is held in; the satellite's own
  // frequencies only in the ratio that turns L2 - L1 into the L1 delay.
  const double delay = (kDdL2Wavelength * (l2Dd + n2) - PrimaryWavelength() * (primaryDd + n1)) *
                       IonoFactor(data, prn);
  return std::fabs(delay) > kMaxL1IonoDelay ? 0.0 : delay;
}

void CKalmanFilter::UpdateBaselineIono(BaselineData& baseline) {
  if (baseline.master == nullptr || baseline.remote == nullptr) return;
  const double* m = baseline.master->pos->ecef;
  const double* r = baseline.remote->pos->ecef;
  const double length = std::sqrt((m[0] - r[0]) * (m[0] - r[0]) + (m[1] - r[1]) * (m[1] - r[1]) +
                                  (m[2] - r[2]) * (m[2] - r[2]));
  if (baseline.relIonoEngaged == 0) {
    if (length < settings.ionoDist) return;
    baseline.relIonoEngaged = 1;
    LogText(kEngaging, baseline.name, length / kMetresPerKilometre);
  }
  const double lp = PrimaryWavelength();
  const std::int32_t count = baseline.satCount < kMaxChannels ? baseline.satCount : kMaxChannels;
  for (std::int32_t k = 1; k < count; ++k) {
    const std::int32_t prn = baseline.prns[k];
    if (!IsPrn(prn)) continue;
    DDSlot& cur = baseline.dd[prn];
    const DDSlot& last = baseline.ddLast[prn];
    const double dt = TimeDiffWeekWrap(cur.formTime2, last.formTime2);
    double correction = 0.0;
    // A correction belongs to its arc: after a gap it is neither continued
    // nor carried.
    const bool gap = std::fabs(dt) > kIonoCorrectionMaxGap;
    if (cur.l2Valid != 0) {
      if (last.corrActive != 0 && !gap) {
        if (cur.ambBasePrn == last.ambBasePrn) {
          if (cur.l1SlipCount == last.l1SlipCount && cur.l2SlipCount == last.l2SlipCount &&
              cur.epochsNoL2 == 0) {
            cur.refPrimaryDd = last.refPrimaryDd;
            cur.refL2Dd = last.refL2Dd;
            cur.corrBase = last.corrBase;
          } else {
            // The carriers restarted: new references, the correction
            // reached so far carried on as the base value.
            TakeCurrentAsReference(cur);
            cur.epochsNoL2 = 0;
            cur.corrBase = last.relIonoCorr;
            cur.corrActive = last.corrActive;
            if (settings.verbose != 0) LogText(kResetPhase, prn, baseline.name);
          }
        } else {
          LogText(kBaseChanged, prn, baseline.name);
        }
      } else {
        TakeCurrentAsReference(cur);
        cur.corrBase = 0.0;
        cur.corrActive = 1;
        cur.epochsNoL2 = 0;
        if (settings.verbose != 0) {
          if (last.corrActive == 0)
            LogText(kResetNew, prn, baseline.name);
          else
            LogText(kResetGap, prn, baseline.name, dt);
        }
      }
      // Each DD in metres of the wavelength it is held in: the change of
      // (L1 - L2) since the reference is the change of the DD delays.
      const double now = lp * cur.primaryDd - kDdL2Wavelength * cur.l2Dd;
      const double ref = lp * cur.refPrimaryDd - kDdL2Wavelength * cur.refL2Dd;
      correction = (now - ref) * IonoFactor(data, prn) + cur.corrBase;
      cur.relIonoCorr = correction;
      if (std::fabs(correction) > kMaxRelIonoCorrection) {
        LogText(kLargeCorrection, correction, prn, baseline.name);
        TakeCurrentAsReference(cur);
        cur.corrBase = 0.0;
        cur.relIonoCorr = 0.0;
        correction = 0.0;
      }
    } else {
      if (settings.verbose != 0) LogText(kNoL2, prn, baseline.name);
      ++cur.epochsNoL2;
      cur.corrActive = gap ? 0 : last.corrActive;
      cur.relIonoCorr = gap ? 0.0 : last.relIonoCorr;
      correction = cur.relIonoCorr;
    }
    cur.ionoTermValid = 1;
    cur.ionoTermDd = correction / lp + cur.primaryDd;
  }
}

// Relative ionospheric corrections (m) of the baseline, null: every
// baseline; only with the relative model in dual-frequency processing.
// The model engages once the baseline is at least IONO_DIST long.
void CKalmanFilter::UpdateRelativeIonoModel(BaselineData* baseline) {
  if (settings.ionoModel != static_cast<std::uint32_t>(kCfgIonoRelative) ||
      settings.dualFrequency == 0)
    return;
  if (baseline != nullptr) {
    UpdateBaselineIono(*baseline);
    return;
  }
  if (data == nullptr || data->baselines == nullptr) return;
  for (std::int32_t b = 0; b < data->baselineCount; ++b) UpdateBaselineIono(data->baselines[b]);
}

// The relative ionospheric correction of `prn` moved to `newBase` with
// its ambiguity, so that the two stay against one base: in both slots the
// correction and its base value become C(prn) - C(newBase) of the last
// epoch (m), active; references from the last slot (already formed
// against `newBase`) when it has L2, else from the current one, else left
// for the first epoch with L2 to take. Only while the relative model is
// engaged on the baseline; nothing otherwise.
void CKalmanFilter::RebaseIonoCorrection(BaselineData& baseline, std::int32_t prn,
                                         std::int32_t newBase) {
  if (settings.ionoModel != static_cast<std::uint32_t>(kCfgIonoRelative) ||
      baseline.relIonoEngaged == 0 || !IsPrn(prn) || !IsPrn(newBase))
    return;
  DDSlot& cur = baseline.dd[prn];
  DDSlot& last = baseline.ddLast[prn];
  // At the last epoch each carrier row held its DD plus its correction, so
  // against the new base the correction is the difference of the two
  // satellites' corrections against the old one, whatever their state: a
  // satellite without L2 held a constant (often 0), and the converted
  // ambiguity absorbed that. Dropping it here would move the new base's
  // whole differential delay into this row.
  const double rebased = last.relIonoCorr - baseline.ddLast[newBase].relIonoCorr;
  const DDSlot* reference = last.l2Valid != 0 ? &last : cur.l2Valid != 0 ? &cur : nullptr;
  const double lp = PrimaryWavelength();
  for (DDSlot* slot : {&cur, &last}) {
    slot->relIonoCorr = rebased;
    slot->corrBase = rebased;
    slot->corrActive = 1;
    if (reference != nullptr) {
      slot->refPrimaryDd = reference->primaryDd;
      slot->refL2Dd = reference->l2Dd;
      slot->epochsNoL2 = 0;
    } else if (slot->epochsNoL2 == 0) {
      // No L2 to refer to: the first epoch with L2 restarts the references
      // and keeps this value as its base.
      slot->epochsNoL2 = 1;
    }
    slot->ionoTermDd = rebased / lp + slot->primaryDd;
  }
}

// Correction-active and ionospheric-term flags cleared in both arrays:
// `prn`'s slot, every slot for a negative PRN; null: every baseline.
void CKalmanFilter::ResetIonoCorrection(BaselineData* baseline, std::int32_t prn) {
  if (baseline == nullptr) {
    if (data == nullptr || data->baselines == nullptr) return;
    for (std::int32_t b = 0; b < data->baselineCount; ++b)
      ResetIonoCorrection(&data->baselines[b], prn);
    return;
  }
  if (prn >= kPrnSlots) return;
  const std::int32_t first = prn < 0 ? 0 : prn;
  const std::int32_t last = prn < 0 ? kPrnSlots - 1 : prn;
  for (std::int32_t p = first; p <= last; ++p) {
    for (DDSlot* slot : {&baseline->dd[p], &baseline->ddLast[p]}) {
      slot->corrActive = 0;
      slot->ionoTermValid = 0;
    }
  }
}

// Integer ambiguities N1, N2 written into `prn`'s slot against `basePrn`
// in the form of the ionospheric model; the report into `message` (512
// bytes; null: the last-error text), logged with VERBOSE. 0, or 1 with
// "  Could not restore Prn %d as there is no L2 data at this epoch".
FilterStatus CKalmanFilter::RestorePrnAmbiguity(BaselineData& baseline, std::int32_t prn,
                                                std::int32_t basePrn, double n1, double n2,
                                                std::int32_t ambFlag, std::int32_t resetAge,
                                                char* message) {
  // Without the caller's text the engine's last-error text gets it.
  char own[kLastErrorSize] = {};
  char* text = message != nullptr ? message : own;
  const auto fail = [&]() {
    if (message == nullptr) SetLastErrorText(own);
    return kFilterError;
  };
  if (!IsPrn(prn) || !IsPrn(basePrn)) {
    FormatErrorText(text, kLastErrorSize, kRestoreBadPrn, prn);
    return fail();
  }
  const double now = data != nullptr ? data->epochTime : 0.0;
  DDSlot& slot = baseline.dd[prn];
  FormDoubleDiff(now, baseline, slot, prn, basePrn, 0);
  const double lp = PrimaryWavelength();
  double ambiguity = lp * n1;
  if (settings.ionoModel == static_cast<std::uint32_t>(kCfgIonoFree)) {
    if (slot.l2Valid == 0) {
      FormatErrorText(text, kLastErrorSize, kRestoreNoL2, prn);
      return fail();
    }
    if (ambFlag == 2) {
      const double f1 = data != nullptr ? GetL1Freq(*data, prn) : kGpsL1Freq;
      const double f2 = data != nullptr ? GetL2Freq(*data, prn) : kGpsL2Freq;
      const double lif =
          data != nullptr ? GetIonoFreeWavelength(*data, prn) : kSpeedOfLight / (f1 - f2 * f2 / f1);
      ambiguity = lif * (n1 - n2 * f2 / f1);
    } else if (ambFlag == 0) {
      ambiguity = lp * (slot.primaryDd + n1 - slot.ionoTermDd);
    }
    FormatErrorText(text, kLastErrorSize, kRestoreIonoFree, prn, ambiguity / lp, ambFlag, n1, n2);
  } else if (settings.ionoModel == static_cast<std::uint32_t>(kCfgIonoRelative) &&
             baseline.relIonoEngaged != 0) {
    slot.corrActive = 1;
    TakeCurrentAsReference(slot);
    double delay = 0.0;
    if (ambFlag >= 2) delay = ComputeL1IonoDelay(prn, slot.primaryDd, slot.l2Dd, n1, n2);
    slot.corrBase = -delay;
    FormatErrorText(text, kLastErrorSize, kRestoreRelIono, prn, ambiguity / lp, ambFlag, n1, n2,
                    delay);
  } else {
    FormatErrorText(text, kLastErrorSize, kRestoreL1, prn, ambiguity / lp);
  }
  if (message == nullptr) SetLastErrorText(own);
  if (settings.verbose != 0 && m_MessageFunc != nullptr) m_MessageFunc(now, text);
  if (resetAge != 0) {
    for (DDSlot* s : {&baseline.dd[prn], &baseline.ddLast[prn]}) {
      s->fixedAge = kRestoredFixedAge;
      s->ageStamp = now;
    }
  }
  slot.flags[0] = 0;
  slot.flags[1] = 0;
  slot.wasBase = 0;
  slot.status = 1;
  slot.ddFormed = 1;
  slot.ambBasePrn = basePrn;
  slot.formTime = now;
  slot.ambiguity = ambiguity;
  return kFilterOk;
}

// record := refPos + dt velocity at `time` (dt = time - refTime folded by
// a week), its geodetic position in the processing datum. 0, or 1 with the
// record unchanged when |dt| exceeds 180 s.
FilterStatus CKalmanFilter::PredictStationPos(StationPosRecord& record, double time, double refTime,
                                              const double refPos[3],
                                              const double velocity[3]) const {
  const double dt = TimeDiffWeekWrap(time, refTime);
  // Beyond this span a constant-velocity guess is no better than none.
  if (!(std::fabs(dt) <= kMaxStationPredictSpan)) return kFilterError;
  record.positionSet = 1;
  record.time = time;
  for (int i = 0; i < 3; ++i) {
    record.ecef[i] = refPos[i] + dt * velocity[i];
    record.velocity[i] = velocity[i];
    record.extra[i] = 0.0;
  }
  GeodeticPoint point{record.latitude, record.longitude, record.height};
  DatumEcefToGeodetic(record.ecef[0], record.ecef[1], record.ecef[2], &point, settings.datum);
  record.latitude = point.latitude;
  record.longitude = point.longitude;
  record.height = point.height;
  return kFilterOk;
}
