// Quick static's grid search and final evaluation allocate nothing: the
// table and its records are the start-up's.
#include <gtest/gtest.h>

#include <vector>

#include "legacy/static/quick_static.h"
#include "tests/legacy/static/quick_hand_sky.h"
#include "tests/support/allocation_count.h"

namespace legacy_test {
namespace {

TEST(QuickStaticAllocations, NoneInTheGridSearchOrTheFinalEvaluation) {
  QuickHandSky q = MakeQuickHandSky(8, 0.05);
  LegacyContext& c = *q.c;
  c.engine_config.MessageFunc = nullptr;  // the test's recorder keeps strings
  const double* x = q.e.rec.remote_pos;
  test_support::StartCountingAllocations();
  const std::int32_t grid = quick_static(c, x[0], x[1], x[2], kQuickGrid);
  const std::int32_t kept = c.tables.qs_count;
  const std::int32_t final_evaluation = quick_static(c, x[0], x[1], x[2], kQuickFinal);
  const long allocations = test_support::StopCountingAllocations();
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(grid, 0);
  EXPECT_EQ(final_evaluation, 0);
  EXPECT_GT(kept, 0);
  EXPECT_EQ(c.quick.eval_epoch, 2);
  ASSERT_GE(c.tables.qs_count, 1);
  // The one epoch's best candidate holds the hand epoch's integers.
  EXPECT_EQ(std::vector<std::int32_t>(c.tables.qs_table[0].amb, c.tables.qs_table[0].amb + 7),
            q.e.integers);
}

}  // namespace
}  // namespace legacy_test
