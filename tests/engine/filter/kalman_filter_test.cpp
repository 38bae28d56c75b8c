// The filter object: capacities, the start covariance, the groups'
// variances and the allocation's refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "engine/config/baseline_list.h"
#include "engine/dataset/data_set.h"
#include "engine/filter/kalman_filter.h"
#include "engine/settings/proc_settings.h"
#include "tests/support/filter_test_access.h"

namespace {

TEST(KalmanFilter, CapacitiesAndStartCovariance) {
  FailureRecord failure;
  auto data = std::make_unique<CDataSet>(failure);
  std::uint32_t words[kMaxBaselines];
  const std::int32_t count = BuildBaselineList(2, 1, words);
  ASSERT_EQ(AllocDataArrays(*data, 2, 1, count, words), 0);
  ProcSettings settings{};
  auto filter = std::make_unique<CKalmanFilter>(settings, failure);
  // The capacities and Allocate depend on the data set, so it is attached first; without it
  // Allocate refuses, as the last test shows.
  filter->SetData(data.get());
  // 7 x 1 remote + 24 x 2 baselines; 24 x 2.
  EXPECT_EQ(filter->StateCapacity(), 55);
  EXPECT_EQ(filter->AmbiguityCapacity(), 48);
  ASSERT_EQ(filter->Allocate(), 0) << filter->failure.text;
  EXPECT_EQ(FilterTestAccess::Allocated(*filter), 1u);
  EXPECT_EQ(FilterTestAccess::HeightGroup(*filter).capacity, 3);
  EXPECT_EQ(filter->CaGroup().design.Cols(), 55);
  // Zeroed so that the count of 1 below comes from InitCovariance.
  data->restartCount = 0;
  filter->InitCovariance(10000, 100, 1e6, 1e10);
  EXPECT_EQ(filter->Validity(), 1u);
  EXPECT_EQ(data->restartCount, 1);
  const CMatrix& cx = filter->CxStart();
  ASSERT_EQ(cx.Rows(), 55);
  for (std::int32_t r = 0; r < 55; ++r) {
    // States 0 to 2 are position, 3 to 5 velocity, 6 the time offset and 7 to 54 the 48
    // ambiguities, each block with its own start variance.
    const double diag = r < 3 ? 10000.0 : r < 6 ? 100.0 : r < 7 ? 1e6 : 1e10;
    for (std::int32_t c = 0; c < 55; ++c) EXPECT_EQ(cx(r, c), r == c ? diag : 0.0);
  }
  filter->Free();
  filter->Free();  // harmless
  EXPECT_EQ(FilterTestAccess::Allocated(*filter), 0u);
  EXPECT_EQ(FilterTestAccess::StateInfoArray(*filter), nullptr);
}

// No data set is attached and nothing is allocated here: the groups have their variances from
// construction on.
TEST(KalmanFilter, GroupVariances) {
  FailureRecord failure;
  const ProcSettings settings{};
  CKalmanFilter filter{settings, failure};
  EXPECT_EQ(filter.CaGroup().variance, 7.0);  // a variance, not a standard deviation
  EXPECT_EQ(filter.PhaseGroup().variance, 0.02);
  EXPECT_EQ(FilterTestAccess::DynamicGroup(filter).constraint, 1u);
  EXPECT_STREQ(FilterTestAccess::HeightGroup(filter).name, "DEM/Height");
  // The second argument is the C/A variance; the four values differ, so a mixed-up order would
  // show there.
  filter.SetMeasurementVariances(0.0004, 9.0, 4.0, 1.0);  // RANGE_SD 3 squared
  EXPECT_EQ(filter.CaGroup().variance, 9.0);
  // P1 and P2 are compared with each other, so they must share one variance.
  EXPECT_EQ(filter.GetGroup(MEAS_P1)->variance, filter.P2Group().variance);
  // Reset restores the 7.0 of construction, not the value set last.
  filter.Reset();
  EXPECT_EQ(filter.CaGroup().variance, 7.0);
  EXPECT_EQ(filter.LastResetTime(), -1000.0);
}

TEST(KalmanFilter, AllocateBeforeSetData) {
  FailureRecord failure;
  const ProcSettings settings{};
  CKalmanFilter filter{settings, failure};
  // A refused Allocate returns 1, leaves its reason in the failure text and keeps the allocated
  // flag at 0.
  EXPECT_EQ(filter.Allocate(), 1);
  EXPECT_STREQ(filter.failure.text, "Data pointer not set! (or zero master or remotes)--0 0 0");
  EXPECT_EQ(FilterTestAccess::Allocated(filter), 0u);
}

}  // namespace
