// Speed of a whole run with automatic KAR: the 20-minute dual-frequency set
// of the end-to-end KAR tests (seed 1: a remote driving a 30 m circle
// 3.2 km from the master from its first epoch, 10 GPS and 8 GLONASS
// satellites, 1 Hz, carrier noise 2 mm, code 0.3 m; KAR_CUBE = 0.8 1.6,
// host KAR word 1), the solution, summary and log files written. The set
// is simulated once; each iteration starts afresh (untimed) and times
// ProcessAllEpochs: the engagement at the first epoch, the buffered
// searches from 160 s on, the restore and the re-processed fixed epochs.
// Counters: the epochs processed and the KAR successes of the run. Built,
// not run as a test.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "engine/context/engine_library.h"
#include "gnss/core/last_error.h"
#include "platform/ticks.h"
#include "session_common/export_calls.h"
#include "tests/engine/session/kar_export_run.h"
#include "tests/support/example_set.h"

namespace {

constexpr const char kSuccess[] = "  KAR success!";
int g_successes = 0;

void TALVO_CALL CountSuccess(double, const char* text) {
  if (std::strncmp(text, kSuccess, sizeof kSuccess - 1) == 0) ++g_successes;
}

struct Set {
  sat_test::SimRun run;
  std::string cfg;
  std::string error;
};

const Set& TheSet() {
  static std::unique_ptr<Set> set;
  if (set == nullptr) {
    set = std::make_unique<Set>();
    set->error = kar_test::MakeSet(kar_test::SeedSet(1, 1200), &set->run);
    set->cfg = set->run.cfg + "KAR_CUBE = 0.8 1.6\n";
  }
  return *set;
}

void BM_KarDualTwentyMinutes(benchmark::State& state) {
  const Set& set = TheSet();
  if (!set.error.empty()) {
    state.SkipWithError(set.error.c_str());
    return;
  }
  platform::SetSleepHook([](std::uint32_t) {});
  EngineContext& ctx = TheEngineLibrary().context;
  long epochs = 0;
  int successes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    talvo_config_struct config =
        test_support::ExampleHostConfig(set.cfg, set.run.dir.File("kar_bench"));
    std::snprintf(config.programDir, sizeof config.programDir, "%s", set.run.dir.Path().c_str());
    config.processingMode = TALVO_MODE_DF_CARRIER;
    config.karMode = 1;
    config.MessageFunc = CountSuccess;
    g_successes = 0;
    if (ExportInitialize(LibraryExportWorkers(), &config) != 0) {
      state.SkipWithError(GetLastErrorText());
      ExportClose(LibraryExportWorkers());
      return;
    }
    state.ResumeTiming();
    const std::int32_t end = ExportAllEpochs(LibraryExportWorkers());
    state.PauseTiming();
    epochs = ctx.dataSet.epochsProcessed;
    successes = g_successes;
    ExportClose(LibraryExportWorkers());
    if (end != TALVO_END_OF_FILE) {
      state.SkipWithError(GetLastErrorText());
      return;
    }
    state.ResumeTiming();
  }
  state.counters["epochs"] = static_cast<double>(epochs);
  state.counters["kar_successes"] = successes;
  platform::SetSleepHook(nullptr);
}

BENCHMARK(BM_KarDualTwentyMinutes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
