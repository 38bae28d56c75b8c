// The KAR driver: the usable satellites of a baseline, the exact-interval
// test, the intake of a buffered epoch, the start of an attempt's buffer and
// the per-epoch driver of one engaged baseline with its gates and search
// stages; and the two filter calls of the position fix.
#include <cmath>
#include <cstdint>
#include <optional>

#include "engine/dataset/data_set.h"
#include "engine/filter/filter_tuning.h"
#include "engine/filter/kalman_filter.h"
#include "engine/kar/kar.h"
#include "engine/kar/kar_driver.h"
#include "engine/kar/kar_records.h"
#include "engine/kar/kar_search.h"
#include "engine/kar/kar_tuning.h"
#include "engine/settings/proc_settings.h"
#include "gnss/core/error_text.h"
#include "gnss/math/vec3.h"
#include "gnss/time/gps_time.h"

namespace {

// Texts of the driver.
constexpr const char* kFillError = "Error: Error in otf filling";
constexpr const char* kNoBuffer = "Data array not allcoated";
constexpr const char* kNoCovariance = "Internal error: Covariance data not available for OTF";
constexpr const char* kNotOnInterval = "  Data not on exact interval";
constexpr const char* kTooSoon = "  cannot grab data, too little time has elapsed";
constexpr const char* kRestarted =
    "  KAR failed on baseline %s after %.1lf minutes--too much time used and starting over";
constexpr const char* kNoSearchYet = "  Search time has not yet been reached";
constexpr const char* kWaiting = "  Too little time, waiting for %.1lf seconds";
constexpr const char* kTooFew = "  Too few satellites, KAR needs 5";
constexpr const char* kFourFar = "  KAR skipped this epoch due to 5 satellites at >10 km";
constexpr const char* kDopTooHigh =
    "  DD_DOP too high at %.2lf, must be less than %.1lf--waiting for more data";
constexpr const char* kTooFar = "  Distance (%.1lf km) too far for Kar to work";
constexpr const char* kSigmaTooLarge =
    "  Position standard deviation too large at %.2lf m (should be < %.2lf m)";
constexpr const char* kSingleFrequency = "  Distance is %.1lf km, performing Single Frequency KAR";
constexpr const char* kNothingFound =
    "  No intersections found, will search again in %.1lf seconds";
constexpr const char* kFewEpochs = "  Less than two epochs available for KAR";
constexpr const char* kLongFewSats =
    "  Too few satellites for long distance, AvgSats=%.1lf, AvgDist=%.1lf km";
constexpr const char* kNoiseModel = "  Using %s L2 noise model at a distance of %.1lf km";
constexpr const char* kTwoStages = "  KAR will be called in two stages (%d then %d satellites)";
constexpr const char* kZeroConverted = "Internal error: Zero epochs converted";
constexpr const char* kBaseChanged = "OTF changing base in processing remaining epochs";
constexpr const char* kComputed = "  Computed %d unique intersections";
constexpr const char* kRestoreFailed = "  KAR restoration failed";

bool ValidPrn(std::int32_t prn) { return prn > 0 && prn < kPrnSlots; }

// Both stations' L2 phases of the PRN are large enough to be present.
bool L2Present(const BaselineData& b, std::int32_t prn) {
  return std::fabs(b.master->obs[prn].l2Carrier) >= kMinL2Carrier &&
         std::fabs(b.remote->obs[prn].l2Carrier) >= kMinL2Carrier;
}

// The integer part of x + 0.5: milliseconds of a time in seconds. Values
// beyond 64-bit milliseconds, and NaN, count as 0.
std::int64_t RoundMs(double seconds) {
  const double ms = seconds * 1000.0 + 0.5;
  if (!(std::fabs(ms) < 9.0e15)) return 0;
  return static_cast<std::int64_t>(ms);
}

// One channel's PRN, slip counters, satellite positions and velocities at
// both stations and the single differences remote - master of L1 (and,
// when asked, of L2 and the iono-free combination).
void FillChannel(const BaselineData& b, std::int32_t prn, bool withL2, bool withIonoFree,
                 OtfChannel& ch) {
  const SatObs& mo = b.master->obs[prn];
  const SatObs& ro = b.remote->obs[prn];
  const SatComp& mc = b.master->comp[prn];
  const SatComp& rc = b.remote->comp[prn];
  ch.prn = prn;
  ch.l1Slips = b.dd[prn].l1SlipCount;
  ch.l2Slips = b.dd[prn].l2SlipCount;
  for (int k = 0; k < 3; ++k) {
    ch.satPosMaster[k] = mc.position[k];
    ch.satPosRemote[k] = rc.position[k];
    ch.satVelMaster[k] = mc.velocity[k];
    ch.satVelRemote[k] = rc.velocity[k];
  }
  ch.sdL1 = ro.l1Carrier - mo.l1Carrier;
  ch.sdPrimary = ch.sdL1;
  if (withL2) ch.sdL2 = ro.l2Carrier - mo.l2Carrier;
  if (withIonoFree) ch.sdIonoFree = ro.ionoFreeCarrier - mo.ionoFreeCarrier;
}

}  // namespace

std::int32_t GetKarPrns(const BaselineData& baseline, std::int32_t* prns, std::int32_t dualFlag) {
  if (baseline.master == nullptr || baseline.remote == nullptr) return 0;
  const std::int32_t count = KarChannelCount(baseline.satCount);
  if (count < 2) return 0;
  const bool dual = dualFlag != 0;
  const std::int32_t base = baseline.prns[0];
  if (!ValidPrn(base)) return 0;
  // A widelane needs the base's L2 at both stations.
  if (dual && !L2Present(baseline, base)) return 0;
  std::int32_t n = 0;
  for (std::int32_t i = 1; i < count; ++i) {
    const std::int32_t prn = baseline.prns[i];
    if (prn < 1 || prn > kMaxGpsPrn) continue;
    if (dual && !L2Present(baseline, prn)) continue;
    if (prns != nullptr) prns[n] = prn;
    ++n;
  }
  return n;
}

std::int32_t CKar::IsOnInterval() const {
  if (settings.karExactInterval == 0) return 1;
  const std::int64_t filterMs = RoundMs(settings.karEpochFilter);
  // A filter below half a millisecond keeps every epoch.
  if (filterMs == 0) return 1;
  const double now = data != nullptr ? data->epochTime : 0.0;
  return RoundMs(now) % filterMs == 0 ? 1 : 0;
}

// Fills `slot` with the baseline's data at the current epoch: times,
// wavelength (widelane c / (f1 - f2) with `dualFlag`, else L1) and its
// square, master position, `position` (m) as the remote's with the
// remote's velocity, the length (km) and its weight 1 / max(km, 6)^2,
// DD_DOP over all the baseline's satellites against `basePrn` (5.0 when
// it fails, the filter's text sent), then one channel per satellite,
// `basePrn` first (its DDs 0): slip counters, satellite positions and
// velocities at both stations, single differences remote - master and
// double differences against the base (cycles). 0, or 1 with "Error:
// Error in otf filling" (a channel count other than the baseline's, a
// PRN out of range).
KarStatus CKar::FillOtfData(const BaselineData& baseline, std::int32_t dualFlag,
                            std::int32_t basePrn, const double position[3], OtfEpoch& slot) {
  slot = OtfEpoch{};
  if (data == nullptr || filter == nullptr || baseline.master == nullptr ||
      baseline.remote == nullptr || baseline.satCount < 0 || baseline.satCount > kMaxChannels) {
    failure.SetText(kFillError);
    return kKarError;
  }
  const bool dual = dualFlag != 0;
  const bool ionoFree = settings.ionoModel == static_cast<std::uint32_t>(kCfgIonoFree);
  slot.time = data->epochTime;
  slot.correctedTime = data->correctedTime;
  slot.wavelength = dual ? kWidelaneWavelength : kDdL1Wavelength;
  slot.wavelengthSquared = slot.wavelength * slot.wavelength;
  for (int k = 0; k < 3; ++k) {
    slot.masterPos[k] = baseline.master->pos->ecef[k];
    slot.remotePos[k] = position[k];
    slot.remoteVel[k] = baseline.remote->pos->velocity[k];
  }
  slot.length = EcefDistance(slot.remotePos, slot.masterPos) / kMetresPerKilometre;
  const double weightKm = slot.length > kKarMinWeightKm ? slot.length : kKarMinWeightKm;
  slot.distanceWeight = 1.0 / (weightKm * weightKm);

  // DD_DOP over every other satellite of the baseline against the base.
  const std::int32_t count = baseline.satCount;
  std::int32_t others[kMaxChannels];
  std::int32_t otherCount = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t prn = baseline.prns[i];
    if (prn != 0 && prn != basePrn) others[otherCount++] = prn;
  }
  if (filter->ComputeDop(baseline, basePrn, otherCount, others, 1, &slot.ddDop, nullptr) != 0) {
    if (m_MessageFunc != nullptr) m_MessageFunc(data->epochTime, failure.text);
    slot.ddDop = kKarFailedDop;
  }

  slot.satCount = count;
  std::int32_t filled = 0;
  bool baseFilled = false;
  bool baseL2 = false;
  for (std::int32_t i = 0; i < count; ++i) {
    if (baseline.prns[i] != basePrn || !ValidPrn(basePrn)) continue;
    // The base's L2 and iono-free differences also serve the iono-free DDs
    // of the iono-free model.
    baseL2 = L2Present(baseline, basePrn);
    FillChannel(baseline, basePrn, dual, dual || (ionoFree && baseL2), slot.channels[0]);
    if (dual) {
      slot.channels[0].sdPrimary = slot.channels[0].sdL1 - slot.channels[0].sdL2;
      // A base without L2 gives no widelane DD; the flag also follows the
      // channel when a base change makes it an ordinary one.
      slot.channels[0].l2Missing = baseL2 ? 0 : 1;
    }
    ++slot.gpsCount;
    filled = 1;
    baseFilled = true;
    break;
  }
  const OtfChannel& base = slot.channels[0];
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t prn = baseline.prns[i];
    if (prn == 0 || (baseFilled && prn == basePrn)) continue;
    if (!ValidPrn(prn) || filled >= kMaxChannels) {
      failure.SetText(kFillError);
      return kKarError;
    }
    const bool l2 = L2Present(baseline, prn);
    OtfChannel& ch = slot.channels[filled++];
    FillChannel(baseline, prn, dual, ionoFree && l2, ch);
    if (prn <= kMaxGpsPrn) ++slot.gpsCount;
    ch.ddL1 = ch.sdL1 - base.sdL1;
    if (dual) {
      ch.l2Missing = l2 ? 0 : 1;
      ch.sdPrimary = ch.sdL1 - ch.sdL2;
      ch.ddPrimary = ch.sdPrimary - base.sdPrimary;
      if (l2) ch.ddL2 = ch.sdL2 - base.sdL2;
    } else {
      ch.ddPrimary = ch.ddL1;
    }
    if (ionoFree && l2 && baseL2) ch.ddIonoFree = ch.sdIonoFree - base.sdIonoFree;
  }
  // Without the base in the list every DD would be a single difference.
  if (!baseFilled || filled != count) {
    failure.SetText(kFillError);
    return kKarError;
  }
  return kKarOk;
}

KarStartResult CKar::StartBuffer(std::int32_t index, std::int32_t dualFlag,
                                 const double position[3]) {
  if (index < 0 || index >= kMaxBaselines || baselines[index].baseline == nullptr ||
      data == nullptr) {
    failure.SetText(kNoBuffer);
    return kKarBufferFailed;
  }
  KarBaseline& block = baselines[index];
  const BaselineData& baseline = *block.baseline;
  if (GetKarPrns(baseline, nullptr, dualFlag) < kKarMinSats) return kKarTooFewToStart;
  if (IsOnInterval() == 0) return kKarOffInterval;
  block.dualFlag = dualFlag != 0 ? 1 : 0;
  block.epochsBuffered = 0;
  if (block.epochs == nullptr || driverCapacity < 1) {
    failure.SetText(kNoBuffer);
    return kKarBufferFailed;
  }
  OtfEpoch& slot = block.epochs[0];
  if (FillOtfData(baseline, block.dualFlag, baseline.prns[0], position, slot) != 0)
    return kKarBufferFailed;
  if (epochServices.saveFilePositions != nullptr)
    epochServices.saveFilePositions(*data, settings.direction, slot.filePositions);
  block.epochsBuffered = 1;
  block.lastBuffered = data->epochTime;
  block.lastSearch = data->epochTime;
  block.engageTime = data->epochTime;
  block.engageWeek = data->week;
  return kKarBufferStarted;
}

// One epoch of the engaged baseline `index` with the remote's
// approximate position (m): buffers the epoch and, when a search is due
// and its gates pass, searches and carries the intersections through the
// buffer. Codes: 1 too few satellites, 2 nothing to do, 3 minimum time
// running, 4 nothing found, 6 DD_DOP too high, 7 position too uncertain,
// 8 attempt restarted, 9 distance too long; once the intersections are
// carried, the result tests (TestResult): 5 failed, recorded and
// reported; passed, the restore (Restore with kKarFixedAmbVariance),
// recorded and reported: 0 restored, -1 "  KAR restoration failed" after
// its reason was sent (a reset asked for when the filter is no longer
// usable); -1 failure. Every text is left in the failure record.
KarEpochResult CKar::ProcessKarEpoch(std::int32_t index, const double position[3]) {
  if (index < 0 || index >= kMaxBaselines || baselines[index].baseline == nullptr ||
      baselines[index].epochs == nullptr || data == nullptr) {
    failure.SetText(kNoBuffer);
    return kKarEpochFailed;
  }
  // The position gate reads the filter's Cx(+).
  if (filter == nullptr || (filter->Validity() & kCxPlusValid) == 0) {
    failure.SetText(kNoCovariance);
    return kKarEpochFailed;
  }
  KarBaseline& block = baselines[index];
  KarDriverCall call{};
  call.now = data->epochTime;
  call.dual = block.dualFlag != 0 ? 1 : 0;
  if (auto stop = AdmitDriverEpoch(block, call)) return *stop;
  if (auto stop = RestartFullAttempt(index, block, position, call)) return *stop;
  if (auto stop = BufferDriverEpoch(block, position, call)) return *stop;
  if (auto stop = CheckSearchGates(block, call)) return *stop;
  ChooseNoiseModel(block, call);
  if (auto stop = SearchBufferedEpochs(block, position, call)) return *stop;
  return TestAndRestore(block, call);
}

// Sends the failure record's text to the message sink at the time the
// driver call began (a restore reads later epochs; its reports still
// belong to the epoch that called it).
void CKar::SendDriverText(const KarDriverCall& call) const {
  if (m_MessageFunc != nullptr) m_MessageFunc(call.now, failure.text);
}

// A new driver call: the block's tested and restored flags cleared, then
// only epochs on the exact interval, later in the direction of processing
// than the last buffered one and at the filter's spacing from it go on
// (kKarEpochNotDue otherwise). The usable satellites and the time since
// the engagement (s) into `call`; the search time is this epoch's.
std::optional<KarEpochResult> CKar::AdmitDriverEpoch(KarBaseline& block, KarDriverCall& call) {
  block.tested = 0;
  block.restored = 0;
  if (IsOnInterval() == 0) {
    failure.SetText(kNotOnInterval);
    return kKarEpochNotDue;
  }
  // Only an epoch later in the direction of processing than the last one
  // buffered is taken. When another baseline's restore rewinds the files,
  // the epochs read again lie at or before what this buffer holds: taking
  // them would hold them twice, out of order, and fill the buffer with
  // repeats that every search then carries the intersections through.
  const double ahead = TimeDiffWeekWrap(call.now, block.lastBuffered);
  const bool later = settings.direction != 0 ? ahead < 0.0 : ahead > 0.0;
  if (!later || std::fabs(ahead) < settings.karEpochFilter) {
    failure.SetText(kTooSoon);
    return kKarEpochNotDue;
  }
  call.n = GetKarPrns(*block.baseline, call.prns, call.dual);
  call.used = std::fabs(TimeDiffWeekWrap(call.now, block.engageTime));
  block.searchTime = call.now;
  block.searchWeek = data->week;
  return std::nullopt;
}

// A full buffer or the attempt's maximum time starts the attempt again at
// this epoch (kKarEpochRestarted, the restart sent; kKarEpochFailed when
// the start fails); with too few satellites the buffer starts empty now.
std::optional<KarEpochResult> CKar::RestartFullAttempt(std::int32_t index, KarBaseline& block,
                                                       const double position[3],
                                                       const KarDriverCall& call) {
  const bool full =
      block.epochsBuffered >= driverCapacity || call.used / kSecondsPerMinute > settings.karMaxTime;
  if (!full) return std::nullopt;
  if (call.n < kKarMinSats) {
    // The start below takes nothing then: the buffer starts empty now.
    block.epochsBuffered = 0;
    block.lastBuffered = call.now;
    block.lastSearch = call.now;
    block.engageTime = call.now;
    block.engageWeek = data->week;
  }
  if (StartBuffer(index, call.dual, position) == kKarBufferFailed) return kKarEpochFailed;
  failure.Format(kRestarted, block.baseline->name, call.used / kSecondsPerMinute);
  SendDriverText(call);
  return kKarEpochRestarted;
}

// The epoch into the next slot of the buffer with the station files' read
// positions (for a restore to come back to); then a search is due only
// once every search interval (kKarEpochNotDue before), which starts here.
std::optional<KarEpochResult> CKar::BufferDriverEpoch(KarBaseline& block, const double position[3],
                                                      KarDriverCall& call) {
  BaselineData& baseline = *block.baseline;
  call.newest = &block.epochs[block.epochsBuffered];
  call.basePrn = baseline.prns[0];
  if (FillOtfData(baseline, call.dual, call.basePrn, position, *call.newest) != 0)
    return kKarEpochFailed;
  if (epochServices.saveFilePositions != nullptr)
    epochServices.saveFilePositions(*data, settings.direction, call.newest->filePositions);
  ++block.epochsBuffered;
  block.lastBuffered = call.now;
  if (std::fabs(TimeDiffWeekWrap(call.now, block.lastSearch)) < searchInterval) {
    failure.SetText(kNoSearchYet);
    return kKarEpochNotDue;
  }
  block.lastSearch = call.now;
  if (settings.verbose != 0) PrintSearchStart(call.used, block);
  return std::nullopt;
}

// The gates a search must pass, in order: the minimum time, grown with the
// baseline beyond 2.5 km (kKarEpochWaiting); enough satellites, more on a
// long baseline (kKarEpochTooFew); the correlated DD DOP of the searched
// satellites (kKarEpochDopTooHigh); the distance window (kKarEpochTooFar);
// a float position well inside the fixed search cube
// (kKarEpochTooUncertain). The distance (km) and the minimum time with its
// addition (s) into `call`.
std::optional<KarEpochResult> CKar::CheckSearchGates(KarBaseline& block, KarDriverCall& call) {
  BaselineData& baseline = *block.baseline;
  const bool verbose = settings.verbose != 0;
  const std::int32_t dual = call.dual;
  const double d =
      EcefDistance(baseline.remote->pos->ecef, baseline.master->pos->ecef) / kMetresPerKilometre;
  call.distance = d;
  block.searchDistance = d;
  call.add = d < kKarNoAddKm ? 0.0 : settings.karMinAdd * d * kKarAddSecondsPerKm;
  call.minTime = static_cast<double>(settings.karMinTime[dual]) * kSecondsPerMinute + call.add;
  if (call.used < call.minTime) {
    failure.Format(kWaiting, call.minTime);
    if (verbose) SendDriverText(call);
    return kKarEpochWaiting;
  }
  if (call.n < kKarMinSats) {
    failure.SetText(kTooFew);
    return kKarEpochTooFew;
  }
  if (d > kKarFourSatMaxKm && call.n == kKarMinSats) {
    failure.SetText(kFourFar);
    if (verbose) SendDriverText(call);
    return kKarEpochTooFew;
  }
  double ddDop = 0.0;
  if (filter->ComputeDop(baseline, call.basePrn, call.n, call.prns, 1, &ddDop, nullptr) != 0)
    return kKarEpochFailed;
  if (ddDop > static_cast<double>(settings.karMaxDop)) {
    failure.Format(kDopTooHigh, ddDop, static_cast<double>(settings.karMaxDop));
    if (verbose) SendDriverText(call);
    return kKarEpochDopTooHigh;
  }
  if (settings.karUseDist != 0 && d > settings.karUseDistValues[dual]) {
    failure.Format(kTooFar, d);
    if (verbose) SendDriverText(call);
    return kKarEpochTooFar;
  }
  if ((dual == 0 || settings.karCovL2 == 0) && settings.karFast[0] == 0) {
    const std::int32_t s0 = baseline.remoteFirstState;
    const CMatrix& cx = filter->CxPlus();
    double variance = 0.0;
    if (s0 >= 0 && s0 + 2 < cx.Rows() && s0 + 2 < cx.Cols())
      variance = cx(s0, s0) + cx(s0 + 1, s0 + 1) + cx(s0 + 2, s0 + 2);
    const double sigma = std::sqrt(variance > 0.0 ? variance : 0.0);
    const double limit = kKarCubeSigmaShare * static_cast<double>(settings.karCube[dual]);
    if (sigma > limit) {
      failure.Format(kSigmaTooLarge, sigma, limit);
      if (verbose) SendDriverText(call);
      return kKarEpochTooUncertain;
    }
  }
  return std::nullopt;
}

// The noise model of the search into `call`; AUTO takes IONO from
// KAR_IONO_DIST on. Verbose logging names it (or the single-frequency
// search) with the distance; otherwise the search start is sent here.
void CKar::ChooseNoiseModel(const KarBaseline& block, KarDriverCall& call) {
  const double d = call.distance;
  std::int32_t model = settings.karL2Noise[call.dual];
  if (model == kCfgKarL2NoiseAuto)
    model =
        d * kMetresPerKilometre < settings.karIonoDist ? kCfgKarL2NoiseHigh : kCfgKarL2NoiseIono;
  call.model = model;
  if (settings.verbose != 0) {
    if (call.dual != 0) {
      failure.Format(kNoiseModel, GetNoiseModelName(model), d);
    } else {
      failure.Format(kSingleFrequency, d);
    }
    SendDriverText(call);
  } else {
    PrintSearchStart(call.used, block);
  }
}

// The search at the newest epoch (kKarEpochNothingFound, sent, when it
// finds nothing), then the intersections carried through the older epochs;
// fewer than two epochs used is not yet an answer (kKarEpochNotDue). Long
// baselines need more satellites on average over the epochs
// (kKarEpochTooFar).
std::optional<KarEpochResult> CKar::SearchBufferedEpochs(KarBaseline& block,
                                                         const double position[3],
                                                         KarDriverCall& call) {
  const KarSearchResult searched =
      RunSearch(block, *call.newest, call.model, position, call.basePrn, call.n, call.prns);
  if (searched == kKarSearchNothing) {
    failure.Format(kNothingFound, searchInterval);
    SendDriverText(call);
    return kKarEpochNothingFound;
  }
  if (searched != kKarSearchFound) return kKarEpochFailed;
  if (UpdateIntersections(block, call.model, call.basePrn, call.n, call.prns) != 0)
    return kKarEpochFailed;
  if (block.epochsUsed < 2) {
    failure.SetText(kFewEpochs);
    return kKarEpochNotDue;
  }
  if (block.avgDistance > kKarLongAvgKm && block.avgSatellites < kKarLongMinAvgSats) {
    failure.Format(kLongFewSats, block.avgSatellites, block.avgDistance);
    if (settings.verbose != 0) SendDriverText(call);
    return kKarEpochTooFar;
  }
  return std::nullopt;
}

// The result tests of the best intersection; a failed result is recorded
// and reported (kKarEpochTestsFailed). The integers that passed go into
// the filter (Restore); the outcome is recorded (a success also in the
// summary, under its banner) and reported: kKarEpochRestored, or
// kKarEpochFailed with "  KAR restoration failed" and a reset asked for
// when the filter no longer holds a usable state.
KarEpochResult CKar::TestAndRestore(KarBaseline& block, const KarDriverCall& call) {
  const std::int32_t model = call.model;
  const KarTestResult tested = TestResult(block, call.minTime, call.add, model);
  if (tested != kKarTestsPassed) {
    WriteKarRecord(forwardFile, block, failure.text, model, 1);
    if (tested != kKarTestsFailed && tested != kKarHighNoise) return kKarEpochFailed;
    ReportResult(block, model);
    SendDriverText(call);
    return kKarEpochTestsFailed;
  }
  SendDriverText(call);
  const KarRestoreResult restored =
      Restore(block, model, call.basePrn, call.n, call.prns, kKarFixedAmbVariance);
  WriteKarRecord(forwardFile, block, failure.text, model, 1);
  if (summaryFile != nullptr) {
    if (epochServices.writeSummaryBanner != nullptr)
      epochServices.writeSummaryBanner(epochServices.run);
    WriteKarRecord(summaryFile, block, failure.text, model, 0);
  }
  ReportResult(block, model);
  if (restored == kKarRestored) return kKarEpochRestored;
  SendDriverText(call);
  // The filter no longer holds a usable state.
  if (restored == kKarRestoreBroke) filter->IssueReset(1);
  failure.SetText(kRestoreFailed);
  return kKarEpochFailed;
}

// The first search of a driver call at the newest slot over the `n` PRNs
// of `prns` around `position` (m): with at most kKarStageSats satellites
// (base included) one search of all, else the kKarStageSats - 1 lowest
// (`prns` sorted in place by the master's elevation) extended to all with
// the LOW model in place of HIGH and IONO; each cleaned in RMS order. An
// attempt with L2 under HIGH or IONO converts the widelanes ("Internal
// error: Zero epochs converted" without epochs) and re-evaluates; IONO
// then forms the ionospheric RMS. Every intersection's separation from
// `position` (m). 0; 1 failure; 2 nothing found (the search's answers
// passed on).
KarSearchResult CKar::RunSearch(KarBaseline& block, OtfEpoch& newest, std::int32_t noiseModel,
                                const double position[3], std::int32_t basePrn, std::int32_t n,
                                std::int32_t* prns) {
  const bool verbose = settings.verbose != 0;
  if (n + 1 <= kKarStageSats) {
    const KarSearchResult r =
        SearchIntersections(block, newest, noiseModel, position, basePrn, n, prns);
    if (r != kKarSearchFound) return r;
    if (CleanIntersections(block, kKarSortRms) != 0) return kKarSearchFailed;
    if (verbose)
      WriteIntersections(forwardFile, block, noiseModel, 1,
                         GetAmbFreqCode(block.dualFlag, noiseModel, 0), 1, position, -1);
  } else {
    if (verbose) {
      char text[kLastErrorSize];
      FormatErrorText(text, kTwoStages, kKarStageSats, n + 1);
      SendText(text);
    }
    // The first stage searches the lowest satellites, whose ranges the
    // higher ones then confirm.
    SortPrnsBySatValue(block, n, prns);
    const KarSearchResult r =
        SearchIntersections(block, newest, noiseModel, position, basePrn, kKarStageSats - 1, prns);
    if (r != kKarSearchFound) return r;
    const std::int32_t kind = GetAmbFreqCode(block.dualFlag, noiseModel, 0);
    if (verbose) WriteIntersections(forwardFile, block, noiseModel, 0, kind, 1, nullptr, -1);
    const bool l2Model = noiseModel == kCfgKarL2NoiseHigh || noiseModel == kCfgKarL2NoiseIono;
    const std::int32_t firstModel = l2Model ? kCfgKarL2NoiseLow : noiseModel;
    if (UpdateFirstStruct(block, newest, firstModel, basePrn, n, prns) != 0 ||
        CleanIntersections(block, kKarSortRms) != 0)
      return kKarSearchFailed;
    if (verbose) WriteIntersections(forwardFile, block, noiseModel, 1, kind, 0, nullptr, -1);
  }
  if (block.dualFlag != 0 &&
      (noiseModel == kCfgKarL2NoiseHigh || noiseModel == kCfgKarL2NoiseIono)) {
    const std::int32_t converted = ConvertWidelanes(block, noiseModel);
    if (converted < 0) return kKarSearchFailed;
    if (converted == 0) {
      failure.SetText(kZeroConverted);
      return kKarSearchFailed;
    }
    if (UpdateFirstStruct(block, newest, noiseModel, basePrn, n, prns) != 0 ||
        CleanIntersections(block, kKarSortRms) != 0)
      return kKarSearchFailed;
    if (noiseModel == kCfgKarL2NoiseIono) IntersectionIonoRms(block, newest, nullptr);
    if (verbose)
      WriteIntersections(forwardFile, block, noiseModel, 1,
                         GetAmbFreqCode(block.dualFlag, noiseModel, 1), 0, nullptr, -1);
  }
  // The float/fixed separation at the search epoch.
  for (std::int32_t i = 0; i < block.intersectionCount; ++i)
    block.intersections[i].separation = EcefDistance(position, block.intersections[i].position);
  return kKarSearchFound;
}

// Carries the intersections through the older buffered epochs, newest
// first, re-differenced to `basePrn` when their base differs; it stops at
// an epoch with fewer than 4 PRNs of the list (GPS, with L2 in an L2
// attempt) or fewer than 4 of them without a slip since, or beyond the
// KAR_USE_DIST limit (skipped instead with KAR_USE_FAR). Epochs used,
// average satellites (base included) and distance (km), time used and
// time since engaged (s). 0, or 1 ("  Computed 0 unique intersections" or
// the search's reason).
KarStatus CKar::UpdateIntersections(KarBaseline& block, std::int32_t noiseModel,
                                    std::int32_t basePrn, std::int32_t n,
                                    const std::int32_t* prns) {
  if (block.epochsBuffered < 1 || n < 0 || n > kMaxChannels - 1) {
    failure.SetText(kNoBuffer);
    return kKarError;
  }
  const bool verbose = settings.verbose != 0;
  const bool dual = block.dualFlag != 0;
  const std::int32_t dualIndex = dual ? 1 : 0;
  OtfEpoch& newest = block.epochs[block.epochsBuffered - 1];
  block.epochsUsed = 1;
  block.avgSatellites = n + 1.0;
  block.avgDistance = newest.length;
  block.epochsSkipped = 0;
  double reference = newest.time;
  OtfChannel* newestChannels[kMaxChannels] = {};
  if (FindOtfChannels(newest, n, prns, nullptr, newestChannels, &failure) != 0) return kKarError;

  std::int32_t usable[kMaxChannels];
  for (std::int32_t k = block.epochsBuffered - 2; k >= 0; --k) {
    OtfEpoch& e = block.epochs[k];
    if (e.channels[0].prn != basePrn) {
      if (verbose) SendText(kBaseChanged);
      if (ChangeOtfBase(basePrn, e) != 0) break;
    }
    // Against a base without L2 no DD is a widelane.
    if (dual && e.channels[0].l2Missing != 0) break;
    std::int32_t matched = 0;
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < n; ++i) {
      const OtfChannel* ch = FindOtfChannel(e, prns[i], nullptr);
      if (ch == nullptr || ch->prn > kMaxGpsPrn || (dual && ch->l2Missing != 0)) continue;
      ++matched;
      // Only satellites without a slip since this epoch carry the
      // newest epoch's integers.
      const OtfChannel* latest = newestChannels[i];
      if (ch->l1Slips != latest->l1Slips) continue;
      if (dual && (ch->l2Slips != latest->l2Slips || latest->l2Missing != 0)) continue;
      usable[count++] = prns[i];
    }
    if (matched < kKarMinSats || count < kKarMinSats) break;
    if (settings.karUseDist != 0 && e.length > settings.karUseDistValues[dualIndex]) {
      if (settings.karUseFar == 0) break;
      ++block.epochsSkipped;
      continue;
    }
    if (PerformUpdateSearch(block, e, noiseModel, basePrn, count, usable) != 0) return kKarError;
    ++block.epochsUsed;
    block.avgSatellites += count + 1.0;
    block.avgDistance += e.length;
    reference = e.time;
  }
  if (block.intersectionCount == 0 || verbose) {
    failure.Format(kComputed, block.intersectionCount);
    if (block.intersectionCount == 0) return kKarError;
    SendText(failure.text);
  }
  block.avgSatellites /= block.epochsUsed;
  block.avgDistance /= block.epochsUsed;
  block.timeUsed = std::fabs(GpsTimeDiff(newest.time, reference));
  block.timeSinceEngaged = std::fabs(GpsTimeDiff(newest.time, block.engageTime));
  if (verbose) {
    // Converted integers are L1 (and L2 under IONO) from here on.
    const bool converted =
        dual && (noiseModel == kCfgKarL2NoiseHigh || noiseModel == kCfgKarL2NoiseIono);
    WriteIntersections(forwardFile, block, noiseModel, 1,
                       GetAmbFreqCode(block.dualFlag, noiseModel, converted ? 1 : 0), 0, nullptr,
                       -1);
  }
  return kKarOk;
}

std::int32_t CKar::CallAmbiguityUpdate(BaselineData& baseline, const double position[3],
                                       double ambVariance, std::int32_t basePrn, std::int32_t count,
                                       const std::int32_t* prns, const std::int32_t* l1,
                                       const std::int32_t* l2, const double* values) {
  if (filter == nullptr) {
    failure.SetText(kNoCovariance);
    return 1;
  }
  return filter->ApplyAmbiguityUpdate(baseline, position, ambVariance, basePrn, count, prns, l1, l2,
                                      values);
}

FilterStatus CKar::CallPositionFix(const double position[3], double sd) {
  if (filter == nullptr) {
    failure.SetText(kNoCovariance);
    return kFilterError;
  }
  return filter->PositionFix(position, sd);
}
