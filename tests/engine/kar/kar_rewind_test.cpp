// KAR's buffers when a restore on one baseline rewinds the station files
// while other baselines are engaged: the epochs read again after the
// rewind lie at or before what the other buffers already hold, and must not
// go into them a second time. A simulated set of two masters 3 km either
// side of one moving remote, dual frequency, automatic KAR engaging every
// baseline at the first epoch processed, run forward and in reverse through
// the exports. The road's engagement entry is the KAR object's own, called
// through a scripted entry that looks at every buffer after each call.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "engine/context/engine_library.h"
#include "engine/context/scripted_results.h"
#include "engine/kar/kar.h"
#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "platform/ticks.h"
#include "session_common/export_calls.h"
#include "tests/engine/epoch/sim_run.h"
#include "tests/support/example_set.h"
#include "tests/support/kar_test_access.h"

namespace {

// Seed 1 from 05:35 GPS: 10 GPS satellites above the 7 degree mask (the
// start the single-master end-to-end sets of seed 1 use). The remote stays
// 3.0 km from each master (0.027 degrees of latitude) on a 30 m circle.
constexpr const char kScenario[] =
    "start = 2026-04-14 05:35:00\nduration = 330\ninterval = 1\nseed = 1\n"
    "noise = 0.3 0.0105 0.05\nmask = 7\nglonass = on\nantenna_profile = on\n"
    "station = m1\nmark = 47.297 8.53 400\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
    "station = m2\nmark = 47.243 8.53 410\nantenna = 1.5\nreceiver = 6\nclock = 2.6e-4 1e-9\n"
    "station = r\nrole = remote\nmark = 47.27 8.53 455.3\nantenna = 1.8\nreceiver = 1\n"
    "clock = -3.7e-4 1e-7\npath = circle 30 5\n";

constexpr const char kSuccess[] = "  KAR success!";
constexpr const char kStartingOver[] = "too much time used and starting over";

// What the scripted entry and the message hook saw over a run.
struct Watch {
  double sense = 1.0;                // +1 forward, -1 reverse: the sign of "later"
  int rewindsWithOthersEngaged = 0;  // engagement calls that moved the epoch back while
                                     // another baseline than the restoring one was engaged
  std::string firstFault;            // the first buffer holding an epoch out of order
  int successes = 0;
  int startingOver = 0;
};

Watch* g_watch = nullptr;

// a - b in seconds, folded into half a week either way.
double Seconds(double a, double b) {
  double d = a - b;
  if (d > kSecondsPerWeek / 2) d -= kSecondsPerWeek;
  if (d < -kSecondsPerWeek / 2) d += kSecondsPerWeek;
  return d;
}

void TALVO_CALL KeepMessage(double, const char* text) {
  if (g_watch == nullptr) return;
  if (std::strcmp(text, kSuccess) == 0) ++g_watch->successes;
  if (std::strstr(text, kStartingOver) != nullptr) ++g_watch->startingOver;
}

// The KAR object's own engagement of every baseline; then every buffer must
// hold its epochs strictly later one after the other in the direction of
// processing (each epoch once).
std::int32_t WatchedEngagement(EngineContext& ctx, std::int32_t lostFix) {
  Watch& w = *g_watch;
  const double before = ctx.dataSet.epochTime;
  const KarBaseline* blocks = KarTestAccess::Baselines(ctx.kar);
  const std::int32_t count = ctx.dataSet.baselineCount;
  int engaged = 0;
  for (std::int32_t b = 0; b < count; ++b)
    if (blocks[b].state == kKarEngaged) ++engaged;
  const std::int32_t r =
      ctx.kar.CheckEngagement(nullptr, lostFix, ctx.fixed.CoverAt(ctx.dataSet.epochTime));
  // A restore rewinds the files and reads its epoch again in the call.
  if (w.sense * Seconds(ctx.dataSet.epochTime, before) < 0.0 && engaged >= 2)
    ++w.rewindsWithOthersEngaged;
  for (std::int32_t b = 0; b < count && w.firstFault.empty(); ++b) {
    const KarBaseline& block = blocks[b];
    for (std::int32_t k = 1; k < block.epochsBuffered; ++k) {
      const double older = block.epochs[k - 1].time;
      const double newer = block.epochs[k].time;
      if (w.sense * Seconds(newer, older) > 0.0) continue;
      char text[200];
      std::snprintf(text, sizeof text,
                    "baseline %d, slots %d and %d of %d: %.1f s then %.1f s (epoch %.1f s)", b,
                    k - 1, k, block.epochsBuffered, older, newer, ctx.dataSet.epochTime);
      w.firstFault = text;
      break;
    }
  }
  return r;
}

struct RewindCase {
  const char* name;
  const char* cfg;  // .cfg lines added
  double sense;
};

void PrintTo(const RewindCase& c, std::ostream* os) { *os << c.name; }

class KarRewind : public testing::TestWithParam<RewindCase> {};

TEST_P(KarRewind, OtherBuffersTakeNoEpochTwice) {
  const RewindCase& c = GetParam();
  auto set = std::make_unique<sat_test::SimRun>();
  ASSERT_EQ(sat_test::MakeSimRun(kScenario, set.get()), "");
  const std::string cfg = set->cfg + c.cfg;
  talvo_config_struct config = test_support::ExampleHostConfig(cfg, set->dir.File("kar"));
  std::snprintf(config.programDir, sizeof config.programDir, "%s", set->dir.Path().c_str());
  config.processingMode = TALVO_MODE_DF_CARRIER;
  config.karMode = 1;  // automatic
  config.MessageFunc = KeepMessage;
  config.ShowTextFunc = nullptr;
  config.ResultFunc = nullptr;

  Watch watch;
  watch.sense = c.sense;
  g_watch = &watch;
  EngineContext& ctx = TheEngineLibrary().context;
  ScriptedResults watched{};
  watched.checkEngagement = WatchedEngagement;
  ctx.scripted = &watched;
  platform::SetSleepHook([](std::uint32_t) {});
  const ExportWorkers& workers = LibraryExportWorkers();
  const std::int32_t start = ExportInitialize(workers, &config);
  std::string error = start != 0 ? GetLastErrorText() : "";
  const std::int32_t baselines = ctx.dataSet.baselineCount;
  std::int32_t end = 0;
  talvo_solution_struct solution{};
  solution.size = TALVO_SOLUTION_STRUCT_SIZE;
  // A bounded loop: restores read epochs again, a few times over at most.
  for (long calls = 0; start == 0 && calls < 20000; ++calls) {
    end = ExportNextEpoch(workers, &solution);
    if (end < 0) break;
  }
  if (start == 0 && end != TALVO_END_OF_FILE) error = GetLastErrorText();
  ExportClose(workers);
  ctx.scripted = nullptr;
  platform::SetSleepHook(nullptr);
  g_watch = nullptr;

  ASSERT_EQ(start, 0) << error;
  EXPECT_EQ(end, TALVO_END_OF_FILE) << error;
  EXPECT_EQ(baselines, 2);
  // The case the test is about happened: a restore while the other
  // baseline's attempt was running.
  EXPECT_GE(watch.rewindsWithOthersEngaged, 1);
  EXPECT_GE(watch.successes, 1);
  EXPECT_EQ(watch.firstFault, "");
  EXPECT_EQ(watch.startingOver, 0);
  std::printf("[ kar ] %s: %d restore(s) with the other baseline engaged, %d success(es)\n", c.name,
              watch.rewindsWithOthersEngaged, watch.successes);
}

std::string CaseName(const testing::TestParamInfo<RewindCase>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(BothDirections, KarRewind,
                         testing::Values(RewindCase{"Forward", "", 1.0},
                                         RewindCase{"Reverse", "PROCESS_DIR = REVERSE\n", -1.0}),
                         CaseName);

}  // namespace
