// The KAR result tests and the restore on the read-out tests' sky: the four
// tests of a best intersection with their tolerances worked out here from
// the rules (time, five satellites, RMS, reliability and its separation
// table, separation, very high noise, values that are not numbers); the
// restore epoch of a hand-built buffer (base, DD_DOP, slip counters, span);
// a rewind or re-read that fails puts the files back and asks for a reset.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/epoch/epoch_lineup.h"
#include "engine/epoch/lineup_tuning.h"
#include "engine/epoch/sat_compute.h"
#include "engine/filter/filter_tuning.h"
#include "engine/kar/kar.h"
#include "engine/kar/kar_search.h"
#include "engine/kar/kar_tuning.h"
#include "gnss/core/last_error.h"
#include "tests/engine/epoch/sim_run.h"
#include "tests/engine/filter/readout_sky.h"
#include "tests/support/filter_test_access.h"
#include "tests/support/kar_test_access.h"

namespace {

using readout_test::g_messages;

constexpr double kT0 = 345600.0;  // s of week where the attempts start
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class KarResults : public readout_test::Sky {
 public:
  using Sky::ctx_;
  void SetUp() override {
    Build(1);
    kar_.Link(readout_test::Record, data_, filter_, nullptr, nullptr);
    ctx_->settings.Clear();
    ProcSettings& s = ctx_->settings;
    s.karEpochFilter = 1.0;
    s.karMaxTime = 30.0;
    s.karEpochSize[0] = s.karEpochSize[1] = 30;
    s.karMaxDop = 10.0f;
    // The defaults of the configuration.
    s.karRmsTol = 0.065f;
    s.karRelTol = 1.5f;
    s.karSepTol = 2.0f;
    s.ionoPpmTol = 10.0;
    ASSERT_EQ(kar_.Allocate(kKarModeBuffered, 0, 0, 1000), 0) << kar_.failure.text;
    SetSats(0, {3, 5, 7, 9, 11, 13}, 7);
    data_->epochTime = kT0 + 600.0;
    data_->week = 2400;
    // An attempt that passes every test on L1: 600 s, 7 satellites at
    // 10 km, best RMS 0.02 cycles, reliability 5, 0.1 m separation.
    KarBaseline& b = Block();
    b.dualFlag = 0;
    b.engageTime = kT0;
    b.timeUsed = 600.0;
    b.avgSatellites = 7.0;
    b.avgDistance = 10.0;
    b.searchDistance = 10.0;
    b.epochsUsed = 20;
    b.epochsBuffered = 20;
    b.epochsSkipped = 0;
    b.intersectionCount = 2;
    b.intersections[0] = KarIntersection{};
    b.intersections[1] = KarIntersection{};
    b.intersections[0].rms = 0.02;
    b.intersections[0].separation = 0.1;
    b.intersections[1].rms = 0.1;
    b.epochs[19].satCount = 3;
    for (std::int32_t i = 0; i < 3; ++i) b.epochs[19].channels[i].l1Slips = 10 + i;
  }
  KarBaseline& Block() { return KarTestAccess::Baselines(kar_)[0]; }
  // A fresh run: the data set, filter and KAR object built again.
  void Fresh() {
    kar_.Free();
    FreeDataArrays(*data_);
    SetUp();
  }
  void Dual(double avgSats = 7.0) {
    Block().dualFlag = 1;
    Block().avgSatellites = avgSats;
  }

  CKar kar_{ctx_->settings, ctx_->failure};
};

TEST_F(KarResults, FourTestsAndTheirTolerances) {
  struct Case {
    const char* name;
    void (*setUp)(KarResults&);
    double minTime, addTime;  // s
    std::int32_t model;
    std::int32_t code;
    std::int32_t time, rms, rel, sep;  // expected flags, 1 passed
  };
  constexpr std::int32_t kHigh = kCfgKarL2NoiseHigh;
  constexpr std::int32_t kIono = kCfgKarL2NoiseIono;
  const Case cases[] = {
      {"all pass", [](KarResults&) {}, 480.0, 0.0, kHigh, 0, 1, 1, 1, 1},
      // Time tolerance: min(minimum time, added time + 120 s on L1, + 45 s
      // with L2).
      {"L1 120 s", [](KarResults& t) { t.Block().timeUsed = 119.9; }, 480.0, 0.0, kHigh, 1, 0, 1, 1,
       1},
      {"L1 120 s reached", [](KarResults& t) { t.Block().timeUsed = 120.0; }, 480.0, 0.0, kHigh, 0,
       1, 1, 1, 1},
      {"L1 minimum time", [](KarResults& t) { t.Block().timeUsed = 59.0; }, 60.0, 0.0, kHigh, 1, 0,
       1, 1, 1},
      {"L1 added time", [](KarResults& t) { t.Block().timeUsed = 299.0; }, 900.0, 180.0, kHigh, 1, 0,
       1, 1, 1},
      {"L2 45 s",
       [](KarResults& t) {
         t.Dual();
         t.Block().timeUsed = 44.9;
       },
       120.0, 0.0, kHigh, 1, 0, 1, 1, 1},
      {"L2 45 s reached",
       [](KarResults& t) {
         t.Dual();
         t.Block().timeUsed = 45.0;
       },
       120.0, 0.0, kHigh, 0, 1, 1, 1, 1},
      // Five satellites with L2: 50 s of data 50 s after engaging fail
      // although the 45 s were reached, unless both KAR_FAST values are on.
      {"five satellites",
       [](KarResults& t) {
         t.Dual(5.0);
         t.Block().timeUsed = 50.0;
         t.Block().engageTime = kT0 + 550.0;
       },
       120.0, 0.0, kHigh, 1, 0, 1, 1, 1},
      {"five satellites, fast 5SV",
       [](KarResults& t) {
         t.Dual(5.0);
         t.Block().timeUsed = 50.0;
         t.Block().engageTime = kT0 + 550.0;
         t.ctx_->settings.karFast[1] = t.ctx_->settings.karFast[2] = 1;
       },
       120.0, 0.0, kHigh, 0, 1, 1, 1, 1},
      {"five satellites, one fast value",
       [](KarResults& t) {
         t.Dual(5.0);
         t.Block().timeUsed = 50.0;
         t.Block().engageTime = kT0 + 550.0;
         t.ctx_->settings.karFast[1] = 1;
       },
       120.0, 0.0, kHigh, 1, 0, 1, 1, 1},
      {"five satellites, 60 s of data",
       [](KarResults& t) {
         t.Dual(5.0);
         t.Block().timeUsed = 60.0;
         t.Block().engageTime = kT0 + 550.0;
       },
       120.0, 0.0, kHigh, 0, 1, 1, 1, 1},
      {"five satellites, 180 s engaged",
       [](KarResults& t) {
         t.Dual(5.0);
         t.Block().timeUsed = 50.0;
         t.Block().engageTime = kT0 + 420.0;
       },
       120.0, 0.0, kHigh, 0, 1, 1, 1, 1},
      {"5.5 satellites",
       [](KarResults& t) {
         t.Dual(5.5);
         t.Block().timeUsed = 50.0;
         t.Block().engageTime = kT0 + 550.0;
       },
       120.0, 0.0, kHigh, 0, 1, 1, 1, 1},
      {"five satellites, L1",
       [](KarResults& t) {
         t.Block().avgSatellites = 5.0;
         t.Block().timeUsed = 130.0;
         t.Block().engageTime = kT0 + 550.0;
       },
       120.0, 0.0, kHigh, 0, 1, 1, 1, 1},
      // RMS: 0.065f is 0.06499999761581421 as a double, so 0.065 fails.
      {"RMS 0.065", [](KarResults& t) { t.Block().intersections[0].rms = 0.065; }, 480.0, 0.0,
       kHigh, 1, 1, 0, 1, 1},
      {"RMS 0.0649",
       [](KarResults& t) {
         t.Block().intersections[0].rms = 0.0649;
         t.Block().intersections[1].rms = 0.5;
       },
       480.0, 0.0, kHigh, 0, 1, 1, 1, 1},
      {"strict RMS with refine 0.04",
       [](KarResults& t) {
         t.ctx_->settings.karStrictTol[1] = 1;
         t.ctx_->settings.karRefine = 1;
         t.Block().intersections[0].rms = 0.041;
         t.Block().intersections[1].rms = 0.5;
       },
       480.0, 0.0, kHigh, 1, 1, 0, 1, 1},
      {"strict RMS 0.0475",
       [](KarResults& t) {
         t.ctx_->settings.karStrictTol[1] = 1;
         t.Block().intersections[0].rms = 0.047;
         t.Block().intersections[1].rms = 0.5;
       },
       480.0, 0.0, kHigh, 0, 1, 1, 1, 1},
      {"strict RMS 0.0475 exceeded",
       [](KarResults& t) {
         t.ctx_->settings.karStrictTol[1] = 1;
         t.Block().intersections[0].rms = 0.048;
         t.Block().intersections[1].rms = 0.5;
       },
       480.0, 0.0, kHigh, 1, 1, 0, 1, 1},
      {"refine alone 0.05",
       [](KarResults& t) {
         t.ctx_->settings.karRefine = 1;
         t.Block().intersections[0].rms = 0.051;
         t.Block().intersections[1].rms = 0.5;
       },
       480.0, 0.0, kHigh, 1, 1, 0, 1, 1},
      // Reliability tolerance at the default 1.5 by separation s (m), at
      // 10 km: L1 1.5 below 0.2, 1.5 + (s - 0.2) 5/3 to 0.5, 2.0 + (s -
      // 0.5) beyond; with L2 1.5 below 0.25, 1.5 + (s - 0.25) 2/3 to 1.0,
      // 2.0 + (s - 1.0) beyond.
      {"L1 s 0.1 rel 1.49", [](KarResults& t) { t.Block().intersections[1].rms = 0.0298; }, 480.0,
       0.0, kHigh, 1, 1, 1, 0, 1},
      {"L1 s 0.1 rel 1.51", [](KarResults& t) { t.Block().intersections[1].rms = 0.0302; }, 480.0,
       0.0, kHigh, 0, 1, 1, 1, 1},
      {"L1 s 0.35 rel 1.74 (tol 1.75)",
       [](KarResults& t) {
         t.Block().intersections[0].separation = 0.35;
         t.Block().intersections[1].rms = 0.0348;
       },
       480.0, 0.0, kHigh, 1, 1, 1, 0, 1},
      {"L1 s 0.35 rel 1.76",
       [](KarResults& t) {
         t.Block().intersections[0].separation = 0.35;
         t.Block().intersections[1].rms = 0.0352;
       },
       480.0, 0.0, kHigh, 0, 1, 1, 1, 1},
      {"L1 s 0.8 rel 2.29 (tol 2.3)",
       [](KarResults& t) {
         t.Block().intersections[0].separation = 0.8;
         t.Block().intersections[1].rms = 0.0458;
       },
       480.0, 0.0, kHigh, 1, 1, 1, 0, 1},
      {"L2 s 0.4 rel 1.59 (tol 1.6)",
       [](KarResults& t) {
         t.Dual();
         t.Block().intersections[0].separation = 0.4;
         t.Block().intersections[1].rms = 0.0318;
       },
       120.0, 0.0, kHigh, 1, 1, 1, 0, 1},
      {"L2 s 0.4 rel 1.61",
       [](KarResults& t) {
         t.Dual();
         t.Block().intersections[0].separation = 0.4;
         t.Block().intersections[1].rms = 0.0322;
       },
       120.0, 0.0, kHigh, 0, 1, 1, 1, 1},
      {"L2 s 1.5 rel 2.49 (tol 2.5)",
       [](KarResults& t) {
         t.Dual();
         t.Block().intersections[0].separation = 1.5;
         t.Block().intersections[1].rms = 0.0498;
       },
       120.0, 0.0, kHigh, 1, 1, 1, 0, 1},
      {"L2 s 1.5 rel 2.51",
       [](KarResults& t) {
         t.Dual();
         t.Block().intersections[0].separation = 1.5;
         t.Block().intersections[1].rms = 0.0502;
       },
       120.0, 0.0, kHigh, 0, 1, 1, 1, 1},
      // Another KAR_REL_TOL is used unchanged (1.6f is 1.6000000238 as a
      // double: a reliability of 1.6 fails).
      {"rel tol 1.6f, s 1.5, rel 1.7",
       [](KarResults& t) {
         t.ctx_->settings.karRelTol = 1.6f;
         t.Block().intersections[0].separation = 1.5;
         t.Block().intersections[1].rms = 0.034;
       },
       480.0, 0.0, kHigh, 0, 1, 1, 1, 1},
      {"rel tol 1.6f, rel 1.6000000001",
       [](KarResults& t) {
         t.ctx_->settings.karRelTol = 1.6f;
         t.Block().intersections[1].rms = 0.032000000002;
       },
       480.0, 0.0, kHigh, 1, 1, 1, 0, 1},
      // Below 5.5 km on average at least 1.75.
      {"short average", [](KarResults& t) {
         t.Block().avgDistance = 5.4;
         t.Block().intersections[1].rms = 0.0348;
       },
       480.0, 0.0, kHigh, 1, 1, 1, 0, 1},
      {"strict reliability + 0.5",
       [](KarResults& t) {
         t.ctx_->settings.karStrictTol[0] = 1;
         t.Block().intersections[1].rms = 0.0398;
       },
       480.0, 0.0, kHigh, 1, 1, 1, 0, 1},
      {"strict reliability + 0.5 reached",
       [](KarResults& t) {
         t.ctx_->settings.karStrictTol[0] = 1;
         t.Block().intersections[1].rms = 0.04;
       },
       480.0, 0.0, kHigh, 0, 1, 1, 1, 1},
      // Few satellites far away with L2: + 0.5 more beyond max(15, 40 / 2)
      // km on average.
      {"strict far",
       [](KarResults& t) {
         t.Dual(5.0);
         t.ctx_->settings.karStrictTol[0] = 1;
         t.ctx_->settings.karUseDist = 1;
         t.ctx_->settings.karUseDistValues[1] = 40.0;
         t.Block().avgDistance = 20.5;
         t.Block().intersections[1].rms = 0.048;
       },
       120.0, 0.0, kHigh, 1, 1, 1, 0, 1},
      {"strict far at 20 km",
       [](KarResults& t) {
         t.Dual(5.0);
         t.ctx_->settings.karStrictTol[0] = 1;
         t.ctx_->settings.karUseDist = 1;
         t.ctx_->settings.karUseDistValues[1] = 40.0;
         t.Block().avgDistance = 20.0;
         t.Block().intersections[1].rms = 0.048;
       },
       120.0, 0.0, kHigh, 0, 1, 1, 1, 1},
      {"strict far, fast KAR",
       [](KarResults& t) {
         t.Dual(5.0);
         t.ctx_->settings.karFast[0] = 1;
         t.ctx_->settings.karStrictTol[0] = 1;
         t.ctx_->settings.karUseDist = 1;
         t.ctx_->settings.karUseDistValues[1] = 40.0;
         t.Block().avgDistance = 20.5;
         t.Block().intersections[1].rms = 0.048;
       },
       120.0, 0.0, kHigh, 0, 1, 1, 1, 1},
      // A single intersection is not tested for reliability.
      {"one intersection", [](KarResults& t) { t.Block().intersectionCount = 1; }, 480.0, 0.0,
       kHigh, 0, 1, 1, 1, 1},
      // Best 0 under a second above 0: infinitely reliable; both 0: 0 / 0.
      {"best 0", [](KarResults& t) { t.Block().intersections[0].rms = 0.0; }, 480.0, 0.0, kHigh, 0,
       1, 1, 1, 1},
      {"best and second 0",
       [](KarResults& t) {
         t.Block().intersections[0].rms = 0.0;
         t.Block().intersections[1].rms = 0.0;
       },
       480.0, 0.0, kHigh, 1, 1, 1, 0, 1},
      // Separation.
      {"separation 2.0", [](KarResults& t) { t.Block().intersections[0].separation = 2.0; }, 480.0,
       0.0, kHigh, 0, 1, 1, 1, 1},  // reliability 5 over the tolerance 3.5 at 2 m
      {"separation 2.01",
       [](KarResults& t) {
         t.Block().intersections[0].separation = 2.01;
         t.Block().intersections[1].rms = 0.2;
       },
       480.0, 0.0, kHigh, 1, 1, 1, 1, 0},
      // Values that are not numbers pass no test.
      {"NaN time", [](KarResults& t) { t.Block().timeUsed = kNaN; }, 480.0, 0.0, kHigh, 1, 0, 1, 1,
       1},
      {"NaN RMS", [](KarResults& t) { t.Block().intersections[0].rms = kNaN; }, 480.0, 0.0, kHigh,
       1, 1, 0, 0, 1},
      {"NaN second RMS", [](KarResults& t) { t.Block().intersections[1].rms = kNaN; }, 480.0, 0.0,
       kHigh, 1, 1, 1, 0, 1},
      {"NaN separation", [](KarResults& t) { t.Block().intersections[0].separation = kNaN; },
       480.0, 0.0, kHigh, 1, 1, 1, 0, 0},
      // Very high noise needs L2 and a passed time test.
      {"very high noise",
       [](KarResults& t) {
         t.Dual();
         t.Block().intersections[0].rms = 0.27;
         t.Block().intersections[1].rms = 2.0;
       },
       120.0, 0.0, kHigh, 2, 1, 0, 1, 1},
      {"very high noise, time failed",
       [](KarResults& t) {
         t.Dual();
         t.Block().intersections[0].rms = 0.27;
         t.Block().intersections[1].rms = 2.0;
         t.Block().timeUsed = 40.0;
       },
       120.0, 0.0, kHigh, 1, 0, 0, 1, 1},
      {"high noise on L1",
       [](KarResults& t) {
         t.Block().intersections[0].rms = 0.27;
         t.Block().intersections[1].rms = 2.0;
       },
       480.0, 0.0, kHigh, 1, 1, 0, 1, 1},
      {"4 x tolerance is not very high",
       [](KarResults& t) {
         t.Dual();
         t.Block().intersections[0].rms = 0.25;
         t.Block().intersections[1].rms = 2.0;
       },
       120.0, 0.0, kHigh, 1, 1, 0, 1, 1},
      // IONO beyond 5 km: the best ionospheric RMS within IONO_PPM_TOL.
      {"IONO 12 ppm at 6 km",
       [](KarResults& t) {
         t.Dual();
         t.Block().searchDistance = 6.0;
         t.Block().intersections[0].ionoRms = 12.0;
       },
       120.0, 0.0, kIono, 1, 1, 1, 1, 1},
      {"IONO 10 ppm at 6 km",
       [](KarResults& t) {
         t.Dual();
         t.Block().searchDistance = 6.0;
         t.Block().intersections[0].ionoRms = 10.0;
       },
       120.0, 0.0, kIono, 0, 1, 1, 1, 1},
      {"IONO 12 ppm at 5 km",
       [](KarResults& t) {
         t.Dual();
         t.Block().searchDistance = 5.0;
         t.Block().intersections[0].ionoRms = 12.0;
       },
       120.0, 0.0, kIono, 0, 1, 1, 1, 1},
      {"NaN ionospheric RMS",
       [](KarResults& t) {
         t.Dual();
         t.Block().searchDistance = 6.0;
         t.Block().intersections[0].ionoRms = kNaN;
       },
       120.0, 0.0, kIono, 1, 1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    c.setUp(*this);
    const std::int32_t failed = 4 - c.time - c.rms - c.rel - c.sep;
    EXPECT_EQ(kar_.TestResult(Block(), c.minTime, c.addTime, c.model), c.code);
    const KarBaseline& b = Block();
    EXPECT_EQ(b.tested, 1);
    EXPECT_EQ(b.timeTest, c.time);
    EXPECT_EQ(b.rmsTest, c.rms);
    EXPECT_EQ(b.reliabilityTest, c.rel);
    EXPECT_EQ(b.separationTest, c.sep);
    if (c.code == 0) {
      EXPECT_STREQ(kar_.failure.text, "  KAR passed all tests, going back to engage fix");
    } else if (failed != 0 && c.code == 1) {
      const std::string expected = "  KAR failed " + std::to_string(failed) +
                                   " out of 4 tests, will try again in 30.0 seconds";
      EXPECT_EQ(kar_.failure.text, expected);
    }
  }
}

TEST_F(KarResults, ReportsAndTexts) {
  // With L2, IONO at 6 km, verbose: the ionospheric line first, the
  // tolerances, the epochs, then the two result lines.
  Dual();
  KarBaseline& b = Block();
  b.searchDistance = 6.0;
  b.intersections[0].ionoRms = 3.2;
  ctx_->settings.verbose = 1;
  g_messages.clear();
  ASSERT_EQ(kar_.TestResult(b, 120.0, 0.0, kCfgKarL2NoiseIono), 0);
  EXPECT_EQ(g_messages, (std::vector<std::string>{
                            "  Ionospheric error was 3.20 ppm at search distance",
                            "  Time tol is 45.0 s, RmsTol is 0.0650 cycles, RelTol is 1.5, "
                            "FFSepTol is 2.00 m",
                            "  Used 20 out of 20 epochs (0 skipped due to long distance)",
                            "  KAR used 600.0 s (PASS) with average of 7.0 sats over average "
                            "distance of 10.0 km",
                            "  RMS is 0.0200 cycles (PASS), Reliability is 5.0 (PASS), Float/fixed "
                            "sep. is 0.10 m (PASS)",
                        }));
  EXPECT_STREQ(b.reliabilityText, "5.0");
  EXPECT_DOUBLE_EQ(b.reliability, 5.0);
  EXPECT_DOUBLE_EQ(b.bestRms, 0.02);
  EXPECT_DOUBLE_EQ(b.separation, 0.1);

  // Without verbose logging: the result lines, the noise model and the
  // search distance, the ionospheric line last; a quarter of the epochs
  // used skipped for distance is reported (3 of 8 used, 20 buffered).
  ctx_->settings.verbose = 0;
  b.epochsUsed = 8;
  b.epochsSkipped = 3;
  g_messages.clear();
  ASSERT_EQ(kar_.TestResult(b, 120.0, 0.0, kCfgKarL2NoiseIono), 0);
  EXPECT_EQ(g_messages, (std::vector<std::string>{
                            "  Skipped 3 epochs or 15.0 % due to long distance (used 8 epochs or "
                            "40.0 %)",
                            "  KAR used 600.0 s (PASS) with average of 7.0 sats over average "
                            "distance of 10.0 km",
                            "  RMS is 0.0200 cycles (PASS), Reliability is 5.0 (PASS), Float/fixed "
                            "sep. is 0.10 m (PASS)",
                            "  KAR used the IONO noise model and searched at a distance of 6.0 km",
                            "  Ionospheric error was 3.20 ppm at search distance",
                        }));
  b.epochsSkipped = 2;  // exactly a quarter: not reported
  g_messages.clear();
  ASSERT_EQ(kar_.TestResult(b, 120.0, 0.0, kCfgKarL2NoiseHigh), 0);
  EXPECT_EQ(g_messages.size(), 3u);

  // The rejected ionosphere.
  b.intersections[0].ionoRms = 12.0;
  EXPECT_EQ(kar_.TestResult(b, 120.0, 0.0, kCfgKarL2NoiseIono), 1);
  EXPECT_STREQ(kar_.failure.text,
               "  Best solution had ionospheric error (12.00 ppm) larger than tolerance (10.00 "
               "ppm)--solution rejected");

  // Five satellites: the note after the tolerances, the time test FAIL.
  Fresh();
  Dual(5.0);
  Block().timeUsed = 50.0;
  Block().engageTime = kT0 + 550.0;
  ctx_->settings.verbose = 1;
  g_messages.clear();
  ASSERT_EQ(kar_.TestResult(Block(), 120.0, 0.0, kCfgKarL2NoiseHigh), 1);
  ASSERT_GE(g_messages.size(), 3u);
  EXPECT_EQ(g_messages[1], "  5 satellite time test failed");
  EXPECT_EQ(g_messages[3],
            "  KAR used 50.0 s (FAIL) with average of 5.0 sats over average distance of 10.0 km");
  EXPECT_STREQ(kar_.failure.text, "  KAR failed 1 out of 4 tests, will try again in 30.0 seconds");

  // One intersection: N/A and -1; best 0 under a second above 0: "inf".
  Fresh();
  Block().intersectionCount = 1;
  ASSERT_EQ(kar_.TestResult(Block(), 480.0, 0.0, kCfgKarL2NoiseHigh), 0);
  EXPECT_STREQ(Block().reliabilityText, "N/A");
  EXPECT_EQ(Block().reliability, -1.0);
  Block().intersectionCount = 2;
  Block().intersections[0].rms = 0.0;
  ASSERT_EQ(kar_.TestResult(Block(), 480.0, 0.0, kCfgKarL2NoiseHigh), 0);
  EXPECT_STREQ(Block().reliabilityText, "inf");

  // Very high noise lowers the newest epoch's L1 slip counters (10, 11,
  // 12 before), so that no older epoch matches them any more.
  Fresh();
  Dual();
  Block().intersections[0].rms = 0.27;
  Block().intersections[1].rms = 2.0;
  ASSERT_EQ(kar_.TestResult(Block(), 120.0, 0.0, kCfgKarL2NoiseHigh), 2);
  EXPECT_STREQ(kar_.failure.text,
               "  Detected very high noise (Rms is 0.27 cycles), KAR restarting");
  for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(Block().epochs[19].channels[i].l1Slips, 9 + i);

  // No intersection (a caller's fault): a failed result, nothing read.
  Block().intersectionCount = 0;
  EXPECT_EQ(kar_.TestResult(Block(), 120.0, 0.0, kCfgKarL2NoiseHigh), 1);
}

// The restore's buffer: five epochs 10 s apart of the sky's six satellites
// (base 3), every epoch used, L1 slip counter = PRN and L2 = PRN + 1 in
// every epoch; the best intersection's integers N1 = 100 + PRN, N2 = 200 +
// PRN in the order of `prns` below.
class KarRestore : public KarResults {
 public:
  void SetUp() override {
    KarResults::SetUp();
    KarBaseline& b = Block();
    b.epochsBuffered = 5;
    b.epochsUsed = 5;
    b.engageTime = kT0;
    b.prnCount = 5;
    b.basePrn = 3;
    for (std::int32_t i = 0; i < 5; ++i) {
      b.prns[i] = prns_[i];
      b.intersections[0].n1[i] = 100 + prns_[i];
      b.intersections[0].n2[i] = 200 + prns_[i];
    }
    for (std::int32_t k = 0; k < 5; ++k) {
      OtfEpoch& e = b.epochs[k];
      e = OtfEpoch{};
      e.time = kT0 + 10.0 * k;
      e.correctedTime = e.time;
      e.ddDop = 3.0;
      e.satCount = 6;
      const std::int32_t all[] = {3, 5, 7, 9, 11, 13};
      for (std::int32_t i = 0; i < 6; ++i) {
        e.channels[i].prn = all[i];
        e.channels[i].l1Slips = all[i];
        e.channels[i].l2Slips = all[i] + 1;
      }
      for (std::int32_t f = 0; f < kFilePositionSlots; ++f) e.filePositions[f] = 1000 * k + f;
    }
    data_->epochTime = kT0 + 40.0;
    ctx_->settings.karMaxDop = 1000.0f;
  }
  StationData& RemoteStation() { return data_->remotes[0]; }
  OtfChannel& Channel(std::int32_t slot, std::int32_t prn) {
    return *FindOtfChannel(Block().epochs[slot], prn, nullptr);
  }
  // The restore epoch's slot and its PRNs.
  std::int32_t Walk(std::vector<std::int32_t>* list, std::int32_t l2Check = 0) {
    std::int32_t out[kMaxChannels] = {};
    std::int32_t count = -1;
    const std::int32_t slot = kar_.FindRestoreEpoch(Block(), 3, 5, prns_, l2Check, out, &count);
    list->assign(out, out + (count > 0 ? count : 0));
    return slot;
  }

  const std::int32_t prns_[5] = {5, 7, 9, 11, 13};
};

TEST_F(KarRestore, RestoreEpochRules) {
  using List = std::vector<std::int32_t>;
  const List all = {5, 7, 9, 11, 13};
  struct Case {
    const char* name;
    void (*setUp)(KarRestore&);
    std::int32_t l2Check;
    std::int32_t slot;
    List list;
  };
  const Case cases[] = {
      {"every epoch", [](KarRestore&) {}, 0, 0, all},
      {"base change at slot 2",
       [](KarRestore& t) {
         std::swap(t.Block().epochs[2].channels[0], t.Block().epochs[2].channels[1]);
       },
       0, 3, all},
      {"ISSUE_KAR_DOP off", [](KarRestore& t) { t.Block().epochs[1].ddDop = 4.5; }, 0, 0, all},
      {"ISSUE_KAR_DOP above its threshold at slot 1",
       [](KarRestore& t) {
         t.ctx_->settings.issueKarDop = 1;
         t.ctx_->settings.issueKarDopValue = 4.0;
         t.Block().epochs[1].ddDop = 4.5;
       },
       0, 2, all},
      // A slip of 9 before slot 3: the list narrows to the other four,
      // which carry on to slot 0.
      {"one slip",
       [](KarRestore& t) {
         for (std::int32_t k = 0; k < 4; ++k) t.Channel(k, 9).l1Slips = 8;
       },
       0,
       0,
       {5, 7, 11, 13}},
      {"two slips",
       [](KarRestore& t) {
         for (std::int32_t k = 0; k < 4; ++k) t.Channel(k, 9).l1Slips = 8;
         for (std::int32_t k = 0; k < 2; ++k) t.Channel(k, 11).l1Slips = 10;
       },
       0,
       2,
       {5, 7, 11, 13}},
      {"L2 slip unchecked", [](KarRestore& t) { t.Channel(3, 13).l2Slips = 0; }, 0, 0, all},
      {"L2 slip checked", [](KarRestore& t) { t.Channel(3, 13).l2Slips = 0; }, 1, 0, {5, 7, 9, 11}},
      {"L2 missing checked",
       [](KarRestore& t) { t.Channel(2, 7).l2Missing = 1; },
       1,
       0,
       {5, 9, 11, 13}},
      // An attempt with L2 does not count a satellite without L2 as present.
      {"L2 missing in an L2 attempt",
       [](KarRestore& t) {
         t.Block().dualFlag = 1;
         t.Channel(2, 7).l2Missing = 1;
         t.Channel(2, 9).l2Missing = 1;
       },
       0, 3, all},
      {"three present",
       [](KarRestore& t) {
         t.Channel(1, 5).prn = 40;
         t.Channel(1, 7).prn = 42;
       },
       0, 2, all},
      // DD_DOP above KAR_MAX_DOP one epoch before the newest: the newest.
      {"DOP above its limit", [](KarRestore& t) { t.ctx_->settings.karMaxDop = 0.5f; }, 0, 4, all},
      {"DOP not computed", [](KarRestore& t) { t.RemoteStation().comp[13].computed = 0; }, 0, 4,
       all},
      // The span holds no more epochs, the newest included, than the
      // update used.
      {"update used 3", [](KarRestore& t) { t.Block().epochsUsed = 3; }, 0, 2, all},
      {"update used 1", [](KarRestore& t) { t.Block().epochsUsed = 1; }, 0, 4, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    c.setUp(*this);
    List list;
    EXPECT_EQ(Walk(&list, c.l2Check), c.slot);
    EXPECT_EQ(list, c.list);
  }
  // The texts of the two DOP stops.
  Fresh();
  ctx_->settings.karMaxDop = 0.5f;
  ctx_->settings.verbose = 1;
  g_messages.clear();
  List list;
  Walk(&list);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0].rfind("KAR restore stopped becasue DOP is too large at ", 0), 0u);
  Fresh();
  data_->remotes[0].comp[13].computed = 0;
  g_messages.clear();
  Walk(&list);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "Failure computing DOP in KAR restore");
  // No buffer.
  Block().epochsBuffered = 0;
  EXPECT_EQ(Walk(&list), -1);
}

// Hooks of the restore that record their calls.
struct HookLog {
  std::vector<std::int64_t> restoredFirst;  // slot 0 of each rewind
  std::vector<int> reads;                   // advanceAll of each read
  int rewindResult = 0;
  std::vector<int> readResults;  // answers in turn, then -1
};
HookLog* g_hooks = nullptr;

void SaveHook(const CDataSet&, std::uint32_t, std::int64_t (&positions)[kFilePositionSlots]) {
  for (int f = 0; f < kFilePositionSlots; ++f) positions[f] = 7000 + f;  // the newest epoch's
}
int RestoreHook(CDataSet&, std::uint32_t, const std::int64_t (&positions)[kFilePositionSlots]) {
  g_hooks->restoredFirst.push_back(positions[0]);
  if (g_hooks->restoredFirst.size() == 1 && g_hooks->rewindResult != 0) {
    SetLastErrorText("Failure to move file location for RVX file 'remote.rvx'");
    return 1;
  }
  return 0;
}
int ReadHook(EngineContext*, int advanceAll) {
  g_hooks->reads.push_back(advanceAll);
  const std::size_t i = g_hooks->reads.size() - 1;
  const int r = i < g_hooks->readResults.size() ? g_hooks->readResults[i] : -1;
  return r;
}

TEST_F(KarRestore, FailingRewindOrReReadPutsTheFilesBackAndAsksForAReset) {
  struct Case {
    const char* name;
    int rewind;
    std::vector<int> reads;
    std::vector<int> expectedReads;
    const char* text;
  };
  const Case cases[] = {
      {"rewind fails", 1, {}, {}, "Failure to move file location for RVX file 'remote.rvx'"},
      {"end of the file",
       0,
       {0, 0, -1},
       {1, 0, 0},
       "Pre-mature end of file in restore otf solution"},
      {"epoch skipped", 0, {-2}, {1}, "Pre-mature end of file in restore otf solution"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    HookLog log;
    log.rewindResult = c.rewind;
    log.readResults = c.reads;
    g_hooks = &log;
    KarTestAccess::EpochServices(kar_).saveFilePositions = SaveHook;
    KarTestAccess::EpochServices(kar_).restoreFilePositions = RestoreHook;
    KarTestAccess::EpochServices(kar_).readEpoch = ReadHook;
    ctx_->settings.verbose = 1;
    FilterTestAccess::Validity(*filter_) = kCxPlusValid | kCxStartValid;
    const double x0 = filter_->CxPlus()(0, 0);
    g_messages.clear();
    EXPECT_EQ(kar_.Restore(Block(), kCfgKarL2NoiseHigh, 3, 5, prns_, 1e-7), 2);
    EXPECT_STREQ(kar_.failure.text, c.text);
    // Rewound to slot 0's positions, then back to the newest epoch's.
    EXPECT_EQ(log.restoredFirst, (std::vector<std::int64_t>{0, 7000}));
    EXPECT_EQ(log.reads, c.expectedReads);
    // The restore epoch, worked out before the rewind; the filter as it was.
    const KarBaseline& b = Block();
    EXPECT_EQ(b.restorePrnCount, 5);
    EXPECT_EQ(b.restoreSpan, 40.0);
    EXPECT_EQ(b.timeSkipped, 0.0);
    EXPECT_EQ(b.restored, 0);
    EXPECT_EQ(filter_->Validity(), kCxPlusValid | kCxStartValid);
    EXPECT_EQ(filter_->CxPlus()(0, 0), x0);
    ASSERT_GE(g_messages.size(), 6u);
    EXPECT_EQ(g_messages[0], "  Restore time is 40.0 out of 40.0 seconds");
    EXPECT_EQ(g_messages[1], "  Restoring PRN 5 with N1=105 on baseline BL1");
    EXPECT_EQ(g_messages[5], "  Restoring PRN 13 with N1=113 on baseline BL1");
    g_hooks = nullptr;
  }
  // Without the hooks nothing can be rewound.
  Fresh();
  KarTestAccess::EpochServices(kar_).saveFilePositions = nullptr;
  KarTestAccess::EpochServices(kar_).restoreFilePositions = nullptr;
  KarTestAccess::EpochServices(kar_).readEpoch = nullptr;
  EXPECT_EQ(kar_.Restore(Block(), kCfgKarL2NoiseHigh, 3, 5, prns_, 1e-7), 2);
  EXPECT_STREQ(kar_.failure.text, "Pre-mature end of file in restore otf solution");
  // A PRN the intersections do not hold: nothing is touched.
  Block().prns[2] = 15;
  HookLog log;
  g_hooks = &log;
  KarTestAccess::EpochServices(kar_).restoreFilePositions = RestoreHook;
  EXPECT_EQ(kar_.Restore(Block(), kCfgKarL2NoiseHigh, 3, 5, prns_, 1e-7), 1);
  EXPECT_STREQ(kar_.failure.text, "Internal error: cannot match lists in Restore function");
  EXPECT_TRUE(log.restoredFirst.empty());
  g_hooks = nullptr;
}

// An L2 attempt under LOW holds widelane integers (no conversion runs for
// it): restoring them as L1 integers would fix the filter on values off by
// the L2 integer, so the restore refuses before anything is touched.
TEST_F(KarRestore, WidelaneIntegersOfTheLowModelAreNotRestored) {
  HookLog log;
  log.readResults = {1};
  g_hooks = &log;
  KarTestAccess::EpochServices(kar_).saveFilePositions = SaveHook;
  KarTestAccess::EpochServices(kar_).restoreFilePositions = RestoreHook;
  KarTestAccess::EpochServices(kar_).readEpoch = ReadHook;
  FilterTestAccess::Validity(*filter_) = kCxPlusValid | kCxStartValid;
  Block().dualFlag = 1;
  EXPECT_EQ(kar_.Restore(Block(), kCfgKarL2NoiseLow, 3, 5, prns_, 1e-7), 1);
  EXPECT_STREQ(kar_.failure.text,
               "  KAR cannot restore the widelane integers of the LOW noise model");
  EXPECT_TRUE(log.restoredFirst.empty());
  EXPECT_TRUE(log.reads.empty());
  EXPECT_EQ(Block().restored, 0);
  EXPECT_EQ(filter_->Validity(), kCxPlusValid | kCxStartValid);
  g_hooks = nullptr;
}

// --- On a simulated set read through the epoch library ---

// A minute of a static 3 km GPS baseline at 1 Hz without atmosphere.
constexpr const char kScenario[] =
    "start = 2026-04-14 10:25:00\nduration = 60\ninterval = 1\nnoise = 0.3 0.013 0.05\n"
    "mask = 5\nglonass = off\nionosphere = 0 0 0\nantenna_profile = on\n"
    "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
    "station = r\nrole = remote\nmark = 47.27 8.53 455.3\nantenna = 1.8\nreceiver = 1\n"
    "clock = -3.7e-4 1e-7\n";

// The set read through the epoch library, the filter allocated, a KAR
// object with the library's hooks; the satellites whose arcs span the set
// (the first the base) and the truth's DD integers of the others.
class KarRestoreRun : public testing::Test {
 protected:
  void SetUp() override {
    readout_test::g_messages.clear();
    ASSERT_EQ(sat_test::MakeSimRun(kScenario, set_.get()), "");
    ASSERT_EQ(sat_test::PrepareContext(*set_, *ctx_, Quiet, nullptr), "");
    CKalmanFilter& f = ctx_->filter;
    f.SetData(&ctx_->dataSet);
    ASSERT_EQ(f.Allocate(), 0) << f.failure.text;
    f.InitCovariance(10000.0, 100.0, 1e6, 1e10);
    kar_.Link(readout_test::Record, &ctx_->dataSet, &f, nullptr, nullptr);
    ctx_->settings.karEpochFilter = 1.0;
    ctx_->settings.karMaxTime = 1.0;
    ctx_->settings.karMaxDop = 1000.0f;
    ASSERT_EQ(kar_.Allocate(kKarModeBuffered, 0, 0, 10), 0) << kar_.failure.text;
    KarTestAccess::EpochServices(kar_).saveFilePositions = SaveDataSetFilePositions;
    KarTestAccess::EpochServices(kar_).restoreFilePositions = RestoreDataSetFilePositions;
    KarTestAccess::EpochServices(kar_).readEpoch = LineUpHook;
    KarTestAccess::EpochServices(kar_).computeSatellites = SatellitesHook;
    KarTestAccess::EpochServices(kar_).run = ctx_.get();
    ASSERT_TRUE(sat_test::NextComputedEpoch(*ctx_));
    const sim::SimTruth& truth = set_->result.truth;
    const StationData& remote = ctx_->dataSet.remotes[0];
    for (std::int32_t i = 0; i < kMaxChannels && remote.prnList[i] != 0; ++i) {
      const std::int32_t prn = remote.prnList[i];
      const std::int64_t* n[2] = {nullptr, nullptr};
      for (const sim::TruthAmbiguity& t : truth.ambiguities)
        if (t.prn == prn && t.frequency == 1 && t.first_epoch == 0 && t.last_epoch >= 59 &&
            t.station < 2)
          n[t.station] = &t.integer;
      if (n[0] == nullptr || n[1] == nullptr || prn > kMaxGpsPrn) continue;
      sats_.push_back(prn);
      // Remote minus master, the master's carrier offset of 1000 cycles per
      // PRN included.
      dd_.push_back(static_cast<double>(*n[1]) -
                    (static_cast<double>(*n[0]) + kMasterL1CarrierOffset * prn));
    }
    ASSERT_GE(sats_.size(), 6u);
  }
  // `count` epochs buffered (the first already read), each channel's slip
  // counters 0, the read positions saved as the driver saves them (its
  // epoch read); the best intersection holds the truth's integers
  // -(DD(prn) - DD(base)) at `position`.
  void Buffer(std::int32_t count) {
    CDataSet& d = ctx_->dataSet;
    KarBaseline& b = KarTestAccess::Baselines(kar_)[0];
    const std::int32_t n = static_cast<std::int32_t>(sats_.size());
    for (std::int32_t k = 0; k < count; ++k) {
      if (k > 0) {
        ASSERT_TRUE(sat_test::NextComputedEpoch(*ctx_));
      }
      if (k < 2) offsets_[k] = StationFileOffset(d.remotes[0]);
      OtfEpoch& e = b.epochs[k];
      e = OtfEpoch{};
      e.time = d.epochTime;
      e.correctedTime = d.correctedTime;
      e.satCount = n;
      const StationData& master = d.masters[0];
      const StationData& remote = d.remotes[0];
      for (int a = 0; a < 3; ++a) {
        e.masterPos[a] = master.pos->ecef[a];
        e.remotePos[a] = remote.pos->ecef[a];
        e.remoteVel[a] = remote.pos->velocity[a];
      }
      for (std::int32_t i = 0; i < n; ++i) {
        OtfChannel& ch = e.channels[i];
        ch.prn = sats_[static_cast<std::size_t>(i)];
        for (int a = 0; a < 3; ++a) {
          ch.satPosMaster[a] = master.comp[ch.prn].position[a];
          ch.satPosRemote[a] = remote.comp[ch.prn].position[a];
          ch.satVelMaster[a] = master.comp[ch.prn].velocity[a];
          ch.satVelRemote[a] = remote.comp[ch.prn].velocity[a];
        }
      }
      SaveDataSetFilePositions(d, 0, e.filePositions);
    }
    b.epochsBuffered = b.epochsUsed = count;
    b.engageTime = b.epochs[0].time;
    b.intersectionCount = 1;
    b.prnCount = n - 1;
    b.basePrn = sats_[0];
    for (std::int32_t i = 1; i < n; ++i) {
      const std::size_t u = static_cast<std::size_t>(i);
      b.prns[i - 1] = sats_[u];
      b.intersections[0].n1[i - 1] = static_cast<std::int32_t>(-(dd_[u] - dd_[0]));
    }
  }
  static void Quiet(double, const char*) {}
  static int LineUpHook(EngineContext* run, int advanceAll) {
    return LineUpEpoch(*run, kConfiguredInterval, advanceAll);
  }
  static void SatellitesHook(EngineContext* run) { ComputeAllSatInfo(*run); }

  std::atomic<std::uint32_t> stop_{0};
  std::unique_ptr<sat_test::SimRun> set_ = std::make_unique<sat_test::SimRun>();
  std::unique_ptr<EngineContext> ctx_ = std::make_unique<EngineContext>(&stop_);
  CKar kar_{ctx_->settings, ctx_->failure};
  std::vector<std::int32_t> sats_;
  std::vector<double> dd_;            // cycles, per satellite of sats_
  std::int64_t offsets_[2] = {0, 0};  // the remote file's read offset after the first two epochs
};

// Forty epochs buffered (the oldest outside the reader's stream buffer);
// the remote's file rewritten under the run, the epoch after the oldest
// (where its saved positions lead) made unreadable. The restore from the
// oldest fails at its re-read: 2, the files back after the newest epoch,
// from which the run reads on.
TEST_F(KarRestoreRun, AStationFileRewrittenAfterBufferingPutsTheFilesBack) {
  Buffer(40);
  CDataSet& d = ctx_->dataSet;
  KarBaseline& b = KarTestAccess::Baselines(kar_)[0];
  const double newest = d.epochTime;
  ASSERT_GT(offsets_[1], offsets_[0]);
  {
    std::FILE* file = std::fopen(d.remotes[0].rawFile, "r+b");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(fseeko(file, static_cast<off_t>(offsets_[0]), SEEK_SET), 0);
    const std::vector<unsigned char> junk(static_cast<std::size_t>(offsets_[1] - offsets_[0]),
                                          0xA5);
    ASSERT_EQ(std::fwrite(junk.data(), 1, junk.size(), file), junk.size());
    std::fclose(file);
  }
  EXPECT_EQ(
      kar_.Restore(b, kCfgKarL2NoiseHigh, b.basePrn, b.prnCount, b.prns, kKarFixedAmbVariance), 2);
  EXPECT_STREQ(kar_.failure.text, "Pre-mature end of file in restore otf solution");
  EXPECT_EQ(b.restored, 0);
  EXPECT_DOUBLE_EQ(b.restoreSpan, 39.0);  // s, from the oldest epoch
  ASSERT_TRUE(sat_test::NextComputedEpoch(*ctx_));
  EXPECT_DOUBLE_EQ(d.epochTime, newest + 1.0);
}

// The truth's integers restored from the oldest of 20 epochs: the epoch
// after it read again, the filter started there with the integers fixed,
// the remote at the truth, the restart counter 0; the run reads on from the
// epoch after that.
TEST_F(KarRestoreRun, TheTruthIntegersRestoredAtTheOldestEpoch) {
  Buffer(20);
  CDataSet& d = ctx_->dataSet;
  KarBaseline& b = KarTestAccess::Baselines(kar_)[0];
  const double oldest = b.epochs[0].time;
  ctx_->settings.verbose = 1;
  readout_test::g_messages.clear();
  const std::int32_t restored =
      kar_.Restore(b, kCfgKarL2NoiseHigh, b.basePrn, b.prnCount, b.prns, kKarFixedAmbVariance);
  ASSERT_EQ(restored, 0) << kar_.failure.text;
  EXPECT_STREQ(kar_.failure.text, "KAR success!");
  EXPECT_EQ(readout_test::g_messages.back(), "  KAR success!");
  EXPECT_EQ(b.restored, 1);
  EXPECT_EQ(b.restorePrnCount, b.prnCount);
  EXPECT_DOUBLE_EQ(b.restoreSpan, 19.0);
  EXPECT_DOUBLE_EQ(b.restoreTime, oldest + 1.0);
  EXPECT_EQ(d.restartCount, 0);
  EXPECT_DOUBLE_EQ(d.epochTime, oldest + 1.0);
  const sim::Vec3& arp = set_->result.truth.stations[1].arp_ecef;
  const double* x = d.remotes[0].pos->ecef;
  const double error = std::sqrt((x[0] - arp.x) * (x[0] - arp.x) + (x[1] - arp.y) * (x[1] - arp.y) +
                                 (x[2] - arp.z) * (x[2] - arp.z));
  // One epoch of 2.5 mm carrier noise with DD_DOP 3.8: about 1 cm (a wrong
  // cycle would move it by decimetres).
  EXPECT_LT(error, 0.03);  // m
  // Each restored ambiguity holds its integer: variance 1e-7 m^2.
  const BaselineData& bl = d.baselines[0];
  for (std::int32_t i = 0; i < b.prnCount; ++i)
    EXPECT_NEAR(bl.dd[b.prns[i]].ambiguity, 299792458.0 / 1575.42e6 * b.intersections[0].n1[i],
                0.002)
        << b.prns[i];  // m
  ASSERT_TRUE(sat_test::NextComputedEpoch(*ctx_));
  EXPECT_DOUBLE_EQ(d.epochTime, oldest + 2.0);
}

// One integer a cycle off (the third satellite's: on the first two this
// set's single epoch absorbs a cycle into the position within the residual
// tolerance): the residuals after the three passes fail, and the restore
// answers as for a failure after the filter was touched, so the driver
// resets the filter rather than leave a wrong integer in it at 1e-7 m^2.
TEST_F(KarRestoreRun, AWrongIntegerFailsTheResidualsAndAsksForAReset) {
  Buffer(20);
  KarBaseline& b = KarTestAccess::Baselines(kar_)[0];
  b.intersections[0].n1[2] += 1;
  const std::int32_t restored =
      kar_.Restore(b, kCfgKarL2NoiseHigh, b.basePrn, b.prnCount, b.prns, kKarFixedAmbVariance);
  EXPECT_EQ(restored, 2);
  EXPECT_STREQ(kar_.failure.text,
               "$$$ Data errors detected after KAR restoration.  Problems may develop");
  EXPECT_EQ(b.restored, 0);
  EXPECT_NE(ctx_->dataSet.restartCount, 0);
}

// Fewer than four given PRNs cannot be restored (the driver never searches
// with fewer): the restore refuses before the files move, instead of
// starting the filter again with no integer and answering success.
TEST_F(KarRestoreRun, FewerThanFourGivenPrnsAreRefused) {
  Buffer(20);
  const CDataSet& d = ctx_->dataSet;
  KarBaseline& b = KarTestAccess::Baselines(kar_)[0];
  const double newest = d.epochTime;
  for (const std::int32_t n : {0, 3}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(kar_.Restore(b, kCfgKarL2NoiseHigh, b.basePrn, n, b.prns, kKarFixedAmbVariance), 1);
    EXPECT_STREQ(kar_.failure.text, "Internal error: cannot match lists in Restore function");
    EXPECT_EQ(b.restored, 0);
    EXPECT_DOUBLE_EQ(d.epochTime, newest);
  }
}

// The two-frequency restore of an IONO solution under the ionosphere-free
// model: the truth's L1 and L2 integers from the oldest of 20 epochs. Each
// ambiguity the filter holds is the ionosphere-free one of the two
// integers, c f1 / (f1^2 - f2^2) (N1 - N2 f2 / f1) (IS-GPS-200
// frequencies), and the remote lands on the truth (one wrong L2 integer
// moves a DD by 0.38 m).
class KarRestoreIonoFree : public KarRestoreRun {
 protected:
  void RestoreTheTruth(std::int32_t noise, double tolerance) {
    // The ionosphere-free model of dual-frequency processing, which the
    // filter and KAR read in the run's settings.
    ctx_->settings.ionoModel = static_cast<std::uint32_t>(kCfgIonoFree);
    ctx_->settings.dualFrequency = 1;
    Buffer(20);
    // The truth's L2 DD integers in KAR's form, the master's L2 carrier
    // offset of -500 cycles per PRN included.
    const sim::SimTruth& truth = set_->result.truth;
    std::vector<double> dd2;
    for (const std::int32_t prn : sats_) {
      const std::int64_t* n[2] = {nullptr, nullptr};
      for (const sim::TruthAmbiguity& t : truth.ambiguities)
        if (t.prn == prn && t.frequency == 2 && t.first_epoch == 0 && t.last_epoch >= 59 &&
            t.station < 2)
          n[t.station] = &t.integer;
      ASSERT_TRUE(n[0] != nullptr && n[1] != nullptr) << prn;
      dd2.push_back(static_cast<double>(*n[1]) -
                    (static_cast<double>(*n[0]) + kMasterL2CarrierOffset * prn));
    }
    KarBaseline& b = KarTestAccess::Baselines(kar_)[0];
    b.dualFlag = 1;
    for (std::int32_t i = 1; i <= b.prnCount; ++i)
      b.intersections[0].n2[i - 1] =
          static_cast<std::int32_t>(-(dd2[static_cast<std::size_t>(i)] - dd2[0]));
    const std::int32_t restored =
        kar_.Restore(b, noise, b.basePrn, b.prnCount, b.prns, kKarFixedAmbVariance);
    ASSERT_EQ(restored, 0) << kar_.failure.text;
    EXPECT_EQ(b.restorePrnCount, b.prnCount);
    const double f1 = 1575.42e6, f2 = 1227.6e6;                                // Hz
    const double ionoFreeWavelength = 299792458.0 * f1 / (f1 * f1 - f2 * f2);  // m
    const BaselineData& bl = ctx_->dataSet.baselines[0];
    for (std::int32_t i = 0; i < b.prnCount; ++i) {
      const double n1 = b.intersections[0].n1[i], n2 = b.intersections[0].n2[i];
      EXPECT_NEAR(bl.dd[b.prns[i]].ambiguity, ionoFreeWavelength * (n1 - n2 * f2 / f1), tolerance)
          << b.prns[i];  // m
    }
    const sim::Vec3& arp = truth.stations[1].arp_ecef;
    const double* x = ctx_->dataSet.remotes[0].pos->ecef;
    const double error =
        std::sqrt((x[0] - arp.x) * (x[0] - arp.x) + (x[1] - arp.y) * (x[1] - arp.y) +
                  (x[2] - arp.z) * (x[2] - arp.z));
    // The ionosphere-free carrier is about three times as noisy as L1: 2.5
    // mm on L1 gives some 15 mm on a DD, 6 cm with DD_DOP 3.8.
    EXPECT_LT(error, 0.1);  // m
  }
};

// Both integers restored: the passes move a state of variance 1e-7 m^2 by
// well under 1 mm.
TEST_F(KarRestoreIonoFree, TheTruthL1AndL2IntegersGiveTheIonosphereFreeAmbiguity) {
  RestoreTheTruth(kCfgKarL2NoiseIono, 0.001);
}

// Only the L1 integers restored (HIGH): the filter's ionosphere-free
// ambiguity is the one the L1 integer implies through this epoch's L1 and
// ionosphere-free carriers. Without an ionosphere it is the same value, up
// to one epoch's ionosphere-free carrier noise (some 15 mm on a DD); a sign
// slip in it would be off by the carriers' millions of cycles.
TEST_F(KarRestoreIonoFree, TheTruthL1IntegersAloneGiveTheIonosphereFreeAmbiguity) {
  RestoreTheTruth(kCfgKarL2NoiseHigh, 0.05);
}

}  // namespace
