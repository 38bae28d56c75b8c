// The repair of an epoch whose residuals fail their tests: removing a whole
// measurement group, then searching for one bad baseline or satellite by
// solving without each in turn (code-only least squares for the C/A code,
// the filter itself for the carrier), and the repair timer that decides
// between skipping the epoch and resetting the filter.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/dataset/data_set.h"
#include "engine/filter/filter_support.h"
#include "engine/filter/filter_tuning.h"
#include "engine/filter/kalman_filter.h"
#include "engine/filter/measurement_mask.h"
#include "engine/settings/proc_settings.h"
#include "gnss/core/error_text.h"
#include "gnss/time/gps_time.h"

namespace {

// Texts of the repair, in the order the repair reaches them.
constexpr const char* kDataErrors =
    "$$$ GPS data errors detected--will try and reject measurements, baselines or satellites";
constexpr const char* kFixedByDoppler =
    "  Corrected measurement errors by removing L1 doppler--velocity not accurate at this epoch";
constexpr const char* kFixedByHeight =
    "  Corrected measurement errors by removing height constraint";
constexpr const char* kFixedByP2 = "  Corrected measurement errors by removing P2 code";
constexpr const char* kNeitherFailed =
    "  Neither code nor phase failed, will still try and repair, but it may not work";
constexpr const char* kCaFine = "  No problem found in C/A only, let's try the KF";
constexpr const char* kTrialFailed =
    "  Kalman filter failed with satellite removed--Will issue filter reset";
constexpr const char* kUnableToRepair = "  Unable to repair Kalman filter";

constexpr const char* kInvalidRejection =
    "Internal error: Invalid rejection values--could not run kalman filter";
constexpr const char* kStillBad =
    "  Data errors detected even after repair operation completed--Filter reset will be issued";
constexpr const char* kRepairSucceeded = "  Repair succeeded!";

constexpr const char* kCaOk =
    "  C/A code tested OK (CaRms is %.1lf m)--The problem must be due to the carrier phase";
constexpr const char* kCaLarge = "  Fix CA--Large C/A code RMS detected (C/A only RMS = %.3lf m)";
constexpr const char* kCaTryBaseline = "  Fix C/A--trying to reject bad baseline";
constexpr const char* kCaWorstBaseline =
    "  Fix CA--Worst B/L=%d, Best C/A RMS=%.3lf (%s), 2nd Best C/A RMS=%.3lf, Reliability=%.2lf "
    "(%s)";
constexpr const char* kCaBadBaseline =
    "  Bad C/A detected--Rejecting baseline %s, C/A RMS is %.2lf m (PASS), reliability is %.2lf "
    "(PASS)";
constexpr const char* kCaNoBaselineTrial =
    "  Not enough satellites/baselines to determine if baseline can be rejected";
constexpr const char* kCaTooFew = "  Too few satellites to find a C/A problem--Must have 6";
constexpr const char* kCaTrySatellite = "  Fix C/A--Attempting to reject satellite";
constexpr const char* kCaWorstPrn =
    "  Fix CA--Worst PRN=%d, Best C/A RMS=%.3lf (%s), 2nd Best C/A RMS=%.3lf, Reliability=%.2lf "
    "(%s)";
constexpr const char* kCaBadPrn =
    "  Detected bad C/A--Rejecting PRN %d, RMS is %.2lf m (PASS), reliability is %.2lf (PASS)";
constexpr const char* kCaNoSatellite =
    "  Fix CA--Could not reject satellite--RMS or reliability too low";

constexpr const char* kPhaseTryBaseline = "  Fix Phase--trying to reject bad baseline";
constexpr const char* kPhaseWorstBaseline =
    "  Fix Phase--Worst B/L=%d, Best L1 RMS=%.4lf (%s), 2nd Best L1 RMS=%.4lf, Reliability=%.2lf "
    "(%s)";
constexpr const char* kPhaseBadBaseline =
    "  Detected bad phase--Rejecting baseline %s, L1 RMS is %.4lf m (PASS), reliability is %.2lf "
    "(PASS)";
constexpr const char* kPhaseNoBaseline = "  Baseline rejection not successful";
constexpr const char* kPhaseTooFew = "  Too few satellites to find a L1 phase error--Must have 6";
constexpr const char* kPhaseTrySatellite = "  Fix Phase--Attempting to reject satellite";
constexpr const char* kPhaseWorstPrn =
    "  Fix Phase--Worst PRN=%d, Best L1 RMS=%.4lf (%s), 2nd Best L1 RMS=%.4lf, Reliability=%.2lf "
    "(%s)";
constexpr const char* kPhaseTrial = "   Prn: %02d, L1Rms: %.4lf CaRms: %.2lf";
constexpr const char* kPhaseBadPrn =
    "  Detected bad phase--Rejecting PRN %d, L1 RMS is %.4lf m (PASS), reliability is %.2lf "
    "(PASS)";
constexpr const char* kPhaseTryCode = "  Fix Phase--No phase error found.  Will try code";
constexpr const char* kCodeWorstPrn =
    "  Fix Phase(code)--Worst PRN=%d, Best Ca RMS=%.4lf (%s), 2nd Best Ca RMS=%.4lf, "
    "Reliability=%.2lf (%s)";
constexpr const char* kCodeBadPrn =
    "  Detected bad code using KF--Rejecting PRN %d, code RMS is %.2lf m (PASS), reliability is "
    "%.2lf (PASS)";
constexpr const char* kOnCode =
    "  On code, worst PRN is %d, RMS is %.2lf m (%s), reliability is %.2lf (%s)";
constexpr const char* kOnPhase =
    "  On phase, worst PRN is %d, RMS is %.4lf m (%s), reliability is %.2lf (%s)";
constexpr const char* kFailedTests =
    "  Could not fix Kalman filter by rejecting a satellite--Failed %d out of 4 tests";

constexpr const char* kOk = "OK";
constexpr const char* kFail = "FAIL";
constexpr const char* kPass = "PASS";

const char* OkFail(std::int32_t pass) { return pass != 0 ? kOk : kFail; }
const char* PassFail(std::int32_t pass) { return pass != 0 ? kPass : kFail; }
double SecondBest(const double* values, std::int32_t count) { return count > 1 ? values[1] : 0.0; }

// A ranking of trials: ids and values sorted, the judgement of the best.
struct Ranking {
  std::int32_t pass = 0;
  std::int32_t rmsPass = 0;
  std::int32_t reliabilityPass = 0;
  double reliability = -1.0;
};

Ranking Rank(std::int32_t* ids, double* values, std::int32_t count, double floor,
             double tolerance) {
  Ranking r;
  r.pass = CKalmanFilter::TestRejection(ids, values, count, floor, tolerance, &r.reliability,
                                        &r.rmsPass, &r.reliabilityPass);
  return r;
}

// The code trials start from the remote's saved position (where the epoch
// began) and leave the remote's record as they found it.
class SavedRemoteStart {
 public:
  SavedRemoteStart(StationPosRecord* record, const StationPosRecord* saved)
      : record_(record), kept_(*record_) {
    if (saved != nullptr) *record_ = *saved;
  }
  ~SavedRemoteStart() { *record_ = kept_; }
  SavedRemoteStart(const SavedRemoteStart&) = delete;
  SavedRemoteStart& operator=(const SavedRemoteStart&) = delete;

 private:
  StationPosRecord* record_;
  StationPosRecord kept_;
};

}  // namespace

// The epoch's Doppler use: USE_DOPPLER of the processing mode, off while
// a repair trial runs without the Doppler measurements.
bool CKalmanFilter::UsesDoppler() const { return settings.useDoppler != 0 && dopplerTrialOff == 0; }

// The epoch's processing mask (GetMeasurementMask of the settings: Doppler
// use, code only, P code, the dynamics constraint).
std::uint32_t CKalmanFilter::RepairMask() const {
  return GetMeasurementMask(UsesDoppler() ? 1 : 0, settings.codeOnly, settings.usePCode,
                            settings.dynamics[0] == kCfgDynamicsOn ? 1 : 0);
}

// The saved state put back and predicted over dt (s) with the list (null:
// none); a save of this epoch's reset is not predicted again, it takes the
// reset's predicted covariance. 0, or 1 with the prediction's text.
FilterStatus CKalmanFilter::RestartEpoch(double dt, const std::int32_t* list) {
  RestoreRepair();
  if (repair.fromReset == 0) return Predict(dt, list);
  SetResetPrediction();
  return kFilterOk;
}

FilterStatus CKalmanFilter::RunTrial(std::uint32_t mask, double dt, const std::int32_t* list) {
  repair.trialRan = 1;
  if (RestartEpoch(dt, list) != 0) return kFilterError;
  return UpdateEpoch(mask, list);
}

// Per-baseline rejection list: for a baseline (0 or more) every valid
// baseline 0 and the others and the rejected one -1; else `prn` on every
// baseline.
void CKalmanFilter::MarkRejection(std::int32_t prn, std::int32_t baseline,
                                  std::int32_t* list) const {
  const std::int32_t n =
      data != nullptr ? std::min(data->baselineCount, static_cast<std::int32_t>(kMaxBaselines)) : 0;
  for (std::int32_t b = 0; b < n; ++b) {
    if (baseline >= 0) {
      list[b] = data->baselines[b].valid == 0 || b == baseline ? -1 : 0;
    } else {
      list[b] = prn;
    }
  }
}

// Sorts the trials ascending by value (ids with them) and judges the best:
// only above `floor` the RMS test (best below `tolerance`) and the
// reliability test (second / best above 4.0) can pass; *reliability gets
// second / best, or -1.0 when not formed. 1 when both pass.
std::int32_t CKalmanFilter::TestRejection(std::int32_t* ids, double* values, std::int32_t count,
                                          double floor, double tolerance, double* reliability,
                                          std::int32_t* rmsPass, std::int32_t* reliabilityPass) {
  *reliability = -1.0;
  *rmsPass = 0;
  *reliabilityPass = 0;
  if (count < 1) return 0;
  SortPrnsByValue(ids, values, count, 0);
  const double best = values[0];
  // At or below the floor the trials are too good to tell a bad one by:
  // neither test can pass (a best RMS that is not a number fails here too).
  if (!(best > floor)) return 0;
  *rmsPass = best < tolerance ? 1 : 0;
  if (count > 1) {
    *reliability = values[1] / best;
    *reliabilityPass = *reliability > kRepairMinReliability ? 1 : 0;
  }
  return *rmsPass != 0 && *reliabilityPass != 0 ? 1 : 0;
}

// A baseline can be tried: at least two valid baselines, every one with
// more than four satellites (base included).
std::int32_t CKalmanFilter::BaselineTrialPossible() const {
  if (data == nullptr) return 0;
  std::int32_t valid = 0;
  for (std::int32_t b = 0; b < data->baselineCount; ++b) {
    const BaselineData& bl = data->baselines[b];
    if (bl.valid == 0) continue;
    // Each baseline must leave enough when another one is taken out.
    if (bl.satCount <= kRepairTrialBaselineSats) return 0;
    ++valid;
  }
  return valid >= 2 ? 1 : 0;
}

std::int32_t CKalmanFilter::SatelliteTrialPossible() const {
  if (data == nullptr) return 0;
  for (std::int32_t b = 0; b < data->baselineCount; ++b) {
    const BaselineData& bl = data->baselines[b];
    if (bl.valid != 0 && bl.satCount >= kRepairTrialSats) return 1;
  }
  return 0;
}

// The repair timer after an unrepaired epoch: 0 (neither group failed,
// timer cleared), -2 skip (the timer started or still within its
// SKIP_NOREPAIR limit), -1 reset (limit 0, limit passed or the other kind
// of failure; timer cleared).
RepairResult CKalmanFilter::CheckRepairTime(std::int32_t caFailed, std::int32_t phaseFailed) {
  std::int32_t kind = kRepairTimerNone;
  if (phaseFailed != 0) {
    kind = kRepairTimerPhase;
  } else if (caFailed != 0) {
    kind = kRepairTimerCode;
  }
  if (kind == kRepairTimerNone) {
    repair.ClearTimer();
    return kRepairPassed;
  }
  const double limit =
      kind == kRepairTimerPhase ? settings.skipNorepair[1] : settings.skipNorepair[0];
  // No time to skip: the reset is due at once, and it ends any timer.
  if (!(limit > 0.0)) {
    repair.ClearTimer();
    return kRepairReset;
  }
  const double now = data != nullptr ? data->epochTime : 0.0;
  if (repair.timerKind == kRepairTimerNone) {
    repair.timerKind = kind;
    repair.timerStart = now;
    return kRepairSkip;
  }
  if (repair.timerKind == kind) {
    // Elapsed time, also in a reverse run where the epoch times fall.
    const double elapsed = std::fabs(TimeDiffWeekWrap(now, repair.timerStart));
    if (elapsed <= limit) return kRepairSkip;
  }
  repair.ClearTimer();
  return kRepairReset;
}

// Re-runs the epoch from the saved state without the rejected PRN (above
// 0, baseline -1) or baseline (0 or more, PRN -1): 0 repaired (bit 16,
// the rejected ambiguities freed), 1 not (the reason in the failure record).
FilterStatus CKalmanFilter::RunRepair(std::uint32_t mask, double dt, std::int32_t rejectedPrn,
                                      std::int32_t rejectedBaseline) {
  const bool byPrn = rejectedPrn > 0 && rejectedPrn <= kMaxPrn && rejectedBaseline == -1;
  const bool byBaseline = data != nullptr && rejectedBaseline >= 0 &&
                          rejectedBaseline < data->baselineCount && rejectedPrn == -1;
  if (data == nullptr || (!byPrn && !byBaseline))
    return failure.SetText(kInvalidRejection), kFilterError;
  std::int32_t list[kMaxBaselines] = {};
  MarkRejection(rejectedPrn, rejectedBaseline, list);
  if (RunTrial(mask, dt, list) != 0) return kFilterError;
  if (TestResiduals(mask, mask, 0) != 0) return failure.SetText(kStillBad), kFilterError;

  validity = (validity | kCxRepaired) & ~kCxUnrepaired;
  // The rejected measurements may have pulled the ambiguities they share:
  // each is freed for the next epoch.
  const std::int32_t states =
      std::min({data->activeStates, m_CxPlus.Rows(), m_CxPlus.Cols(), stateCapacity});
  for (std::int32_t k = kFirstAmbiguityState; k < states && StateInfoArray != nullptr; ++k) {
    StateInfo& s = StateInfoArray[k];
    if (s.isAmbiguity == 0 || s.baseline < 0 || s.baseline >= data->baselineCount || s.prn < 0 ||
        s.prn >= kPrnSlots)
      continue;
    const bool hit = byBaseline ? s.baseline == rejectedBaseline
                                : s.prn == rejectedPrn || s.basePrn == rejectedPrn;
    if (!hit) continue;
    BaselineData& bl = data->baselines[s.baseline];
    ++bl.dd[s.prn].l1SlipCount;
    m_CxPlus(k, k) += kSlipAmbiguityVariance;
    ++s.rejectCount;
    if (settings.ionoModel == static_cast<std::uint32_t>(kCfgIonoRelative))
      ResetIonoCorrection(&bl, s.prn);
  }
  LogText("%s", kRepairSucceeded);
  return kFilterOk;
}

// C/A code fault search with the code-only least squares from the saved
// remote position: 0 a rejection found (*prn or *baseline, the other -1),
// 1 the code is fine, 2 nothing to reject, 3 too few satellites, -1 a
// solution failed. posOut (3) and covOut (3 x 3) receive the solution
// without the rejection when both are given.
FaultSearchResult CKalmanFilter::FixCA(std::int32_t* prn, std::int32_t* baseline,
                                       std::int32_t testAll, std::int32_t report, double* posOut,
                                       CMatrix* covOut) {
  *prn = -1;
  *baseline = -1;
  if (data == nullptr || data->remoteCount < 1 || data->baselines == nullptr)
    return failure.SetText(kCaTooFew), kFixTooFew;
  const SavedRemoteStart start(data->remotes[0].pos, repair.SavedRemote(0));
  const bool chatty = report != 0 && settings.verbose != 0;
  const double tolerance = static_cast<double>(settings.rmsTol[kRmsTolCa]);
  std::int32_t list[kMaxBaselines] = {};
  double pos[3] = {0.0, 0.0, 0.0};
  double rms = 0.0;

  if (testAll != 0) {
    if (CodeOnlyLSQ(0, nullptr, &rms, pos, nullptr) != 0) {
      if (report != 0) LogText("%s", failure.text);
      return kFixFailed;
    }
    if (rms < tolerance / kRepairCodeOkDivisor) {
      LogText(kCaOk, rms);
      return kFixCodeOk;
    }
    if (chatty) LogText(kCaLarge, rms);
  }

  if (data->baselineCount > 1) {
    if (chatty) LogText("%s", kCaTryBaseline);
    if (BaselineTrialPossible() != 0) {
      std::int32_t ids[kMaxBaselines] = {};
      double values[kMaxBaselines] = {};
      std::int32_t n = 0;
      for (std::int32_t b = 0; b < data->baselineCount && b < kMaxBaselines; ++b) {
        if (data->baselines[b].valid == 0) continue;
        MarkRejection(-1, b, list);
        if (CodeOnlyLSQ(0, list, &values[n], pos, nullptr) != 0) return kFixFailed;
        ids[n++] = b;
      }
      const Ranking r = Rank(ids, values, n, kRepairCodeFloor, tolerance);
      if (settings.verbose != 0)
        LogText(kCaWorstBaseline, ids[0] + 1, values[0], OkFail(r.rmsPass), SecondBest(values, n),
                r.reliability, OkFail(r.reliabilityPass));
      if (r.pass != 0) {
        *baseline = ids[0];
        if (posOut != nullptr && covOut != nullptr) {
          MarkRejection(-1, ids[0], list);
          if (CodeOnlyLSQ(0, list, &rms, posOut, covOut) != 0) return kFixFailed;
        }
        LogText(kCaBadBaseline, data->baselines[ids[0]].name, values[0], r.reliability);
        return kFixFound;
      }
    } else if (chatty) {
      LogText("%s", kCaNoBaselineTrial);
    }
  }

  if (SatelliteTrialPossible() == 0) {
    failure.SetText(kCaTooFew);
    if (report != 0) LogText("%s", failure.text);
    return kFixTooFew;
  }
  if (chatty) LogText("%s", kCaTrySatellite);
  std::int32_t prns[kPrnSlots] = {};
  double values[kPrnSlots] = {};
  const std::int32_t n = GetAllPrns(prns, -1, settings.useGlonass);
  for (std::int32_t i = 0; i < n; ++i) {
    MarkRejection(prns[i], -1, list);
    if (CodeOnlyLSQ(0, list, &values[i], pos, nullptr) != 0) return kFixFailed;
  }
  const Ranking r = Rank(prns, values, n, kRepairCodeFloor, tolerance);
  if (settings.verbose != 0)
    LogText(kCaWorstPrn, prns[0], values[0], OkFail(r.rmsPass), SecondBest(values, n),
            r.reliability, OkFail(r.reliabilityPass));
  if (r.pass != 0) {
    *prn = prns[0];
    if (posOut != nullptr && covOut != nullptr) {
      MarkRejection(prns[0], -1, list);
      if (CodeOnlyLSQ(0, list, &rms, posOut, covOut) != 0) return kFixFailed;
    }
    LogText(kCaBadPrn, prns[0], values[0], r.reliability);
    return kFixFound;
  }
  if (settings.verbose != 0) LogText("%s", kCaNoSatellite);
  return kFixNothing;
}

// Carrier fault search with the filter (each trial from the saved state
// over dt): 0 a rejection found, 2 none, 3 too few satellites, -1 a trial
// failed.
FaultSearchResult CKalmanFilter::FixPhase(double dt, std::int32_t* prn, std::int32_t* baseline,
                                          std::int32_t report) {
  *prn = -1;
  *baseline = -1;
  if (data == nullptr || data->baselines == nullptr)
    return failure.SetText(kPhaseTooFew), kFixTooFew;
  const std::uint32_t mask = RepairMask();
  const bool chatty = report != 0 && settings.verbose != 0;
  const double phaseTolerance = static_cast<double>(meanMeasSd);
  std::int32_t list[kMaxBaselines] = {};
  const auto trial = [&]() {
    if (RunTrial(mask, dt, list) == 0) return true;
    if (report != 0) LogText("%s", failure.text);
    return false;
  };

  if (data->baselineCount > 1) {
    if (chatty) LogText("%s", kPhaseTryBaseline);
    if (BaselineTrialPossible() != 0) {
      std::int32_t ids[kMaxBaselines] = {};
      double values[kMaxBaselines] = {};
      std::int32_t n = 0;
      for (std::int32_t b = 0; b < data->baselineCount && b < kMaxBaselines; ++b) {
        if (data->baselines[b].valid == 0) continue;
        MarkRejection(-1, b, list);
        if (!trial()) return kFixFailed;
        values[n] = phaseGroup.rms;
        ids[n++] = b;
      }
      const Ranking r = Rank(ids, values, n, kRepairPhaseFloor, phaseTolerance);
      if (settings.verbose != 0)
        LogText(kPhaseWorstBaseline, ids[0] + 1, values[0], OkFail(r.rmsPass),
                SecondBest(values, n), r.reliability, OkFail(r.reliabilityPass));
      if (r.pass != 0) {
        *baseline = ids[0];
        LogText(kPhaseBadBaseline, data->baselines[ids[0]].name, values[0], r.reliability);
        return kFixFound;
      }
      LogText("%s", kPhaseNoBaseline);
    }
  }

  if (SatelliteTrialPossible() == 0) {
    failure.SetText(kPhaseTooFew);
    if (report != 0) LogText("%s", failure.text);
    return kFixTooFew;
  }
  if (chatty) LogText("%s", kPhaseTrySatellite);
  std::int32_t phasePrns[kPrnSlots] = {};
  std::int32_t codePrns[kPrnSlots] = {};
  double phaseRms[kPrnSlots] = {};
  double codeRms[kPrnSlots] = {};
  double codeByPrn[kPrnSlots] = {};  // each trial's C/A RMS under its PRN
  const std::int32_t n = GetAllPrns(phasePrns, -1, settings.useGlonass);
  for (std::int32_t i = 0; i < n; ++i) {
    MarkRejection(phasePrns[i], -1, list);
    if (!trial()) return kFixFailed;
    phaseRms[i] = phaseGroup.rms;
    codeByPrn[phasePrns[i]] = caGroup.rms;
    codePrns[i] = phasePrns[i];
  }

  const Ranking phase = Rank(phasePrns, phaseRms, n, kRepairPhaseFloor, phaseTolerance);
  if (settings.verbose != 0) {
    LogText(kPhaseWorstPrn, phasePrns[0], phaseRms[0], OkFail(phase.rmsPass),
            SecondBest(phaseRms, n), phase.reliability, OkFail(phase.reliabilityPass));
    for (std::int32_t i = 0; i < n; ++i)
      LogText(kPhaseTrial, phasePrns[i], phaseRms[i], codeByPrn[phasePrns[i]]);
  }
  if (phase.pass != 0) {
    *prn = phasePrns[0];
    LogText(kPhaseBadPrn, phasePrns[0], phaseRms[0], phase.reliability);
    return kFixFound;
  }

  if (settings.verbose != 0) LogText("%s", kPhaseTryCode);
  for (std::int32_t i = 0; i < n; ++i) codeRms[i] = codeByPrn[codePrns[i]];
  const Ranking code =
      Rank(codePrns, codeRms, n, kRepairCodeFloor, static_cast<double>(settings.rmsTol[kRmsTolCa]));
  if (settings.verbose != 0)
    LogText(kCodeWorstPrn, codePrns[0], codeRms[0], OkFail(code.rmsPass), SecondBest(codeRms, n),
            code.reliability, OkFail(code.reliabilityPass));
  if (code.pass != 0) {
    *prn = codePrns[0];
    LogText(kCodeBadPrn, codePrns[0], codeRms[0], code.reliability);
    return kFixFound;
  }
  const std::int32_t failed = (code.rmsPass == 0) + (code.reliabilityPass == 0) +
                              (phase.rmsPass == 0) + (phase.reliabilityPass == 0);
  LogText(kOnCode, codePrns[0], codeRms[0], PassFail(code.rmsPass), code.reliability,
          PassFail(code.reliabilityPass));
  LogText(kOnPhase, phasePrns[0], phaseRms[0], PassFail(phase.rmsPass), phase.reliability,
          PassFail(phase.reliabilityPass));
  LogText(kFailedTests, failed);
  return kFixNothing;
}

// The epoch's own solution again after trials: the saved state put back,
// predicted over dt (s) and updated with the mask as the road does (three
// passes on a loss of lock). 0, or 1 when a step failed.
FilterStatus CKalmanFilter::ResolveEpoch(std::uint32_t mask, double dt) {
  if (RestartEpoch(dt, nullptr) != 0) return kFilterError;
  const std::int32_t keptLost = data->lossOfLockEpochs;
  const int passes = CheckLossOfLock(0) != 0 ? kLossOfLockUpdatePasses : 1;
  data->lossOfLockEpochs = keptLost;
  for (int pass = 0; pass < passes; ++pass)
    if (Update(mask, -1, -1) != 0) return kFilterError;
  return kFilterOk;
}

// The satellite whose carrier no slip test of a moving remote can check
// (dual-frequency processing, no L2 DD at this epoch) with the largest
// carrier residual of the last update beyond the repair's phase
// tolerance (meanMeasSd, m), on any kinematic baseline: its PRN, or -1.
std::int32_t CKalmanFilter::UncheckedCarrierOutlier() const {
  // Only L2 tells a small L1 slip on a moving remote: the Doppler test
  // allows hundreds of cycles (and a receiver's Doppler may be derived from
  // the carrier itself); a static remote has its geometry test.
  if (settings.dualFrequency == 0 || (measMask & MEAS_PHASE) == 0 || phaseGroup.resid == nullptr)
    return -1;
  const double tolerance = static_cast<double>(meanMeasSd);
  std::int32_t worst = -1;
  double largest = tolerance;
  const std::int32_t records = std::min(phaseGroup.residCount, phaseGroup.capacity);
  for (std::int32_t i = 0; i < records; ++i) {
    const ResidEntry& e = phaseGroup.resid[i];
    const BaselineData* bl = e.baselineRecord;
    if (bl == nullptr || bl->kinematic == 0 || e.prn < 1 || e.prn > kMaxPrn ||
        bl->dd[e.prn].l2Valid != 0)
      continue;
    if (std::fabs(e.residual) > largest) {
      largest = std::fabs(e.residual);
      worst = e.prn;
    }
  }
  return worst;
}

// After the epoch's update over dt (s): 0 the residuals pass (or nothing
// was found while neither code nor phase failed), 1 repaired, -1 a reset
// is needed, -2 the epoch is to be skipped. Ending with 0 after a trial
// re-runs the epoch's own prediction and update from the saved state.
RepairResult CKalmanFilter::RepairDataErrors(double dt) {
  if (data == nullptr) return kRepairPassed;
  const std::uint32_t mask = RepairMask();
  repair.trialRan = 0;
  if (TestResiduals(mask, mask, 1) == 0) {
    repair.ClearTimer();
    // A slip that no test could see may still pass the group's RMS test,
    // spread over the position and the other carriers: the satellite is
    // freed, not absorbed into the fixed solution.
    const std::int32_t unchecked = UncheckedCarrierOutlier();
    if (unchecked < 0) return kRepairPassed;
    if (RunRepair(mask, dt, unchecked, -1) == 0) return kRepaired;
    return ResolveEpoch(mask, dt) != 0 ? kRepairReset : kRepairPassed;
  }
  LogText("%s", kDataErrors);
  // The first test decides which failures the repair answers.
  const std::int32_t caFailed = (mask & MEAS_CA) != 0 && caGroup.failed != 0 ? 1 : 0;
  const std::int32_t phaseFailed = (mask & MEAS_PHASE) != 0 && phaseGroup.failed != 0 ? 1 : 0;
  struct Removal {
    std::uint32_t bit;
    std::uint32_t failed;
    const char* text;
  };
  const Removal removals[] = {{MEAS_DOPPLER, dopplerGroup.failed, kFixedByDoppler},
                              {MEAS_DEM_HEIGHT, heightGroup.failed, kFixedByHeight},
                              {MEAS_P2, p2Group.failed, kFixedByP2}};
  for (const Removal& r : removals) {
    if ((mask & r.bit) == 0 || r.failed == 0) continue;
    const std::uint32_t without = mask & ~r.bit;
    if (r.bit == MEAS_DOPPLER) dopplerTrialOff = 1;
    repair.trialRan = 1;
    const bool ran = RestartEpoch(dt, nullptr) == 0 && Update(without, -1, -1) == 0;
    dopplerTrialOff = 0;
    if (!ran) {
      repair.ClearTimer();
      return kRepairReset;
    }
    if (TestResiduals(without, without, 0) == 0) {
      LogText("%s", r.text);
      repair.ClearTimer();
      return kRepaired;
    }
  }
  if (caFailed == 0 && phaseFailed == 0) LogText("%s", kNeitherFailed);

  // Not repaired: the timer decides; a plain 0 after trials puts the
  // epoch's own solution back, since the last trial left one satellite or
  // baseline out of it.
  const auto unrepaired = [&]() {
    const RepairResult r = CheckRepairTime(caFailed, phaseFailed);
    if (r != kRepairPassed || repair.trialRan == 0) return r;
    return ResolveEpoch(mask, dt) != 0 ? kRepairReset : kRepairPassed;
  };
  const auto repaired = [&](std::int32_t prn, std::int32_t baseline) {
    if (RunRepair(mask, dt, prn, baseline) != 0) return unrepaired();
    repair.ClearTimer();
    return kRepaired;
  };

  std::int32_t prn = -1;
  std::int32_t baseline = -1;
  const std::int32_t ca = FixCA(&prn, &baseline, 1, 1, nullptr, nullptr);
  if (ca == kFixFound) return repaired(prn, baseline);
  if (ca == kFixCodeOk && settings.verbose != 0) LogText("%s", kCaFine);

  const std::int32_t phase = FixPhase(dt, &prn, &baseline, 1);
  if (phase == kFixFound) return repaired(prn, baseline);
  if (phase == kFixFailed) {
    failure.SetText(kTrialFailed);
    repair.ClearTimer();
    return kRepairReset;
  }
  failure.SetText(kUnableToRepair);
  return unrepaired();
}
