// Quick static on simulated sets through the legacy exports (static mode 2,
// the library's own export workers in this process): a host that records
// the texts and type-5 records with what the engine held at the send, and
// the twenty-seed run of an 8-GPS occupation held against the truth.
#pragma once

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

inline QuickLog& quick_log() {
  static QuickLog log;
  return log;
}

inline void TALVO_CALL RecordShown(const char* title, const char* text, std::uint32_t flags) {
  quick_log().texts.push_back({title, text, flags});
}

inline void TALVO_CALL RecordResult(const talvo_result_struct* r) {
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

// `write_files`: the output files (the summary among them) under the output
// folder's base "quick".
inline RunLog RunQuick(const std::string& text, const Folders& folders, std::uint32_t mode,
                       bool write_files = false) {
  quick_log() = QuickLog{};
  RunSetup setup;
  setup.mode = mode;
  setup.write_files = write_files;
  setup.glonass = 0;
  setup.static_mode = TALVO_STATIC_QUICK;
  setup.show = RecordShown;
  setup.result = RecordResult;
  return Run(text, folders, folders.output.File("quick"), setup);
}

// The seed's 8-GPS set of `seconds` (the first start of the day with them).
inline std::string SeedSet(int seed, int seconds, LegacySimSet* set) {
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
inline std::string PassedReport(double best_rms, double best_sum, const qs_test_values* v) {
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
inline void RunSeeds(bool dual) {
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

}  // namespace legacy_test
