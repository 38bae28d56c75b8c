// Fixed-static sessions of simulated data through the legacy exports: a
// static remote 2.9 km from its master, GPS above 10 degrees (the
// simulator draws the constellation from the seed: 4 to 11 satellites),
// code 0.3 m, carrier 2 mm, Doppler 0.05 Hz, no atmosphere unless a case
// adds one. The chosen solution's integers, its type-4 record and the
// positions are checked against the simulator's truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/legacy/static/fixed_static_run.h"

namespace legacy_test {
namespace {

constexpr double kCarrier2mm = 0.002 / kL1Wavelength;  // L1 cycles

constexpr const char* kRemote3km = "47.27 8.525 455.3";
constexpr const char* kRemote12km = "47.35 8.55 455.3";

std::string Scenario(double duration, int seed, double carrier_cycles,
                     const std::string& extra = "", const char* remote = kRemote3km) {
  char head[256];
  std::snprintf(head, sizeof head,
                "start = 2026-04-14 12:00:00\ninterval = 1\nduration = %.0f\nseed = %d\n"
                "noise = 0.3 %.6f 0.05\nmask = 10\n",
                duration, seed, carrier_cycles);
  return std::string(head) +
         "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
         "station = r\nrole = remote\nmark = " +
         remote + "\nantenna = 1.8\nreceiver = 1\nclock = -3.7e-4 -2e-9\n" + extra;
}

constexpr const char* kDualCfg = "DUAL_FREQUENCY = ON ON OFF\n";

// The mean number of GPS satellites that both stations track per epoch,
// by the truth's L1 arcs.
double TruthMeanSats(const sim::SimTruth& truth) {
  double sum = 0.0;
  for (std::int64_t k = 0; k < truth.epoch_count; ++k) {
    for (int prn = 1; prn <= 32; ++prn) {
      sum +=
          truth.AmbiguityAt(0, prn, 1, k) != nullptr && truth.AmbiguityAt(1, prn, 1, k) != nullptr
              ? 1.0
              : 0.0;
    }
  }
  return sum / static_cast<double>(truth.epoch_count);
}

// The largest double-difference L1 ionospheric delay of the set (m): per
// epoch the spread of the satellites' remote-minus-master delays.
double TruthLargestDdIono(const sim::SimTruth& truth) {
  double largest = 0.0;
  for (std::int64_t k = 0; k < truth.epoch_count; ++k) {
    double lo = 1e9, hi = -1e9;
    for (int prn = 1; prn <= 32; ++prn) {
      const sim::TruthDelay* m = truth.DelayAt(k, 0, prn);
      const sim::TruthDelay* r = truth.DelayAt(k, 1, prn);
      if (m == nullptr || r == nullptr) continue;
      lo = std::min(lo, r->iono - m->iono);
      hi = std::max(hi, r->iono - m->iono);
    }
    if (hi >= lo) largest = std::max(largest, hi - lo);
  }
  return largest;
}

// What one seed gave, for the failure messages and the notes.
struct SeedOutcome {
  int seed = 0;
  bool sent = false, passed = false, truth_integers = false;
  double rms = 0.0, reliability = 0.0, horizontal = 0.0, vertical = 0.0;
  std::string type;
};

std::string Describe(const SeedOutcome& o) {
  char text[200];
  std::snprintf(text, sizeof text,
                "seed %d: %s %s, truth integers %d, RMS %.4f m, reliability %.2f, error %.4f m H "
                "%.4f m V",
                o.seed, o.type.c_str(), o.passed ? "passed" : "failed", o.truth_integers ? 1 : 0,
                o.rms, o.reliability, o.horizontal, o.vertical);
  return text;
}

// The type-4 record against the truth and the rules of its fill: type,
// mask, frequencies, week, times, covariance, vector and averages.
SeedOutcome CheckRecord(const RunLog& log, const LegacySimSet& set, bool dual, int seed) {
  SeedOutcome o;
  o.seed = seed;
  const FixedRunLog& fixed = fixed_log();
  EXPECT_EQ(fixed.results.size(), 1u) << log.last_error;
  if (fixed.results.size() != 1u) return o;
  o.sent = true;
  const SentResult& s = fixed.results[0];
  const talvo_result_struct& r = s.record;
  const sim::SimTruth& truth = set.result.truth;
  const sim::TruthStation& master = truth.stations[0];
  const sim::TruthStation& remote = truth.stations[1];

  // The tests text came first.
  EXPECT_EQ(s.texts_before, fixed.texts.size());
  EXPECT_FALSE(fixed.texts.empty());
  if (!fixed.texts.empty()) {
    EXPECT_EQ(fixed.texts.back().title, "Fixed Static Tests");
  }

  EXPECT_EQ(r.size, TALVO_RESULT_STRUCT_SIZE);
  EXPECT_EQ(r.type, 4u);
  EXPECT_EQ(r.validMask, 0x7Fu);
  EXPECT_EQ(r.frequencies, dual ? 2u : 1u);
  EXPECT_EQ(r.week, static_cast<std::uint32_t>(truth.first_epoch.week));
  EXPECT_EQ(r.fixedWord1, 1u);
  EXPECT_EQ(r.fixedWord2, 1u);
  o.type = std::string(r.typeName, strnlen(r.typeName, sizeof r.typeName));
  const std::string prefix = dual ? "L1L2-" : "L1-";
  EXPECT_TRUE(o.type == prefix + "Fixed" || o.type == prefix + "NewFixed") << o.type;
  EXPECT_EQ(o.type == prefix + "NewFixed", s.multi != 0);
  EXPECT_EQ(s.sats.empty(), s.multi == 0);

  // Times: the start is the first processed epoch, 280 and 288 the
  // continuous GPS times of the data used, both inside the set.
  const double t0 = truth.first_epoch.sow;
  const double t_end = t0 + static_cast<double>(truth.epoch_count - 1) * truth.interval_ms / 1000.0;
  const double week0 = truth.first_epoch.week * 604800.0;
  EXPECT_GE(r.startTime, t0);  // the start-up's first epoch
  EXPECT_LE(r.startTime, t0 + 3.0);
  EXPECT_GE(r.endTime, t_end - 1.0);
  EXPECT_GE(r.firstTime, week0 + t0);
  EXPECT_LE(r.firstTime, week0 + t0 + 10.0);
  EXPECT_LE(r.lastTime, week0 + t_end);
  EXPECT_GE(r.lastTime, week0 + t_end - 10.0);
  EXPECT_LE(std::fabs((r.lastTime - r.firstTime) - r.span), 3.0);  // s

  // The standard deviations are the rotated covariance's diagonal: their
  // squares add up to its trace, which a rotation keeps.
  const double* cv = r.covariance;
  EXPECT_NEAR(r.sdEast * r.sdEast + r.sdNorth * r.sdNorth + r.sdUp * r.sdUp, cv[0] + cv[4] + cv[8],
              1e-12);
  for (int i = 0; i < 3; ++i) {
    EXPECT_GT(cv[4 * i], 0.0);
    for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(cv[3 * i + j], cv[3 * j + i]);
  }
  const sim::Vec3 baseline = remote.mark_ecef - master.mark_ecef;
  EXPECT_NEAR(r.baseline[0], baseline.x, 0.01);  // m
  EXPECT_NEAR(r.baseline[1], baseline.y, 0.01);
  EXPECT_NEAR(r.baseline[2], baseline.z, 0.01);
  EXPECT_NEAR(r.avgSats, TruthMeanSats(truth), 0.05);
  EXPECT_GT(r.avgPdop, 1.0);
  EXPECT_GT(r.avgDdDop, 0.0);

  o.rms = r.rms;
  o.reliability = r.reliability;
  o.passed = r.failedTests == 0;
  const LocalError e = RecordError(r, remote.mark_ecef);
  o.horizontal = e.horizontal;
  o.vertical = e.vertical;
  const std::int64_t k = TruthEpoch(truth, s.set_start);
  o.truth_integers =
      !s.searched.empty() && s.n1 == TruthIntegers(truth, s.set_base, s.searched, k, false);
  return o;
}

// A static session of `duration` s over seeds 1..`seeds`.
void RunSeeds(double duration, bool dual, int seeds) {
  Folders folders;
  std::vector<SeedOutcome> outcomes;
  for (int seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    LegacySimSet set;
    ASSERT_EQ(MakeLegacySimSet(Scenario(duration, seed, kCarrier2mm), &set), "");
    const std::string text = set.cfg + (dual ? kDualCfg : "");
    const RunLog log = RunFixed(text, folders, folders.output.File("fixed"),
                                dual ? TALVO_MODE_DF_CARRIER : TALVO_MODE_SF_CARRIER);
    EXPECT_TRUE(log.result == TALVO_END_OF_FILE || log.result == TALVO_END_TIME)
        << log.result << " " << log.last_error;
    const SeedOutcome o = CheckRecord(log, set, dual, seed);
    EXPECT_TRUE(o.truth_integers) << Describe(o);
    EXPECT_TRUE(o.passed) << Describe(o);
    EXPECT_LE(o.horizontal, 0.003) << Describe(o);  // m
    EXPECT_LE(o.vertical, 0.005) << Describe(o);
    outcomes.push_back(o);
  }
  for (const SeedOutcome& o : outcomes) std::printf("%s\n", Describe(o).c_str());
}

TEST(FixedStaticSim, SingleFrequencyTwentyMinutes) { RunSeeds(1200.0, false, 20); }

TEST(FixedStaticSim, DualFrequencyTenMinutes) { RunSeeds(600.0, true, 20); }

// Static for 10 minutes, then driving off at 5 m/s: the solution comes at
// the first kinematic epoch, loads the truth's integers at the first
// static epoch and the run goes on from there as kinematic.
TEST(FixedStaticSim, StaticThenMovingStartsKinematicFromTheStaticData) {
  LegacySimSet set;
  ASSERT_EQ(MakeLegacySimSet(Scenario(1200.0, 3, kCarrier2mm,
                                      "static = 600\nacceleration = 1\npath = line 45 5\n"),
                             &set),
            "");
  Folders folders;
  const RunLog log =
      RunFixed(set.cfg, folders, folders.output.File("moving"), TALVO_MODE_SF_CARRIER, true);
  EXPECT_TRUE(log.result == TALVO_END_OF_FILE || log.result == TALVO_END_TIME)
      << log.result << " " << log.last_error;
  const FixedRunLog& fixed = fixed_log();
  ASSERT_EQ(fixed.results.size(), 1u) << log.last_error;
  const SentResult& s = fixed.results[0];
  const sim::SimTruth& truth = set.result.truth;
  EXPECT_EQ(s.record.failedTests, 0u);

  // Sent at the data set's first static epoch again, the truth's
  // ambiguities held in the filter.
  const std::int64_t k0 = TruthEpoch(truth, s.epoch_time);
  EXPECT_EQ(k0, TruthEpoch(truth, s.set_start));
  const std::vector<std::int32_t> listed(s.states.begin() + 1, s.states.end());
  const std::vector<std::int32_t> n = TruthIntegers(truth, s.states[0], listed, k0, false);
  ASSERT_EQ(s.ambiguity.size(), n.size());
  for (std::size_t i = 0; i < n.size(); ++i) {
    EXPECT_NEAR(s.ambiguity[i], n[i], 1e-6) << "PRN " << listed[i];
    EXPECT_LE(s.variance[i], 1e-9);  // m^2
  }

  // The float run reached the last static epoch (600 of 0 ... 1200);
  // the solution epoch at k0 came before the record; from there on every
  // epoch, static and moving, stays within 2 cm of the truth.
  ASSERT_GE(s.solutions_before, 2u);
  ASSERT_GT(log.solutions.size(), s.solutions_before);
  EXPECT_EQ(TruthEpoch(truth, log.solutions[s.solutions_before - 2].time), 600);
  EXPECT_EQ(TruthEpoch(truth, log.solutions[s.solutions_before - 1].time), k0);
  EXPECT_EQ(TruthEpoch(truth, log.solutions[s.solutions_before].time), k0 + 1);
  EXPECT_EQ(TruthEpoch(truth, log.solutions.back().time), 1200);
  int moving = 0;
  double worst = 0.0;
  for (std::size_t i = s.solutions_before - 1; i < log.solutions.size(); ++i) {
    const Solved& p = log.solutions[i];
    const std::int64_t k = TruthEpoch(truth, p.time);
    const sim::TruthMotion* motion = truth.MotionAt(k, 1);
    const sim::Vec3 at = motion != nullptr ? motion->mark : truth.stations[1].mark_ecef;
    worst = std::max(worst, Distance(p.mark, at));
    moving += p.kinematic != 0 ? 1 : 0;
  }
  EXPECT_GT(moving, 550);
  EXPECT_LE(worst, 0.02);  // m
}

// Traps: seeds whose data should not resolve. A record may fail its
// tests; none may pass them with integers other than the truth's.
void RunTrap(const std::string& extra, double carrier_cycles, const char* remote,
             const std::vector<int>& known) {
  Folders folders;
  int passed = 0, wrong_passed = 0;
  std::vector<double> largest_dd;
  for (int seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    LegacySimSet set;
    ASSERT_EQ(MakeLegacySimSet(Scenario(1200.0, seed, carrier_cycles, extra, remote), &set), "");
    const RunLog log =
        RunFixed(set.cfg, folders, folders.output.File("trap"), TALVO_MODE_SF_CARRIER);
    if (!set.result.truth.delays.empty())
      largest_dd.push_back(TruthLargestDdIono(set.result.truth));
    const FixedRunLog& fixed = fixed_log();
    if (fixed.results.size() != 1u) {
      std::printf("seed %d: no record (%d) %s\n", seed, log.result, log.last_error.c_str());
      continue;
    }
    const SentResult& s = fixed.results[0];
    const std::int64_t k = TruthEpoch(set.result.truth, s.set_start);
    const bool truth_integers =
        s.n1 == TruthIntegers(set.result.truth, s.set_base, s.searched, k, false);
    const bool ok = s.record.failedTests == 0;
    const bool is_known = std::find(known.begin(), known.end(), seed) != known.end();
    std::printf("seed %d: failed tests 0x%02x, truth integers %d, RMS %.4f m, reliability %.2f\n",
                seed, s.record.failedTests, truth_integers ? 1 : 0, s.record.rms,
                s.record.reliability);
    passed += ok ? 1 : 0;
    // The close calls a solution that failed its tests no success.
    EXPECT_EQ(log.messages.back().rfind("Fixed static solution failed its tests", 0) == 0, !ok)
        << log.messages.back();
    if (ok && !truth_integers) {
      ++wrong_passed;
      EXPECT_TRUE(is_known) << "a wrong integer set passed its tests";
    } else {
      EXPECT_FALSE(is_known) << "a known case no longer lets a wrong set through";
    }
  }
  std::printf("passed %d of 20, %d with a wrong integer set\n", passed, wrong_passed);
  if (!largest_dd.empty()) {
    std::printf("largest double-difference L1 delay per seed (m):");
    for (double d : largest_dd) std::printf(" %.3f", d);
    std::printf("\n");
  }
}

TEST(FixedStaticSim, TrapNoisyCarrier) { RunTrap("", 0.015 / kL1Wavelength, kRemote3km, {}); }

// 11.8 km with a sun-fixed shell of 10 TECU and 7 TECU per degree north:
// about 10 ppm of differential delay that single frequency leaves in
// (double-difference L1 delays up to 0.06 to 0.24 m by seed). Known cases:
// seeds 10 (RMS 0.019 m, reliability 1.84) and 13 (0.015 m, 2.19) pass both
// tests with a wrong integer set, inside the single-frequency tolerances
// (0.021 m, 1.5).
TEST(FixedStaticSim, TrapIonosphereOnTwelveKilometres) {
  RunTrap("ionosphere = 10 7 0\n", kCarrier2mm, kRemote12km, {10, 13});
}

// 24.9 km, dual frequency with FIX_L2_NOISE AUTO (above FIX_IONO_DIST of
// 20 km: the IONO model) and a shell gradient of 1 TECU per degree north
// (double-difference L1 delays up to about 5 cm): the L1 and L2 integers
// of the truth and the mark within 1 cm.
TEST(FixedStaticSim, AutoNoiseModelOnTwentyFiveKilometres) {
  Folders folders;
  for (int seed = 1; seed <= 5; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    LegacySimSet set;
    ASSERT_EQ(
        MakeLegacySimSet(
            Scenario(1200.0, seed, kCarrier2mm, "ionosphere = 10 1 0\n", "47.45 8.65 455.3"), &set),
        "");
    const sim::SimTruth& truth = set.result.truth;
    const RunLog log = RunFixed(set.cfg + kDualCfg + "FIX_L2_NOISE = AUTO\n", folders,
                                folders.output.File("auto"), TALVO_MODE_DF_CARRIER);
    EXPECT_EQ(log.Count("    Using Ionospheric Noise Model"), 1);
    ASSERT_EQ(fixed_log().results.size(), 1u) << log.last_error;
    const SentResult& s = fixed_log().results[0];
    const std::string type(s.record.typeName, strnlen(s.record.typeName, 32));
    EXPECT_TRUE(type == "L1L2-IonoFixed" || type == "L1L2-IonoNewFixed") << type;
    const std::int64_t k = TruthEpoch(truth, s.set_start);
    EXPECT_EQ(s.n1, TruthIntegers(truth, s.set_base, s.searched, k, false));
    EXPECT_EQ(s.n2, TruthIntegers(truth, s.set_base, s.searched, k, true));
    const LocalError e = RecordError(s.record, truth.stations[1].mark_ecef);
    std::printf(
        "seed %d: %s failed 0x%02x, RMS %.4f m, reliability %.2f, error %.4f m H %.4f m V, "
        "largest DD delay %.3f m\n",
        seed, type.c_str(), s.record.failedTests, s.record.rms, s.record.reliability, e.horizontal,
        e.vertical, TruthLargestDdIono(truth));
    EXPECT_EQ(s.record.failedTests, 0u);
    EXPECT_LE(std::hypot(e.horizontal, e.vertical), 0.01);  // m
  }
}

}  // namespace
}  // namespace legacy_test
