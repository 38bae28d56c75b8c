// The memory Simulate needs does not grow with the length of the set: the
// peak of the heap (by the counting allocator, so exact and repeatable)
// while a 60-minute set is written against that of a 10-minute one.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/allocation_count.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator/simulator.h"

namespace sim {
namespace {

// GPS alone, both sets within one two-hour slot of broadcast records, so
// that the .epp, the sky and every product are the same for both; the
// troposphere and the moving remote give every epoch delay and pos records
// besides the clocks.
const char kSet[] =
    "start = 2026-04-14 10:00:00\nseed = 4\ntroposphere = saas\n"
    "station = base\nmark = 47.25 8.5 420\n"
    "station = rover\nrole = remote\nmark = 47.2268 8.5213 455.3\nstatic = 60\n"
    "path = circle 500 8\n";

// Room for what may legitimately grow: the records of the few arcs that
// start in the longer set (48 bytes each). Holding the 3000 further epochs'
// records would take far more: their clocks alone 3000 x 16 bytes.
constexpr long long kSlack = 16384;  // bytes

// Peak heap growth (bytes) while a set of `minutes` is simulated.
long long PeakOf(int minutes, bool epoch_truth) {
  const ScenarioParse parsed =
      ParseScenario("duration = " + std::to_string(minutes * 60 - 1) + "\n" + kSet);
  EXPECT_TRUE(parsed.ok()) << parsed.error;
  test_support::TempDir dir("talvo_sim_memory");
  SimOptions options;
  options.epoch_truth = epoch_truth;
  test_support::StartCountingAllocations();
  const SimResult result = Simulate(parsed.scenario, dir.Path(), "m", options);
  test_support::StopCountingAllocations();
  EXPECT_TRUE(result.ok()) << result.error;
  return test_support::PeakHeapGrowth();
}

TEST(SimMemory, PeakDoesNotGrowWithTheLengthOfTheSet) {
  const long long short_set = PeakOf(10, false);
  const long long long_set = PeakOf(60, false);
  EXPECT_GT(short_set, 0);
  EXPECT_LE(long_set, short_set + kSlack) << "10 min: " << short_set << " B, 60 min: " << long_set;
  // The measure sees growth: with every epoch's records in the result the
  // longer set needs more by far.
  EXPECT_GT(PeakOf(60, true), PeakOf(10, true) + 10 * kSlack);
}

}  // namespace
}  // namespace sim
