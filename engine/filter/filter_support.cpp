// Finding states and their covariances, PRN lists, the epoch checks of
// continuing ambiguities and loss of lock, the ambiguity age, and three
// 3-vector operations.
#include "engine/filter/filter_support.h"

#include <cmath>

#include "engine/dataset/data_set.h"
#include "engine/filter/filter_tuning.h"
#include "engine/filter/kalman_filter.h"
#include "engine/settings/proc_settings.h"
#include "gnss/core/constants.h"

namespace {

constexpr const char* kLossOfLock = "Epoch with less than 4 good satellites--loss of lock";

// Satellites of a baseline's list, limited to the list's size.
std::int32_t SatCount(const BaselineData& baseline) {
  if (baseline.satCount < 0) return 0;
  return baseline.satCount < kMaxChannels ? baseline.satCount : kMaxChannels;
}

bool PrnSlot(std::int32_t prn) { return prn >= 1 && prn <= kMaxPrn; }

// A satellite continues on the baseline when its L1 slip count is the one of
// the last epoch and the last epoch held an ambiguity value for it; with
// `needL2` its L2 slip count must be unchanged too.
bool IsContinuing(const BaselineData& baseline, std::int32_t prn, bool needL2) {
  if (!PrnSlot(prn)) return false;
  const DDSlot& now = baseline.dd[prn];
  const DDSlot& last = baseline.ddLast[prn];
  if (now.l1SlipCount != last.l1SlipCount || last.ambiguity == 0.0) return false;
  return !needL2 || now.l2SlipCount == last.l2SlipCount;
}

// Continuing non-base satellites (ambiguities) of the baseline.
std::int32_t CountContinuing(const BaselineData& baseline, bool needL2) {
  std::int32_t count = 0;
  const std::int32_t n = SatCount(baseline);
  for (std::int32_t k = 1; k < n; ++k) {
    if (IsContinuing(baseline, baseline.prns[k], needL2)) ++count;
  }
  return count;
}

// dt folded into the week the other time lies in: a difference beyond
// +-550000 s crossed a week boundary.
double FoldWeek(double dt) {
  if (dt < -kWeekFoldLimit) return dt + kSecondsPerWeek;
  if (dt > kWeekFoldLimit) return dt - kSecondsPerWeek;
  return dt;
}

void UpdateBaselineAge(BaselineData& baseline, double epochTime) {
  const std::int32_t n = SatCount(baseline);
  for (std::int32_t k = 0; k < n; ++k) {
    const std::int32_t prn = baseline.prns[k];
    if (!PrnSlot(prn)) continue;
    DDSlot& slot = baseline.dd[prn];
    slot.ageStamp = epochTime;
    double age = 0.0;
    if (k > 0 && IsContinuing(baseline, prn, false)) {
      const DDSlot& last = baseline.ddLast[prn];
      const double dt = std::fabs(FoldWeek(epochTime - last.ageStamp));
      // Over a longer gap the ambiguity cannot be vouched for: it starts
      // its age again.
      if (dt < kAmbiguityAgeGap) age = last.fixedAge + dt;
    }
    slot.fixedAge = age;
  }
}

}  // namespace

std::int32_t FindState(const StateInfo* info, std::int32_t stateCount, std::int32_t prn,
                       std::int32_t basePrn, std::int32_t baseline) {
  if (baseline < 0) return prn >= 0 && prn < kStatesPerRemote ? prn : -1;
  if (info == nullptr) return -1;
  for (std::int32_t k = kStatesPerRemote; k < stateCount; ++k) {
    const StateInfo& s = info[k];
    if (s.isAmbiguity != 0 && s.baseline == baseline && s.prn == prn && s.basePrn == basePrn) {
      return k;
    }
  }
  return -1;
}

std::int32_t FindPrnInList(std::int32_t prn, const std::int32_t* list, std::int32_t length,
                           std::int32_t start) {
  if (list == nullptr) return -1;
  if (length < 0) length = kMaxChannels;
  if (start < 0) start = 0;
  for (std::int32_t i = start; i < length && list[i] != 0; ++i) {
    if (list[i] == prn) return i - start;
  }
  return -1;
}

std::int32_t KeptStateCount(const BaselineData& baseline, std::int32_t capacity) {
  if (baseline.keptStateInfo == nullptr || baseline.keptCov == nullptr ||
      !baseline.keptCov->HasStorage())
    return 0;
  const KeptCovStore& kept = *baseline.keptCov;
  const std::int32_t n = kept.Rows() < kept.Cols() ? kept.Rows() : kept.Cols();
  return n < capacity ? n : capacity;
}

std::int32_t IsPrnInList(std::int32_t prn, const std::int32_t* list, std::int32_t length,
                         std::int32_t start) {
  return FindPrnInList(prn, list, length, start) >= 0 ? 1 : 0;
}

std::int32_t GetBaselinePrns(const BaselineData& baseline, std::int32_t* list,
                             std::int32_t* positions, std::int32_t leaveOut,
                             std::uint32_t withGlonass) {
  const std::int32_t n = SatCount(baseline);
  std::int32_t count = 0;
  for (std::int32_t k = 1; k < n; ++k) {
    const std::int32_t prn = baseline.prns[k];
    if (prn == leaveOut) continue;
    if (prn > kMaxGpsPrn && withGlonass == 0) continue;
    if (positions != nullptr) positions[count] = k - 1;
    list[count++] = prn;
  }
  return count;
}

void SortPrnsByValue(std::int32_t* prns, double* values, std::int32_t count,
                     std::uint32_t descending) {
  for (std::int32_t i = 0; i < count; ++i) {
    for (std::int32_t j = i + 1; j < count; ++j) {
      const bool swap = descending != 0 ? values[j] > values[i] : values[j] < values[i];
      if (!swap) continue;
      const double v = values[i];
      values[i] = values[j];
      values[j] = v;
      const std::int32_t p = prns[i];
      prns[i] = prns[j];
      prns[j] = p;
    }
  }
}

std::array<double, 3> SubtractVector3(double* out, const double* a, const double* b) {
  for (int i = 0; i < 3; ++i) out[i] = a[i] - b[i];
  return {out[0], out[1], out[2]};
}

void SquareVector3(double* out, const double* a) {
  for (int i = 0; i < 3; ++i) out[i] = a[i] * a[i];
}

double ScaledDot3(const double* a, double factor, const double* b) {
  return (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) * factor;
}

// C[i][j] of the first state (prn1, basePrn1, baseline1; see FindState)
// and the second, asked for when prn2 or baseline2 is 0 or more (else
// C[i][i]); the states are those of `info` that the matrix holds (only the
// data set's active ones). First state missing: 1e10 m^2 (an unconstrained
// ambiguity) without a second state, else 0.0; second missing: 0.0. With
// `correlation`: C[i][j] / sqrt(C[i][i] C[j][j]) (1.0 for i = j), 0.0 when
// either variance is not positive.
double CKalmanFilter::GetStateCovariance(const CMatrix& cov, const StateInfo* info,
                                         std::int32_t prn1, std::int32_t basePrn1,
                                         std::int32_t baseline1, std::int32_t prn2,
                                         std::int32_t basePrn2, std::int32_t baseline2,
                                         std::uint32_t correlation) const {
  // Only the states the matrix holds can be found; with a data set, only
  // the active ones (later entries of the state list are stale).
  std::int32_t count = cov.Rows() < cov.Cols() ? cov.Rows() : cov.Cols();
  if (!cov.HasStorage()) count = 0;
  if (data != nullptr && data->activeStates < count) count = data->activeStates;
  const bool second = prn2 >= 0 || baseline2 >= 0;
  std::int32_t i = FindState(info, count, prn1, basePrn1, baseline1);
  if (i >= count) i = -1;
  // An ambiguity without a state is unconstrained.
  if (i < 0) return second ? 0.0 : kStartAmbiguityVariance;
  std::int32_t j = i;
  if (second) {
    j = FindState(info, count, prn2, basePrn2, baseline2);
    if (j < 0 || j >= count) return 0.0;
  }
  if (correlation == 0) return cov(i, j);
  const double vi = cov(i, i);
  const double vj = cov(j, j);
  if (!(vi > 0.0) || !(vj > 0.0)) return 0.0;
  if (i == j) return 1.0;
  return cov(i, j) / std::sqrt(vi * vj);
}

// Union, in first-seen order, of the non-base PRNs of every baseline with
// at least two satellites (GetBaselinePrns with `leaveOut` and
// `withGlonass`) into `list` (up to 72 entries). Returns the count.
std::int32_t CKalmanFilter::GetAllPrns(std::int32_t* list, std::int32_t leaveOut,
                                       std::uint32_t withGlonass) const {
  if (data == nullptr) return 0;
  std::int32_t count = 0;
  std::int32_t prns[kMaxChannels];
  for (std::int32_t b = 0; b < data->baselineCount; ++b) {
    const std::int32_t n =
        GetBaselinePrns(data->baselines[b], prns, nullptr, leaveOut, withGlonass);
    for (std::int32_t k = 0; k < n; ++k) {
      if (FindPrnInList(prns[k], list, count, 0) < 0 && count < kPrnSlots) list[count++] = prns[k];
    }
  }
  return count;
}

// Double differences of the epoch: satellites - 1 summed over the valid
// baselines.
std::int32_t CKalmanFilter::CountDDObservations() const {
  if (data == nullptr) return 0;
  std::int32_t count = 0;
  for (std::int32_t b = 0; b < data->baselineCount; ++b) {
    const BaselineData& bl = data->baselines[b];
    if (bl.valid != 0 && bl.satCount > 1) count += bl.satCount - 1;
  }
  return count;
}

// One baseline: 0 when at least 3 of its ambiguities continue (an
// unchanged L1 slip count and a last-epoch ambiguity value; in
// ionosphere-free mode an unchanged L2 slip count too), else the
// baseline's kinematic flag (also with fewer than two satellites). Null:
// 1 when every valid baseline gives 1 (also without one), else 0.
std::int32_t CKalmanFilter::CheckFixedAmbiguities(const BaselineData* baseline) const {
  if (baseline == nullptr) {
    if (data == nullptr) return 1;
    for (std::int32_t b = 0; b < data->baselineCount; ++b) {
      const BaselineData& bl = data->baselines[b];
      if (bl.valid != 0 && CheckFixedAmbiguities(&bl) == 0) return 0;
    }
    return 1;
  }
  const std::int32_t kinematic = baseline->kinematic != 0 ? 1 : 0;
  if (baseline->satCount < 2) return kinematic;
  // Ionosphere-free ambiguities are lost with a slip on either carrier.
  const bool needL2 = settings.ionoModel == static_cast<std::uint32_t>(kCfgIonoFree);
  if (CountContinuing(*baseline, needL2) >= kMinContinuingAmbiguities) return 0;
  return kinematic;
}

// 1 when the epoch needs three update passes, else 0. The average number
// of continuing ambiguities per valid baseline (integer) below 3 raises
// the data set's loss-of-lock count. Static remote: 1 when it has had
// kinematic epochs and the average is below 3. Kinematic remote: 1 when
// the average is below 3, before the first processed epoch, within 4 data
// intervals of the last filter reset or with an ambiguity at most 3 data
// intervals old; with `report` a processed run logs "Epoch with less than
// 4 good satellites--loss of lock" for an average below 3.
std::int32_t CKalmanFilter::CheckLossOfLock(std::int32_t report) {
  if (data == nullptr) return 0;
  const double interval = std::fabs(settings.dataInterval);
  // A reset just before the end of the week is as recent as any other.
  const double sinceReset = std::fabs(FoldWeek(data->epochTime - repair.lastResetTime));
  bool recent = sinceReset <= kRecentResetIntervals * interval;
  std::int32_t total = 0;
  std::int32_t kinematicEpochs = 0;
  std::int32_t baselines = 0;
  for (std::int32_t b = 0; b < data->baselineCount; ++b) {
    const BaselineData& bl = data->baselines[b];
    if (bl.valid == 0) continue;
    if (bl.satCount >= 2) {
      total += CountContinuing(bl, false);
      const std::int32_t n = SatCount(bl);
      for (std::int32_t k = 1; k < n; ++k) {
        const std::int32_t prn = bl.prns[k];
        if (PrnSlot(prn) && bl.dd[prn].fixedAge <= kRecentAgeIntervals * interval) recent = true;
      }
    }
    kinematicEpochs += bl.remote->kinematicCount;
    ++baselines;
  }
  const std::int32_t average = baselines == 0 ? 0 : total / baselines;
  const bool lost = average < kMinContinuingAmbiguities;
  if (lost) ++data->lossOfLockEpochs;

  if (data->remoteCount < 1 || data->remotes[0].kinematic == 0) {
    if (kinematicEpochs == 0) return 0;
    return lost ? 1 : 0;
  }
  if (report != 0 && data->epochsProcessed >= 1 && lost && m_MessageFunc != nullptr) {
    m_MessageFunc(data->epochTime, kLossOfLock);
  }
  return lost || data->epochsProcessed == 0 || recent ? 1 : 0;
}

// For each satellite of the baseline (null: every baseline) the age stamp
// := epoch time; a continuing non-base satellite's age := its last age +
// |dt| (dt since the last stamp, folded by a week) when |dt| < 45 s;
// every other satellite's age 0.
void CKalmanFilter::UpdateAmbiguityAge(BaselineData* baseline) {
  if (data == nullptr) return;
  if (baseline != nullptr) {
    UpdateBaselineAge(*baseline, data->epochTime);
    return;
  }
  for (std::int32_t b = 0; b < data->baselineCount; ++b) {
    UpdateBaselineAge(data->baselines[b], data->epochTime);
  }
}
