#include "engine/dataset/data_set.h"
#include "engine/filter/kalman_filter.h"

void CKalmanFilter::FlagCycleSlip(BaselineData& baseline, std::int32_t prn, std::int32_t l1,
                                  std::uint32_t mask) {
  (void)baseline;
  (void)prn;
  (void)l1;
  (void)mask;
}

void CKalmanFilter::FlagCycleSlipOnStation(const StationData& station, std::int32_t prn,
                                           std::int32_t l1, std::uint32_t mask) {
  (void)station;
  (void)prn;
  (void)l1;
  (void)mask;
}
