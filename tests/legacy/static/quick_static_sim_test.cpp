// Quick static on simulated sets through the legacy exports (static mode 2,
// the library's own export workers in this process): a remote at rest
// 3.17 km from its master, 8 GPS satellites (the seed table's starts),
// code 0.3 m, carrier 2 mm, no atmosphere. The best candidate's integers,
// the "Quick Static Tests" text, the type-5 record and the fixed positions
// are held against the simulator's truth.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/legacy/static/quick_static_run.h"
#include "tests/support/text_file.h"

namespace legacy_test {
namespace {

TEST(QuickStaticSim, SingleFrequencyTwentySeeds) { RunSeeds(false); }

// The times that the start-up finds on a set of `seconds` at 1 Hz with the
// .cfg's `extra` lines: the span, the grid epoch and the search offset
// from the first epoch.
struct FoundTimes {
  std::int32_t start_code;
  std::int32_t span;
  double start, end;  // s after the first epoch
  float offset;
};

FoundTimes StartTimes(int seconds, const std::string& extra) {
  LegacySimSet set;
  FoundTimes f{};
  f.start_code = -1;
  EXPECT_EQ(MakeLegacySimSet(FixedSimScenario(1, 600, seconds), &set), "");
  Folders folders;
  const bool reverse = extra.find("PROCESS_DIR = REVERSE") != std::string::npos;
  // the configuration points into it
  const std::string text = (reverse ? Without(set.cfg, "TIMERANGE") : set.cfg) + extra;
  talvo_config_struct config =
      TextConfig(text, folders.program.Path(), folders.output.File("times"), false,
                 TALVO_MODE_SF_CARRIER, TALVO_STATIC_QUICK);
  config.glonassMode = 0;
  const ExportWorkers& workers = LibraryExportWorkers();
  f.start_code = ExportInitialize(workers, &config);
  const LegacyContext& c = TheLegacyLibrary().context;
  const double t0 = set.result.truth.first_epoch.sow;
  f.span = c.otf.qs_span;
  f.start = c.quick.times.start - t0;
  f.end = c.quick.times.end - t0;
  f.offset = c.quick.times.offset;
  ExportClose(workers);
  return f;
}

TEST(QuickStaticTimes, SpanGridEpochAndOffsetFromTheData) {
  const struct {
    int seconds;
    const char* extra;
    std::int32_t span;
    double end;  // s after the first epoch, < 0 not checked
    float offset;
  } cases[] = {
      // The set's end time is its last epoch, which the scan leaves out
      // (forward, only epochs before the end time): a set of 0 ... 600 s
      // has its last static epoch at 599, the end one epoch before it, and
      // the span 598 - 1 = 597 rounded down to 10 s, less one interval.
      {600, "", 589, 598.0, 19.0f},
      {30, "", 19, 28.0, 19.0f},
      // RAPID_TIME below the data's span, and beyond it.
      {600, "RAPID_TIME = 300\n", 299, 598.0, 19.0f},
      {600, "RAPID_TIME = 5000\n", 589, 598.0, 19.0f},
      // No epoch 20 to 100 s after the first: the grid epoch 50 s on.
      {14, "", 9, 12.0, 50.0f},
      // No end found (the scans read on from the epoch after the first):
      // s = -1, the span 550 s less one interval, the end first + span.
      {2, "", 549, 549.0, 50.0f},
      // Reverse over all the data, from its last epoch (600 s) back: the
      // grid epoch 20 s before the first (offset 19, as forward), the end
      // near the set's start; the span 598 - 1 = 597 rounded down, less
      // one interval. The candidates are tested again a span later.
      {600, "PROCESS_DIR = REVERSE\n", 589, -1.0, 19.0f},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.seconds) + " s " + k.extra);
    const FoundTimes f = StartTimes(k.seconds, k.extra);
    ASSERT_EQ(f.start_code, 0) << GetLastErrorText();
    EXPECT_EQ(f.span, k.span);
    if (k.end >= 0.0) {
      EXPECT_EQ(f.end, k.end);
    }
    EXPECT_EQ(f.offset, k.offset);
    if (k.seconds < 20) {
      EXPECT_EQ(f.start, 50.0);
    }
  }
}

// A grid step of 0 searches nothing: the no-candidate messages, the
// last-error text, no text or record, and the float run goes on to the
// end of the data.
TEST(QuickStaticSim, ZeroStepSearchesNothingAndTheFloatGoesOn) {
  LegacySimSet set;
  ASSERT_EQ(SeedSet(1, 200, &set), "");
  Folders folders;
  const RunLog log = RunQuick(set.cfg + "RAPID_STEP = 0\n", folders, TALVO_MODE_SF_CARRIER);
  EXPECT_TRUE(log.result == TALVO_END_OF_FILE || log.result == TALVO_END_TIME) << log.result;
  EXPECT_EQ(log.Count("Error: No intersections found, bad search cube NS: 0"), 1);
  EXPECT_EQ(log.Count("SUGGESTION: Increase/decrease \"RAPID_CUBE\" = in .cfg file"), 1);
  EXPECT_EQ(log.Count("SUGGESTION: Increase/decrease \"RAPID_TIME\" = in .cfg file"), 1);
  EXPECT_EQ(log.Count("Cannot rewind file -- filter will continue"), 1);
  // The close: the run solved no quick static, so it is no success.
  EXPECT_EQ(log.messages.back().rfind("Quick static solution not computed", 0), 0u)
      << log.messages.back();
  for (const ShownText& t : quick_log().texts) EXPECT_NE(t.title, "Quick Static Tests");
  EXPECT_TRUE(quick_log().results.empty());
  // Both passes and the epochs after the span: the last one solved.
  ASSERT_FALSE(log.solutions.empty());
  EXPECT_EQ(log.solutions.back().time, set.result.truth.first_epoch.sow + 200.0);
}

// An occupation across Saturday/Sunday midnight GPS: the span folds across
// the week's end, and the truth's integers pass.
TEST(QuickStaticSim, OccupationAcrossTheWeekEndSolves) {
  std::string scenario = FixedSimScenario(1, 0, 690);
  const std::string day = "start = 2026-04-14 00:00:00";
  ASSERT_NE(scenario.find(day), std::string::npos);
  scenario.replace(scenario.find(day), day.size(), "start = 2026-04-18 23:55:00");
  LegacySimSet set;
  ASSERT_EQ(MakeLegacySimSet(scenario, &set), "");
  Folders folders;
  const RunLog log = RunQuick(set.cfg + "RAPID_TIME = 600\n", folders, TALVO_MODE_SF_CARRIER);
  EXPECT_TRUE(log.result == TALVO_END_OF_FILE || log.result == TALVO_END_TIME) << log.result;
  EXPECT_EQ(TheLegacyLibrary().context.otf.qs_span, 599);
  const QuickLog& q = quick_log();
  ASSERT_EQ(q.results.size(), 1u) << log.last_error;
  const QuickResult& s = q.results[0];
  EXPECT_EQ(s.record.failedTests, 0u);
  EXPECT_EQ(log.Count("Quick static solution"), 0);  // a success at the close
  const sim::SimTruth& truth = set.result.truth;
  EXPECT_LT(s.epoch_time, truth.first_epoch.sow);  // in the new week
  // The pass's first epoch is the one after the first common epoch: the
  // final evaluation 599 s later.
  const std::int64_t k = std::llround(s.epoch_time + 604800.0 - truth.first_epoch.sow);
  EXPECT_EQ(k, 600);
  EXPECT_EQ(s.best, otf_sim::Truth(truth, s.base, s.listed, k));
  ASSERT_GT(log.solutions.size(), s.solutions_before + 60);
  const sim::Vec3 mark = truth.stations[1].mark_ecef;
  for (std::size_t i = s.solutions_before + 30; i < log.solutions.size(); ++i) {
    EXPECT_LE(Distance(log.solutions[i].mark, mark), 0.005) << log.solutions[i].time;
  }
}

// Reverse, over a 690 s set from its last epoch back: the grid search 20 s
// in, the candidates tested again a span later, the truth's integers
// passed, and the filter holds the truth after the fix.
TEST(QuickStaticSim, ReverseRunSearchesEarlyAndSolves) {
  Folders folders;
  for (int seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    LegacySimSet set;
    ASSERT_EQ(SeedSet(seed, 690, &set), "");
    const RunLog log =
        RunQuick(Without(set.cfg, "TIMERANGE") + "RAPID_TIME = 600\nPROCESS_DIR = REVERSE\n",
                 folders, TALVO_MODE_SF_CARRIER);
    EXPECT_TRUE(log.result == TALVO_END_OF_FILE || log.result == TALVO_END_TIME) << log.result;
    const LegacyContext& c = TheLegacyLibrary().context;
    EXPECT_EQ(c.quick.times.offset, 19.0f);
    const QuickLog& q = quick_log();
    ASSERT_EQ(q.results.size(), 1u) << log.last_error;
    const QuickResult& s = q.results[0];
    EXPECT_EQ(s.record.failedTests, 0u);
    const sim::SimTruth& truth = set.result.truth;
    const std::int64_t k = std::llround(s.epoch_time - truth.first_epoch.sow);
    // The pass starts at the epoch before the last (690 s): a span of 599
    // s back.
    EXPECT_EQ(k, 690 - 1 - c.otf.qs_span);
    EXPECT_EQ(s.best, otf_sim::Truth(truth, s.base, s.listed, k));
    ASSERT_GT(log.solutions.size(), s.solutions_before + 60);
    const sim::Vec3 mark = truth.stations[1].mark_ecef;
    for (std::size_t i = s.solutions_before + 30; i < log.solutions.size(); ++i) {
      EXPECT_LE(Distance(log.solutions[i].mark, mark), 0.005) << log.solutions[i].time;
    }
  }
}

// The summary's quick-static solution: the mark's height and the vector
// from the master's mark (m), as printed (to the millimetre).
struct SummaryPoint {
  bool found = false;
  double height = 0.0;
  double vector[3] = {0.0, 0.0, 0.0};
};

SummaryPoint QuickSummaryPoint(const std::string& text) {
  SummaryPoint p;
  const std::size_t block = text.find("FINAL COORDINATES:  QUICK STATIC SOLUTION");
  if (block == std::string::npos) return p;
  const std::size_t ht = text.find("HT:", block);
  const std::size_t vector = text.find("VECTOR  :", block);
  if (ht == std::string::npos || vector == std::string::npos) return p;
  p.found = std::sscanf(text.c_str() + ht + 3, "%lf", &p.height) == 1 &&
            std::sscanf(text.c_str() + vector + 9, "%lf %lf %lf", &p.vector[0], &p.vector[1],
                        &p.vector[2]) == 3;
  return p;
}

// The type-5 record a host takes carries the fixed solution the summary
// reports (the filter moved onto the best candidate), not the float of the
// final evaluation epoch, and that solution lies on the truth; its tests
// and RMS stay the search's.
TEST(QuickStaticSim, RecordCarriesTheSummarysFixedSolution) {
  Folders folders;
  for (int seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    LegacySimSet set;
    ASSERT_EQ(SeedSet(seed, 690, &set), "");
    const RunLog log =
        RunQuick(set.cfg + "RAPID_TIME = 600\n", folders, TALVO_MODE_SF_CARRIER, true);
    EXPECT_TRUE(log.result == TALVO_END_OF_FILE || log.result == TALVO_END_TIME) << log.result;
    ASSERT_EQ(quick_log().results.size(), 1u) << log.last_error;
    const talvo_result_struct& r = quick_log().results[0].record;
    const SummaryPoint p =
        QuickSummaryPoint(test_support::ReadTextFile(folders.output.File("quick.fss")));
    ASSERT_TRUE(p.found);
    // The summary prints to the millimetre: half of it plus rounding.
    constexpr double kPrinted = 0.0006;  // m
    EXPECT_NEAR(r.height, p.height, kPrinted);
    const sim::SimTruth& truth = set.result.truth;
    const sim::Vec3 true_vector = truth.stations[1].mark_ecef - truth.stations[0].mark_ecef;
    const double true_xyz[3] = {true_vector.x, true_vector.y, true_vector.z};
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(r.baseline[k], p.vector[k], kPrinted) << "axis " << k;
      // The integer position of one epoch, within 1.5 cm of the truth.
      EXPECT_NEAR(r.baseline[k], true_xyz[k], 0.015) << "axis " << k;
    }
    const qs_test_values& v = TheLegacyLibrary().context.qs_tests;
    EXPECT_EQ(r.failedTests, 0u);
    EXPECT_EQ(r.rms, static_cast<double>(v.best_rms));
  }
}

}  // namespace
}  // namespace legacy_test
