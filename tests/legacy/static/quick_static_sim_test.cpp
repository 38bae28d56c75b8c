// Quick static on simulated sets through the legacy exports (static mode 2,
// the library's own export workers in this process): a remote at rest
// 3.17 km from its master, 8 GPS satellites (the seed table's starts),
// code 0.3 m, carrier 2 mm, no atmosphere. The best candidate's integers,
// the "Quick Static Tests" text, the type-5 record and the fixed positions
// are held against the simulator's truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "legacy/session/legacy_library.h"
#include "tests/legacy/kar/otf_sim_checks.h"
#include "tests/legacy/session/epoch_run.h"
#include "tests/legacy/static/fixed_sim_session.h"
#include "tests/support/kar_seed_sky.h"

namespace legacy_test {
namespace {

struct ShownText {
  std::string title, text;
  std::uint32_t flags;
};

// A type-5 record with what the engine held when it was sent.
struct QuickResult {
  talvo_result_struct record;
  std::size_t texts_before;
  std::size_t solutions_before;
  std::int32_t base;
  std::vector<std::int32_t> listed, best;
  std::int32_t candidates;
  double epoch_time;
};

struct QuickLog {
  std::vector<ShownText> texts;
  std::vector<QuickResult> results;
};

QuickLog& quick_log() {
  static QuickLog log;
  return log;
}

void TALVO_CALL RecordShown(const char* title, const char* text, std::uint32_t flags) {
  quick_log().texts.push_back({title, text, flags});
}

void TALVO_CALL RecordResult(const talvo_result_struct* r) {
  QuickResult q{};
  q.record = *r;
  q.texts_before = quick_log().texts.size();
  q.solutions_before = run_log().solutions.size();
  const LegacyContext& c = TheLegacyLibrary().context;
  q.base = static_cast<std::int32_t>(c.quick.prns[0]);
  for (std::int32_t j = 0; j < c.otf.listed_count; ++j) {
    q.listed.push_back(c.otf.listed[j]);
    q.best.push_back(c.tables.qs_table[0].amb[j]);
  }
  q.candidates = c.tables.qs_count;
  q.epoch_time = c.lists.epoch_time;
  quick_log().results.push_back(q);
}

RunLog RunQuick(const std::string& text, const Folders& folders, std::uint32_t mode) {
  quick_log() = QuickLog{};
  RunSetup setup;
  setup.mode = mode;
  setup.glonass = 0;
  setup.static_mode = TALVO_STATIC_QUICK;
  setup.show = RecordShown;
  setup.result = RecordResult;
  return Run(text, folders, folders.output.File("quick"), setup);
}

// The seed's 8-GPS set of `seconds` (the first start of the day with them).
std::string SeedSet(int seed, int seconds, LegacySimSet* set) {
  const test_support::SeedStart start = test_support::FirstStartWithGps(
      [seed, seconds](int minutes) { return FixedSimScenario(seed, minutes, seconds); },
      otf_sim::kGps);
  if (start.minutes < 0) return "no start with 8 GPS satellites";
  const std::string error = MakeLegacySimSet(start.scenario, set);
  if (!error.empty()) return error;
  set->cfg += start.gps.omitLine;
  return "";
}

// The report's four lines, each "TEST PASSED"; without `v` the N/A
// reliabilities of a single candidate.
std::string PassedReport(double best_rms, double best_sum, const qs_test_values* v) {
  char text[256];
  const int n = std::snprintf(text, sizeof text,
                              "Best RMS:        %8.3lf \tTEST PASSED\n"
                              "Best sum:        %8.3lf \tTEST PASSED\n",
                              best_rms, best_sum);
  if (v == nullptr) {
    std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n),
                  "RMS reliability: N/A \tTEST PASSED\nSUM reliability: N/A \tTEST PASSED");
  } else {
    std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n),
                  "RMS reliability: %8.3lf \tTEST PASSED\nSUM reliability: %8.3lf \tTEST PASSED",
                  static_cast<double>(v->rms_reliability), static_cast<double>(v->sum_reliability));
  }
  return text;
}

// Seeds 1..20, a ten-minute occupation (RAPID_TIME 600) of a set 690 s
// long at 1 Hz: the best candidate holds the truth's integers and passes,
// the record and the text are as sent, and the filter then holds the
// truth.
void RunSeeds(bool dual) {
  Folders folders;
  int single = 0;
  double worst = 0.0, worst_first = 0.0;
  for (int seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    LegacySimSet set;
    ASSERT_EQ(SeedSet(seed, 690, &set), "");
    const sim::SimTruth& truth = set.result.truth;
    const RunLog log =
        RunQuick(set.cfg + "RAPID_TIME = 600\n" + (dual ? "DUAL_FREQUENCY = ON ON OFF\n" : ""),
                 folders, dual ? TALVO_MODE_DF_CARRIER : TALVO_MODE_SF_CARRIER);
    EXPECT_TRUE(log.result == TALVO_END_OF_FILE || log.result == TALVO_END_TIME)
        << log.result << " " << log.last_error;
    const QuickLog& q = quick_log();
    ASSERT_EQ(q.results.size(), 1u) << log.result << " " << log.last_error;
    const QuickResult& s = q.results[0];
    const talvo_result_struct& r = s.record;

    // The record: mask 0x62 and the position's 0x18, no start or span.
    EXPECT_EQ(r.size, TALVO_RESULT_STRUCT_SIZE);
    EXPECT_EQ(r.type, 5u);
    EXPECT_EQ(r.validMask, 0x7Au);
    EXPECT_EQ(r.failedTests, 0u);
    EXPECT_EQ(r.frequencies, dual ? 2u : 1u);
    EXPECT_EQ(r.week, static_cast<std::uint32_t>(truth.first_epoch.week));
    EXPECT_EQ(r.startTime, 0.0);
    EXPECT_EQ(r.span, 0.0);
    EXPECT_EQ(r.endTime, s.epoch_time);
    EXPECT_EQ(r.rms, static_cast<double>(TheLegacyLibrary().context.qs_tests.best_rms));

    // The text came just before the record, with the values the record
    // and the summary keep; one candidate left has no reliabilities.
    ASSERT_EQ(s.texts_before, q.texts.size());
    ASSERT_FALSE(q.texts.empty());
    const ShownText& shown = q.texts.back();
    EXPECT_EQ(shown.title, "Quick Static Tests");
    EXPECT_EQ(shown.flags, 1u);
    const qs_test_values& v = TheLegacyLibrary().context.qs_tests;
    ASSERT_GE(s.candidates, 1);
    if (s.candidates == 1) {
      ++single;
      EXPECT_EQ(r.reliability, -1.0);
      EXPECT_EQ(shown.text, PassedReport(v.best_rms, v.best_sum, nullptr));
    } else {
      EXPECT_GE(r.reliability, 1.5);
      EXPECT_EQ(r.reliability, static_cast<double>(v.rms_reliability));
      EXPECT_EQ(shown.text, PassedReport(v.best_rms, v.best_sum, &v));
    }
    EXPECT_EQ(v.rms_pass + v.sum_pass + v.rms_rel_pass + v.sum_rel_pass, 4);

    // The truth's L1 integers at the evaluation epoch (the widelane ones
    // converted with dual frequency).
    const std::int64_t k = std::llround(s.epoch_time - truth.first_epoch.sow);
    EXPECT_EQ(s.best, otf_sim::Truth(truth, s.base, s.listed, k)) << "epoch " << k;
    EXPECT_EQ(s.listed.size(), otf_sim::kGps - 1);

    // The static epochs after the fix: the first one is the single-epoch
    // integer position, the filter holds the truth from 30 s on.
    ASSERT_GT(log.solutions.size(), s.solutions_before + 60);
    const sim::Vec3 mark = truth.stations[1].mark_ecef;
    const double first = Distance(log.solutions[s.solutions_before].mark, mark);
    EXPECT_LE(first, 0.015);  // m
    double settled = 0.0;
    for (std::size_t i = s.solutions_before + 30; i < log.solutions.size(); ++i) {
      settled = std::max(settled, Distance(log.solutions[i].mark, mark));
    }
    EXPECT_LE(settled, 0.005);  // m
    worst_first = std::max(worst_first, first);
    worst = std::max(worst, settled);
    std::printf(
        "seed %d: %d candidates, best RMS %.3f, sum %.3f, fixed %.4f m, then within %.4f m\n", seed,
        s.candidates, static_cast<double>(v.best_rms), static_cast<double>(v.best_sum), first,
        settled);
  }
  std::printf("%d of 20 seeds with one candidate; first fixed epochs within %.4f m, then %.4f m\n",
              single, worst_first, worst);
}

TEST(QuickStaticSim, SingleFrequencyTwentySeeds) { RunSeeds(false); }

TEST(QuickStaticSim, DualFrequencyTwentySeeds) { RunSeeds(true); }

}  // namespace
}  // namespace legacy_test

namespace legacy_test {
namespace {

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
  const std::string text = set.cfg + extra;  // the configuration points into it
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
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.seconds) + " s " + k.extra);
    const FoundTimes f = StartTimes(k.seconds, k.extra);
    ASSERT_EQ(f.start_code, 0) << GetLastErrorText();
    EXPECT_EQ(f.span, k.span);
    EXPECT_EQ(f.end, k.end);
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

}  // namespace
}  // namespace legacy_test
