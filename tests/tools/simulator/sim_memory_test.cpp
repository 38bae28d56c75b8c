// The truth written epoch by epoch: the file holds what the result's truth
// holds, with or without the records of every epoch in the result, and the
// memory Simulate needs does not grow with the length of the set (the peak
// of the heap by the counting allocator, so exact and repeatable, of a
// 60-minute set against that of a 10-minute one).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/allocation_count.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"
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

// Every kind of record: clocks, delays of both atmospheres, the moving
// remote's positions and spans, GLONASS channels, an event. The file is the
// text of the whole truth in its layout, record kinds in file order though
// they were made interleaved, epoch by epoch.
TEST(SimStreaming, TruthFileIsTheTextOfTheWholeTruth) {
  const ScenarioParse parsed =
      ParseScenario(std::string("duration = 299\nglonass = on\nionosphere = 18 0.08 0.04\n"
                                "gap = rover 100 110\n") +
                    kSet);
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  test_support::TempDir dir("talvo_sim_stream");
  const SimResult whole = Simulate(parsed.scenario, dir.Path(), "w");
  ASSERT_TRUE(whole.ok()) << whole.error;
  const SimTruth& t = whole.truth;
  ASSERT_EQ(t.clocks.size(), 300u);
  ASSERT_EQ(t.motion.size(), 300u);
  ASSERT_FALSE(t.delays.empty());
  ASSERT_FALSE(t.spans.empty());
  ASSERT_FALSE(t.glonass.empty());
  ASSERT_EQ(t.events.size(), 1u);
  const std::string text = test_support::ReadTextFile(whole.files.truth);
  EXPECT_TRUE(text == TruthText(t));

  SimOptions options;
  options.epoch_truth = false;
  const SimResult lean = Simulate(parsed.scenario, dir.Path(), "l", options);
  ASSERT_TRUE(lean.ok()) << lean.error;
  EXPECT_TRUE(test_support::ReadTextFile(lean.files.truth) == text);
  EXPECT_TRUE(lean.truth.clocks.empty());
  EXPECT_TRUE(lean.truth.delays.empty());
  EXPECT_TRUE(lean.truth.motion.empty());
  SimTruth rest = t;
  rest.clocks.clear();
  rest.delays.clear();
  rest.motion.clear();
  EXPECT_TRUE(TruthText(lean.truth) == TruthText(rest));
}

// A set that fails at its end (a slip of a satellite the remote never
// tracks) leaves no truth file, nor the partial one, and keeps the one it
// would have replaced.
TEST(SimStreaming, FailedSetLeavesTheTruthFileAlone) {
  const ScenarioParse parsed =
      ParseScenario(std::string("duration = 59\nslip = rover 2 L1 30 1 keep\n") + kSet);
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  test_support::TempDir dir("talvo_sim_stream");
  const std::string truth = dir.Path() + "/f.truth";
  {
    std::FILE* f = std::fopen(truth.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("earlier\n", f);
    std::fclose(f);
  }
  const SimResult result = Simulate(parsed.scenario, dir.Path(), "f");
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(test_support::ReadTextFile(truth), "earlier\n");
  EXPECT_EQ(test_support::ReadTextFile(truth + ".part"), "");
}

}  // namespace
}  // namespace sim
