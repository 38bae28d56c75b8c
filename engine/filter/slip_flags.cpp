// Cycle slips flagged from outside the slip detector: the slip counts of the
// satellite's double-difference slot and, on request, its ambiguity freed in
// the filter's covariances.
#include "engine/dataset/data_set.h"
#include "engine/filter/filter_tuning.h"
#include "engine/filter/kalman_filter.h"
#include "gnss/core/constants.h"

namespace {

// The filter state of `prn`'s ambiguity on the baseline, or -1: the k-th
// non-base satellite (prns[k], the base is prns[0]) has the state
// firstAmbState + k - 1. A baseline without assigned ambiguity states, and
// the base satellite, have none.
std::int32_t AmbiguityState(const BaselineData& baseline, std::int32_t prn) {
  if (baseline.firstAmbState < kStatesPerRemote) return -1;
  const std::int32_t count = baseline.satCount < kMaxChannels ? baseline.satCount : kMaxChannels;
  for (std::int32_t k = 1; k < count; ++k)
    if (baseline.prns[k] == prn) return baseline.firstAmbState + k - 1;
  return -1;
}

void FreeAmbiguity(CMatrix& cov, std::int32_t state) {
  if (!cov.HasStorage() || state >= cov.Rows() || state >= cov.Cols()) return;
  cov(state, state) += kSlipAmbiguityVariance;
}

}  // namespace

// Records a slip of `prn` on the baseline: l1 non-zero raises the L1 slip
// count and clears the fixed age, else the L2 slip count is raised. When
// `mask` is non-zero and the PRN is a non-base satellite of the baseline,
// 1e10 m^2 is added to its ambiguity variance in m_CxStart (bit 1),
// m_CxMinus (bit 2) and m_CxPlus (bit 4).
void CKalmanFilter::FlagCycleSlip(BaselineData& baseline, std::int32_t prn, std::int32_t l1,
                                  std::uint32_t mask) {
  if (prn < 1 || prn > kMaxPrn) return;
  DDSlot& slot = baseline.dd[prn];
  if (l1 != 0) {
    ++slot.l1SlipCount;
    slot.fixedAge = 0.0;
  } else {
    ++slot.l2SlipCount;
  }
  if (mask == 0) return;
  const std::int32_t state = AmbiguityState(baseline, prn);
  if (state < 0) return;
  if ((mask & kCxStartValid) != 0) FreeAmbiguity(m_CxStart, state);
  if ((mask & kCxMinusValid) != 0) FreeAmbiguity(m_CxMinus, state);
  if ((mask & kCxPlusValid) != 0) FreeAmbiguity(m_CxPlus, state);
}

void CKalmanFilter::FlagCycleSlipOnStation(const StationData& station, std::int32_t prn,
                                           std::int32_t l1, std::uint32_t mask) {
  if (data == nullptr || data->baselines == nullptr) return;
  for (std::int32_t b = 0; b < data->baselineCount; ++b) {
    BaselineData& baseline = data->baselines[b];
    if (baseline.master == &station || baseline.remote == &station)
      FlagCycleSlip(baseline, prn, l1, mask);
  }
}
