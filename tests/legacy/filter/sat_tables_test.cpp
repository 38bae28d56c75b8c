// The station, satellite and channel tables' routines.
#include <gtest/gtest.h>

#include <memory>

#include "legacy/filter/float_filter.h"
#include "legacy/filter/sat_tables.h"

namespace {

// Grant() takes no arguments, so the answer it gives the allocation seam is kept here at namespace
// level. The value outlives a test, so a test that sets it to false has to set it back to true.
bool g_grant = true;
bool Grant() { return g_grant; }

// Builds a context with the six satellite-indexed tables and the filter matrices, which the
// end-of-epoch and rewind tests write to and read by PRN or state index.
std::unique_ptr<LegacyContext> TableContext() {
  auto c = std::make_unique<LegacyContext>(nullptr);
  sat_tables& t = c->tables;
  EXPECT_NE(alloc_sat_table(*c, t.master_meas, kSatSlots, "satellite"), nullptr);
  EXPECT_NE(alloc_sat_table(*c, t.remote_meas, kSatSlots, "satellite"), nullptr);
  EXPECT_NE(alloc_sat_table(*c, t.prev_master_meas, kSatSlots, "satellite"), nullptr);
  EXPECT_NE(alloc_sat_table(*c, t.prev_remote_meas, kSatSlots, "satellite"), nullptr);
  EXPECT_NE(alloc_sat_table(*c, t.channels, kSatSlots, "satellite"), nullptr);
  EXPECT_NE(alloc_sat_table(*c, t.saved_channels, kSatSlots, "satellite"), nullptr);
  EXPECT_EQ(alloc_filter_matrices(*c), 0);
  return c;
}

TEST(LegacyTables, FewCommonSatellites) {
  auto c = std::make_unique<LegacyContext>(nullptr);
  const struct {
    // Entries missing from a row are zero-initialised, which gives a short list its terminator.
    std::uint32_t master[kListSize];
    std::uint32_t remote[kListSize];
    // 1 when fewer than four satellites are common, otherwise 0. Order does not matter: 3, 7, 12,
    // 20 against the same four reversed gives 0.
    std::int32_t few;
  } cases[] = {
      {{3, 7, 12}, {3, 7, 12, 20}, 1},
      {{3, 7, 12, 20}, {20, 12, 7, 3}, 0},
      {{3, 7, 12, 0, 20}, {3, 7, 12, 20}, 1},  // a list ends at its first zero
      // 24 full entries and no terminator: the walk stops at 24.
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25},
       {25, 26, 27, 28},
       1},
  };
  for (const auto& k : cases) {
    // The whole array is copied, zeros included, so nothing of the previous row stays in the
    // shared context.
    std::copy(std::begin(k.master), std::end(k.master), c->lists.master_prns);
    std::copy(std::begin(k.remote), std::end(k.remote), c->lists.remote_prns);
    EXPECT_EQ(few_common_sats(*c), k.few);
  }
}

TEST(LegacyTables, FirstFailureNamesItsItemAndStopsTheSeries) {
  auto c = std::make_unique<LegacyContext>(nullptr);
  c->seams.grant_allocation = Grant;
  g_grant = false;
  // The last argument is the item's singular name; the expected message carries it with an "s"
  // added.
  EXPECT_EQ(alloc_sat_table(*c, c->tables.qs_table, kQsCandidates, "quick static intersection"),
            nullptr);
  EXPECT_STREQ(GetLastErrorText(),
               "Error: Too many quick static intersections for allocation (not enough memory)");
  g_grant = true;
  // The seam would grant this request, yet the earlier failure in the same context still refuses
  // it, and the first item's text stays.
  EXPECT_EQ(alloc_sat_table(*c, c->tables.channels, kSatSlots, "satellite"), nullptr);
  EXPECT_EQ(c->tables.channels, nullptr);
  EXPECT_STREQ(GetLastErrorText(),
               "Error: Too many quick static intersections for allocation (not enough memory)");
}

TEST(LegacyTables, EndOfEpochCopies) {
  // The negative sign gives the intervals of a reverse run; the expected results are the same in
  // both directions.
  for (const double sign : {1.0, -1.0}) {
    auto c = TableContext();
    c->settings.interval[0] = static_cast<float>(1.0 * sign);
    c->settings.interval[1] = static_cast<float>(5.0 * sign);
    c->lists.epoch_time = 100.0;
    c->lists.master_prns[0] = 5;
    c->tables.master_meas[5].phase = 123.0;
    c->tables.channels[5].slip_count = 2;
    c->lists.kinematic_reads = 3;
    end_epoch_state(*c);
    end_epoch_state(*c);
    // Two calls add the size of interval[1] each: 5 + 5 = 10, also when it is -5. Using
    // interval[0] would give 2.
    EXPECT_EQ(c->lists.static_time, 10.0f);
    EXPECT_EQ(c->lists.prev_epoch_time, 100.0);
    EXPECT_EQ(c->tables.prev_master_meas[5].phase, 123.0);
    EXPECT_EQ(c->tables.saved_channels[5].slip_count, 2u);
    EXPECT_EQ(c->lists.master_prns[0], 0u);
    EXPECT_EQ(c->lists.kinematic_reads, 0u);
  }
}

TEST(LegacyTables, RewindPassInAReverseRun) {
  auto c = TableContext();
  c->settings.reverse = 1;
  // Entry 0 is the base; the ambiguity of entry i sits at state 6 + i, so PRN 9 has state 7 and
  // PRN 14 state 8.
  c->lists.dd_prn_list[0] = 3;
  c->lists.dd_prn_list[1] = 9;
  c->lists.dd_prn_list[2] = 14;
  c->lists.static_time = 50.0f;
  c->lists.epochs_processed = 7;
  c->tables.prev_master_meas[9].phase = 5.0;
  c->tables.channels[9].fine_repair = 0.5;
  rewind_pass(*c, 5000.0, 1);
  EXPECT_EQ(c->lists.epoch_time, 5000.0);
  EXPECT_EQ(c->lists.prev_epoch_time, 5000.0);
  EXPECT_EQ(c->lists.static_time, 0.0f);
  EXPECT_EQ(c->lists.epochs_processed, 0);
  EXPECT_EQ(c->tables.prev_master_meas[9].phase, 0.0);
  EXPECT_EQ(c->tables.channels[9].carried_amb_var, 1.0e10);
  EXPECT_EQ(c->matrices.P[7][7], 1.0e10);
  EXPECT_EQ(c->matrices.P[8][8], 1.0e10);
  // The list has no fourth satellite, so state 9 keeps its zero variance.
  EXPECT_EQ(c->matrices.P[9][9], 0.0);
  EXPECT_EQ(c->tables.channels[9].fine_repair, 0.0);
  // Slot 30 is not in the list, so this reset must reach beyond the listed satellites.
  EXPECT_EQ(c->tables.saved_channels[30].dd_time, -1000.0);
  for (int slot = 0; slot < kSatSlots; ++slot) {
    const auto s = static_cast<std::size_t>(slot);
    EXPECT_EQ(c->tables.master_meas[s].lock, 255u);
    EXPECT_EQ(c->tables.remote_meas[s].lock, 255u);
    EXPECT_EQ(c->tables.prev_master_meas[s].lock, 255u);
    EXPECT_EQ(c->tables.prev_remote_meas[s].lock, 255u);
  }
  reset_qs_first_time(*c);
  EXPECT_EQ(c->run.qs_first_time, -1.0);
}

}  // namespace
