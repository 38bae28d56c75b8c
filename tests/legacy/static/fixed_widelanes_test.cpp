// The widelane conversion's arithmetic on hand-made epochs: the L1 and L2
// integers a widelane integer implies, the 300-cycle reset, the rounding
// of the means and the split alternatives near half a cycle.
#include "legacy/static/fixed_widelanes.h"

#include <gtest/gtest.h>

#include "gnss/core/last_error.h"
#include "legacy/kar/otf_search.h"
#include "legacy/static/fixed_init.h"
#include "tests/legacy/static/static_hand_epoch.h"

namespace legacy_test {
namespace {

// f1 / (f1 - f2) and f2 / (f1 - f2) of GPS L1 1575.42 MHz and L2 1227.60
// MHz: 1575.42 / 347.82 and 1227.60 / 347.82, by hand.
constexpr double kL1PerWidelane = 4.529411764705882;
constexpr double kL2PerWidelane = 3.529411764705882;

constexpr std::int32_t kIono = 3;

// The hand epoch as a widelane record, its PRNs searched, and two
// candidates: 0 with the true widelane integers, 1 with satellite 0's one
// cycle too high.
struct WidelaneEpoch {
  StaticEpoch e = MakeStaticEpoch(6, 0.05);
  LegacyContext& c = *e.context;
  otf_epoch_rec rec{};

  WidelaneEpoch() {
    EXPECT_EQ(fill_otf_list(c, 1, 1, c.remote.pos[0], c.remote.pos[1], c.remote.pos[2], &rec), 0);
    otf_search_state& o = c.otf;
    o.searched_count = static_cast<std::int32_t>(e.prns.size());
    std::copy(e.prns.begin(), e.prns.end(), o.searched);
    c.tables.qs_count = 2;
    for (int i = 0; i < 2; ++i) {
      for (std::size_t k = 0; k < e.prns.size(); ++k) {
        c.tables.qs_table.get()[i].amb[k] = e.integers[k] - e.integers2[k];
      }
    }
    c.tables.qs_table.get()[1].amb[0] += 1;
    c.settings.l2_noise = kIono;
    EXPECT_EQ(start_widelane_work(c), 0);
  }
};

TEST(WidelaneConversion, AnEpochAddsTheImpliedIntegers) {
  WidelaneEpoch w;
  ASSERT_EQ(add_widelane_epoch(w.c, &w.rec, 0), kWidelaneAveraged);
  const fixed_wl_work* work = w.c.fixed.wl_work.get();
  for (std::size_t k = 0; k < w.e.prns.size(); ++k) {
    EXPECT_NEAR(work[0].sum1[k], w.e.integers[k], 1e-6) << k;  // cycles
    EXPECT_NEAR(work[0].sum2[k], w.e.integers2[k], 1e-6) << k;
  }
  // One widelane cycle too many moves L1 by f1 / (f1 - f2), L2 by f2 / (f1 - f2).
  EXPECT_NEAR(work[1].sum1[0], w.e.integers[0] + kL1PerWidelane, 1e-6);
  EXPECT_NEAR(work[1].sum2[0], w.e.integers2[0] + kL2PerWidelane, 1e-6);
  EXPECT_NEAR(work[1].sum1[1], w.e.integers[1], 1e-6);
  // Without the IONO model the L2 sums stay empty.
  WidelaneEpoch plain;
  plain.c.settings.l2_noise = 0;
  ASSERT_EQ(add_widelane_epoch(plain.c, &plain.rec, 0), kWidelaneAveraged);
  EXPECT_EQ(plain.c.fixed.wl_work[0].sum2[0], 0.0);
}

TEST(WidelaneConversion, AValueFarFromItsMeanIsNotAveraged) {
  WidelaneEpoch w;
  ASSERT_EQ(add_widelane_epoch(w.c, &w.rec, 0), kWidelaneAveraged);
  const double before = w.c.fixed.wl_work[0].sum1[2];
  otf_epoch_rec jumped = w.rec;
  jumped.sats[3].dd_l1 += 300.5;  // the third searched satellite (PRN 4)
  EXPECT_EQ(add_widelane_epoch(w.c, &jumped, 1), kWidelaneJump);
  EXPECT_EQ(w.c.fixed.wl_work[0].sum1[2], before);
  jumped.sats[3].dd_l1 = w.rec.sats[3].dd_l1 - 299.5;
  EXPECT_EQ(add_widelane_epoch(w.c, &jumped, 1), kWidelaneAveraged);
  EXPECT_NEAR(w.c.fixed.wl_work[0].sum1[2], 2.0 * before + 299.5, 1e-6);
  // The L2 values are held to the same bound under IONO.
  jumped = w.rec;
  jumped.sats[2].dd_l2 -= 301.0;
  EXPECT_EQ(add_widelane_epoch(w.c, &jumped, 2), kWidelaneJump);
}

TEST(WidelaneConversion, ASearchedSatelliteMissingFromTheEpochFails) {
  WidelaneEpoch w;
  w.rec.sats[4].prn = 30;
  EXPECT_EQ(add_widelane_epoch(w.c, &w.rec, 0), kWidelaneMissing);
  EXPECT_STREQ(GetLastErrorText(), "Internal error: Missing satellite in refine process");
}

TEST(WidelaneConversion, SplitToleranceByDistance) {
  // 0.4 - (d - 5) x 0.02 cycles between 5 and 20 km, by hand.
  const double cases[][2] = {{0.0, 0.4},  {4.9, 0.4},  {5.0, 0.4},  {12.5, 0.25},
                             {20.0, 0.1}, {20.1, 0.1}, {35.0, 0.1}, {8.0, 0.34}};
  for (const auto& k : cases) EXPECT_NEAR(fixed_split_tolerance(k[0]), k[1], 1e-12) << k[0];
}

TEST(WidelaneConversion, MeansRoundWithHalvesUp) {
  auto c = OtfContext();
  c->otf.searched_count = 4;
  c->tables.qs_count = 1;
  ASSERT_EQ(start_widelane_work(*c), 0);
  c->settings.l2_noise = kIono;
  const double means[4] = {-2.5, 2.4999, -0.5, 7.5};
  const std::int32_t expected[4] = {-2, 2, 0, 8};  // floor(x + 0.5)
  for (int k = 0; k < 4; ++k) {
    c->fixed.wl_work[0].sum1[k] = 3.0 * means[k];
    c->fixed.wl_work[0].sum2[k] = -3.0 * means[k];
  }
  round_widelane_means(*c, 3);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(c->tables.qs_table.get()[0].amb[k], expected[k]) << means[k];
    EXPECT_NEAR(c->fixed.wl_work[0].sum1[k], means[k], 1e-12);  // the mean kept
  }
  EXPECT_EQ(c->tables.qs_table.get()[0].amb_l2[0], 3);   // 2.5
  EXPECT_EQ(c->tables.qs_table.get()[0].amb_l2[1], -2);  // -2.4999
}

// Candidate 1's satellite 0 rounds 4.53 and 3.53 cycles above the truth up
// to 5 and 4, 0.47 short of its means: beyond the 0.4 tolerance of a 2.7 km
// line on both, so it gets the three alternatives, 4 / 4, 5 / 3 and 4 / 3.
TEST(WidelaneConversion, NearHalfMeansOfNearCandidatesGiveAlternatives) {
  WidelaneEpoch w;
  LegacyContext& c = w.c;
  c.settings.fix_refine = 1;
  ASSERT_EQ(add_widelane_epoch(c, &w.rec, 0), kWidelaneAveraged);
  c.tables.qs_table.get()[0].float_distance = 0.05;  // m
  c.tables.qs_table.get()[1].float_distance = 0.30;
  round_widelane_means(c, 1);
  const std::vector<std::int32_t>& n1 = w.e.integers;
  const std::vector<std::int32_t>& n2 = w.e.integers2;
  ASSERT_EQ(c.tables.qs_count, 2 + 3);
  const qs_intersection* t = c.tables.qs_table.get();
  for (std::size_t k = 0; k < n1.size(); ++k) {
    EXPECT_EQ(t[0].amb[k], n1[k]);
    EXPECT_EQ(t[0].amb_l2[k], n2[k]);
  }
  EXPECT_EQ(t[1].amb[0], n1[0] + 5);
  EXPECT_EQ(t[1].amb_l2[0], n2[0] + 4);
  const std::int32_t alternatives[3][2] = {{4, 4}, {5, 3}, {4, 3}};
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(t[2 + a].amb[0], n1[0] + alternatives[a][0]) << a;
    EXPECT_EQ(t[2 + a].amb_l2[0], n2[0] + alternatives[a][1]) << a;
    EXPECT_EQ(t[2 + a].amb[1], n1[1]) << a;
  }
  EXPECT_EQ(reports().Count("  Near 1/2 w/l ambiguites detected @ intersection 1 on PRN(s):  2"),
            1);
  // Far candidates are not split: no alternatives beyond 0.55 m.
  WidelaneEpoch far;
  far.c.settings.fix_refine = 1;
  ASSERT_EQ(add_widelane_epoch(far.c, &far.rec, 0), kWidelaneAveraged);
  far.c.tables.qs_table.get()[0].float_distance = 0.05;
  far.c.tables.qs_table.get()[1].float_distance = 0.56;
  round_widelane_means(far.c, 1);
  EXPECT_EQ(far.c.tables.qs_count, 2);
  // Nor without FIX_REFINE.
  WidelaneEpoch off;
  ASSERT_EQ(add_widelane_epoch(off.c, &off.rec, 0), kWidelaneAveraged);
  off.c.tables.qs_table.get()[1].float_distance = 0.3;
  off.c.tables.qs_table.get()[0].float_distance = 0.05;
  round_widelane_means(off.c, 1);
  EXPECT_EQ(off.c.tables.qs_count, 2);
}

TEST(WidelaneConversion, RanksByDistanceFromTheFloatPosition) {
  StaticEpoch e = MakeStaticEpoch(5, 0.0);
  LegacyContext& c = *e.context;
  const double offsets[3] = {0.3, 0.1, 0.2};  // m along x
  c.tables.qs_count = 3;
  for (int i = 0; i < 3; ++i) {
    qs_intersection& q = c.tables.qs_table.get()[i];
    std::copy(c.remote.pos, c.remote.pos + 3, q.pos);
    q.pos[0] += offsets[i];
    q.amb[0] = i;
  }
  rank_by_float_distance(c);
  const std::int32_t order[3] = {1, 2, 0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(c.tables.qs_table.get()[i].amb[0], order[i]);
    EXPECT_NEAR(c.tables.qs_table.get()[i].float_distance, offsets[order[i]], 1e-9);
  }
}

TEST(WidelaneConversion, TheWorkAreaIsTakenOnceAndFreedAtTheClose) {
  auto c = OtfContext();
  c->tables.qs_count = 1;
  c->tables.qs_table.get()[0].amb[3] = 9;
  ASSERT_EQ(start_widelane_work(*c), 0);
  const fixed_wl_work* area = c->fixed.wl_work.get();
  ASSERT_NE(area, nullptr);
  c->fixed.wl_work[0].sum1[3] = 5.0;
  c->tables.qs_table.get()[0].amb[3] = 11;
  ASSERT_EQ(start_widelane_work(*c), 0);  // the same area, cleared and filled again
  EXPECT_EQ(c->fixed.wl_work.get(), area);
  EXPECT_EQ(c->fixed.wl_work[0].sum1[3], 0.0);
  EXPECT_EQ(c->fixed.wl_work[0].widelane[3], 11);
  free_fixed_solution(*c);
  EXPECT_EQ(c->fixed.wl_work.get(), nullptr);
}

TEST(WidelaneConversion, AnEmptyTableIsRefused) {
  auto c = OtfContext();
  c->settings.fix_refine = 1;
  EXPECT_EQ(convert_widelanes_fixed(*c), 1);
  EXPECT_STREQ(GetLastErrorText(),
               "No intersections found, cannot perform dual frequency fixed solution");
}

}  // namespace
}  // namespace legacy_test
