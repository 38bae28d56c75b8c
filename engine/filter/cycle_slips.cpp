// Cycle-slip checks of every baseline against the last epoch, and the move
// of a slip onto the base satellite when every satellite of a baseline seems
// to slip alike.
//
// A slip raises the satellite's L1 (or L2) slip count and adds
// kSlipAmbiguityVariance to its ambiguity's diagonal in m_CxStart, which
// frees the ambiguity for the coming update. Static baselines are tested
// against the change of the satellite geometry seen from the two fixed
// stations; kinematic ones against the Doppler, the lock times and the L2
// carrier.
#include <cmath>

#include "engine/dataset/data_set.h"
#include "engine/filter/filter_support.h"
#include "engine/filter/filter_tuning.h"
#include "engine/filter/kalman_filter.h"
#include "engine/settings/proc_settings.h"
#include "gnss/core/constants.h"
#include "gnss/core/error_text.h"
#include "gnss/math/vec3.h"
#include "gnss/time/gps_time.h"

namespace {

// Messages of the slip checks.
constexpr const char* kNoBase = "Fatal Error: No base satellite in cycle slip detector";
constexpr const char* kSwitchFailed = "Failure to switch base, baseline will now be made invalid";
constexpr const char* kGapReset = "%.1lf minute gap on PRN %d, resetting for baseline %s";
constexpr const char* kConverted =
    "Converted ambiguity on PRN %d for baseline %s from base %d to %d";
constexpr const char* kCannotConvert =
    "Resetting ambiguity on PRN %d for baseline %s--cannot recover from base change";
constexpr const char* kNotChecked = "Slips for PRN %d not checked--New satellite on baseline %s";
constexpr const char* kBaseSlip = "Cycle slip detected on base satellite %d on baseline %s";
constexpr const char* kLastDataMissing =
    "Cannot perform static cycle slip check--Last data missing (Prn=%d, Base=%d)";
constexpr const char* kRecomputeFailed =
    "Failure computing satellite position for previous epoch in static cycle slip detector on "
    "baseline %s";
constexpr const char* kIonoNotValid = "Ionospheric data not valid";
constexpr const char* kStaticSlip = "Static cycle slip on PRN %d of %.2lf cycles on baseline %s";
constexpr const char* kStaticL2Slip =
    "Static L2 cycle slip on PRN %d of %.2lf cycles on baseline %s";
constexpr const char* kLargeL2Slip = "Large L2 cycle slip on PRN %d of %.2lf cycles on baseline %s";
constexpr const char* kSmallL2Slip = "Small L2 cycle slip on PRN %d of %.2lf cycles on baseline %s";
constexpr const char* kLockL2Slip =
    "Locktime L2 cycle slip on PRN %d of %.2lf cycles on baseline %s";
constexpr const char* kL2DropOut = "L2 carrier drop-out on PRN %d for baseline %s";
constexpr const char* kInserted =
    "Inserted L1 cycle slip due to locktime reset for PRN %d on baseline %s";
constexpr const char* kLockDopplerSlip =
    "%s Locktime and doppler cycle slip on PRN %d of %.2lf cycles on baseline %s";
constexpr const char* kLockSlip = "%s Locktime cycle slip on PRN %d of %.2lf cycles on baseline %s";
constexpr const char* kDopplerSlip =
    "Doppler L1 cycle slip on PRN %d of %.2lf cycles on baseline %s";
constexpr const char* kSideBoth = "Master and Remote";
constexpr const char* kSideMaster = "Master";
constexpr const char* kSideRemote = "Remote";

// What the kinematic tests found.
constexpr std::uint32_t kFoundDoppler = 1;
constexpr std::uint32_t kFoundMasterLock = 2;
constexpr std::uint32_t kFoundRemoteLock = 4;
constexpr std::uint32_t kFoundInserted = 8;
constexpr std::uint32_t kFoundL2 = 16;  // an L2 slip that frees the ionosphere-free ambiguity

// SatObs lock-time valid bits.
constexpr std::uint32_t kL1LockBit = 1;
constexpr std::uint32_t kL2LockBit = 2;

bool IsPrn(std::int32_t prn) { return prn >= 1 && prn <= kMaxPrn; }

std::int32_t ListCount(const BaselineData& baseline) {
  return baseline.satCount < kMaxChannels ? baseline.satCount : kMaxChannels;
}

// The diagonal element of an ambiguity state, or null for a state the
// matrix does not hold (a baseline without assigned states).
double* Diagonal(CMatrix& cov, std::int32_t state) {
  if (!cov.HasStorage() || state < kStatesPerRemote || state >= cov.Rows() || state >= cov.Cols())
    return nullptr;
  return &cov(state, state);
}

void FreeAmbiguity(CMatrix& cov, std::int32_t state) {
  if (double* d = Diagonal(cov, state)) *d += kSlipAmbiguityVariance;
}

// An L1 slip of the ambiguity: slipped this epoch, counted, no longer
// held fixed, freed.
void MarkL1Slip(DDSlot& slot, CMatrix& cov, std::int32_t state) {
  slot.status = kAmbSlipped;
  ++slot.l1SlipCount;
  slot.fixedAge = 0.0;
  FreeAmbiguity(cov, state);
}

// The DD range (m) of satellite s against base b from the fixed stations M
// and R, each with the satellite positions computed for it (their transmit
// times differ): (|M - Sb| - |R - Sb|) - (|M - Ss| - |R - Ss|).
double DdRange(const double* m, const double* r, const SatComp* atMaster, const SatComp* atRemote,
               std::int32_t b, std::int32_t s) {
  return (EcefDistance(m, atMaster[b].position) - EcefDistance(r, atRemote[b].position)) -
         (EcefDistance(m, atMaster[s].position) - EcefDistance(r, atRemote[s].position));
}

// A lock-time drop between the previous and the current observation: the
// lock time shrank (grew when processing backwards in time). Only when both
// carry a valid lock time of the carrier.
bool LockDropped(const SatObs& now, const SatObs& prev, std::uint32_t bit, std::uint32_t reverse) {
  if ((now.lockFlags & bit) == 0 || (prev.lockFlags & bit) == 0) return false;
  const double a = bit == kL2LockBit ? now.l2LockTime : now.l1LockTime;
  const double b = bit == kL2LockBit ? prev.l2LockTime : prev.l1LockTime;
  return reverse != 0 ? a > b : a < b;
}

// Two slip sizes agree when they are close, or in nearly the same ratio
// (large Doppler-found slips of one base jump differ by the satellites'
// Doppler noise times the interval, which grows with them).
bool SlipSizesAgree(double a, double b) {
  return std::fabs(a - b) < kSlipSizeAgreement ||
         std::fabs(a / (b + kSlipRatioGuard) - 1.0) < kSlipRatioAgreement;
}

// What a tested satellite had at the keep point, for the undo of a base
// slip.
struct KeptAmbiguity {
  bool kept;
  double variance;  // m^2, m_CxStart diagonal
  std::uint32_t status;
  std::int32_t l1SlipCount;
  double fixedAge;  // s
};

}  // namespace

// Slip checks and base changes of every baseline: 1 when no baseline is
// left valid, else 0.
FilterStatus CKalmanFilter::ProcessSlipsAndBase(std::int32_t report, std::int32_t useL2) {
  if (data == nullptr || data->baselines == nullptr) return kFilterError;
  std::int32_t valid = 0;
  for (std::int32_t b = 0; b < data->baselineCount; ++b) {
    BaselineData& baseline = data->baselines[b];
    const std::int32_t kinematic = baseline.kinematic != 0 ? 1 : 0;
    if (DetectCycleSlips(baseline, report, useL2, kinematic) == 1 &&
        ChangeBase(baseline, report) != 0) {
      LogText("%s", failure.text);
      failure.SetText(kSwitchFailed);
      baseline.valid = 0;
    }
    if (baseline.valid != 0) ++valid;
  }
  return valid == 0 ? kFilterError : kFilterOk;
}

std::int32_t CKalmanFilter::DetectCycleSlips(BaselineData& baseline, std::int32_t report,
                                             std::int32_t useL2, std::int32_t kinematic) {
  if (baseline.valid == 0 || data == nullptr) return 0;
  const std::int32_t base = baseline.satCount >= 1 ? baseline.prns[0] : 0;
  if (!IsPrn(base)) {
    failure.SetText(kNoBase);
    return 1;
  }
  baseline.dd[base].flags[0] = 0;
  baseline.dd[base].flags[1] = 0;
  FormDoubleDiffs(data->epochTime, baseline);
  if (baseline.prevValid == 0) return 0;

  const std::int32_t prevBase = baseline.prevSatCount >= 1 ? baseline.prevPrns[0] : 0;
  const std::int32_t count = ListCount(baseline);
  KeptAmbiguity kept[kMaxChannels] = {};
  double sizes[kMaxChannels];
  std::int32_t slipped = 0;
  std::int32_t lockSlips = 0;
  std::uint32_t baseHint = 0;
  for (std::int32_t k = 1; k < count; ++k) {
    const std::int32_t prn = baseline.prns[k];
    if (!IsPrn(prn)) continue;
    const std::int32_t state = baseline.firstAmbState + k - 1;
    DDSlot& cur = baseline.dd[prn];
    DDSlot& last = baseline.ddLast[prn];
    const double dt = TimeDiffWeekWrap(cur.formTime2, last.formTime2);

    // A satellite seen before and back after a long absence starts afresh.
    if (std::fabs(dt) > kSlipGapLimit && (last.formTime != 0.0 || last.ambiguity != 0.0)) {
      if (report != 0 && settings.verbose != 0 && std::fabs(dt) < kSlipGapReportLimit &&
          last.wasBase == 0)
        LogText(kGapReset, std::fabs(dt) / kSecondsPerMinute, prn, baseline.name);
      FreeAmbiguity(m_CxStart, state);
      cur.status = kAmbReset;
      ++cur.l1SlipCount;
      cur.fixedAge = 0.0;
      continue;
    }

    bool keep = true;
    if (cur.status == kAmbOldBase) {
      if (last.ambBasePrn == prevBase && last.status == kAmbContinuing &&
          IsPrnInList(prn, baseline.prevPrns, baseline.prevSatCount, 1) != 0) {
        // The last epoch's DDs against the current base, and the ambiguity
        // held against the previous base brought to it through the
        // current base's own last ambiguity against the previous one.
        const DDSlot& lastBase = baseline.ddLast[base];
        FormDoubleDiff(last.formTime, baseline, last, prn, base, 1);
        cur.ambiguity -= lastBase.ambiguity;
        // The correction moves to the new base with the ambiguity, also
        // without L2 or an active correction: a row whose ambiguity is
        // against the new base but whose correction is not steps by the
        // new base's whole differential delay.
        RebaseIonoCorrection(baseline, prn, base);
        if (report != 0 && settings.verbose != 0)
          LogText(kConverted, prn, baseline.name, prevBase, base);
        if (double* d = Diagonal(m_CxStart, state)) *d = cur.savedAmbVariance;
        cur.status = kAmbContinuing;
      } else {
        if (report != 0) LogText(kCannotConvert, prn, baseline.name);
        cur.status = kAmbReset;
        ++cur.l1SlipCount;
        cur.fixedAge = 0.0;
        FreeAmbiguity(m_CxStart, state);
        // Reset, not kept: a base slip found below leaves it reset.
        keep = false;
      }
    }

    if (keep) {
      KeptAmbiguity& kk = kept[k];
      const double* d = Diagonal(m_CxStart, state);
      kk.kept = true;
      kk.variance = d != nullptr ? *d : 0.0;
      kk.status = cur.status;
      kk.l1SlipCount = cur.l1SlipCount;
      kk.fixedAge = cur.fixedAge;
    }

    double size = 0.0;
    std::uint32_t hint = 0;
    const std::int32_t result =
        kinematic != 0
            ? DualFrequencySlipTests(baseline, base, prn, state, report, useL2, &size, &hint)
            : StaticSlipCheck(baseline, base, prn, state, report, useL2, &size);
    baseHint |= hint;
    if (result == kSlipError) {
      LogText("%s", failure.text);
    } else if (result == kSlipNotTested) {
      if (settings.verbose != 0) LogText(kNotChecked, prn, baseline.name);
    } else if (result >= kSlipCarrier && result <= kSlipMasterLock) {
      sizes[slipped++] = size;
      if (result != kSlipCarrier) ++lockSlips;
    }
  }

  // Every satellite slipping by about the same amount is a slip of the
  // base satellite, unless lock-time drops of the satellites themselves
  // explain all of them; a lock-time drop of the base says so directly.
  const std::int32_t others = count - 1;
  if (!((slipped >= others && slipped > lockSlips) || baseHint != 0)) return 0;
  std::int32_t pairs = 0;
  std::int32_t agreeing = 0;
  for (std::int32_t i = 0; i < slipped; ++i) {
    for (std::int32_t j = i + 1; j < slipped; ++j) {
      ++pairs;
      if (SlipSizesAgree(sizes[i], sizes[j])) ++agreeing;
    }
  }
  if (pairs == 0 ||
      static_cast<double>(agreeing) / static_cast<double>(pairs) <= kBaseSlipAgreeingShare)
    return 0;

  // The satellites did not slip: each tested one gets back what it had
  // before its test (its L2 count stays as the tests left it).
  for (std::int32_t k = 1; k < count; ++k) {
    const KeptAmbiguity& kk = kept[k];
    if (!kk.kept) continue;
    DDSlot& cur = baseline.dd[baseline.prns[k]];
    if (double* d = Diagonal(m_CxStart, baseline.firstAmbState + k - 1)) *d = kk.variance;
    cur.status = kk.status;
    cur.l1SlipCount = kk.l1SlipCount;
    cur.fixedAge = kk.fixedAge;
  }
  if (report != 0) LogText(kBaseSlip, base, baseline.name);
  return 1;
}

// The satellite tests: 0 no slip, 1 error (the reason in the failure
// record), 2 not tested, 3 carrier slip, 4 remote lock-time drop or
// inserted slip, 5 master lock-time drop.
SlipTestResult CKalmanFilter::StaticSlipCheck(BaselineData& baseline, std::int32_t basePrn,
                                              std::int32_t prn, std::int32_t state,
                                              std::int32_t report, std::int32_t useL2,
                                              double* slipSize) {
  if (!IsPrn(prn) || !IsPrn(basePrn) || baseline.master == nullptr || baseline.remote == nullptr)
    return kSlipNotTested;
  // A reset asked for at the last epoch moved the first remote's position
  // record onto the first master until the reset is carried out, after this
  // test: the geometry seen from that record holds the baseline's whole range
  // change and would show as an alike slip of every satellite (and so as a
  // base slip). The reset frees the ambiguities of every baseline, so none
  // of them loses anything by staying untested until it has been done.
  if (data != nullptr && data->resetPending != 0) return kSlipNone;
  StationData& master = *baseline.master;
  StationData& remote = *baseline.remote;
  DDSlot& cur = baseline.dd[prn];
  DDSlot& last = baseline.ddLast[prn];
  const double lp = PrimaryWavelength();
  if (last.ddFormed == 0) return kSlipNotTested;
  const double dt = TimeDiffWeekWrap(cur.formTime2, last.formTime2);
  if (std::fabs(dt) > kStaticSlipMaxStep) return kSlipNotTested;

  bool lastObs = false;
  if (cur.status == kAmbRising) {
    if (std::fabs(dt) > kRisingSlipIntervals * std::fabs(settings.dataInterval))
      return kSlipNotTested;
  } else if (cur.status == kAmbContinuing) {
    const auto same = [&last](const SatObs& o) {
      return std::fabs(o.epochTime - last.formTime2) <= kSlipObsTimeMatch;
    };
    lastObs = same(master.obsPrev[basePrn]) && same(master.obsPrev[prn]) &&
              same(remote.obsPrev[basePrn]) && same(remote.obsPrev[prn]);
  } else {
    return kSlipNotTested;
  }

  // The four satellite positions of the last epoch, computed again where
  // the ephemeris has changed since, so that a new ephemeris does not show
  // as a jump of the geometry. The recomputation is the engine's satellite
  // computations with the current ephemeris, which the filter library
  // cannot reach itself; it leaves its reason in the last-error text.
  StationData* stations[2] = {&master, &remote};
  const std::int32_t sats[2] = {basePrn, prn};
  for (StationData* st : stations) {
    for (std::int32_t p : sats) {
      if (st->compPrev[p].computed != 0) continue;
      if (settings.verbose != 0) LogText(kLastDataMissing, prn, basePrn);
      return kSlipNotTested;
    }
  }
  for (StationData* st : stations) {
    for (std::int32_t p : sats) {
      if (st->compPrev[p].ephRef == st->comp[p].ephRef) continue;
      if (satRecompute.recomputePrevious == nullptr ||
          satRecompute.recomputePrevious(satRecompute.run, *st, p) != 0) {
        failure.Format(kRecomputeFailed, baseline.name);
        return kSlipError;
      }
    }
  }
  const double* m = master.pos->ecef;
  const double* r = remote.pos->ecef;
  const double geometryChange = DdRange(m, r, master.comp, remote.comp, basePrn, prn) -
                                DdRange(m, r, master.compPrev, remote.compPrev, basePrn, prn);

  if (last.ambBasePrn != basePrn) {
    if (!lastObs) return kSlipNotTested;
    FormDoubleDiff(last.formTime2, baseline, last, prn, basePrn, 1);
  }

  // The carrier's change (m): the carrier falls as the range grows, so
  // without a slip it is the negative of the geometry's change.
  double carrierChange = lp * (cur.primaryDd - last.primaryDd);
  const bool relative = settings.ionoModel == static_cast<std::uint32_t>(kCfgIonoRelative) &&
                        baseline.relIonoEngaged != 0;
  const bool bothTerms = cur.ionoTermValid != 0 && last.ionoTermValid != 0;
  if (settings.ionoModel == static_cast<std::uint32_t>(kCfgIonoFree)) {
    if (!bothTerms) {
      failure.SetText(kIonoNotValid);
      return kSlipError;
    }
    carrierChange = lp * (cur.ionoTermDd - last.ionoTermDd);
  } else if (relative && bothTerms) {
    carrierChange = lp * (cur.ionoTermDd - last.ionoTermDd);
  }

  const double misclosure = geometryChange + carrierChange;  // m
  if (std::fabs(misclosure) > lp * settings.staticSlipTol) {
    if (report != 0 && settings.writeSlipMsg != 0)
      LogText(kStaticSlip, prn, misclosure / lp, baseline.name);
    MarkL1Slip(cur, m_CxStart, state);
    *slipSize = misclosure + (std::fabs(misclosure) < kSlipSizeMarkLimit ? kL1SlipSizeMark : 0.0);
    return kSlipCarrier;
  }

  // Without an L2 carrier in either epoch's DDs there is nothing to compare:
  // an absent carrier is not a slip (its DD is stale or zero).
  if (useL2 == 0 || cur.l2Valid == 0 || last.l2Valid == 0) return kSlipNone;
  const double l2Misclosure = kDdL2Wavelength * (cur.l2Dd - last.l2Dd) + geometryChange;  // m
  if (std::fabs(l2Misclosure) > static_cast<double>(settings.l2SlipTol) * kDdL2Wavelength) {
    if (report != 0 && settings.writeSlipMsg != 0)
      LogText(kStaticL2Slip, prn, l2Misclosure * kDdL2CyclesPerMetre, baseline.name);
    if (settings.ionoModel == static_cast<std::uint32_t>(kCfgIonoFree)) {
      MarkL1Slip(cur, m_CxStart, state);
      *slipSize =
          l2Misclosure + (std::fabs(l2Misclosure) < kSlipSizeMarkLimit ? kL2SlipSizeMark : 0.0);
    } else {
      ++cur.l2SlipCount;
    }
  }
  return kSlipNone;
}

SlipTestResult CKalmanFilter::DualFrequencySlipTests(BaselineData& baseline, std::int32_t basePrn,
                                                     std::int32_t prn, std::int32_t state,
                                                     std::int32_t report, std::int32_t useL2,
                                                     double* slipSize, std::uint32_t* baseHint) {
  *baseHint = 0;
  if (!IsPrn(prn) || !IsPrn(basePrn) || baseline.master == nullptr || baseline.remote == nullptr)
    return kSlipNotTested;
  const StationData& master = *baseline.master;
  const StationData& remote = *baseline.remote;
  DDSlot& cur = baseline.dd[prn];
  const DDSlot& last = baseline.ddLast[prn];
  const double lp = PrimaryWavelength();
  const double dopplerTol =
      static_cast<double>(settings.cycleTol) * kDopplerSlipTolFactor;  // cycles
  if (last.ddFormed == 0) return kSlipNotTested;
  const double dt = TimeDiffWeekWrap(cur.formTime2, last.formTime2);
  if (std::fabs(dt) > kKinematicSlipMaxStep) return kSlipNotTested;

  // The carrier's change predicted from the mean Doppler over the step
  // (cycles; dt keeps its sign in reverse processing).
  const double doppler = 0.5 * (cur.dopplerDd + last.dopplerDd);
  const bool relative = settings.ionoModel == static_cast<std::uint32_t>(kCfgIonoRelative) &&
                        baseline.relIonoEngaged != 0;
  const bool bothTerms = cur.ionoTermValid != 0 && last.ionoTermValid != 0;
  double misclosure = cur.primaryDd - (doppler * dt + last.primaryDd);
  if (settings.ionoModel == static_cast<std::uint32_t>(kCfgIonoFree)) {
    if (!bothTerms) {
      failure.SetText(kIonoNotValid);
      return kSlipError;
    }
    misclosure = cur.ionoTermDd - (doppler * dt + last.ionoTermDd);
  } else if (relative && bothTerms) {
    misclosure = cur.ionoTermDd - (doppler * dt + last.ionoTermDd);
  }
  *slipSize = misclosure;

  // No CYCLE_TEST given tests both ways, as the start-up's default does.
  const std::int32_t cycleTest = settings.cycleTest < 0 ? kCfgCycleTestBoth : settings.cycleTest;
  std::uint32_t found = 0;
  if (cycleTest == kCfgCycleTestDoppler || cycleTest == kCfgCycleTestBoth) {
    if (std::fabs(misclosure) > dopplerTol) {
      found |= kFoundDoppler;
      MarkL1Slip(cur, m_CxStart, state);
    }
  }

  if (cycleTest == kCfgCycleTestLocktime || cycleTest == kCfgCycleTestBoth) {
    const bool masterBase =
        LockDropped(master.obs[basePrn], master.obsPrev[basePrn], kL1LockBit, settings.direction);
    const bool remoteBase =
        LockDropped(remote.obs[basePrn], remote.obsPrev[basePrn], kL1LockBit, settings.direction);
    if (masterBase || remoteBase) *baseHint = 1;
    if (masterBase ||
        LockDropped(master.obs[prn], master.obsPrev[prn], kL1LockBit, settings.direction)) {
      found |= kFoundMasterLock;
      MarkL1Slip(cur, m_CxStart, state);
    }
    if (remoteBase ||
        LockDropped(remote.obs[prn], remote.obsPrev[prn], kL1LockBit, settings.direction)) {
      found |= kFoundRemoteLock;
      MarkL1Slip(cur, m_CxStart, state);
    }
  }

  // The epoch line-up reset the lock time (a receiver's restart below the
  // lock-time cut-off) without a drop this test could see.
  if (found == 0 && baseline.lockRejects[prn] != 0) {
    found |= kFoundInserted;
    MarkL1Slip(cur, m_CxStart, state);
  }

  if (useL2 != 0 && cur.l2Valid != 0 && last.l2Valid != 0) {
    // L2 against the Doppler's prediction (the primary Doppler in m/s over
    // the step, in L2 cycles), and the geometry-free change: primary cycles
    // less L2 cycles scaled to the primary frequency, in which range and
    // clocks cancel and only the ionosphere and slips remain.
    const double l2Misclosure =
        cur.l2Dd - (lp * doppler * dt * kDdL2CyclesPerMetre + last.l2Dd);  // L2 cycles
    const double fp = settings.l2Main != 0 ? kGpsL2Freq : kGpsL1Freq;
    const double geometryFree = (cur.primaryDd - fp * cur.l2Dd / kGpsL2Freq) -
                                (last.primaryDd - fp * last.l2Dd / kGpsL2Freq);
    enum { kNoL2Slip, kLargeSlip, kSmallSlip, kLockTimeSlip } l2Slip = kNoL2Slip;
    if (std::fabs(l2Misclosure) > dopplerTol) {
      l2Slip = kLargeSlip;
    } else if (std::fabs(geometryFree) > static_cast<double>(settings.l2SlipTol)) {
      l2Slip = kSmallSlip;
    } else if (settings.l2Locktime != 0 &&
               (LockDropped(master.obs[basePrn], master.obsPrev[basePrn], kL2LockBit,
                            settings.direction) ||
                LockDropped(master.obs[prn], master.obsPrev[prn], kL2LockBit, settings.direction) ||
                LockDropped(remote.obs[basePrn], remote.obsPrev[basePrn], kL2LockBit,
                            settings.direction) ||
                LockDropped(remote.obs[prn], remote.obsPrev[prn], kL2LockBit,
                            settings.direction))) {
      l2Slip = kLockTimeSlip;
    }
    if (l2Slip != kNoL2Slip) {
      if (found == 0 && report != 0 && settings.writeSlipMsg != 0) {
        if (l2Slip == kLargeSlip)
          LogText(kLargeL2Slip, prn, geometryFree, baseline.name);
        else if (l2Slip == kSmallSlip)
          LogText(kSmallL2Slip, prn, geometryFree, baseline.name);
        else
          LogText(kLockL2Slip, prn, l2Misclosure, baseline.name);
      }
      if (settings.ionoModel == static_cast<std::uint32_t>(kCfgIonoFree)) {
        MarkL1Slip(cur, m_CxStart, state);
        if (found == 0)
          *slipSize = l2Slip == kLargeSlip ? l2Misclosure : geometryFree + kL1SlipSizeMark;
        found |= kFoundL2;
      } else {
        ++cur.l2SlipCount;
      }
    }
  }
  if (cur.l2Valid == 0) {
    ++cur.l2SlipCount;
    if (settings.verbose != 0) LogText(kL2DropOut, prn, baseline.name);
  }

  const bool lock = (found & (kFoundMasterLock | kFoundRemoteLock)) != 0;
  if ((found & (kFoundDoppler | kFoundRemoteLock | kFoundL2)) != 0 && report != 0 &&
      settings.writeSlipMsg != 0) {
    if ((found & kFoundInserted) != 0) {
      LogText(kInserted, prn, baseline.name);
    } else if (lock) {
      const bool atMaster = (found & kFoundMasterLock) != 0;
      const bool atRemote = (found & kFoundRemoteLock) != 0;
      const char* side = atMaster && atRemote ? kSideBoth : (atMaster ? kSideMaster : kSideRemote);
      LogText((found & kFoundDoppler) != 0 ? kLockDopplerSlip : kLockSlip, side, prn, *slipSize,
              baseline.name);
    } else {
      LogText(kDopplerSlip, prn, *slipSize, baseline.name);
    }
  }

  if ((found & (kFoundRemoteLock | kFoundInserted)) != 0) return kSlipRemoteLock;
  if ((found & kFoundMasterLock) != 0) return kSlipMasterLock;
  return found != 0 ? kSlipCarrier : kSlipNone;
}
