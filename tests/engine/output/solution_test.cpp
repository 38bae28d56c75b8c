// The solution structure filled from a hand-built epoch (marks on the
// equator, a covariance whose east-north-up form is a permutation of the
// earth-centred one) against values worked out by hand, the ppm terms, and
// the "Out {" record in each output mode with its refusals and hold-backs.
#include "engine/output/solution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "tests/engine/output/output_test_context.h"
#include "tests/support/allocation_count.h"
#include "tests/support/decimal_comma_locale.h"
#include "tests/support/filter_test_access.h"
#include "tests/support/kar_test_access.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"

namespace {

constexpr const char* kStations =
    "MASTER_FILE=base1.rvx\nMASTER_POS=45 30 0 -73 35 0 50\nMASTER_ANT=1.5\n"
    "REMOTE_FILE=rover.rvx\nREMOTE_ANT=1.5\n";
constexpr const char* kFillFailed =
    "Could not fill solution structure, Kalman filter did not succeed";
constexpr double kWgs84Semimajor = 6378137.0;       // m
constexpr double kL1 = 0.190293672798;              // m, GPS L1 wavelength c / 1575.42 MHz
constexpr double kRadToDeg = 57.29577951308232;     // 180 / pi
constexpr double kMasterLongitudeDeg = -0.01;       // degrees; the remote is at 0, 0
constexpr double kAntennaBaselineLength = 10000.0;  // m, set apart from the marks on purpose

// What the host's callback was handed.
struct Script {
  int callbacks = 0;
  const talvo_solution_struct* handed = nullptr;
} g_script;

// A double of the packed host structure by value: the test macros bind
// references, which must not point at a double on a 4-byte boundary.
double Field(double value) { return value; }

void Handed(const talvo_solution_struct* solution) {
  ++g_script.callbacks;
  g_script.handed = solution;
}

class Solution : public output_test::OutputTest {
 protected:
  // The configuration with the stations and `lines`, the filter sized and
  // valid, KAR engaged on the first baseline.
  void Configure(const std::string& lines = "") {
    ASSERT_EQ(Apply(std::string(kStations) + lines), 0) << GetLastErrorText();
    EngineContext& c = Context();
    c.filter.SetData(&c.dataSet);
    ASSERT_EQ(c.filter.Allocate(), 0) << c.filter.failure.text;
    FilterTestAccess::CxStart(c.filter).Zero();
    FilterTestAccess::CxMinus(c.filter).Zero();
    FilterTestAccess::CxPlus(c.filter).Zero();
    FilterTestAccess::Validity(c.filter) = kCxPlusValid;
    KarTestAccess::Data(c.kar) = &c.dataSet;
    KarTestAccess::Baselines(c.kar)[0].state = kKarEngaged;
    g_script = Script{};
  }

  // The epoch of the fill tests:
  //   remote mark at latitude 0, longitude 0, 100 m; master mark at
  //   latitude 0, longitude -0.01 degrees, 50 m (antenna heights 1.5 m);
  //   antenna positions 10 km apart along z (so the length that the ppm
  //   term and the baseline length use is told apart from the marks);
  //   satellites 5 (base), 12 (slipped, in the update), 40 (GLONASS, in the
  //   update), 7 (not in the update);
  //   position covariance (x, y, z) diag 4, 9, 16, xy 1, xz 0.5, yz 0.25;
  //   velocity covariance diag 0.01, 0.04, 0.09; ambiguity variances of
  //   states 7, 8, 9: 0.0004, 0.0009, 0.0016 m^2.
  void BuildEpoch() {
    EngineContext& c = Context();
    CDataSet& d = c.dataSet;
    d.epochTime = 345600.0;
    d.correctedTime = 345600.0000123;
    d.week = 2406;
    d.epochsProcessed = 17;
    d.restartCount = 0;
    d.dops[0] = 2.5;
    d.dops[1] = 3.0;
    d.dops[2] = 1.5;
    d.dops[3] = 2.0;
    c.settings.direction = 1;

    StationData& r = d.remotes[0];
    StationData& m = d.masters[0];
    r.kinematic = 1;
    r.antennaHeight = 1.5;
    m.antennaHeight = 1.5;
    *r.pos = StationPosRecord{
        1,      345600.0,       {kWgs84Semimajor + 101.5, 0.0, 0.0}, {1.0, 2.0, 3.0}, 0.0, 0.0,
        101.5f, {0.1, 0.2, 0.3}};
    *m.pos = StationPosRecord{1,
                              345600.0,
                              {kWgs84Semimajor + 101.5, 0.0, -kAntennaBaselineLength},
                              {0.0, 0.0, 0.0},
                              0.0,
                              kMasterLongitudeDeg,
                              51.5f,
                              {0.0, 0.0, 0.0}};
    const struct {
      int prn;
      double elevation, azimuth;  // rad
    } sats[] = {{5, 1.0, 2.0}, {12, 0.7, -0.5}, {40, 0.3, 3.0}, {7, 0.2, -3.0}};
    BaselineData& b = d.baselines[0];
    b.satCount = 4;
    for (int i = 0; i < 4; ++i) {
      b.prns[i] = sats[i].prn;
      r.comp[sats[i].prn].elevation = sats[i].elevation;
      r.comp[sats[i].prn].azimuth = sats[i].azimuth;
    }
    b.usedCount = 2;
    b.usedPrns[0] = 12;
    b.usedPrns[1] = 40;
    b.remoteFirstState = 0;
    b.firstAmbState = 7;
    b.dd[5].ambiguity = 5.0;  // the base's slot: never reported
    b.dd[12].ambiguity = -1234.567 * kL1;
    b.dd[12].l1SlipCount = 3;
    b.ddLast[12].l1SlipCount = 2;
    b.dd[12].flags[0] = 11;
    b.dd[12].flags[1] = 22;
    b.dd[40].ambiguity = 2.567 * kL1;

    CKalmanFilter& f = c.filter;
    const double pos[3][3] = {{4.0, 1.0, 0.5}, {1.0, 9.0, 0.25}, {0.5, 0.25, 16.0}};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) FilterTestAccess::CxPlusAt(f, i, j) = pos[i][j];
    }
    FilterTestAccess::CxPlusAt(f, 3, 3) = 0.01;
    FilterTestAccess::CxPlusAt(f, 4, 4) = 0.04;
    FilterTestAccess::CxPlusAt(f, 5, 5) = 0.09;
    FilterTestAccess::CxPlusAt(f, 6, 6) = 0.25;  // m^2, the GLONASS time offset's variance
    FilterTestAccess::CxPlusAt(f, 7, 7) = 0.0004;
    FilterTestAccess::CxPlusAt(f, 8, 8) = 0.0009;
    FilterTestAccess::CxPlusAt(f, 9, 9) = 0.0016;
    f.GetGroup(MEAS_PHASE)->rms = 0.004;
    f.GetGroup(MEAS_CA)->rms = 0.6;
    f.GetGroup(MEAS_DOPPLER)->rms = 0.03;
    f.GetGroup(MEAS_P1)->rms = 0.9;
    f.GetGroup(MEAS_P2)->rms = 0.8;
    FilterTestAccess::TimeOffset(f) = 3.5;
    c.settings.useDoppler = 1;
    c.settings.codeOnly = 0;
    c.settings.usePCode = 0;
    c.settings.dynamics[0] = 0;
  }

  // Aligned like a host's structure usually is; the doubles at 4 mod 8
  // (from offset 3284) are still read through Field.
  alignas(8) talvo_solution_struct sol_{};
};

TEST_F(Solution, SetSolutionZeroesSizesAndEmptiesTheResidualRows) {
  Configure();
  CSatResid& resid = Context().dataSet.baselines[0].resid;
  resid.entries = new SatResidEntry[1]();
  resid.entries[0].prn = 12;
  resid.entryCount = 1;
  resid.AddValue(12, 1, 0.5);
  std::memset(&sol_, 0xA5, sizeof sol_);
  SetSolution(Context(), &sol_, Handed);
  EXPECT_EQ(sol_.size, 3596u);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&sol_);
  int nonZero = 0;
  for (std::size_t i = 4; i < sizeof sol_; ++i) nonZero += bytes[i] != 0 ? 1 : 0;
  EXPECT_EQ(nonZero, 0);
  EXPECT_EQ(Context().solution, &sol_);
  EXPECT_EQ(Context().solutionFunc, &Handed);
  // A refused epoch before this one must not pass its residuals on.
  EXPECT_EQ(resid.entries[0].valueCount, 0);
  ClearSolution(Context());
  EXPECT_EQ(Context().solution, nullptr);
  EXPECT_EQ(Context().solutionFunc, nullptr);
}

TEST_F(Solution, SatelliteEntries) {
  Configure();
  BuildEpoch();
  SetSolution(Context(), &sol_, nullptr);
  ASSERT_EQ(FillSolutionSats(Context(), nullptr), 0);
  EXPECT_EQ(sol_.week, 2406);
  EXPECT_EQ(sol_.epochTime, 345600.0);
  EXPECT_EQ(sol_.correctedTime, 345600.0000123);
  EXPECT_EQ(sol_.solutionType, 0u);
  EXPECT_EQ(sol_.epochsProcessed, 17u);
  EXPECT_EQ(sol_.karEngaged, 1u);
  EXPECT_EQ(sol_.kinematic, 1u);
  EXPECT_EQ(sol_.reverse, 1u);
  ASSERT_EQ(sol_.numSats, 4);
  // Degrees = rad x 180 / pi; a negative azimuth gains 360. Ambiguity in
  // cycles = m / lambda; hundredths modulo 1000 cycles: -1234.567 -> -23456,
  // 2.567 -> 256. SD = sqrt of the state's variance: 0.02, 0.03, 0.04.
  const struct {
    int prn;
    std::uint32_t flags;
    double elevation, azimuth, ambiguity;
    std::int32_t word;
    std::uint32_t age0, age1;
    double sd;
  } expected[] = {
      {5, 1u, 1.0 * kRadToDeg, 2.0 * kRadToDeg, 0.0, 0, 0, 0, 0.0},
      {12, 4u, 0.7 * kRadToDeg, 360.0 - 0.5 * kRadToDeg, -1234.567, -23456, 11, 22, 0.02},
      {40, 8u, 0.3 * kRadToDeg, 3.0 * kRadToDeg, 2.567, 256, 0, 0, 0.03},
      {7, 2u, 0.2 * kRadToDeg, 360.0 - 3.0 * kRadToDeg, 0.0, 0, 0, 0, 0.04},
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const talvo_solution_sat_struct& e = sol_.sats[i];
    EXPECT_EQ(e.prn, expected[i].prn);
    EXPECT_EQ(e.flags, expected[i].flags);
    EXPECT_NEAR(e.elevation, expected[i].elevation, 1e-9);  // degrees
    EXPECT_NEAR(e.azimuth, expected[i].azimuth, 1e-9);      // degrees
    EXPECT_NEAR(e.ambiguity, expected[i].ambiguity, 1e-9);  // cycles
    EXPECT_EQ(e.ambiguityFrac, expected[i].word);
    EXPECT_EQ(e.fixAge[0], expected[i].age0);
    EXPECT_EQ(e.fixAge[1], expected[i].age1);
    EXPECT_NEAR(e.ambiguitySd, expected[i].sd, 1e-12);
  }

  // Without a valid a-posteriori covariance the ambiguity words stay 0.
  FilterTestAccess::Validity(Context().filter) = kCxStartValid | kCxMinusValid;
  std::memset(&sol_.sats[1], 0x5A, sizeof sol_.sats[1]);
  ASSERT_EQ(FillSolutionSats(Context(), &sol_), 0);
  EXPECT_EQ(sol_.sats[1].prn, 12);
  EXPECT_EQ(sol_.sats[1].ambiguity, 0.0);
  EXPECT_EQ(sol_.sats[1].ambiguityFrac, 0);
  EXPECT_EQ(sol_.sats[1].ambiguitySd, 0.0);

  // More than 24 satellites report 24; a PRN outside the slot tables is
  // listed without slot values.
  BaselineData& b = Context().dataSet.baselines[0];
  b.satCount = 30;
  for (int i = 0; i < kMaxChannels; ++i) b.prns[i] = i + 1;
  b.prns[3] = 500;
  ASSERT_EQ(FillSolutionSats(Context(), &sol_), 0);
  EXPECT_EQ(sol_.numSats, 24);
  EXPECT_EQ(sol_.sats[3].prn, 500);
  EXPECT_EQ(sol_.sats[3].flags, 2u | 8u);
}

TEST_F(Solution, FillAgainstHandComputation) {
  Configure();
  BuildEpoch();
  SetSolution(Context(), &sol_, Handed);
  ASSERT_EQ(FillSolution(Context(), nullptr), 0) << GetLastErrorText();
  EXPECT_EQ(g_script.callbacks, 1);
  EXPECT_EQ(g_script.handed, &sol_);

  // Marks on the equator: x = (a + h) cos lon, y = (a + h) sin lon, z = 0;
  // at latitude 0, longitude 0 east = dy, north = dz, up = dx.
  const double lon = kMasterLongitudeDeg * kPi / 180.0;
  const double master[3] = {(kWgs84Semimajor + 50.0) * std::cos(lon),
                            (kWgs84Semimajor + 50.0) * std::sin(lon), 0.0};
  const double remote[3] = {kWgs84Semimajor + 100.0, 0.0, 0.0};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(sol_.remoteEcef[k], remote[k], 1e-6);  // m
    EXPECT_NEAR(sol_.masterEcef[k], master[k], 1e-6);
    EXPECT_NEAR(sol_.baselineEcef[k], remote[k] - master[k], 1e-6);
  }
  EXPECT_NEAR(sol_.baselineEnu[0], remote[1] - master[1], 1e-6);
  EXPECT_NEAR(sol_.baselineEnu[1], 0.0, 1e-6);
  EXPECT_NEAR(sol_.baselineEnu[2], remote[0] - master[0], 1e-6);
  EXPECT_NEAR(sol_.baselineEnu[0], 1113.2, 0.1);  // 0.01 degree of the equator
  EXPECT_EQ(sol_.latitude, 0.0);
  EXPECT_EQ(sol_.longitude, 0.0);
  EXPECT_DOUBLE_EQ(sol_.height, 100.0);
  EXPECT_EQ(Field(sol_.antennaHeight), 1.5);
  const double velocity[3] = {2.0, 3.0, 1.0};  // (1, 2, 3) earth-centred
  const double acceleration[3] = {0.2, 0.3, 0.1};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(sol_.velocityEnu[k], velocity[k], 1e-12);  // m/s
    EXPECT_NEAR(Field(sol_.accelerationEnu[k]), acceleration[k], 1e-12);
    EXPECT_EQ(sol_.velocityEcef[k], k + 1.0);
  }

  // The covariances permuted (e, n, u) = (y, z, x).
  const double cov[9] = {9.0, 0.25, 1.0, 0.25, 16.0, 0.5, 1.0, 0.5, 4.0};
  const double vcov[9] = {0.04, 0.0, 0.0, 0.0, 0.09, 0.0, 0.0, 0.0, 0.01};
  for (int k = 0; k < 9; ++k) {
    EXPECT_NEAR(sol_.positionCov[k], cov[k], 1e-12);  // m^2
    EXPECT_NEAR(sol_.velocityCov[k], vcov[k], 1e-12);
  }
  // Single frequency, broadcast orbits: 2 ppm of the 10 km between the
  // antennas = 0.02 m; trace 29 m^2.
  const double total = 29.0 + 0.02 * 0.02;
  const double k = std::sqrt(total / 29.0);
  EXPECT_NEAR(sol_.cpos, total, 1e-12);
  EXPECT_NEAR(sol_.ppmScaleSq, total / 29.0, 1e-12);
  EXPECT_NEAR(sol_.positionSd[0], 3.0 * k, 1e-12);
  EXPECT_NEAR(sol_.positionSd[1], 4.0 * k, 1e-12);
  EXPECT_NEAR(sol_.positionSd[2], 2.0 * k, 1e-12);
  EXPECT_NEAR(sol_.velocitySd[0], 0.2, 1e-12);
  EXPECT_NEAR(sol_.velocitySd[1], 0.3, 1e-12);
  EXPECT_NEAR(sol_.velocitySd[2], 0.1, 1e-12);
  EXPECT_NEAR(sol_.baselineLength, kAntennaBaselineLength, 1e-9);

  EXPECT_EQ(sol_.ddDop, 2.5);
  EXPECT_EQ(sol_.pdop, 3.0);
  EXPECT_EQ(sol_.hdop, 1.5);
  EXPECT_EQ(sol_.vdop, 2.0);
  // The filter's drift and the quality it gives with the DD_DOP; a failed
  // drift goes to the quality as -1 and is reported as 1.
  const CKalmanFilter& f = Context().filter;
  double drift = 0.0;
  const bool drifted = Context().filter.ComputeAmbiguityDrift(&drift, nullptr) == 0;
  EXPECT_EQ(sol_.ambiguityDrift, drifted ? drift : 1.0);
  EXPECT_EQ(sol_.quality, f.ComputeQuality(drifted ? drift : -1.0, 2.5));
  // Doppler on, no P code: carrier, C/A and Doppler RMS.
  EXPECT_EQ(sol_.phaseRms, 0.004);
  EXPECT_EQ(sol_.caRms, 0.6);
  EXPECT_EQ(sol_.dopplerRms, 0.03);
  EXPECT_EQ(sol_.pcodeRms, 0.0);
  EXPECT_EQ(sol_.fixed, 1u);
  EXPECT_EQ(sol_.solutionType, 2u);
  EXPECT_EQ(sol_.filterValid, 1u);
  EXPECT_EQ(sol_.failedGroups, 0);
  EXPECT_EQ(sol_.glonassOffsetPresent, 1u);
  EXPECT_EQ(Field(sol_.glonassOffset), 3.5);
  EXPECT_EQ(Field(sol_.glonassOffsetSpread), 0.25);
  EXPECT_EQ(sol_.movingBaseline, 0u);
}

TEST_F(Solution, FillStatusWordsAndReadOuts) {
  Configure();
  BuildEpoch();
  CKalmanFilter& f = Context().filter;
  // Failed groups: type 3 and the count; none failed but repaired or reset: 1.
  const struct {
    std::uint32_t caFailed, phaseFailed, extraBits;
    std::uint32_t type;
    std::int32_t count;
  } groups[] = {{0, 0, 0, 2u, 0},
                {1, 0, 0, 3u, 1},
                {1, 1, 0, 3u, 2},
                {0, 0, kCxUnrepaired, 2u, 1},
                {0, 1, kCxUnrepaired, 3u, 1}};
  for (const auto& g : groups) {
    SCOPED_TRACE(g.count);
    f.GetGroup(MEAS_CA)->failed = g.caFailed;
    f.GetGroup(MEAS_PHASE)->failed = g.phaseFailed;
    FilterTestAccess::Validity(f) = kCxPlusValid | g.extraBits;
    SetSolution(Context(), &sol_, nullptr);
    ASSERT_EQ(FillSolution(Context(), &sol_), 0);
    EXPECT_EQ(sol_.solutionType, g.type);
    EXPECT_EQ(sol_.failedGroups, g.count);
  }
  f.GetGroup(MEAS_CA)->failed = 0;
  f.GetGroup(MEAS_PHASE)->failed = 0;
  FilterTestAccess::Validity(f) = kCxPlusValid;

  // A failed drift (no baseline weighs in) goes to the quality as -1 and is
  // reported as 1.
  double weights[kMaxBaselines];
  std::copy(std::begin(FilterTestAccess::BaselineWeight(f)),
            std::end(FilterTestAccess::BaselineWeight(f)), weights);
  std::fill(std::begin(FilterTestAccess::BaselineWeight(f)),
            std::end(FilterTestAccess::BaselineWeight(f)), 0.0);
  ASSERT_EQ(FillSolution(Context(), &sol_), 0);
  EXPECT_EQ(sol_.ambiguityDrift, 1.0);
  EXPECT_EQ(sol_.quality, f.ComputeQuality(-1.0, sol_.ddDop));
  std::copy(std::begin(weights), std::end(weights), FilterTestAccess::BaselineWeight(f));

  // Code only with P code and dynamics: no carrier RMS, the P2 group's RMS.
  ProcSettings& s = Context().settings;
  s.codeOnly = 1;
  s.usePCode = 1;
  s.useDoppler = 0;
  ASSERT_EQ(FillSolution(Context(), &sol_), 0);
  EXPECT_EQ(sol_.phaseRms, 0.0);
  EXPECT_EQ(sol_.caRms, 0.6);
  EXPECT_EQ(sol_.dopplerRms, 0.0);
  EXPECT_EQ(sol_.pcodeRms, 0.8);

  // Not fixed while the restart counter is not 0; KAR not engaged.
  Context().dataSet.restartCount = 1;
  KarTestAccess::Baselines(Context().kar)[0].state = kKarIdle;
  ASSERT_EQ(FillSolution(Context(), &sol_), 0);
  EXPECT_EQ(sol_.fixed, 0u);
  EXPECT_EQ(sol_.karEngaged, 0u);
}

TEST_F(Solution, FillRefusals) {
  Configure();
  BuildEpoch();
  SetSolution(Context(), &sol_, Handed);
  FilterTestAccess::Validity(Context().filter) = kCxStartValid | kCxMinusValid;
  EXPECT_EQ(FillSolution(Context(), nullptr), 1);
  EXPECT_STREQ(GetLastErrorText(), kFillFailed);
  EXPECT_EQ(g_script.callbacks, 0);
  EXPECT_EQ(sol_.filterValid, 0u);

  // No structure at all.
  ClearSolution(Context());
  FilterTestAccess::Validity(Context().filter) = kCxPlusValid;
  EXPECT_EQ(FillSolution(Context(), nullptr), 1);
  EXPECT_STREQ(GetLastErrorText(), kFillFailed);
}

TEST_F(Solution, AccuracyFactorAndSdScale) {
  const struct {
    const char* lines;
    std::uint32_t processing;
    double factor;  // ppm
  } cases[] = {
      {"", 1, 2.0},
      {"ALT_FILE=orbits.sp3 SP3 ON\n", 1, 1.75},
      {"ALT_FILE=orbits.sp3 SP3 OFF\n", 1, 2.0},  // a disabled file is not loaded
      {"ALT_FILE=orbits.epp EPP ON\n", 1, 2.0},
      {"DUAL_FREQUENCY=ON ON RELATIVE OFF\n", 2, 1.25},
      {"DUAL_FREQUENCY=ON ON FREE OFF\nALT_FILE=orbits.sp3 SP3 ON\n", 2, 1.0},
      {"DUAL_FREQUENCY=ON ON OFF OFF\n", 2, 2.0},  // no ionosphere model
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    output_test::HostWords words;
    words.processing = c.processing;
    ASSERT_EQ(Apply(std::string(kStations) + c.lines, words), 0) << GetLastErrorText();
    BaselineData& b = Context().dataSet.baselines[0];
    b.master->pos->ecef[0] = 1000.0;
    b.master->pos->ecef[1] = 2000.0;
    b.master->pos->ecef[2] = 3000.0;
    b.remote->pos->ecef[0] = 1000.0 + 3000.0;
    b.remote->pos->ecef[1] = 2000.0 + 4000.0;
    b.remote->pos->ecef[2] = 3000.0;
    double factor = -1.0;
    double length = -1.0;
    ComputeAccuracyFactor(Context(), nullptr, nullptr, &factor, &length);
    EXPECT_EQ(factor, c.factor);
    EXPECT_EQ(length, 5000.0);  // 3-4-5 between the antennas
    const double vector[3] = {0.0, 0.0, -12000.0};
    ComputeAccuracyFactor(Context(), &b, vector, &factor, &length);
    EXPECT_EQ(length, 12000.0);
  }

  // Scale over a trace of 0.0009 + 0.0016 + 0 = 0.0025 m^2 (SD 5 cm) and
  // 2 ppm of 15 km = 3 cm: total 0.0034, scale sqrt(0.0034 / 0.0025).
  Configure();
  CKalmanFilter& f = Context().filter;
  FilterTestAccess::CxPlusAt(f, 0, 0) = 0.0009;
  FilterTestAccess::CxPlusAt(f, 1, 1) = 0.0016;
  const double vector[3] = {9000.0, 0.0, 12000.0};
  double total = 0.0;
  EXPECT_NEAR(ComputeSdScale(Context(), nullptr, vector, &total), std::sqrt(0.0034 / 0.0025),
              1e-12);
  EXPECT_NEAR(total, 0.0034, 1e-15);
  // No position variance: nothing to scale, the total is the ppm term alone.
  FilterTestAccess::CxPlusAt(f, 0, 0) = 0.0;
  FilterTestAccess::CxPlusAt(f, 1, 1) = 0.0;
  EXPECT_EQ(ComputeSdScale(Context(), nullptr, vector, &total), 1.0);
  EXPECT_NEAR(total, 0.0009, 1e-15);
  FilterTestAccess::CxPlusAt(f, 0, 0) = -1.0;
  EXPECT_EQ(ComputeSdScale(Context(), nullptr, vector, nullptr), 1.0);
}

// ---------------------------------------------------------------------------
// The "Out {" record.

// A structure with values that print exactly.
talvo_solution_struct RecordSolution() {
  talvo_solution_struct s{};
  s.size = TALVO_SOLUTION_STRUCT_SIZE;
  s.week = 2406;
  s.epochTime = 345600.0;
  s.correctedTime = 345600.000012345;
  s.latitude = 45.5;
  s.longitude = -73.25;
  s.height = 50.125;
  s.antennaHeight = 1.5;
  const double enu[3] = {1000.125, -250.5, 3.25};
  const double venu[3] = {0.5, -0.25, 0.125};
  const double ecef[3] = {100.5, -200.25, 300.125};
  const double acc[3] = {0.001, -0.002, 0.5};
  for (int k = 0; k < 3; ++k) {
    s.baselineEnu[k] = enu[k];
    s.velocityEnu[k] = venu[k];
    s.baselineEcef[k] = ecef[k];
    s.accelerationEnu[k] = acc[k];
  }
  s.numSats = 3;
  s.sats[0].prn = 5;
  s.sats[1].prn = 12;
  s.sats[1].ambiguity = -1234.5;
  s.sats[2].prn = 40;
  s.sats[2].ambiguity = 2.3;
  s.quality = 2;
  s.ambiguityDrift = 0.0123;
  s.ddDop = 2.5;
  s.pdop = 3.0;
  s.hdop = 1.5;
  s.vdop = 2.0;
  s.phaseRms = 0.0045;
  s.caRms = 0.625;
  s.pcodeRms = 0.75;
  s.dopplerRms = 0.03;
  const double cov[9] = {0.25, 0.0, 0.0, 0.125, 0.5, 0.0, -0.0625, 0.03125, 1.0};
  const double vcov[9] = {0.01, 0.0, 0.0, 0.001, 0.02, 0.0, 0.002, -0.003, 0.04};
  for (int k = 0; k < 9; ++k) {
    s.positionCov[k] = cov[k];
    s.velocityCov[k] = vcov[k];
  }
  s.cpos = 1.75;
  s.filterValid = 1;
  s.glonassOffsetPresent = 1;
  s.glonassOffset = 12.5;
  s.glonassOffsetSpread = 0.25;
  return s;
}

constexpr const char* kLongHead =
    "Out {\tTim: 345600.000 345600.000012345 2406\n"
    "\tGeo: 45 30 00.00000 -73 15 00.00000 50.1250 1.500\n"
    "\tLoc: 1000.125 -250.500 3.250 0.500 -0.250 0.125\n"
    "\tPrn: 5 12 40\n"
    "\tSta: 2 0.012300 2.50 3.00 1.50 2.00\n"
    "\tRms: 0.0045 0.625 0.750 0.030\n"
    "\tVar: 2.50000e-01 5.00000e-01 1.00000e+00 1.00000e-02 2.00000e-02 4.00000e-02 "
    "1.75000e+00\n";
constexpr const char* kShortHead =
    "Out {\tTim: 345600.0 345600.000 2406\n"
    "\tGeo: 45 30 00.00000 -73 15 00.00000 50.1250 1.500\n"
    "\tSta: 2 0.012300 2.50 3.00 1.50 2.00\n"
    "\tRms: 0.0045 0.625 0.750 0.030\n"
    "\tVar: 2.50000e-01 5.00000e-01 1.00000e+00 1 1 1 1.75000e+00\n";
constexpr const char* kFlg = "\tFlg: S L 2 1 S\n";
constexpr const char* kCov =
    "\tCov: 1.25000e-01 -6.25000e-02 3.12500e-02 1.00000e-03 2.00000e-03 -3.00000e-03\n";
constexpr const char* kExtendedTail =
    "\tAmb: -1234.5 2.3\n\tEcf: 100.500 -200.250 300.125\n\tAcc: 0.001 -0.002 0.500\n";
constexpr const char* kMiravelTail =
    "\tCov: 1.25000e-01 -6.25000e-02 3.12500e-02 0 0 0\n\tEcf: 100.500 -200.250 300.125\n";
constexpr const char* kEnd = "}\n";

class OutRecord : public Solution {
 protected:
  // What WriteOutRecord puts into the solution file, and its result.
  std::string Write(const talvo_solution_struct& s, const ConstraintInfo* constraints = nullptr,
                    std::int32_t* result = nullptr) {
    std::int32_t r = -1;
    std::string text = Capture([&](std::FILE* file) {
      Context().dataSet.solutionFile = file;
      r = WriteOutRecord(Context(), &s, constraints);
      Context().dataSet.solutionFile = nullptr;
    });
    if (result != nullptr) *result = r;
    return text;
  }

  // A code-residual file on the baseline for PRNs 5 and 12, with 0.25 m
  // for 12 in the current row.
  void OpenResidualRow() {
    CSatResid& resid = Context().dataSet.baselines[0].resid;
    resid.entries = new SatResidEntry[2]();
    resid.entries[0].prn = 5;
    resid.entries[1].prn = 12;
    resid.entryCount = 2;
    residPath_ = residDir_.File("job.fc1");
    resid.codeFile = std::fopen(residPath_.c_str(), "w");
    ASSERT_NE(resid.codeFile, nullptr);
  }
  void AddResidual() { Context().dataSet.baselines[0].resid.AddValue(12, 1, 0.25); }
  std::string ResidualRows() {
    CSatResid& resid = Context().dataSet.baselines[0].resid;
    std::fclose(resid.codeFile);
    resid.codeFile = nullptr;
    return test_support::ReadTextFile(residPath_);
  }

  test_support::TempDir residDir_{"talvo_solution_resid"};
  std::string residPath_;
};

TEST_F(OutRecord, EachOutputMode) {
  const std::string longHead = kLongHead;
  const std::string shortHead = kShortHead;
  const struct {
    const char* lines;
    std::uint32_t outsideLibrary;
    std::string expected;
  } cases[] = {
      {"OUTPUT_MODE=NORMAL\n", 0, longHead + kFlg + kEnd},
      {"OUTPUT_MODE=NORMAL\n", 1, longHead + kFlg + kCov + kEnd},
      {"OUTPUT_MODE=EXTENDED\n", 0, longHead + kFlg + kCov + kExtendedTail + kEnd},
      {"OUTPUT_MODE=MIRAVEL\n", 0, shortHead + kFlg + kMiravelTail + kEnd},
      // The outside library adds the six-value line before the short one.
      {"OUTPUT_MODE=MIRAVEL\n", 1, shortHead + kFlg + kCov + kMiravelTail + kEnd},
  };
  const talvo_solution_struct s = RecordSolution();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lines) + std::to_string(c.outsideLibrary));
    Configure(c.lines);
    Context().dataSet.outsideLibrary = c.outsideLibrary;
    std::int32_t result = -1;
    EXPECT_EQ(Write(s, nullptr, &result), c.expected);
    EXPECT_EQ(result, 0);
  }

  // Output mode 0, the old formats: refused, nothing written.
  Configure();
  Context().settings.outputMode = 0;
  std::int32_t result = -1;
  EXPECT_EQ(Write(s, nullptr, &result), "");
  EXPECT_EQ(result, 1);
  EXPECT_STREQ(GetLastErrorText(), "Old style .fwd/rev file format no longer supported");
}

TEST_F(OutRecord, NumbersUseAPointUnderADecimalComma) {
  Configure("OUTPUT_MODE=EXTENDED\n");
  test_support::DecimalCommaLocale comma;
  if (!comma.Active()) GTEST_SKIP() << "no locale with a decimal comma installed";
  const std::string text = Write(RecordSolution());
  comma.Restore();
  EXPECT_EQ(text, std::string(kLongHead) + kFlg + kCov + kExtendedTail + kEnd);
}

TEST_F(OutRecord, FlagLineGlonassAndConstraintLines) {
  Configure();
  talvo_solution_struct s = RecordSolution();
  // Kinematic and fixed, 7 GPS and 2 GLONASS entries, dual frequency with
  // the relative ionospheric model.
  s.kinematic = 1;
  s.fixed = 1;
  const int prns[] = {2, 5, 9, 12, 17, 25, 32, 33, 71};
  s.numSats = 9;
  for (int i = 0; i < 9; ++i) s.sats[i].prn = prns[i];
  ProcSettings& st = Context().settings;
  st.dualFrequency = 1;
  st.l2Ambiguity = 1;
  st.ionoModel = 1;
  EXPECT_TRUE(test_support::ContainsInOrder(
      Write(s), {"\tPrn: 2 5 9 12 17 25 32 33 71\n", "\tFlg: K F 7 2 R\n}\n"}));
  // The processing kinds: code only, ionosphere-free, L2 for ambiguities,
  // single-frequency carrier.
  const struct {
    std::uint32_t codeOnly, ionoModel, l2;
    const char* line;
  } kinds[] = {{1, 1, 1, "\tFlg: K F 7 2 C\n"},
               {0, 2, 1, "\tFlg: K F 7 2 I\n"},
               {0, 0, 1, "\tFlg: K F 7 2 D\n"},
               {0, 0, 0, "\tFlg: K F 7 2 S\n"}};
  for (const auto& k : kinds) {
    st.codeOnly = k.codeOnly;
    st.ionoModel = k.ionoModel;
    st.l2Ambiguity = k.l2;
    EXPECT_TRUE(test_support::ContainsInOrder(Write(s), {k.line}));
  }

  // Gln with GLONASS use and the offset present; Cst when a count is set.
  s = RecordSolution();
  Configure();
  Context().settings.useGlonass = 1;
  const ConstraintInfo dynamics{2, 0.125, 0, 0.0};
  EXPECT_EQ(Write(s, &dynamics), std::string(kLongHead) + kFlg +
                                     "\tGln: 12.500 0.2500 0 0\n\tCst: 2 0.125 0 0.000\n" + kEnd);
  const ConstraintInfo height{0, 0.0, 1, 1.5};
  EXPECT_TRUE(test_support::ContainsInOrder(Write(s, &height), {"\tCst: 0 0.000 1 1.500\n}\n"}));
  const ConstraintInfo none{0, 1.0, 0, 2.0};
  EXPECT_EQ(Write(s, &none).find("Cst"), std::string::npos);
  s.glonassOffsetPresent = 0;
  EXPECT_EQ(Write(s).find("Gln"), std::string::npos);
  s.glonassOffsetPresent = 1;
  Context().settings.useGlonass = 0;
  EXPECT_EQ(Write(s).find("Gln"), std::string::npos);
}

TEST_F(OutRecord, RefusalsAndHoldBacks) {
  const talvo_solution_struct good = RecordSolution();
  std::int32_t result = -1;

  // Filter not valid.
  Configure();
  talvo_solution_struct s = good;
  s.filterValid = 0;
  EXPECT_EQ(Write(s, nullptr, &result), "");
  EXPECT_EQ(result, 1);
  EXPECT_STREQ(GetLastErrorText(), "Could not write .fwd record, Kalman filter did not succeed");

  // DD_DOP equal to DOP_TOL is written, the next double above it refused
  // unless WRITE_BAD_EPOCHS is on.
  Configure("DOP_TOL=5.0\n");
  s = good;
  s.ddDop = 5.0;
  EXPECT_NE(Write(s, nullptr, &result), "");
  EXPECT_EQ(result, 0);
  s.ddDop = std::nextafter(5.0, 6.0);
  EXPECT_EQ(Write(s, nullptr, &result), "");
  EXPECT_EQ(result, 1);
  EXPECT_STREQ(GetLastErrorText(),
               "Epoch rejected due to poor satellite geometry--DD_DOP of 5.0 too large");
  Configure("DOP_TOL=5.0\nWRITE_BAD_EPOCHS=ON\n");
  EXPECT_NE(Write(s, nullptr, &result), "");
  EXPECT_EQ(result, 0);

  // Failed groups: held back (result 0) unless WRITE_BAD_EPOCHS is on.
  s = good;
  s.failedGroups = 1;
  EXPECT_NE(Write(s, nullptr, &result), "");
  Configure();
  EXPECT_EQ(Write(s, nullptr, &result), "");
  EXPECT_EQ(result, 0);

  // NOWRITE_HIGH with quality 3 and 0.5 m: quality 4 or an SD of 0.6 m is
  // held back, quality 3 and exactly 0.5 m are written; the residual rows
  // are written every time.
  Configure("NOWRITE_HIGH=ON 3 0.5\nWRITE_RESIDUALS=ON\n");
  ASSERT_EQ(Context().settings.nowriteHigh, 1);
  OpenResidualRow();
  const struct {
    std::int32_t quality;
    double cee;  // m^2; cnn and czz 0
    bool written;
  } limits[] = {{3, 0.25, true}, {4, 0.25, false}, {3, 0.36, false}, {1, 0.0, true}};
  std::string rows;
  for (const auto& l : limits) {
    SCOPED_TRACE(l.quality);
    s = good;
    s.quality = l.quality;
    s.positionCov[0] = l.cee;
    s.positionCov[4] = 0.0;
    s.positionCov[8] = 0.0;
    AddResidual();
    EXPECT_EQ(Write(s, nullptr, &result).empty(), !l.written);
    EXPECT_EQ(result, 0);
    rows += "345600.00,2406,0,0.25\n";
  }
  EXPECT_EQ(ResidualRows(), rows);

  // No solution file: nothing written, result 0.
  Context().dataSet.solutionFile = nullptr;
  EXPECT_EQ(WriteOutRecord(Context(), &good, nullptr), 0);
}

TEST_F(OutRecord, AnEpochAllocatesNothing) {
  Configure("OUTPUT_MODE=EXTENDED\nWRITE_RESIDUALS=ON\nGLN_TOFF=ON 0 1000 0\n");
  BuildEpoch();
  OpenResidualRow();
  const ConstraintInfo constraints{1, 0.5, 1, 0.25};
  std::string text = Capture([&](std::FILE* file) {
    Context().dataSet.solutionFile = file;
    // The first record sets up the stream's buffer; the next epoch's work
    // must allocate nothing.
    SetSolution(Context(), &sol_, Handed);
    ASSERT_EQ(FillSolution(Context(), nullptr), 0);
    ASSERT_EQ(WriteOutRecord(Context(), nullptr, &constraints), 0);
    AddResidual();
    test_support::StartCountingAllocations();
    SetSolution(Context(), &sol_, Handed);
    const std::int32_t filled = FillSolution(Context(), nullptr);
    const std::int32_t written = WriteOutRecord(Context(), nullptr, &constraints);
    const long allocations = test_support::StopCountingAllocations();
    EXPECT_EQ(filled, 0);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(allocations, 0);
    Context().dataSet.solutionFile = nullptr;
  });
  EXPECT_TRUE(test_support::ContainsInOrder(
      text, {"Out {", "}\n", "Out {", "\tCst: 1 0.500 1 0.250\n}\n"}));
  EXPECT_EQ(g_script.callbacks, 2);
}

TEST_F(OutRecord, StreamThatFailsToWrite) {
  Configure("WRITE_RESIDUALS=ON\n");
  const talvo_solution_struct s = RecordSolution();
  OpenResidualRow();
  AddResidual();
  // A stream opened for reading, and a full device behind a small buffer
  // (the failure shows only when the buffer is flushed mid-record).
  const std::string readOnly = residDir_.File("readonly.fwd");
  {
    std::FILE* f = std::fopen(readOnly.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  std::FILE* files[2] = {std::fopen(readOnly.c_str(), "r"), std::fopen("/dev/full", "w")};
  ASSERT_NE(files[0], nullptr);
  char buffer[64];
  if (files[1] != nullptr) std::setvbuf(files[1], buffer, _IOFBF, sizeof buffer);
  for (std::FILE* f : files) {
    if (f == nullptr) continue;
    SetLastErrorText("");
    Context().dataSet.solutionFile = f;
    EXPECT_EQ(WriteOutRecord(Context(), &s, nullptr), kOutRecordWriteFailed);
    EXPECT_STREQ(GetLastErrorText(), "Error: Unable to write (disk full)");
    Context().dataSet.solutionFile = nullptr;
    std::fclose(f);
  }
  // The call ended there: the row is not written.
  EXPECT_EQ(ResidualRows(), "");
}

}  // namespace
