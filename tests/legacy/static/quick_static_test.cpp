// Quick static's steps on hand-made state: the point evaluation's
// tolerance and rejection, the merge of near records, the tests' values,
// texts and record, and the end of the first pass on kinematic data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "gnss/core/last_error.h"
#include "legacy/static/quick_static.h"
#include "tests/legacy/kar/otf_fixture.h"
#include "tests/legacy/static/quick_hand_sky.h"

namespace legacy_test {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// The hand epoch of `sats` satellites in a context: the state list 1..n,
// the satellites' positions as both stations see them, the master at the
// record's master position and the search's record.
HandEpoch Load(LegacyContext& c, int sats) {
  HandEpoch e = MakeEpoch(sats, 0.0);
  c.lists.state_count = sats;
  for (int i = 0; i < sats; ++i) {
    const otf_list_rec& s = e.rec.sats[i];
    c.lists.dd_prn_list[i] = static_cast<std::uint32_t>(s.prn);
    std::copy(s.master_pos, s.master_pos + 3,
              c.tables.master_sats[static_cast<std::size_t>(s.prn)].pos);
    std::copy(s.remote_pos, s.remote_pos + 3,
              c.tables.remote_sats[static_cast<std::size_t>(s.prn)].pos);
  }
  std::copy(e.rec.master_pos, e.rec.master_pos + 3, c.master.pos);
  c.quick.rec = e.rec;
  qs_gps_list(c);
  qs_master_ranges(c);
  return e;
}

// The epoch's satellite `k` (record entry) shifted by `cycles`.
void Shift(LegacyContext& c, int k, double cycles) { c.quick.rec.sats[k].obs += cycles; }

TEST(QuickStaticPoint, TruthGivesTheIntegersAndCosinesOfOne) {
  auto c = OtfContext();
  const HandEpoch e = Load(*c, 6);
  ASSERT_EQ(c->quick.count, 6);
  EXPECT_EQ(qs_eval_point(*c, e.truth[0], e.truth[1], e.truth[2], 1), 0);
  for (std::size_t i = 0; i < e.prns.size(); ++i) {
    const int prn = e.prns[i];
    EXPECT_NEAR(c->quick.float_amb[prn], e.integers[i], 1e-6) << prn;
    EXPECT_NEAR(c->quick.cosines[prn], 1.0, 1e-9);
  }
}

// A cosine below 0.5 rejects the point at an evaluation epoch, never at
// the grid epoch (0); a satellite without L2 never rejects it.
TEST(QuickStaticPoint, LowCosineRejectsOnlyAfterTheGrid) {
  const double f49 = std::acos(0.49) / kTwoPi;  // fraction of cosine 0.49
  const double f51 = std::acos(0.51) / kTwoPi;
  const struct {
    double fraction;
    int eval_epoch;
    bool l2_missing;
    std::int32_t result;
  } cases[] = {{f49, 1, false, 1}, {f49, 0, false, 0}, {f51, 1, false, 0}, {f49, 2, true, 0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.fraction) + " epoch " + std::to_string(k.eval_epoch));
    auto c = OtfContext();
    const HandEpoch e = Load(*c, 6);
    Shift(*c, 3, -k.fraction);  // the float ambiguity moves by +fraction
    c->settings.use_l2 = k.l2_missing ? 1 : 0;
    c->quick.l2_missing[e.prns[2]] = k.l2_missing ? 1 : 0;
    EXPECT_EQ(qs_eval_point(*c, e.truth[0], e.truth[1], e.truth[2], k.eval_epoch), k.result);
    if (!k.l2_missing) {
      EXPECT_NEAR(c->quick.cosines[e.prns[2]], std::cos(kTwoPi * k.fraction), 1e-7);
    } else {
      EXPECT_EQ(c->quick.cosines[e.prns[2]], 0.0);
    }
  }
}

// A trial point whose mean cosine equals the tolerance is kept; one just
// above it is not. The record holds the point, its mean and the rounded
// integers.
TEST(QuickStaticPoint, MeanCosineAtTheToleranceIsKept) {
  auto c = OtfContext();
  const HandEpoch e = Load(*c, 6);
  Shift(*c, 1, 0.1);
  Shift(*c, 2, -0.05);
  ASSERT_EQ(qs_eval_point(*c, e.truth[0], e.truth[1], e.truth[2], 0), 0);
  double sum = 0.0;
  for (int prn : e.prns) sum += c->quick.cosines[prn];
  const double mean = sum / static_cast<double>(e.prns.size());
  EXPECT_NEAR(mean, (3.0 + std::cos(kTwoPi * 0.1) + std::cos(kTwoPi * 0.05)) / 5.0, 1e-9);

  c->otf.qs_tol = std::nextafter(mean, 2.0);
  EXPECT_EQ(qs_grid_point(*c, e.truth[0], e.truth[1], e.truth[2]), 0);
  EXPECT_EQ(c->tables.qs_count, 0);

  c->otf.qs_tol = mean;
  EXPECT_EQ(qs_grid_point(*c, e.truth[0], e.truth[1], e.truth[2]), 0);
  ASSERT_EQ(c->tables.qs_count, 1);
  const qs_intersection& q = c->tables.qs_table[0];
  EXPECT_EQ(q.mean_cos, mean);
  EXPECT_EQ(q.pos[0], e.truth[0]);
  EXPECT_EQ(std::vector<std::int32_t>(q.amb, q.amb + 5), e.integers);
  EXPECT_EQ(c->quick.kept, 1);
}

// A grid that can't be searched (a step or edge that is not a positive
// finite number, or more than 10^7 trial positions) takes the path of a
// search without candidates: its messages and last-error text, an empty
// table, and the epoch counts as used.
TEST(QuickStaticGrid, UnsearchableCubesFindNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double edge, step;
  } cases[] = {{1.5, 0.0}, {1.5, -0.03}, {1.5, nan}, {inf, 0.03}, {0.0, 0.03}, {1.5, 0.006}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.edge) + " / " + std::to_string(k.step));
    QuickHandSky q = MakeQuickHandSky(8, 0.05);
    LegacyContext& c = *q.c;
    c.otf.qs_cube = k.edge;
    c.otf.qs_step = k.step;
    const double* x = q.e.rec.remote_pos;
    EXPECT_EQ(quick_static(c, x[0], x[1], x[2], kQuickGrid), 0);
    EXPECT_EQ(c.tables.qs_count, 0);
    EXPECT_EQ(reports().log->Count("Error: No intersections found, bad search cube NS: 0"), 1);
    EXPECT_STREQ(GetLastErrorText(), "Error: No Quick Static intersections found");
  }
  // The last case: 250 positions per axis, 15,625,000 in the cube.
}

// Merging: 0.00005 m apart in each coordinate is one record (the larger
// mean-cosine sum kept), 0.0001 m apart two. The points sit at 2 m, where
// 2.0001 - 2 is not below 0.0001 in doubles (at earth-centred sizes, and
// at 1 m, the sum rounds below).
TEST(QuickStaticMerge, NearRecordsMergeAtATenthOfAMillimetre) {
  const struct {
    double apart;
    std::int32_t left;
  } cases[] = {{0.00005, 1}, {0.0001, 2}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.apart);
    auto c = OtfContext();
    qs_intersection* t = c->tables.qs_table.get();
    t[0].pos[0] = t[0].pos[1] = t[0].pos[2] = 2.0;
    t[0].mean_cos = 1.5;
    t[1] = t[0];
    for (double& p : t[1].pos) p += k.apart;
    t[1].mean_cos = 1.9;
    t[2] = t[0];
    t[2].pos[0] += 1.0;  // a record of its own
    t[2].mean_cos = 1.2;
    c->tables.qs_count = 3;
    EXPECT_TRUE(qs_merge_duplicates(*c));
    ASSERT_EQ(c->tables.qs_count, k.left + 1);
    EXPECT_EQ(t[0].mean_cos, k.left == 1 ? 1.9 : 1.5);
    EXPECT_EQ(t[k.left].mean_cos, 1.2);
  }
}

// What the host received.
std::vector<std::string> g_titles, g_texts;
std::vector<talvo_result_struct> g_results;
void TALVO_CALL Show(const char* title, const char* text, std::uint32_t) {
  g_titles.push_back(title);
  g_texts.push_back(text);
}
void TALVO_CALL Result(const talvo_result_struct* r) { g_results.push_back(*r); }

qs_intersection Candidate(double rms_sum, double copy, double change, double mean_cos) {
  qs_intersection q{};
  q.rms = 0.02;
  q.rms_sum = rms_sum;
  q.rms_sum_copy = copy;
  q.change_rms = change;
  q.mean_cos = mean_cos;
  return q;
}

struct TestsCase {
  const char* name;
  std::vector<qs_intersection> table;
  std::int32_t use_l2;
  const char* text;
  std::uint32_t failed;
  float best_rms, best_sum, rms_rel, sum_rel;
  double reliability;
};

// quick_static_tests with two listings of quick static's own (the counter
// raised from `listing_start` to `listing_start` + 2), and the record of
// its values.
void RunTests(LegacyContext& c, const TestsCase& k, std::int32_t listing_start) {
  for (std::size_t i = 0; i < k.table.size(); ++i) c.tables.qs_table[i] = k.table[i];
  c.tables.qs_count = static_cast<std::int32_t>(k.table.size());
  c.settings.use_l2 = k.use_l2;
  c.quick.listing_start = listing_start;
  c.otf.listing_count = listing_start + 2;
  c.engine_config.ShowTextFunc = Show;
  c.engine_config.ResultFunc = Result;
  g_titles.clear();
  g_texts.clear();
  g_results.clear();
  quick_static_tests(c);
  send_quick_static_result(c);
}

// Best RMS = RMS sum / 2, best sum = mean-cosine sum / 2; the reliabilities
// as hand-computed ratios.
TEST(QuickStaticTests, ValuesTextsAndRecord) {
  const qs_intersection good = Candidate(0.04, 0.05, 0.010, 1.96);
  const TestsCase cases[] = {
      {"none", {}, 0, "RMS reliability: \tN/A\nSUM reliability: \tN/A", 0, 0, 0, 0, 0, -1.0},
      {"one",
       {good},
       0,
       "Best RMS:           0.020 \tTEST PASSED\nBest sum:           0.980 \tTEST PASSED\n"
       "RMS reliability: N/A \tTEST PASSED\nSUM reliability: N/A \tTEST PASSED",
       0,
       0.02f,
       0.98f,
       0,
       0,
       -1.0},
      // Single frequency: the largest of 0.15/0.05, 0.02/0.01, 0.12/0.04.
      {"two single",
       {good, Candidate(0.12, 0.15, 0.020, 1.90), Candidate(0.20, 0.30, 0.040, 1.80)},
       0,
       "Best RMS:           0.020 \tTEST PASSED\nBest sum:           0.980 \tTEST PASSED\n"
       "RMS reliability:    3.000 \tTEST PASSED\nSUM reliability:    1.032 \tTEST PASSED",
       0,
       0.02f,
       0.98f,
       3.0f,
       static_cast<float>(1.96 / 1.90),
       3.0},
      // Dual: second RMS sum / best RMS sum = 0.05 / 0.04.
      {"two dual",
       {good, Candidate(0.05, 0.15, 0.020, 1.90)},
       1,
       "Best RMS:           0.020 \tTEST PASSED\nBest sum:           0.980 \tTEST PASSED\n"
       "RMS reliability:    1.250 \tTEST FAILED\nSUM reliability:    1.032 \tTEST PASSED",
       0x04,
       0.02f,
       0.98f,
       1.25f,
       static_cast<float>(1.96 / 1.90),
       1.25},
      // Every test failing.
      {"all failing",
       {Candidate(0.16, 0.16, 0.01, 1.70), Candidate(0.17, 0.16, 0.01, 1.72)},
       1,
       "Best RMS:           0.080 \tTEST FAILED\nBest sum:           0.850 \tTEST FAILED\n"
       "RMS reliability:    1.062 \tTEST FAILED\nSUM reliability:    0.988     TEST FAILED",
       0x86,
       0.08f,
       0.85f,
       static_cast<float>(0.17 / 0.16),
       static_cast<float>(1.70 / 1.72),
       0.17 / 0.16},
  };
  for (const TestsCase& k : cases) {
    SCOPED_TRACE(k.name);
    // A counter that KAR's listings raised before quick static leaves the
    // values as they are.
    for (std::int32_t start : {1, 7}) {
      auto c = OtfContext();
      RunTests(*c, k, start);
      const qs_test_values& v = c->qs_tests;
      EXPECT_FLOAT_EQ(v.best_rms, k.best_rms);
      EXPECT_FLOAT_EQ(v.best_sum, k.best_sum);
      EXPECT_FLOAT_EQ(v.rms_reliability, k.rms_rel);
      EXPECT_FLOAT_EQ(v.sum_reliability, k.sum_rel);
      ASSERT_EQ(g_texts.size(), 1u);
      EXPECT_EQ(g_titles[0], "Quick Static Tests");
      EXPECT_EQ(g_texts[0], k.text);
      ASSERT_EQ(g_results.size(), 1u);
      const talvo_result_struct& r = g_results[0];
      EXPECT_EQ(r.type, 5u);
      EXPECT_EQ(r.validMask, 0x7Au);
      EXPECT_EQ(r.failedTests, k.failed);
      EXPECT_EQ(r.frequencies, k.use_l2 != 0 ? 2u : 1u);
      EXPECT_EQ(r.endTime, c->lists.epoch_time);
      EXPECT_EQ(r.startTime, 0.0);
      EXPECT_EQ(r.span, 0.0);
      EXPECT_FLOAT_EQ(static_cast<float>(r.rms), k.best_rms);
      EXPECT_FLOAT_EQ(static_cast<float>(r.reliability), static_cast<float>(k.reliability));
      EXPECT_EQ(v.rms_pass, (k.failed & 0x02u) == 0 ? 1 : 0);
      EXPECT_EQ(v.rms_rel_pass, (k.failed & 0x04u) == 0 ? 1 : 0);
    }
  }
}

// Kinematic data where the first pass should end: the run fails with the
// span's and the kinematic epoch's texts, the first time unset.
TEST(QuickStaticPass, KinematicAtTheEndOfTheFirstPassFails) {
  auto c = OtfContext();
  c->otf.qs_span = 299;
  c->run.qs_first_time = 1000.0;
  c->lists.epoch_time = 1299.0;
  c->lists.kinematic = 1;
  std::uint32_t pass = 1, started = 0, finished = 0, skipped = 0;
  EXPECT_EQ(quick_static_pass(*c, &pass, &started, &finished, &skipped, 1000.0), kQuickPassFailed);
  EXPECT_EQ(pass, 1u);
  EXPECT_EQ(c->run.qs_first_time, -1.0);
  const std::vector<std::string>& m = reports().log->All();
  ASSERT_GE(m.size(), 2u);
  EXPECT_EQ(m[m.size() - 2], "Num static epochs: 299  Local Epochs: 299.0  First time: 1000.0 ");
  EXPECT_EQ(m.back(), "Error: Data is kinematic at 1299.0. Use RAPID_TIME command");
}

// The span is measured across the week's end: 604790 to 289 is 299 s.
TEST(QuickStaticPass, FirstPassEndsAcrossTheWeekEnd) {
  auto c = OtfContext();
  c->otf.qs_span = 299;
  c->run.qs_first_time = 604790.0;
  c->lists.epoch_time = 288.0;
  std::uint32_t pass = 1, started = 0, finished = 0, skipped = 0;
  c->lists.kinematic = 1;
  EXPECT_EQ(quick_static_pass(*c, &pass, &started, &finished, &skipped, 604790.0), 0);
  c->lists.epoch_time = 289.0;
  EXPECT_EQ(quick_static_pass(*c, &pass, &started, &finished, &skipped, 604790.0),
            kQuickPassFailed);
}

}  // namespace
}  // namespace legacy_test
