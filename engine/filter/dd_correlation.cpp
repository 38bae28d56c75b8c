// The double-difference correlation model: the cached weight matrices of n
// double differences that share one base satellite, and the observation
// records and covariance of a measurement group built per epoch.
//
// Model: every single difference carries equal, independent noise, so a
// double difference (s - b) has variance s^2 and two of them on one
// baseline share the base satellite's single difference (covariance
// s^2 / 2). Across baselines (masters M1, M2 against the one remote R) the
// double differences share only the remote's noise of their common
// satellites, a quarter of s^2 per satellite, positive when the satellite
// plays the same role (satellite or base) in both, negative otherwise; this
// is D S Dt of the remote's noise.
#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/dataset/data_set.h"
#include "engine/filter/filter_tuning.h"
#include "engine/filter/kalman_filter.h"
#include "gnss/core/error_text.h"

namespace {

constexpr const char* kBadObsCount =
    "Internal error: Invalid number of observations (NumObs=%d, TestObs=%d)";
constexpr const char* kIndexMismatch = "Internal Error: Mismatch in Index vs. NumTrueObs";

bool LeftOut(const std::int32_t* list, std::int32_t baseline) {
  return list != nullptr && list[baseline] < 0;
}

// The signed share of s_i s_j between two records of different baselines:
// the satellites they have in common, each + when it is the satellite (or
// the base) in both, - when it is the satellite in one and the base in the
// other. Indexed by the four comparisons (bit 0 same satellite, 1 same
// base, 2 this satellite is the other's base, 3 this base is the other's
// satellite), so that the cross-baseline blocks, most of the matrix, take
// no branch per element.
constexpr double CrossShareOf(std::uint32_t key) {
  const bool same_sat = (key & 1U) != 0;
  const bool same_base = (key & 2U) != 0;
  const bool sat_is_base = (key & 4U) != 0;
  const bool base_is_sat = (key & 8U) != 0;
  if (same_sat && same_base) return kDdSamePairCorrelation;
  if (sat_is_base && base_is_sat) return -kDdSamePairCorrelation;
  if (same_sat || same_base) return kDdOneSatCorrelation;
  if (sat_is_base || base_is_sat) return -kDdOneSatCorrelation;
  return 0.0;
}
constexpr double kCrossShares[16] = {
    CrossShareOf(0),  CrossShareOf(1),  CrossShareOf(2),  CrossShareOf(3),
    CrossShareOf(4),  CrossShareOf(5),  CrossShareOf(6),  CrossShareOf(7),
    CrossShareOf(8),  CrossShareOf(9),  CrossShareOf(10), CrossShareOf(11),
    CrossShareOf(12), CrossShareOf(13), CrossShareOf(14), CrossShareOf(15)};

double CrossShare(const ResidEntry& a, const ResidEntry& b) {
  const std::uint32_t key = (a.prn == b.prn ? 1U : 0U) | (a.basePrn == b.basePrn ? 2U : 0U) |
                            (a.prn == b.basePrn ? 4U : 0U) | (a.basePrn == b.prn ? 8U : 0U);
  return kCrossShares[key];
}

// Row i of the covariance over the records [from, to) of other baselines.
void CrossRow(double* row, const ResidEntry* resid, std::int32_t i, std::int32_t from,
              std::int32_t to, std::int32_t cross) {
  const ResidEntry& a = resid[i];
  if (cross == 0) {
    for (std::int32_t j = from; j < to; ++j) row[j] = 0.0;
    return;
  }
  for (std::int32_t j = from; j < to; ++j) row[j] = CrossShare(a, resid[j]) * a.sd * resid[j].sd;
}

// True when the group's records [0, count) and `cross` are those its
// covariance was last built from (so that the build would give the same
// matrix, bit for bit); else they become the group's key. Without key
// storage nothing is known and the covariance is built.
bool SameRecordsAsLastBuild(CMeasGroup& group, std::int32_t count, std::int32_t cross) {
  if (group.covKey == nullptr || count > group.capacity) return false;
  bool same = group.covKeyCount == count && group.covKeyCross == cross;
  for (std::int32_t i = 0; i < count; ++i) {
    const ResidEntry& e = group.resid[i];
    CovarianceKey& k = group.covKey[i];
    const std::uint64_t sdBits = std::bit_cast<std::uint64_t>(e.sd);
    if (same && k.baseline == e.baseline && k.prn == e.prn && k.basePrn == e.basePrn &&
        k.sdBits == sdBits)
      continue;
    same = false;
    k = CovarianceKey{e.baseline, e.prn, e.basePrn, sdBits};
  }
  group.covKeyCount = count;
  group.covKeyCross = cross;
  return same;
}

}  // namespace

// The cached weight matrices of n double differences (2..23): built on
// first use from the C/A and Doppler group variances (each the inverse of
// the variance on the diagonal and half of it off it) and kept until
// ClearDDCorrelationCache; null outside 2..23, when an inversion fails or
// without storage.
DDCorrEntry* CKalmanFilter::GetDDCorrelation(std::int32_t n) {
  return ddCorr.Get(n, caGroup.variance, dopplerGroup.variance);
}

// After an epoch's rows are formed: checks the group's row count against
// the baselines' epoch counts (baselines with a negative `list` value are
// left out; a null list leaves none out), builds one record per used row
// and the true-count square covariance (s_i^2; 0.5 s_i s_j within a
// baseline; with `cross`, across baselines +-0.5 s_i s_j for the same
// pair, +-0.25 s_i s_j for one common satellite, + when the satellite
// plays the same role in both records, else 0). 0, or 1 with
// "Internal error: Invalid number of observations (NumObs=%d, TestObs=%d)"
// or "Internal Error: Mismatch in Index vs. NumTrueObs".
FilterStatus CKalmanFilter::CheckObservationCount(const std::int32_t* list, CMeasGroup& group,
                                                  std::int32_t cross) {
  if (group.obsCount == 0) return kFilterOk;
  const std::int32_t baselines = data != nullptr ? data->baselineCount : 0;
  std::int32_t test_obs = 0;
  bool counts_sound = true;
  for (std::int32_t b = 0; b < baselines; ++b) {
    if (LeftOut(list, b)) continue;
    const std::int32_t n = data->baselines[b].usedCount;
    if (n < 0 || n > kMaxChannels) counts_sound = false;
    test_obs += n;
  }
  // Rows beyond the group's storage or a baseline count beyond its list
  // cannot be walked: they fail like any other count mismatch.
  if (test_obs != group.obsCount || !counts_sound || group.obsCount > group.capacity ||
      group.use == nullptr || group.resid == nullptr) {
    failure.Format(kBadObsCount, group.obsCount, test_obs);
    return kFilterError;
  }

  std::int32_t true_count = 0;
  for (std::int32_t r = 0; r < group.capacity; ++r) {
    if (group.use[r] != 0) ++true_count;
  }
  group.trueObsCount = true_count;
  group.covariance.Resize(true_count, true_count);

  // Rows run baseline by baseline, each over its epoch list; a use flag set
  // beyond the formed rows leaves the records short of the true count.
  std::int32_t row = 0;
  std::int32_t index = 0;
  for (std::int32_t b = 0; b < baselines; ++b) {
    if (LeftOut(list, b)) continue;
    BaselineData& bl = data->baselines[b];
    for (std::int32_t i = 0; i < bl.usedCount; ++i, ++row) {
      if (group.use[row] == 0) continue;
      ResidEntry& e = group.resid[index++];
      e.baseline = b;
      e.prn = bl.usedPrns[i];
      e.basePrn = bl.prns[0];
      e.baselineRecord = &bl;
      e.remote = bl.remote;
      e.residual = 0.0;
      e.variance = group.variances[row];
      e.sd = std::sqrt(e.variance);
    }
  }
  if (index != true_count) {
    failure.SetText(kIndexMismatch);
    return kFilterError;
  }
  group.residCount = true_count;
  // The entries depend on the records' baselines, satellites and standard
  // deviations only: an unchanged list keeps last build's matrix.
  if (SameRecordsAsLastBuild(group, true_count, cross)) {
    group.covarianceKept = 1;
    return kFilterOk;
  }
  group.covFactorState = kCovFactorNone;

  // The records of a baseline are consecutive: per row, the cross blocks
  // either side of its own baseline's run, then the run itself.
  const ResidEntry* resid = group.resid;
  std::int32_t runStart = 0;
  std::int32_t runEnd = 0;
  for (std::int32_t i = 0; i < true_count; ++i) {
    const ResidEntry& a = resid[i];
    if (i == runEnd) {
      runStart = i;
      while (runEnd < true_count && resid[runEnd].baseline == a.baseline) ++runEnd;
    }
    double* out = group.covariance.Row(i);
    CrossRow(out, resid, i, 0, runStart, cross);
    for (std::int32_t j = runStart; j < runEnd; ++j)
      out[j] = j == i ? a.sd * a.sd : kDdSharedBaseCorrelation * a.sd * resid[j].sd;
    CrossRow(out, resid, i, runEnd, true_count, cross);
  }
  return kFilterOk;
}
