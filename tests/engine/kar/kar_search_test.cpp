// The KAR ambiguity search on hand-built epochs: a master, a remote and
// satellites placed by azimuth and elevation, carriers formed from the true
// remote position and chosen integers (phase = -range / wavelength + N), so
// that KAR's DD integers are known: N_k = -(a_k - a_base) of the single
// difference integers a. Also the enumeration order, rounding and ranges,
// the list trimming, cleaning and sorting, the base change and the channel
// services.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/dataset/data_set.h"
#include "engine/filter/kalman_filter.h"
#include "engine/kar/kar.h"
#include "engine/kar/kar_search.h"
#include "engine/kar/kar_tuning.h"
#include "engine/settings/proc_settings.h"
#include "gnss/core/last_error.h"
#include "tests/support/allocation_count.h"
#include "tests/support/filter_test_access.h"
#include "tests/support/kar_test_access.h"

namespace {

std::vector<std::string>& Messages() {
  static std::vector<std::string> texts;
  return texts;
}
void Capture(double, const char* text) { Messages().emplace_back(text); }

constexpr double kLambda = kDdL1Wavelength;  // m
constexpr double kSatRange = 2.2e7;          // m, master to satellite
constexpr std::int32_t kBase = 5;

// Satellites by azimuth and elevation (degrees) at the master; the first is
// the base. Single-difference integers a_k (cycles) of each.
struct SatSpec {
  std::int32_t prn;
  double az, el;
  std::int32_t a;
};
constexpr SatSpec kSats[] = {{kBase, 0, 80, 3}, {12, 45, 30, -7},  {17, 120, 45, 12},
                             {21, 200, 25, 5},  {24, 270, 60, -2}, {28, 320, 15, 9},
                             {30, 160, 70, 1}};
constexpr std::int32_t kSatCount = 7;

// Master near 45 N 10 E on the ellipsoid's scale (exact geodesy not needed).
constexpr double kMaster[3] = {4441696.0, 783197.0, 4487348.0};
constexpr double kRemoteOffset[3] = {1200.0, -800.0, 450.0};  // m, true remote - master

double Dist(const double a[3], const double b[3]) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

// KAR's true integer of satellite k (DD against the base, KAR's sign).
std::int32_t TrueN(std::int32_t k) { return -(kSats[k].a - kSats[0].a); }

// Fills `e` with the satellites seen from the master (turned by `turn`
// degrees of azimuth and elevation), the carriers from the true remote and
// `remoteApprox` as the epoch's remote position.
// With `dual` the primary phase is the widelane L1 - L2 (L2 integers b_k =
// a_k - 2k - 1) and the epoch carries the widelane wavelength.
void BuildEpoch(OtfEpoch& e, double turn, const double remoteApprox[3], bool dual = false) {
  std::memset(&e, 0, sizeof e);
  e.time = 345600.0;
  e.wavelength = dual ? kWidelaneWavelength : kLambda;
  e.wavelengthSquared = e.wavelength * e.wavelength;
  double truth[3];
  for (int c = 0; c < 3; ++c) {
    e.masterPos[c] = kMaster[c];
    e.remotePos[c] = remoteApprox[c];
    truth[c] = kMaster[c] + kRemoteOffset[c];
  }
  const double km = Dist(truth, kMaster) / 1000.0;
  e.length = km;
  e.distanceWeight = 1.0 / (std::max(km, 6.0) * std::max(km, 6.0));
  const double origin[3] = {0.0, 0.0, 0.0};
  const double r = Dist(kMaster, origin);
  const double up[3] = {kMaster[0] / r, kMaster[1] / r, kMaster[2] / r};
  const double lon = std::atan2(kMaster[1], kMaster[0]);
  const double east[3] = {-std::sin(lon), std::cos(lon), 0.0};
  const double north[3] = {up[1] * east[2] - up[2] * east[1], up[2] * east[0] - up[0] * east[2],
                           up[0] * east[1] - up[1] * east[0]};
  e.satCount = kSatCount;
  e.gpsCount = kSatCount;
  for (std::int32_t k = 0; k < kSatCount; ++k) {
    OtfChannel& ch = e.channels[k];
    ch.prn = kSats[k].prn;
    const double az = (kSats[k].az + turn) * kDegreesToRadians;
    const double el = (kSats[k].el + 0.4 * turn) * kDegreesToRadians;
    for (int c = 0; c < 3; ++c) {
      const double u =
          std::cos(el) * (std::sin(az) * east[c] + std::cos(az) * north[c]) + std::sin(el) * up[c];
      ch.satPosMaster[c] = kMaster[c] + kSatRange * u;
      ch.satPosRemote[c] = ch.satPosMaster[c];
    }
    const double sdRange = Dist(truth, ch.satPosRemote) - Dist(kMaster, ch.satPosMaster);
    ch.sdL1 = -sdRange / kLambda + kSats[k].a;
    ch.sdL2 = dual ? -sdRange / kDdL2Wavelength + (kSats[k].a - 2 * k - 1) : 0.0;
    ch.sdPrimary = dual ? ch.sdL1 - ch.sdL2 : ch.sdL1;
  }
  for (std::int32_t k = 1; k < kSatCount; ++k) {
    OtfChannel& ch = e.channels[k];
    ch.ddL1 = ch.sdL1 - e.channels[0].sdL1;
    ch.ddL2 = ch.sdL2 - e.channels[0].sdL2;
    ch.ddPrimary = ch.sdPrimary - e.channels[0].sdPrimary;
  }
}

class KarSearch : public testing::Test {
 protected:
  void SetUp() override {
    const std::uint32_t pairing[1] = {0};
    ASSERT_EQ(AllocDataArrays(data_, 1, 1, 1, pairing), 0) << GetLastErrorText();
    kar_.Link(Capture, &data_, &filter_, nullptr, nullptr);
    ASSERT_EQ(kar_.Allocate(kKarModeSingleEpoch, 0, 0, kKarIntersectionLimit), 0)
        << kar_.failure.text;
    settings_.karCube[0] = 0.8f;
    settings_.karRmsKeepTol = 0.3;
    for (std::int32_t k = 1; k < kSatCount; ++k) prns_[k - 1] = kSats[k].prn;
    for (int c = 0; c < 3; ++c) {
      truth_[c] = kMaster[c] + kRemoteOffset[c];
      approx_[c] = truth_[c] + (c == 0 ? 0.05 : c == 1 ? -0.04 : 0.03);
    }
    BuildEpoch(epoch_, 0.0, approx_);
    Messages().clear();
  }

  KarBaseline& Block() { return KarTestAccess::Baselines(kar_)[0]; }

  FailureRecord failure_;
  CDataSet data_{failure_};
  ProcSettings settings_{};
  CKalmanFilter filter_{settings_, failure_};
  CKar kar_{settings_, failure_};
  OtfEpoch epoch_{};
  std::int32_t prns_[kMaxChannels] = {};
  double truth_[3] = {};
  double approx_[3] = {};
};

TEST_F(KarSearch, SingleEpochSearchFindsTheTrueIntegersAndPosition) {
  // Six satellites besides the base, a 0.8 m cube: about 5^6 combinations.
  KarBaseline& b = Block();
  test_support::StartCountingAllocations();
  const std::int32_t r =
      kar_.SearchIntersections(b, epoch_, kCfgKarL2NoiseLow, approx_, kBase, kSatCount - 1, prns_);
  EXPECT_EQ(test_support::StopCountingAllocations(), 0);
  ASSERT_EQ(r, 0) << kar_.failure.text;
  ASSERT_GT(b.intersectionCount, 0);
  const KarIntersection& best = b.intersections[0];
  for (std::int32_t k = 0; k < kSatCount - 1; ++k) EXPECT_EQ(best.n1[k], TrueN(k + 1)) << k;
  // Noise-free carriers: the truth's misclosures vanish after three passes.
  EXPECT_LT(best.rms, 1e-4);                              // cycles
  EXPECT_LT(Dist(best.position, truth_), 1e-4);           // m
  for (std::int32_t i = 1; i < b.intersectionCount; ++i)  // sorted best first
    EXPECT_LE(b.intersections[i - 1].rms, b.intersections[i].rms);
  EXPECT_EQ(b.prnCount, kSatCount - 1);
  EXPECT_EQ(b.basePrn, kBase);
  EXPECT_EQ(b.dof, kSatCount - 4);

  // Carried through a second epoch 6 degrees of sky later from the epoch's
  // remote position: the truth stays best, its sums accumulate over 3 + 3
  // degrees of freedom.
  OtfEpoch later;
  BuildEpoch(later, 6.0, approx_);
  ASSERT_EQ(kar_.PerformUpdateSearch(b, later, kCfgKarL2NoiseLow, kBase, kSatCount - 1, prns_), 0)
      << kar_.failure.text;
  EXPECT_EQ(b.dof, 2 * (kSatCount - 4));
  for (std::int32_t k = 0; k < kSatCount - 1; ++k)
    EXPECT_EQ(b.intersections[0].n1[k], TrueN(k + 1));
  EXPECT_LT(b.intersections[0].rms, 1e-4);
  EXPECT_LT(Dist(b.intersections[0].position, truth_), 1e-4);
}

TEST_F(KarSearch, MediumModelSearchesWidelanesAndKeepsL1Integers) {
  // Widelane epoch, MEDIUM: each widelane integer is judged by its L1
  // integer's misclosure, and the L1 integers are kept.
  KarBaseline& b = Block();
  b.dualFlag = 1;
  settings_.karCube[1] = 1.6f;  // m: about 1.9 widelane cycles either side
  OtfEpoch dual;
  BuildEpoch(dual, 0.0, approx_, true);
  ASSERT_EQ(kar_.SearchIntersections(b, dual, kCfgKarL2NoiseMedium, approx_, kBase, 5, prns_), 0)
      << kar_.failure.text;
  for (std::int32_t k = 0; k < 5; ++k) EXPECT_EQ(b.intersections[0].n1[k], TrueN(k + 1)) << k;
  EXPECT_LT(b.intersections[0].rms, 1e-4);
  EXPECT_LT(Dist(b.intersections[0].position, truth_), 1e-4);
}

TEST_F(KarSearch, FirstStageOnFourSatellitesExtendsToAllWithTheTruth) {
  KarBaseline& b = Block();
  ASSERT_EQ(kar_.SearchIntersections(b, epoch_, kCfgKarL2NoiseLow, approx_, kBase, 4, prns_), 0)
      << kar_.failure.text;
  ASSERT_EQ(kar_.UpdateFirstStruct(b, epoch_, kCfgKarL2NoiseLow, kBase, kSatCount - 1, prns_), 0)
      << kar_.failure.text;
  ASSERT_EQ(kar_.CleanIntersections(b, kKarSortRms), 0) << kar_.failure.text;
  EXPECT_EQ(b.prnCount, kSatCount - 1);
  EXPECT_EQ(b.dof, kSatCount - 4);
  for (std::int32_t k = 0; k < kSatCount - 1; ++k)
    EXPECT_EQ(b.intersections[0].n1[k], TrueN(k + 1)) << k;
  EXPECT_LT(b.intersections[0].rms, 1e-4);
}

TEST_F(KarSearch, OneCandidateThatDoesNotConvergeFailsTheWholeUpdate) {
  // A candidate 3000 km away takes the integers of its place; carried into
  // the next epoch from that epoch's remote position (near the truth, where
  // H is formed) it still moves by metres after five corrections.
  KarBaseline& b = Block();
  ASSERT_EQ(kar_.SearchIntersections(b, epoch_, kCfgKarL2NoiseLow, approx_, kBase, 4, prns_), 0);
  b.intersectionCount = 2;
  b.intersections[1] = b.intersections[0];
  b.intersections[1].position[0] += 3.0e6;
  ASSERT_EQ(kar_.UpdateFirstStruct(b, epoch_, kCfgKarL2NoiseLow, kBase, kSatCount - 1, prns_), 0)
      << kar_.failure.text;
  OtfEpoch later;
  BuildEpoch(later, 6.0, approx_);
  EXPECT_EQ(kar_.PerformUpdateSearch(b, later, kCfgKarL2NoiseLow, kBase, kSatCount - 1, prns_), 1);
  EXPECT_STREQ(kar_.failure.text, "KAR search failed due to too many iterations");
}

TEST_F(KarSearch, RefusalsAndNothingFound) {
  KarBaseline& b = Block();
  const struct {
    std::int32_t n;
    std::int32_t base;
    float cube;
    double keep;
    std::int32_t code;
    const char* text;
  } cases[] = {
      {3, kBase, 0.8f, 0.3, 1, "Internal error: Too few satellites for KAR search"},
      {6, 12, 0.8f, 0.3, 1, "Internal error: Invalid base node search"},
      // A keep tolerance below every candidate's RMS (the truth's is 0).
      {6, kBase, 0.8f, 0.0, 2, "No valid intersections found in ambiguity search"},
      // 30 m: about 159 integers per satellite, 1e13 combinations: none run.
      {6, kBase, 30.0f, 0.3, 2, "No valid intersections found in ambiguity search"},
  };
  for (const auto& c : cases) {
    settings_.karCube[0] = c.cube;
    settings_.karRmsKeepTol = c.keep;
    EXPECT_EQ(kar_.SearchIntersections(b, epoch_, kCfgKarL2NoiseLow, approx_, c.base, c.n, prns_),
              c.code);
    EXPECT_STREQ(kar_.failure.text, c.text);
    EXPECT_EQ(b.intersectionCount, 0);
  }
  // The bound itself: four satellites and a 10.3 m cube hold 10,010,112
  // combinations (widths highest - lowest + 1), just over 10^7: none run,
  // although the truth lies inside.
  settings_.karCube[0] = 10.3f;
  settings_.karRmsKeepTol = 0.3;
  EXPECT_EQ(kar_.SearchIntersections(b, epoch_, kCfgKarL2NoiseLow, approx_, kBase, 4, prns_), 2);
  EXPECT_EQ(b.intersectionCount, 0);
  double combinations = 1.0;
  for (std::int32_t k = 0; k < 4; ++k) {
    EXPECT_LE(b.levels[k].lowest, TrueN(k + 1));
    EXPECT_GE(b.levels[k].highest, TrueN(k + 1));
    combinations *= b.levels[k].highest - b.levels[k].lowest + 1.0;
  }
  EXPECT_EQ(combinations, 10010112.0);

  // A centre that is not a number.
  settings_.karCube[0] = 0.8f;
  epoch_.channels[3].ddPrimary = std::nan("");
  EXPECT_EQ(kar_.SearchIntersections(b, epoch_, kCfgKarL2NoiseLow, approx_, kBase, 6, prns_), 1);
  const std::string nan = kar_.failure.text;  // "nan" or "-nan" as the C library prints it
  EXPECT_EQ(nan.rfind("Invalid ambiguity value detected in ambiguity search--Number out of range "
                      "(Prn=21, Amb=",
                      0),
            0u)
      << nan;
  EXPECT_NE(nan.find("nan)"), std::string::npos) << nan;
  epoch_.channels[3].ddPrimary = 3e9;
  EXPECT_EQ(kar_.SearchIntersections(b, epoch_, kCfgKarL2NoiseLow, approx_, kBase, 6, prns_), 1);
  EXPECT_EQ(std::strncmp(kar_.failure.text, "Invalid ambiguity value", 23), 0) << kar_.failure.text;
}

TEST_F(KarSearch, GeometryRangeAndUpdateRefusals) {
  KarBaseline& b = Block();
  const std::int32_t absent[4] = {12, 17, 9, 24};
  const auto refused = [this](std::int32_t code, const char* text) {
    EXPECT_EQ(code, 1) << text;
    EXPECT_STREQ(kar_.failure.text, text);
  };
  refused(kar_.ComputeNA(b, epoch_, 12, 4, prns_), "Internal error: Invalid base in ComputeNA()");
  refused(kar_.ComputeNA(b, epoch_, kBase, 4, absent),
          "Internal error: Missing PRN in a-matrix formation");
  refused(kar_.ComputeNA(b, epoch_, kBase, kMaxChannels, prns_),
          "Internal error: Missing PRN in a-matrix formation");
  refused(kar_.FillSearchInfo(b, epoch_, kBase, 4, absent), "Missing PRN in FillSearchInfo()");
  settings_.karCube[0] = -0.1f;
  refused(kar_.FillSearchInfo(b, epoch_, kBase, 4, prns_), "Negative ambiguity shift encountered");
  settings_.karCube[0] = 0.8f;

  b.intersectionCount = 0;
  refused(kar_.UpdateFirstStruct(b, epoch_, kCfgKarL2NoiseLow, kBase, 6, prns_),
          "Cannot UpdateFirstStruct() as there are no intersections");
  ASSERT_EQ(kar_.SearchIntersections(b, epoch_, kCfgKarL2NoiseLow, approx_, kBase, 4, prns_), 0);
  refused(kar_.UpdateFirstStruct(b, epoch_, kCfgKarL2NoiseLow, kBase, 3, prns_),
          "Too few satellites to UpdateFirstStruct()");
  // A candidate whose position is not a number: its integers are 0 (no
  // undefined conversion) and its iteration never converges.
  const KarIntersection kept = b.intersections[0];
  b.intersections[0].position[1] = std::nan("");
  refused(kar_.UpdateFirstStruct(b, epoch_, kCfgKarL2NoiseLow, kBase, 6, prns_),
          "KAR search failed due to too many iterations");
  EXPECT_EQ(b.intersections[0].n1[0], 0);
  b.intersections[0] = kept;
  b.prnCount = 4;
  b.dof = 1;
  // The intersections hold four PRNs: three of them are not enough.
  refused(kar_.PerformUpdateSearch(b, epoch_, kCfgKarL2NoiseLow, kBase, 3, prns_),
          "Too few satellites to PerformUpdateSearch()");
  OtfEpoch other = epoch_;
  ASSERT_EQ(ChangeOtfBase(12, other), 0);
  refused(kar_.PerformUpdateSearch(b, other, kCfgKarL2NoiseLow, 12, 4, prns_ + 1),
          "Base satellite has changed, cannot update OTF intersections");
  refused(kar_.PerformUpdateSearch(b, other, kCfgKarL2NoiseLow, kBase, 4, prns_),
          "Base satellite has changed, cannot update OTF intersections");

  // A widelane epoch whose satellites all lack L2: every row of A is zero.
  OtfEpoch noL2 = epoch_;
  noL2.wavelength = kWidelaneWavelength;
  for (std::int32_t k = 0; k < kSatCount; ++k) noL2.channels[k].l2Missing = 1;
  refused(kar_.ComputeNA(b, noL2, kBase, 4, prns_),
          "KAR formation failed because matrix will not invert");
}

TEST_F(KarSearch, CentresRoundHalfAwayAndRangesReachTheCube) {
  // Centre c = -(DD range / lambda + DD phase) with the DD range set to 0:
  // c = -DD phase. Half-width 0.5 x cube / lambda, at least 0.25 cycles.
  KarBaseline& b = Block();
  ASSERT_EQ(kar_.ComputeNA(b, epoch_, kBase, 4, prns_), 0) << kar_.failure.text;
  const struct {
    double centre;
    float cube;  // m
    std::int32_t rounded, lowest, highest;
  } cases[] = {
      {2.5, 0.0f, 3, 2, 3},      // floor(2.25) .. ceil(2.75)
      {-2.5, 0.0f, -3, -3, -2},  // floor(-2.75) .. ceil(-2.25)
      {2.0, 0.0f, 2, 1, 3},      // three integers at most with cube 0
      {0.49, 0.0f, 0, 0, 1},    {-0.5, 0.0f, -1, -1, 0},
      {2.0, 0.8f, 2, -1, 5},  // w = 0.4 / 0.1903 = 2.10 cycles
  };
  for (const auto& c : cases) {
    settings_.karCube[0] = c.cube;
    for (std::int32_t k = 0; k < 4; ++k) {
      b.ddRange[k] = 0.0;
      b.ddPhase[k] = -c.centre;
    }
    ASSERT_EQ(kar_.FillSearchInfo(b, epoch_, kBase, 4, prns_), 0) << kar_.failure.text;
    EXPECT_EQ(b.levels[1].centre, c.rounded) << c.centre;
    EXPECT_EQ(b.levels[1].lowest, c.lowest) << c.centre;
    EXPECT_EQ(b.levels[1].highest, c.highest) << c.centre;
  }
  EXPECT_EQ(b.levelCount, 4);
  EXPECT_EQ(b.searchPrns[4], 0);
}

TEST_F(KarSearch, CovarianceRangesFromTheFilter) {
  // KAR_COV_L2 in an attempt with L2: w = (sigma x scale + offset) / lambda,
  // at most 3 cycles; a variance that is not positive has no sigma.
  KarBaseline& b = Block();
  BaselineData& bl = data_.baselines[0];
  bl.satCount = kSatCount;
  for (std::int32_t k = 0; k < kSatCount; ++k) bl.prns[k] = kSats[k].prn;
  bl.firstAmbState = 7;
  ASSERT_EQ(FilterTestAccess::CxPlus(filter_).Resize(20, 20), 0);
  FilterTestAccess::CxPlus(filter_).Zero();
  b.dualFlag = 1;
  settings_.karCovL2 = 1;
  settings_.karCovL2Scale = 3.0;
  settings_.karCovL2Offset = 0.01;  // m
  ASSERT_EQ(kar_.ComputeNA(b, epoch_, kBase, 4, prns_), 0) << kar_.failure.text;
  for (std::int32_t k = 0; k < 4; ++k) {
    b.ddRange[k] = 0.0;
    b.ddPhase[k] = -10.0;
  }
  FilterTestAccess::CxPlusAt(filter_, 7, 7) =
      0.0004;  // PRN 12: sigma 0.02 m, w = 0.07 / 0.1903 = 0.368
  FilterTestAccess::CxPlusAt(filter_, 8, 8) = 1.0;  // PRN 17: w = 3.01 / 0.1903 -> 3 cycles
  FilterTestAccess::CxPlusAt(filter_, 9, 9) = 0.0;  // PRN 21: no sigma
  EXPECT_EQ(kar_.FillSearchInfo(b, epoch_, kBase, 4, prns_), 1);
  EXPECT_STREQ(kar_.failure.text, "Missing ambiguity covariance for PRN 21--KAR failed");
  FilterTestAccess::CxPlusAt(filter_, 9, 9) = -1.0;
  EXPECT_EQ(kar_.FillSearchInfo(b, epoch_, kBase, 4, prns_), 1);
  FilterTestAccess::CxPlusAt(filter_, 9, 9) = 0.0001;
  FilterTestAccess::CxPlusAt(filter_, 10, 10) = 0.0001;
  ASSERT_EQ(kar_.FillSearchInfo(b, epoch_, kBase, 4, prns_), 0) << kar_.failure.text;
  EXPECT_EQ(b.levels[0].lowest, 9);  // floor(10 - 0.368)
  EXPECT_EQ(b.levels[0].highest, 11);
  EXPECT_EQ(b.levels[1].lowest, 7);  // floor(10 - 3)
  EXPECT_EQ(b.levels[1].highest, 13);
}

// Levels of three satellites set by hand after the geometry of four.
void HandLevels(CKar& kar, KarBaseline& b, OtfEpoch& e, const std::int32_t* prns,
                const std::int32_t (*ranges)[2]) {
  ASSERT_EQ(kar.ComputeNA(b, e, kBase, 3, prns), 0) << kar.failure.text;
  ASSERT_EQ(kar.FillSearchInfo(b, e, kBase, 3, prns), 0) << kar.failure.text;
  for (std::int32_t k = 0; k < 3; ++k) {
    b.levels[k].lowest = ranges[k][0];
    b.levels[k].highest = ranges[k][1];
  }
  b.dof = 1;  // three satellites solve exactly: any positive count keeps the RMS finite
  b.approxPosition[0] = e.remotePos[0];
  b.approxPosition[1] = e.remotePos[1];
  b.approxPosition[2] = e.remotePos[2];
}

TEST_F(KarSearch, EnumerationRunsTheFirstLevelSlowest) {
  KarBaseline& b = Block();
  settings_.karRmsKeepTol = 1e30;  // keep every combination in its order
  const std::int32_t ranges[3][2] = {{-1, 0}, {2, 4}, {5, 6}};
  HandLevels(kar_, b, epoch_, prns_, ranges);
  kar_.SearchRecursive(b, epoch_, 0, kCfgKarL2NoiseLow);
  ASSERT_EQ(b.intersectionCount, 2 * 3 * 2);
  std::int32_t i = 0;
  for (std::int32_t a = -1; a <= 0; ++a)
    for (std::int32_t c = 2; c <= 4; ++c)
      for (std::int32_t d = 5; d <= 6; ++d, ++i) {
        EXPECT_EQ(b.intersections[i].n1[0], a);
        EXPECT_EQ(b.intersections[i].n1[1], c);
        EXPECT_EQ(b.intersections[i].n1[2], d);
      }
}

// v^T C^-1 v with C = 0.5 (I + J) (1 on the diagonal, 0.5 elsewhere), whose
// inverse is 2 (I - J / (n + 1)): 2 (v.v - (sum v)^2 / (n + 1)).
double HandWeightedSquare(const std::vector<double>& v) {
  double dot = 0.0, sum = 0.0;
  for (const double x : v) {
    dot += x * x;
    sum += x;
  }
  return 2.0 * (dot - sum * sum / static_cast<double>(v.size() + 1));
}

TEST_F(KarSearch, WeightedSquareSumsUseTheInverseDdCorrelation) {
  const std::vector<std::vector<double>> vectors = {
      {1.5}, {1.0, -1.0, 0.0, 0.5}, {0.3, 0.1, -0.2, 0.7, -0.4, 0.05, 0.6}};
  for (const auto& v : vectors) {
    CVector m;
    ASSERT_EQ(m.Resize(static_cast<std::int32_t>(v.size())), 0);
    for (std::size_t k = 0; k < v.size(); ++k) m[static_cast<std::int32_t>(k)] = v[k];
    EXPECT_NEAR(kar_.ApplyVarianceFactors(m), HandWeightedSquare(v), 1e-12) << v.size();
  }
  // Lengths of 0 and of 24 and more cannot be weighted: the text is sent and
  // 10 m^2 taken.
  for (const std::int32_t n : {0, 24}) {
    Messages().clear();
    CVector m;
    ASSERT_EQ(m.Resize(n), 0);
    for (std::int32_t k = 0; k < n; ++k) m[k] = 0.0;
    EXPECT_EQ(kar_.ApplyVarianceFactors(m), 10.0) << n;
    ASSERT_EQ(Messages().size(), 1u) << n;
    EXPECT_EQ(Messages()[0], "Invalid misclosure length");
  }
}

TEST_F(KarSearch, AWrongCombinationGetsTheLeastSquaresResidualRms) {
  // Integers off the truth by d_k cycles: at the truth the misclosures are
  // d_k lambda, and the search's three passes end at the weighted least-
  // squares fit of them. Its residual r = (I - A (At W A)^-1 At W) d lambda,
  // formed here from the geometry at the truth, gives RMS = sqrt(rt W r /
  // lambda^2 / (n - 3)).
  KarBaseline& b = Block();
  constexpr std::int32_t n = kSatCount - 1;
  const std::int32_t d[6] = {1, 0, -2, 0, 1, 3};
  ASSERT_EQ(kar_.ComputeNA(b, epoch_, kBase, n, prns_), 0) << kar_.failure.text;
  ASSERT_EQ(kar_.FillSearchInfo(b, epoch_, kBase, n, prns_), 0) << kar_.failure.text;
  for (std::int32_t k = 0; k < n; ++k) {
    b.levels[k].lowest = TrueN(k + 1) + d[k];
    b.levels[k].highest = b.levels[k].lowest;
  }
  b.dof = n - 3;
  for (int c = 0; c < 3; ++c) b.approxPosition[c] = approx_[c];
  settings_.karRmsKeepTol = 1e30;
  kar_.SearchRecursive(b, epoch_, 0, kCfgKarL2NoiseLow);
  ASSERT_EQ(b.intersectionCount, 1);

  // The model: W = 2 (I - J / (n + 1)); A rows u_k - u_base at the truth.
  double a[6][3];
  const OtfChannel& base = epoch_.channels[0];
  const double rb = Dist(truth_, base.satPosRemote);
  for (std::int32_t k = 0; k < n; ++k) {
    const OtfChannel& ch = epoch_.channels[k + 1];
    const double rk = Dist(truth_, ch.satPosRemote);
    for (int c = 0; c < 3; ++c)
      a[k][c] = (truth_[c] - ch.satPosRemote[c]) / rk - (truth_[c] - base.satPosRemote[c]) / rb;
  }
  auto w = [](std::int32_t i, std::int32_t j) {
    return 2.0 * ((i == j ? 1.0 : 0.0) - 1.0 / static_cast<double>(n + 1));
  };
  double v0[6];
  for (std::int32_t k = 0; k < n; ++k) v0[k] = d[k] * kLambda;
  double nm[3][3] = {}, rhs[3] = {};
  for (std::int32_t i = 0; i < n; ++i)
    for (std::int32_t j = 0; j < n; ++j)
      for (int r = 0; r < 3; ++r) {
        rhs[r] += a[i][r] * w(i, j) * v0[j];
        for (int c = 0; c < 3; ++c) nm[r][c] += a[i][r] * w(i, j) * a[j][c];
      }
  // 3 x 3 solve by Cramer's rule.
  auto det = [](const double m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  };
  const double d0 = det(nm);
  double dp[3];
  for (int c = 0; c < 3; ++c) {
    double m[3][3];
    for (int r = 0; r < 3; ++r)
      for (int q = 0; q < 3; ++q) m[r][q] = q == c ? rhs[r] : nm[r][q];
    dp[c] = det(m) / d0;
  }
  std::vector<double> res(static_cast<std::size_t>(n));
  for (std::int32_t k = 0; k < n; ++k)
    res[static_cast<std::size_t>(k)] =
        v0[k] - (a[k][0] * dp[0] + a[k][1] * dp[1] + a[k][2] * dp[2]);
  const double s = HandWeightedSquare(res) / (kLambda * kLambda);
  const KarIntersection& got = b.intersections[0];
  EXPECT_GT(s, 1.0);  // a combination clearly off the truth
  EXPECT_NEAR(got.rms, std::sqrt(s / (n - 3)), 1e-6);
  EXPECT_NEAR(got.sum, s, 1e-6);
  EXPECT_NEAR(got.weightedSum, s * epoch_.distanceWeight, 1e-9);
  // The candidate's position is the truth moved by the fit's correction.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(got.position[c], truth_[c] - dp[c], 1e-5) << c;
}

TEST_F(KarSearch, TheThousandAndFirstCandidateTrimsTheListToThreeQuarters) {
  KarBaseline& b = Block();
  settings_.karRmsKeepTol = 1e30;
  settings_.verbose = 1;
  // 7 x 11 x 13 = 1001 combinations around the truth.
  const std::int32_t ranges[3][2] = {
      {TrueN(1) - 3, TrueN(1) + 3}, {TrueN(2) - 5, TrueN(2) + 5}, {TrueN(3) - 6, TrueN(3) + 6}};
  HandLevels(kar_, b, epoch_, prns_, ranges);
  kar_.SearchRecursive(b, epoch_, 0, kCfgKarL2NoiseLow);
  EXPECT_EQ(b.intersectionCount, 751);  // 1000 cut to 750, then the 1001st appended
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "Intersections full, removed worste 250");
  // The cut kept the best: the 750 survivors are in RMS order, the truth
  // (the 501st combination) first.
  for (std::int32_t i = 1; i < 750; ++i)
    EXPECT_LE(b.intersections[i - 1].rms, b.intersections[i].rms);
  for (std::int32_t k = 0; k < 3; ++k) EXPECT_EQ(b.intersections[0].n1[k], TrueN(k + 1)) << k;
  EXPECT_LT(b.intersections[0].rms, 1e-4);
  // The 1001st, the last combination, follows them.
  for (std::int32_t k = 0; k < 3; ++k) EXPECT_EQ(b.intersections[750].n1[k], ranges[k][1]) << k;
}

KarIntersection Record(double x, double y, double z, double rms, std::int32_t id) {
  KarIntersection r{};
  r.position[0] = x;
  r.position[1] = y;
  r.position[2] = z;
  r.rms = rms;
  r.ionoRms = -rms;
  r.n1[0] = id;
  return r;
}

TEST_F(KarSearch, CleaningDropsDirectFollowersWithinOneMillimetre) {
  KarBaseline& b = Block();
  settings_.verbose = 1;
  const double x = 4441000.0;
  b.intersections[0] = Record(x, 0, 0, 0.10, 0);
  b.intersections[1] = Record(x + 0.0009, -0.0009, 0.0009, 0.20, 1);  // duplicate of 0
  b.intersections[2] = Record(x + 0.0011, 0, 0, 0.30, 2);             // 1.1 mm: kept
  b.intersections[3] = Record(x + 0.0016, 0, 0, 0.40, 3);             // duplicate of 2
  b.intersections[4] = Record(x, 0, 0, 0.05, 4);  // equal to 0 but not a direct follower
  b.intersectionCount = 5;
  ASSERT_EQ(kar_.CleanIntersections(b, kKarSortRms), 0);
  ASSERT_EQ(b.intersectionCount, 3);
  EXPECT_EQ(b.intersections[0].n1[0], 4);
  EXPECT_EQ(b.intersections[1].n1[0], 0);
  EXPECT_EQ(b.intersections[2].n1[0], 2);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "  Cleanded 2 out of 5 structures");

  // The last record is a duplicate too: moved into the place of the first
  // removed one, it is examined in turn and removed as well.
  b.intersections[0] = Record(x, 0, 0, 0.10, 0);
  b.intersections[1] = Record(x + 0.0005, 0, 0, 0.20, 1);  // duplicate of 0
  b.intersections[2] = Record(x + 0.5, 0, 0, 0.30, 2);
  b.intersections[3] = Record(x + 0.5, 0, 0.0005, 0.40, 3);  // duplicate of 2
  b.intersectionCount = 4;
  ASSERT_EQ(kar_.CleanIntersections(b, kKarSortRms), 0);
  ASSERT_EQ(b.intersectionCount, 2);
  EXPECT_EQ(b.intersections[0].n1[0], 0);
  EXPECT_EQ(b.intersections[1].n1[0], 2);

  b.intersectionCount = 0;
  EXPECT_EQ(kar_.CleanIntersections(b, kKarSortRms), 1);
  EXPECT_STREQ(kar_.failure.text, "Internal error: No intersections after cleaning");
}

TEST_F(KarSearch, CombSortOrdersByEachKeyAndLeavesEqualKeysAlone) {
  KarBaseline& b = Block();
  // 37 records with repeated values (gaps pass 9 and 10 on the way down).
  const std::int32_t count = 37;
  for (std::int32_t i = 0; i < count; ++i)
    b.intersections[i] = Record(0, 0, 0, static_cast<double>((i * 17) % 11), i);
  b.intersectionCount = count;
  for (const std::int32_t key : {kKarSortRms, kKarSortRmsDown, kKarSortIonoRms}) {
    SortIntersections(b, key);
    std::vector<std::int32_t> ids;
    for (std::int32_t i = 0; i < count; ++i) {
      ids.push_back(b.intersections[i].n1[0]);
      if (i == 0) continue;
      const double prev = b.intersections[i - 1].rms, cur = b.intersections[i].rms;
      if (key == kKarSortRmsDown) {
        EXPECT_GE(prev, cur);
      } else if (key == kKarSortRms) {
        EXPECT_LE(prev, cur);
      } else {
        EXPECT_LE(b.intersections[i - 1].ionoRms, b.intersections[i].ionoRms);
      }
    }
    std::sort(ids.begin(), ids.end());
    for (std::int32_t i = 0; i < count; ++i) EXPECT_EQ(ids[static_cast<std::size_t>(i)], i);
  }
  // All keys equal: no record moves.
  for (std::int32_t i = 0; i < count; ++i) b.intersections[i] = Record(0, 0, 0, 0.5, i);
  SortIntersections(b, kKarSortRms);
  for (std::int32_t i = 0; i < count; ++i) EXPECT_EQ(b.intersections[i].n1[0], i);
}

TEST_F(KarSearch, ElevationOrderDistanceSigmasAndTheSearchStartText) {
  KarBaseline& b = Block();
  // PRNs ordered by the master's elevation, lowest first.
  BaselineData& bl = data_.baselines[0];
  ASSERT_NE(bl.master, nullptr);
  const std::int32_t prns[5] = {12, 17, 21, 24, 28};
  const double elevations[5] = {0.9, 0.2, 1.3, 0.5, 0.7};  // rad
  for (std::int32_t k = 0; k < 5; ++k) bl.master->comp[prns[k]].elevation = elevations[k];
  std::int32_t list[5] = {12, 17, 21, 24, 28};
  kar_.SortPrnsBySatValue(b, 5, list);
  const std::int32_t lowestFirst[5] = {17, 24, 28, 12, 21};
  for (std::int32_t k = 0; k < 5; ++k) EXPECT_EQ(list[k], lowestFirst[k]) << k;

  // Distance-weighted RMS: sqrt(weighted sum / weighted dof).
  b.intersections[0] = Record(0, 0, 0, 9.0, 0);
  b.intersections[1] = Record(0, 0, 0, 9.0, 1);
  b.intersections[0].weightedSum = 0.5;
  b.intersections[1].weightedSum = 2.0;
  b.intersectionCount = 2;
  b.weightedDof = 0.0;  // nothing yet to divide by: left alone
  ComputeIntersectionSigmas(b);
  EXPECT_EQ(b.intersections[0].rms, 9.0);
  b.weightedDof = 2.0;
  ComputeIntersectionSigmas(b);
  EXPECT_DOUBLE_EQ(b.intersections[0].rms, 0.5);
  EXPECT_DOUBLE_EQ(b.intersections[1].rms, 1.0);

  std::snprintf(bl.name, sizeof bl.name, "%s", "MAST-REMO");
  kar_.PrintSearchStart(540.4, b);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "Performing KAR search at 540 seconds on baseline MAST-REMO");
}

TEST(KarChannels, ChangeOtfBaseFormsTheDifferencesFromTheSingleDifferences) {
  OtfEpoch e{};
  e.satCount = 4;
  const std::int32_t prns[4] = {5, 12, 17, 21};
  const double sd[4] = {10.25, -3.5, 7.75, 100.0};
  for (std::int32_t k = 0; k < 4; ++k) {
    OtfChannel& ch = e.channels[k];
    ch.prn = prns[k];
    ch.sdPrimary = sd[k];
    ch.sdL1 = 2.0 * sd[k];
    ch.sdL2 = 3.0 * sd[k];
    ch.sdIonoFree = -sd[k];
    ch.ddPrimary = 99.0;  // stale values of the old base
  }
  ASSERT_EQ(ChangeOtfBase(17, e), 0);
  const std::int32_t order[4] = {17, 12, 5, 21};
  for (std::int32_t k = 0; k < 4; ++k) EXPECT_EQ(e.channels[k].prn, order[k]);
  // Hand values: DD = SD - SD(17).
  const double ddPrimary[4] = {0.0, -3.5 - 7.75, 10.25 - 7.75, 100.0 - 7.75};
  for (std::int32_t k = 0; k < 4; ++k) {
    EXPECT_DOUBLE_EQ(e.channels[k].ddPrimary, ddPrimary[k]) << k;
    EXPECT_DOUBLE_EQ(e.channels[k].ddL1, 2.0 * ddPrimary[k]);
    EXPECT_DOUBLE_EQ(e.channels[k].ddL2, 3.0 * ddPrimary[k]);
    EXPECT_DOUBLE_EQ(e.channels[k].ddIonoFree, -ddPrimary[k]);
  }
  EXPECT_EQ(ChangeOtfBase(17, e), 0);  // already the base
  EXPECT_EQ(ChangeOtfBase(9, e), 1);   // not in the epoch
  e.satCount = 1;
  EXPECT_EQ(ChangeOtfBase(12, e), 1);
}

TEST(KarChannels, ChannelListsAndTexts) {
  OtfEpoch e{};
  e.time = 345600.0;
  e.satCount = 5;
  const std::int32_t prns[5] = {5, 12, 40, 17, 21};
  for (std::int32_t k = 0; k < 5; ++k) e.channels[k].prn = prns[k];
  e.channels[3].l2Missing = 1;
  std::int32_t list[kMaxChannels], index[kMaxChannels];
  ASSERT_EQ(GetOtfPrns(e, list, 0, index), 3);  // GLONASS 40 and the base left out
  EXPECT_EQ(list[2], 21);
  EXPECT_EQ(index[2], 4);
  ASSERT_EQ(GetOtfPrns(e, list, 1, index), 2);
  EXPECT_EQ(list[1], 21);

  std::int32_t at = -1;
  EXPECT_EQ(FindOtfChannel(e, 5, &at), &e.channels[0]);
  EXPECT_EQ(at, 0);
  EXPECT_EQ(FindOtfChannel(e, 9, nullptr), nullptr);
  OtfChannel* found[kMaxChannels];
  const std::int32_t want[2] = {21, 12};
  ASSERT_EQ(FindOtfChannels(e, 2, want, index, found, nullptr), 0);
  EXPECT_EQ(found[0], &e.channels[4]);
  EXPECT_EQ(index[1], 1);
  FailureRecord record;
  const std::int32_t base[1] = {5};  // the base is not looked for
  EXPECT_EQ(FindOtfChannels(e, 1, base, nullptr, found, &record), 1);
  EXPECT_STREQ(record.text, "Error: Prn 5 not found in OTF channel data at 345600.0 s");

  const std::int32_t a[4] = {3, 8, 12, 30}, b[3] = {30, 12, 7};
  std::int32_t out[4], i1[4], i2[4];
  ASSERT_EQ(MatchPrnLists(4, a, 3, b, out, i1, i2), 2);
  EXPECT_EQ(out[0], 12);
  EXPECT_EQ(i1[0], 2);
  EXPECT_EQ(i2[0], 1);
  EXPECT_EQ(out[1], 30);
  EXPECT_EQ(i2[1], 0);

  EXPECT_STREQ(GetNoiseModelName(0), "LOW");
  EXPECT_STREQ(GetNoiseModelName(3), "IONO");
  EXPECT_STREQ(GetNoiseModelName(4), "UNKNOWN");
  EXPECT_STREQ(PassFailText(2), "PASS");
  EXPECT_STREQ(PassFailText(0), "FAIL");
  EXPECT_DOUBLE_EQ(GpsTimeDiff(10.0, 604790.0), 20.0);  // across the week's end
  EXPECT_DOUBLE_EQ(GpsTimeDiff(604790.0, 10.0), -20.0);
  EXPECT_DOUBLE_EQ(GpsTimeDiff(100.0, 50.0), 50.0);
}

}  // namespace
