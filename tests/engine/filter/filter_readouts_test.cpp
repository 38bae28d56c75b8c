// The filter's solution read-outs: DOPs over the baselines against figures
// worked here from the satellite geometry, the ambiguity drift against
// straight lines of known slope, the quality table, the time offset's
// variance and the constraint summary; each read-out once through the run
// table.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/config/baseline_list.h"
#include "engine/context/engine_context.h"
#include "engine/dataset/data_set.h"
#include "engine/filter/kalman_filter.h"
#include "tests/engine/filter/readout_sky.h"
#include "tests/support/allocation_count.h"
#include "tests/support/filter_test_access.h"

namespace {

using namespace readout_test;

// What a successful update leaves: every baseline kept with weight 1.
class Readouts : public Sky {
 protected:
  void Build(std::int32_t masters) {
    Sky::Build(masters);
    FilterTestAccess::Validity(*filter_) = kCxStartValid | kCxMinusValid | kCxPlusValid;
    for (std::int32_t b = 0; b < data_->baselineCount; ++b) {
      FilterTestAccess::BaselineReject(*filter_)[b] = 0;
      FilterTestAccess::BaselineWeight(*filter_)[b] = 1.0;
    }
  }
};

// The DOP figures of base PRN and satellites worked from the geometry: DD
// DOP = trace((At W A)^-1) with W = 2 (I - J / (n + 1)), the inverse of the
// unit DD covariance (1 on the diagonal, 0.5 off it); PDOP, HDOP, VDOP the
// roots of the local variances of (At A)^-1.
struct Dops {
  double dd, p, h, v;
};
Dops WorkedDops(std::int32_t base, const std::vector<std::int32_t>& prns) {
  const Vec3 x = RemotePos();
  const Vec3 ub = Unit(Sub(x, SatPos(base)));
  std::vector<Vec3> a;
  for (std::int32_t prn : prns) a.push_back(Sub(Unit(Sub(x, SatPos(prn))), ub));
  const std::size_t n = a.size();
  Mat ata(3, std::vector<double>(3, 0.0)), atwa = ata;
  for (std::size_t r = 0; r < 3; ++r)
    for (std::size_t c = 0; c < 3; ++c)
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
          const double w = 2.0 * ((i == j ? 1.0 : 0.0) - 1.0 / static_cast<double>(n + 1));
          if (i == j) ata[r][c] += a[i][r] * a[j][c];
          atwa[r][c] += a[i][r] * w * a[j][c];
        }
  const Mat q = Inverse(ata), qw = Inverse(atwa);
  const auto quad = [&](const Vec3& d) {
    double s = 0.0;
    for (std::size_t r = 0; r < 3; ++r)
      for (std::size_t c = 0; c < 3; ++c) s += d[r] * q[r][c] * d[c];
    return s;
  };
  const double qe = quad(East()), qn = quad(North()), qu = quad(Up());
  return {qw[0][0] + qw[1][1] + qw[2][2], std::sqrt(qe + qn + qu), std::sqrt(qe + qn),
          std::sqrt(qu)};
}

void ExpectDops(const DopBlock& got, std::int32_t count, const Dops& want, const char* what) {
  EXPECT_EQ(got.count, count) << what;
  // Relative 1e-9: both sides invert well-conditioned 3 x 3 normals.
  EXPECT_NEAR(got.dops[0], want.dd, 1e-9 * want.dd) << what;
  EXPECT_NEAR(got.dops[1], want.p, 1e-9 * want.p) << what;
  EXPECT_NEAR(got.dops[2], want.h, 1e-9 * want.h) << what;
  EXPECT_NEAR(got.dops[3], want.v, 1e-9 * want.v) << what;
}

// Two baselines: each baseline's figures, their mean weighted by the
// baseline weights, and the baselines that cannot take part.
TEST_F(Readouts, DopsOfEveryBaselineAgainstTheGeometry) {
  Build(2);
  SetSats(0, {3, 5, 7, 9, 11, 13}, 7);
  SetSats(1, {5, 3, 7, 9, 11}, 12);
  const Dops first = WorkedDops(3, {5, 7, 9, 11, 13});
  const Dops second = WorkedDops(5, {3, 7, 9, 11});
  // The worked figures are not degenerate: the satellites spread in the sky.
  ASSERT_GT(first.v, first.h / 3.0);
  ASSERT_LT(first.dd, 100.0);

  DopBlock block{};
  ASSERT_EQ(filter_->ComputeDops(block, &data_->baselines[0]), 0) << filter_->failure.text;
  ExpectDops(block, 1, first, "first baseline");
  FilterTestAccess::BaselineWeight(*filter_)[1] = 3.0;
  test_support::StartCountingAllocations();
  const std::int32_t all = filter_->ComputeDops(block, nullptr);
  EXPECT_EQ(test_support::StopCountingAllocations(), 0);
  ASSERT_EQ(all, 0) << filter_->failure.text;
  const Dops mean = {(first.dd + 3 * second.dd) / 4, (first.p + 3 * second.p) / 4,
                     (first.h + 3 * second.h) / 4, (first.v + 3 * second.v) / 4};
  ExpectDops(block, 2, mean, "weighted mean");

  // Left out by the update: 1 for the baseline, the other alone in the mean.
  FilterTestAccess::BaselineReject(*filter_)[0] = -1;
  EXPECT_EQ(filter_->ComputeDops(block, &data_->baselines[0]), 1);
  EXPECT_EQ(block.count, 0);
  ASSERT_EQ(filter_->ComputeDops(block, nullptr), 0);
  ExpectDops(block, 1, second, "second alone");

  // A baseline whose DOP fails is reported and passed over.
  FilterTestAccess::BaselineReject(*filter_)[0] = 0;
  SetSats(1, {5, 3, 7}, 12);
  ASSERT_EQ(filter_->ComputeDops(block, nullptr), 0);
  ExpectDops(block, 1, first, "first alone");
  ASSERT_FALSE(g_messages.empty());
  EXPECT_EQ(g_messages.back(), "Less than 4 observations, cannot compute DOP for baseline BL2");

  // No baseline with a weight, or no successful update: -1, block zero.
  FilterTestAccess::BaselineWeight(*filter_)[0] = FilterTestAccess::BaselineWeight(*filter_)[1] =
      0.0;
  block.count = 5;
  EXPECT_EQ(filter_->ComputeDops(block, nullptr), -1);
  EXPECT_STREQ(filter_->failure.text, "No baselines could be used for DOP computation");
  EXPECT_EQ(block.count, 0);
  EXPECT_EQ(block.dops[0], 0.0);
  FilterTestAccess::BaselineWeight(*filter_)[0] = 1.0;
  FilterTestAccess::Validity(*filter_) = kCxStartValid | kCxMinusValid;
  EXPECT_EQ(filter_->ComputeDops(block, &data_->baselines[0]), -1);
  EXPECT_STREQ(filter_->failure.text, "Kalman filter not successful--Dop cannot be computed");
}

// The data set's DOP block is filled, and cleared
// again when the DOPs fail.
TEST_F(Readouts, DopBlockOfTheDataSet) {
  Build(1);
  SetSats(0, {3, 5, 7, 9, 11}, 7);
  ASSERT_EQ(filter_->ComputeDataSetDops(), 0) << filter_->failure.text;
  const Dops want = WorkedDops(3, {5, 7, 9, 11});
  EXPECT_EQ(data_->dopCount, 1);
  EXPECT_NEAR(data_->dops[0], want.dd, 1e-9 * want.dd);
  EXPECT_NEAR(data_->dops[3], want.v, 1e-9 * want.v);
  FilterTestAccess::Validity(*filter_) = 0;
  EXPECT_EQ(filter_->ComputeDataSetDops(), -1);
  EXPECT_EQ(data_->dopCount, 0);
  for (double d : data_->dops) EXPECT_EQ(d, 0.0);
}

TEST(DriftWindow, SamplesOfSixtySecondsWithinFiveToThirtyTwo) {
  const struct {
    double interval;  // s
    std::int32_t window;
  } cases[] = {
      {1.0, 32}, {5.0, 13}, {15.0, 5},  {-1.0, 32}, {2.0, 31},
      {10.0, 7}, {60.0, 5}, {0.25, 32}, {0.0, 32},  // 0: no division fault
  };
  for (const auto& c : cases) {
    FailureRecord failure;
    ProcSettings settings{};
    settings.dataInterval = c.interval;
    CKalmanFilter f{settings, failure};
    f.SetDriftWindow();
    EXPECT_EQ(f.DriftWindow(), c.window) << "interval " << c.interval;
  }
}

// y = 0.48 x + 2.02 fits (0, 2.0), (-1, 1.5), (-2, 1.2), (-3, 0.5) by hand:
// n = 4, sum x = -6, sum x^2 = 14, sum y = 5.2, sum x y = -5.4; slope =
// (4 (-5.4) + 6 x 5.2) / (4 x 14 - 36) = 0.48, intercept = (5.2 + 0.48 x 6) / 4.
TEST(LinearRegression, HandComputedFitAndItsFailures) {
  FailureRecord failure;
  const ProcSettings settings{};
  CKalmanFilter f{settings, failure};
  CVector x(4), y(4);
  const double xs[4] = {0.0, -1.0, -2.0, -3.0}, ys[4] = {2.0, 1.5, 1.2, 0.5};
  for (int i = 0; i < 4; ++i) x[i] = xs[i], y[i] = ys[i];
  double slope = 0.0, intercept = 0.0;
  ASSERT_EQ(f.LinearRegression(x, y, &slope, &intercept), 0) << f.failure.text;
  EXPECT_NEAR(slope, 0.48, 1e-12);
  EXPECT_NEAR(intercept, 2.02, 1e-12);

  CVector three(3), none;
  EXPECT_EQ(f.LinearRegression(three, y, &slope, &intercept), 1);
  EXPECT_STREQ(f.failure.text, "invalid vector lengths, cannot perform linear regression");
  EXPECT_EQ(f.LinearRegression(none, none, &slope, &intercept), 1);
  EXPECT_STREQ(f.failure.text, "invalid vector lengths, cannot perform linear regression");
  // Every x the same: no slope to fit.
  for (int i = 0; i < 4; ++i) x[i] = 0.0;
  f.failure.text[0] = '\0';
  EXPECT_EQ(f.LinearRegression(x, y, &slope, &intercept), 1);
  EXPECT_STREQ(f.failure.text, "Failure to invert normal--could not perform regression");
}

// Ambiguity drift on hand-made histories: float ambiguities that move in
// straight lines of known slope (m/s) and ambiguity SDs set in m_CxPlus.
class Drift : public Readouts {
 protected:
  void SetUp() override {
    Build(2);
    ctx_->settings.dataInterval = 1.0;
    data_->baselines[1].valid = 0;
    // One satellite besides the base, its ambiguity SD 0.01 m.
    SetSats(0, {3, 5}, 7);
    Sd(7, 0.01);
  }
  void Ambiguity(std::int32_t b, std::int32_t prn, double value) {
    data_->baselines[b].dd[prn].ambiguity = value;
  }
  void Sd(std::int32_t state, double sd) {
    FilterTestAccess::CxPlusAt(*filter_, state, state) = sd * sd;
  }
  std::int32_t DriftAt(double t, double* drift, std::int32_t b = 0) {
    data_->epochTime = t;
    return filter_->ComputeAmbiguityDrift(drift, b < 0 ? nullptr : &data_->baselines[b]);
  }
};

// Two samples 1 s apart differing by 0.01 m with an SD of 0.01 m: 0.6
// m/min. A satellite with a single sample, or without a positive variance
// (zero, then negative), is not used.
TEST_F(Drift, TwoSamplesOneSecondApart) {
  Ambiguity(0, 5, 1.0);
  double drift = -1.0;
  ASSERT_EQ(DriftAt(1000.0, &drift), 0);  // the first call starts the histories
  EXPECT_EQ(drift, 0.0);

  SetSats(0, {3, 5, 7, 9}, 7);
  Ambiguity(0, 5, 1.01);
  Ambiguity(0, 7, 50.0);  // PRN 7: a first sample
  Sd(8, 0.01);
  Sd(9, 0.0);
  ASSERT_EQ(DriftAt(1001.0, &drift), 0) << filter_->failure.text;
  EXPECT_NEAR(drift, 0.6, 1e-9);
  EXPECT_EQ(filter_->DriftWindow(), 32);

  // PRN 5 at 0.01 m/s, PRN 7 at rest, both SD 0.01 m: (1 + 0) / 200 x 60.
  // PRN 9 moves 3 m/s, then 27 m/s, but has no positive variance.
  Ambiguity(0, 5, 1.02);
  Ambiguity(0, 9, 3.0);
  ASSERT_EQ(DriftAt(1002.0, &drift), 0);
  EXPECT_NEAR(drift, 0.3, 1e-9);
  Ambiguity(0, 5, 1.03);
  Ambiguity(0, 9, 30.0);
  FilterTestAccess::CxPlusAt(*filter_, 9, 9) = -1e-6;
  test_support::StartCountingAllocations();
  const std::int32_t r = DriftAt(1003.0, &drift);
  EXPECT_EQ(test_support::StopCountingAllocations(), 0);
  ASSERT_EQ(r, 0);
  EXPECT_NEAR(drift, 0.3, 1e-9);

  Sd(7, 0.0);
  Sd(8, 0.0);
  EXPECT_EQ(DriftAt(1004.0, &drift), 1);
  EXPECT_STREQ(filter_->failure.text, "Could not compute ambiguity drift for baseline BL1");
}

// A gap above 60 s, time running back and a new base restart the
// histories (0, drift 0); the same epoch again replaces the newest samples;
// a slip count running back empties the satellite's history.
TEST_F(Drift, RestartsRepeatsAndSlips) {
  double drift = -1.0;
  const struct {
    const char* what;
    double t;      // s
    double value;  // m, PRN 5's ambiguity
    double drift;  // m/min
  } steps[] = {
      {"start", 1000.0, 1.0, 0.0},
      {"next second", 1001.0, 1.01, 0.6},
      {"70 s gap", 1071.0, 5.0, 0.0},
      {"after the gap: the new samples only", 1072.0, 5.02, 1.2},
      {"the same epoch again", 1072.0, 5.03, 1.8},
      {"back in time", 1071.5, 9.0, 0.0},
      {"after that", 1072.5, 9.01, 0.6},
  };
  for (const auto& s : steps) {
    Ambiguity(0, 5, s.value);
    ASSERT_EQ(DriftAt(s.t, &drift), 0) << s.what;
    EXPECT_NEAR(drift, s.drift, 1e-9) << s.what;
  }
  // PRN 3 becomes the base: a restart.
  SetSats(0, {5, 3}, 7);
  data_->baselines[0].dd[3].l1SlipCount = 4;
  ASSERT_EQ(DriftAt(1073.5, &drift), 0);
  EXPECT_EQ(drift, 0.0);
  data_->baselines[0].dd[3].l1SlipCount = 3;
  EXPECT_EQ(DriftAt(1074.5, &drift), 1);  // one sample left
}

// 15 s data keep 5 samples: three flat ones, then a slope of 0.001 m/s;
// once the flat ones are out of the window the drift is 0.06 m/min.
TEST_F(Drift, FiveSampleWindowOfFifteenSecondData) {
  ctx_->settings.dataInterval = 15.0;
  double drift = -1.0;
  for (int k = 0; k < 8; ++k) {
    Ambiguity(0, 5, 2.0 + (k < 3 ? 0.0 : 0.015 * (k - 2)));
    ASSERT_EQ(DriftAt(600000.0 + 15.0 * k, &drift), 0);
  }
  EXPECT_EQ(filter_->DriftWindow(), 5);
  EXPECT_NEAR(drift, 0.06, 1e-9);
}

// Across the end of the week the samples stay one second apart.
TEST_F(Drift, AcrossTheWeekRollover) {
  double drift = -1.0;
  Ambiguity(0, 5, 1.0);
  ASSERT_EQ(DriftAt(604799.5, &drift), 0);
  Ambiguity(0, 5, 1.01);
  ASSERT_EQ(DriftAt(0.5, &drift), 0);
  EXPECT_NEAR(drift, 0.6, 1e-9);
}

// A reverse run keeps 32 samples of 1 s data too, and restarts when time
// runs forward.
TEST_F(Drift, ReverseRun) {
  ctx_->settings.direction = 1;
  ctx_->settings.dataInterval = -1.0;
  double drift = -1.0;
  Ambiguity(0, 5, 1.0);
  ASSERT_EQ(DriftAt(1000.0, &drift), 0);
  Ambiguity(0, 5, 1.01);
  ASSERT_EQ(DriftAt(999.0, &drift), 0);
  EXPECT_NEAR(drift, 0.6, 1e-9);
  EXPECT_EQ(filter_->DriftWindow(), 32);
  ASSERT_EQ(DriftAt(1000.0, &drift), 0);
  EXPECT_EQ(drift, 0.0);
}

// Over the baselines: the drift of each weighted by 1 / SD of its
// satellites (0.01 m/s at 0.01 m and -0.04 m/s at 0.02 m: (1 + 2) / 150
// m/s = 1.2 m/min), then the mean weighted by the baseline weights.
TEST_F(Drift, EveryBaseline) {
  SetSats(0, {3, 5}, 7);
  SetSats(1, {3, 5, 7}, 8);
  Sd(7, 0.01);
  Sd(8, 0.01);
  Sd(9, 0.02);
  const auto set = [&](double k) {
    Ambiguity(0, 5, 1.0 + 0.01 * k);
    Ambiguity(1, 5, 2.0 + 0.01 * k);
    Ambiguity(1, 7, 3.0 - 0.04 * k);
  };
  double drift = -1.0;
  set(0);
  ASSERT_EQ(DriftAt(2000.0, &drift, -1), 0) << filter_->failure.text;
  EXPECT_EQ(drift, 0.0);
  set(1);
  ASSERT_EQ(DriftAt(2001.0, &drift, 1), 0);
  EXPECT_NEAR(drift, 1.2, 1e-9);
  ASSERT_EQ(DriftAt(2001.0, &drift, 0), 0);
  EXPECT_NEAR(drift, 0.6, 1e-9);
  FilterTestAccess::BaselineWeight(*filter_)[1] = 3.0;
  ASSERT_EQ(DriftAt(2001.0, &drift, -1), 0);
  EXPECT_NEAR(drift, (0.6 + 3.0 * 1.2) / 4.0, 1e-9);
  // Over every baseline.
  drift = -1.0;
  ASSERT_EQ(filter_->ComputeAmbiguityDrift(&drift, nullptr), 0);
  EXPECT_NEAR(drift, 1.05, 1e-9);

  FilterTestAccess::BaselineReject(*filter_)[1] = -1;
  EXPECT_EQ(DriftAt(2001.0, &drift, 1), 1);
  ASSERT_EQ(DriftAt(2001.0, &drift, -1), 0);
  EXPECT_NEAR(drift, 0.6, 1e-9);
  FilterTestAccess::BaselineWeight(*filter_)[0] = 0.0;
  EXPECT_EQ(DriftAt(2001.0, &drift, -1), -1);
  EXPECT_STREQ(filter_->failure.text, "No baselines could be used for amgiguity drift");
  FilterTestAccess::Validity(*filter_) = kCxStartValid | kCxMinusValid;
  drift = -1.0;
  EXPECT_EQ(DriftAt(2001.0, &drift, 0), -1);
  EXPECT_STREQ(filter_->failure.text,
               "Kalman filter not successful--Ambiguity drift cannot be computed");
  EXPECT_EQ(drift, 0.0);
}

// The quality table: carrier RMS, drift, position SD (the root of the
// position variances' sum), C/A RMS and DD DOP.
TEST_F(Readouts, QualityTable) {
  Build(1);
  const double nan = std::nan("");
  const struct {
    const char* what;
    bool carrier;
    double phaseRms, drift, sigma, caRms, ddDop;  // m, m/min, m, m, -
    std::int32_t restart;
    std::int32_t quality;
  } cases[] = {
      {"all good", true, 0.05, 0.002, 0.1, 0.5, 2.0, 0, 1},
      {"all good, not fixed", true, 0.05, 0.002, 0.1, 0.5, 2.0, 1, 2},
      {"phase 0.0501", true, 0.0501, 0.002, 0.1, 0.5, 2.0, 0, 2},
      {"phase 0.25", true, 0.25, 0.002, 0.1, 0.5, 2.0, 0, 3},
      {"phase 1.0", true, 1.0, 0.002, 0.1, 0.5, 2.0, 0, 4},
      {"phase above 1.0: 6, carrier worst 4", true, 1.5, 0.002, 0.1, 0.5, 2.0, 0, 4},
      {"phase not a number", true, nan, 0.002, 0.1, 0.5, 2.0, 0, 4},
      {"drift 0.003", true, 0.03, 0.003, 0.1, 0.5, 2.0, 0, 1},
      {"drift 0.004", true, 0.03, 0.004, 0.1, 0.5, 2.0, 0, 2},
      {"drift 0.06", true, 0.03, 0.06, 0.1, 0.5, 2.0, 0, 3},
      {"drift not available", true, 0.03, -1.0, 0.1, 0.5, 2.0, 0, 3},
      {"drift not a number", true, 0.03, nan, 0.1, 0.5, 2.0, 0, 3},
      {"code only", false, 0.0, 0.0, 0.1, 0.5, 2.0, 0, 3},
      {"code only, SD 3 m", false, 0.0, 0.0, 3.0, 0.5, 2.0, 0, 4},
      {"SD 0.15: code not counted", true, 0.03, 0.001, 0.15, 3.1, 9.0, 0, 1},
      {"SD 0.2, C/A 0.8", true, 0.03, 0.001, 0.2, 0.8, 2.0, 0, 2},
      {"SD 0.2, C/A 1.6", true, 0.03, 0.001, 0.2, 1.6, 2.0, 0, 3},
      {"SD 0.2, C/A 3.1, DOP 4.6", true, 0.03, 0.001, 0.2, 3.1, 4.6, 0, 5},
      {"C/A 30 m", true, 0.03, 0.001, 0.1, 30.0, 2.0, 0, 6},
      {"SD 1.5", true, 0.03, 0.001, 1.5, 0.5, 2.0, 0, 3},
      {"SD 2.5", true, 0.03, 0.001, 2.5, 0.5, 2.0, 0, 4},
      {"SD 6", true, 0.03, 0.001, 6.0, 0.5, 2.0, 0, 5},
      {"SD 16", true, 0.03, 0.001, 16.0, 0.5, 2.0, 0, 6},
      {"SD not a number", true, 0.03, 0.001, nan, 0.5, 2.0, 0, 6},
  };
  for (const auto& c : cases) {
    FilterTestAccess::MeasMask(*filter_) =
        c.carrier ? (MEAS_CA | MEAS_PHASE | MEAS_DOPPLER) : MEAS_CA;
    filter_->GetGroup(MEAS_PHASE)->rms = c.phaseRms;
    filter_->GetGroup(MEAS_CA)->rms = c.caRms;
    for (int k = 0; k < 3; ++k)
      FilterTestAccess::CxPlusAt(*filter_, k, k) = c.sigma * c.sigma / 3.0;
    data_->restartCount = c.restart;
    EXPECT_EQ(filter_->ComputeQuality(c.drift, c.ddDop), c.quality) << c.what;
  }
}

// State 6's variance from the newest valid covariance; 1e6 m^2 without one.
TEST_F(Readouts, TimeOffsetVarianceAndConstraintSummary) {
  Build(1);
  FilterTestAccess::CxStartAt(*filter_, 6, 6) = 11.0;
  FilterTestAccess::CxMinusAt(*filter_, 6, 6) = 22.0;
  FilterTestAccess::CxPlusAt(*filter_, 6, 6) = 33.0;
  const struct {
    std::uint32_t validity;
    double variance;
  } cases[] = {
      {kCxStartValid | kCxMinusValid | kCxPlusValid, 33.0},
      {kCxStartValid | kCxMinusValid, 22.0},
      {kCxStartValid | kCxPlusValid, 33.0},
      {kCxStartValid, 11.0},
      {kCxUnrepaired, 1e6},
  };
  for (const auto& c : cases) {
    FilterTestAccess::Validity(*filter_) = c.validity;
    EXPECT_EQ(filter_->GetTimeOffsetVariance(), c.variance) << c.validity;
  }

  // Only the height constraint's first residual is reported.
  ConstraintInfo info{7, 1.0, 7, 1.0};
  filter_->GetConstraintInfo(info);
  EXPECT_EQ(info.dynamicsCount, 0);
  EXPECT_EQ(info.dynamicsValue, 0.0);
  EXPECT_EQ(info.heightCount, 0);
  EXPECT_EQ(info.heightValue, 0.0);
  FilterTestAccess::DynamicGroup(*filter_).residCount = 3;
  FilterTestAccess::HeightGroup(*filter_).residCount = 2;
  FilterTestAccess::HeightGroup(*filter_).resid[0].residual = 1.25;
  FilterTestAccess::HeightGroup(*filter_).resid[1].residual = -0.5;
  filter_->GetConstraintInfo(info);
  EXPECT_EQ(info.dynamicsCount, 0);
  EXPECT_EQ(info.heightCount, 1);
  EXPECT_EQ(info.heightValue, 1.25);
}

}  // namespace
