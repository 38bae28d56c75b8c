// The passes allocate nothing per epoch: over the first pass and the RMS
// pass of a simulated set (fixed_sim_session.h) the only memory taken is
// the continuous record's set-up after the search, and on dual frequency
// the conversion's work area at its first attempt; a second attempt takes
// the work area again from its first allocation.
#include <gtest/gtest.h>

#include "legacy/static/fixed_lsq.h"
#include "legacy/static/fixed_solution.h"
#include "legacy/static/fixed_widelanes.h"
#include "tests/legacy/static/fixed_sim_session.h"
#include "tests/support/allocation_count.h"

namespace legacy_test {
namespace {

// Allocations of the continuous record's set-up on its own.
long RecordSetUp(LegacyContext& c) {
  test_support::StartCountingAllocations();
  EXPECT_EQ(init_fixed_lsq(c, &c.fixed.continuous, kFixedRows, kFixedUnknowns, 1e-6), 0);
  return test_support::StopCountingAllocations();
}

// Allocations of one first pass and one RMS pass from the first epoch.
long PassAllocations(FixedSimSession& session, std::int32_t dual) {
  LegacyContext& c = session.c();
  EXPECT_EQ(session.StandAtTheFirstStaticEpoch(), 0) << GetLastErrorText();
  test_support::StartCountingAllocations();
  const std::int32_t first = fixed_first_pass(c, dual);
  const std::int32_t rms = fixed_rms_pass(c, dual);
  const long allocations = test_support::StopCountingAllocations();
  EXPECT_EQ(first, 0) << GetLastErrorText();
  EXPECT_EQ(rms, 0) << GetLastErrorText();
  return allocations;
}

TEST(FixedPassesAllocations, OnlyTheRecordsSetUpOnSingleFrequency) {
  FixedSimSession session(1, false);
  ASSERT_EQ(session.error, "");
  const long set_up = RecordSetUp(session.c());
  EXPECT_GT(set_up, 0);
  EXPECT_EQ(PassAllocations(session, 0), set_up);
}

TEST(FixedPassesAllocations, TheWorkAreaOnceOnDualFrequency) {
  FixedSimSession session(1, true);
  ASSERT_EQ(session.error, "");
  const long set_up = RecordSetUp(session.c());
  free_fixed_work(session.c());  // as at the first attempt of a run
  EXPECT_EQ(PassAllocations(session, 1), set_up + 1);
  EXPECT_EQ(PassAllocations(session, 1), set_up);
}

}  // namespace
}  // namespace legacy_test
