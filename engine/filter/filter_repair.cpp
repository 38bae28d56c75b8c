// The filter's repair save area (allocated with the filter, cleared by its
// reset, freed with it), saving and restoring the epoch's state, the resets
// of the filter and of its ambiguities, the position check and the
// baselines' measurement standard deviations.
#include <algorithm>
#include <cmath>

#include "engine/dataset/data_set.h"
#include "engine/filter/filter_tuning.h"
#include "engine/filter/kalman_filter.h"
#include "engine/settings/proc_settings.h"
#include "gnss/core/error_text.h"
#include "gnss/datum/datum_records.h"
#include "gnss/math/vec3.h"

namespace {

// Texts of the save area, the resets and the position check.
constexpr const char* kNoRepair = "Failure to allocate Filter Repair arrays/matrices";
constexpr const char* kCxMissing = "Internal error: Cx missing for SaveRepair() function";
constexpr const char* kOneRemoteOnly = "PerformReset() does not handle more than one remote";
constexpr const char* kEngagingReset = "$$$ Engaging filter reset--Accuracy is severily reduced";
constexpr const char* kResetLsqFailed =
    "Error: Could not apply filter reset due to code-only least squares solution failure--epoch "
    "skipped";
constexpr const char* kBadPosReport = "CheckBadPos: SlopeDist=%.3lf (%s), HgtDiff=%.3lf (%s)";
constexpr const char* kLargePosError = "$$$ Large position error detected--resetting Kalman filter";
constexpr const char* kOk = "OK";
constexpr const char* kBad = "BAD";

}  // namespace

// Repair save area for the current numbers of remotes, baselines and
// states: 0, or 1 with "Failure to allocate Filter Repair
// arrays/matrices"; clears the repair timer.
FilterStatus CKalmanFilter::AllocateRepair() {
  const std::int32_t remotes = data != nullptr ? data->remoteCount : 0;
  const std::int32_t baselines = data != nullptr ? data->baselineCount : 0;
  if (repair.Allocate(remotes, baselines, stateCapacity) != 0) {
    failure.SetText(kNoRepair);
    return kFilterError;
  }
  return kFilterOk;
}

void CKalmanFilter::ClearRepair() { repair.Clear(); }

void CKalmanFilter::FreeRepair() { repair.Free(); }

// Saves the records of the remotes that hold the epoch, the time-offset
// estimate, the DD slots of the valid baselines and m_CxStart (without a
// valid one "Internal error: Cx missing for SaveRepair() function" is
// logged and no covariance is kept).
void CKalmanFilter::SaveRepair() {
  if (data == nullptr || !repair.HasStorage()) return;
  const bool startValid = (validity & kCxStartValid) != 0;
  repair.Save(*data, timeOffset, startValid ? &m_CxStart : nullptr);
  if (!startValid) LogText("%s", kCxMissing);
}

// Puts back what SaveRepair kept; the covariance bits become
// kCxStartValid alone when the covariance was kept (0 otherwise), the
// epoch bits 8 and 16 stay.
void CKalmanFilter::RestoreRepair() {
  if (data == nullptr || !repair.HasStorage()) return;
  const bool covRestored = repair.Restore(*data, timeOffset, m_CxStart);
  // The covariance bits say which matrices hold this epoch's state; the
  // epoch's repair bits (8, 16) are the road's and stay.
  validity &= ~(kCxStartValid | kCxMinusValid | kCxPlusValid);
  if (covRestored) validity |= kCxStartValid;
}

// The requested reset in place of the prediction: start covariance,
// code-only start, every ambiguity reset, m_CxMinus = 10 m_CxStart,
// pending count 0, restart count + 1, last reset time := epoch time; the
// reset state is then saved for the epoch's repair (SaveRepair), whose
// trials start from it without a prediction. 0, or 1 with
// "PerformReset() does not handle more than one remote" or "Error: Could
// not apply filter reset due to code-only least squares solution
// failure--epoch skipped".
FilterStatus CKalmanFilter::PerformReset() {
  if (data == nullptr) return failure.SetText(kResetLsqFailed), kFilterError;
  if (data->remoteCount > 1) return failure.SetText(kOneRemoteOnly), kFilterError;
  LogText("%s", kEngagingReset);
  repair.lastResetTime = data->epochTime;
  StartTimeOffset();
  RestartCovariance();
  double caRms = 0.0;
  if (InitializeFromLsq(&caRms) != 0) {
    if (settings.verbose != 0) LogText("%s", failure.text);
    failure.SetText(kResetLsqFailed);
    return kFilterError;
  }
  ResetAmbiguities(nullptr);
  data->resetPending = 0;
  SetResetPrediction();
  ++data->restartCount;
  // A repair of this epoch re-runs it from the reset, not from the state
  // that asked for the reset (the road saved that one before it).
  SaveRepair();
  repair.fromReset = 1;
  return kFilterOk;
}

// The predicted covariance of a reset epoch: m_CxMinus = 10 m_CxStart,
// marked valid.
void CKalmanFilter::SetResetPrediction() {
  // The update follows at once: the predicted covariance is the start one,
  // widened because there is no prediction behind it.
  m_CxMinus.Assign(m_CxStart);
  m_CxMinus.Scale(kResetPredictedScale);
  validity |= kCxMinusValid;
}

// Every listed satellite of the baseline (null: every baseline): L1 slip
// count + 1, ambiguity 0.0, saved ambiguity variance 1e10 m^2, relative
// ionospheric correction 0.0 and inactive in both arrays, fixed age 0.0.
void CKalmanFilter::ResetAmbiguities(BaselineData* baseline) {
  if (baseline == nullptr) {
    if (data == nullptr || data->baselines == nullptr) return;
    for (std::int32_t b = 0; b < data->baselineCount; ++b) ResetAmbiguities(&data->baselines[b]);
    return;
  }
  const std::int32_t n = std::clamp(baseline->satCount, 0, static_cast<std::int32_t>(kMaxChannels));
  for (std::int32_t k = 0; k < n; ++k) {
    const std::int32_t prn = baseline->prns[k];
    if (prn < 0 || prn >= kPrnSlots) continue;
    DDSlot& slot = baseline->dd[prn];
    DDSlot& last = baseline->ddLast[prn];
    ++slot.l1SlipCount;
    slot.ambiguity = 0.0;
    slot.savedAmbVariance = kStartAmbiguityVariance;
    slot.relIonoCorr = last.relIonoCorr = 0.0;
    slot.corrActive = last.corrActive = 0;
    slot.fixedAge = 0.0;
  }
}

// The first remote against the reference (null: the first master's
// record): slope distance and height difference (single precision) below
// both limits (m) give 0; else the filter is re-initialised from the code
// solution: 1, or 2 when that fails (a reset is then requested).
BadPosResult CKalmanFilter::CheckBadPos(double slopeLimit, double heightLimit,
                                        const double* refEcef, const GeodeticPoint* refGeodetic) {
  if (data == nullptr || data->remoteCount < 1) return kPositionGood;
  if ((refEcef == nullptr || refGeodetic == nullptr) && data->masterCount < 1) return kPositionGood;
  const StationPosRecord& remote = *data->remotes[0].pos;
  const StationPosRecord* master = data->masterCount > 0 ? data->masters[0].pos : nullptr;
  const double* ref = refEcef != nullptr ? refEcef : master->ecef;
  const float refHeight = refGeodetic != nullptr ? refGeodetic->height : master->height;
  // Both figures are single precision; a position that is not finite fails.
  const auto slope = static_cast<float>(EcefDistance(remote.ecef, ref));
  const float height = remote.height - refHeight;
  const bool slopeOk = static_cast<double>(slope) < slopeLimit;
  const bool heightOk = std::fabs(static_cast<double>(height)) < heightLimit;
  if (slopeOk && heightOk) return kPositionGood;
  if (settings.verbose != 0)
    LogText(kBadPosReport, static_cast<double>(slope), slopeOk ? kOk : kBad,
            static_cast<double>(height), heightOk ? kOk : kBad);
  LogText("%s", kLargePosError);
  ++data->restartCount;
  StartTimeOffset();
  RestartCovariance();
  ResetAmbiguities(nullptr);
  if (InitializeFromLsq(nullptr) == 0) return kBadPosReset;
  LogText("%s", failure.text);
  IssueReset(1);
  return kBadPosResetFailed;
}

// Each valid baseline's measurement SD (m): RMS_TOL phase value + ppm
// value x length x 1e-6 (ppm term halved with an ionospheric model and a
// static remote); their mean into meanMeasSd (the phase value without a
// valid baseline).
void CKalmanFilter::SetBaselineSD() {
  if (data == nullptr || data->baselines == nullptr) return;
  double sum = 0.0;
  std::int32_t count = 0;
  for (std::int32_t b = 0; b < data->baselineCount; ++b) {
    BaselineData& bl = data->baselines[b];
    if (bl.valid == 0) continue;
    const double* m = bl.master->pos->ecef;
    const double* r = bl.remote->pos->ecef;
    const double length = std::sqrt((m[0] - r[0]) * (m[0] - r[0]) + (m[1] - r[1]) * (m[1] - r[1]) +
                                    (m[2] - r[2]) * (m[2] - r[2]));
    double ppm = static_cast<double>(settings.rmsTol[kRmsTolPpm]) * length * kPartsPerMillion;
    // A static remote with an ionospheric model keeps half of the
    // length-dependent share: the model removes much of what grows with it.
    if (settings.ionoModel != 0 && bl.remote->kinematic == 0) ppm /= 2.0;
    bl.measSd = static_cast<double>(settings.rmsTol[kRmsTolPhase]) + ppm;
    sum += bl.measSd;
    ++count;
  }
  meanMeasSd = count > 0 ? static_cast<float>(sum / count) : settings.rmsTol[kRmsTolPhase];
}
