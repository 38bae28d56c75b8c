// Speed of the epoch road over a day of 1 Hz data with the library's filter
// and KAR: one master and a remote 12 km apart, GPS and GLONASS above a
// 5 degree mask, Saastamoinen troposphere and the antenna profile, the
// solution, summary and log files written. The set is simulated once; each
// run starts afresh (untimed) and times ProcessAllEpochs, which is the
// line-up, the satellite computations, the road's steps and the records;
// the second benchmark times the line-up and the satellite computations
// alone on the same start, so that the difference is the road's own work.
// The smoke run takes ten minutes of the day.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "engine/context/engine_library.h"
#include "engine/dataset/end_epoch.h"
#include "engine/epoch/epoch_lineup.h"
#include "engine/epoch/sat_compute.h"
#include "gnss/core/last_error.h"
#include "platform/ticks.h"
#include "session_common/export_calls.h"
#include "tests/support/sim_day.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"
#include "tools/simulator/simulator.h"

namespace {

// The day's corrections: the antenna profile and a datum file.
const char kCorrections[] = "antenna_profile = on\ndatum_file = on\n";

struct Day {
  test_support::TempDir dir{"talvo_road_day"};
  std::string cfg;
  std::string error;
};

const Day& TheDay() {
  static Day day;
  static bool made = false;
  if (!made) {
    made = true;
    const sim::ScenarioParse parsed =
        sim::ParseScenario(test_support::SimDayScenario(kCorrections));
    if (!parsed.ok()) {
      day.error = parsed.error;
    } else {
      const sim::SimResult result = sim::Simulate(parsed.scenario, day.dir.Path(), "s");
      day.error = result.error;
      if (result.ok()) day.cfg = test_support::ReadTextFile(result.files.cfg);
    }
  }
  return day;
}

void RunDay(benchmark::State& state, bool road) {
  const Day& day = TheDay();
  if (!day.error.empty()) {
    state.SkipWithError(day.error.c_str());
    return;
  }
  platform::SetSleepHook([](std::uint32_t) {});
  EngineContext& ctx = TheEngineLibrary().context;
  long epochs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    talvo_config_struct config{};
    config.size = TALVO_CONFIG_STRUCT_SIZE;
    config.version = TALVO_CONFIG_VERSION;
    config.flags = TALVO_FLAG_CFG_TEXT | TALVO_FLAG_WRITE_FILES;
    config.cfgText = day.cfg.c_str();
    std::snprintf(config.programDir, sizeof config.programDir, "%s", day.dir.Path().c_str());
    std::snprintf(config.outputName, sizeof config.outputName, "%s", day.dir.File("road").c_str());
    config.processingMode = TALVO_MODE_DF_CARRIER;
    config.glonassMode = 1;
    if (ExportInitialize(LibraryExportWorkers(), &config) != 0) {
      state.SkipWithError(GetLastErrorText());
      return;
    }
    state.ResumeTiming();
    std::int32_t end = TALVO_END_OF_FILE;
    if (road) {
      end = ExportAllEpochs(LibraryExportWorkers());
    } else {
      for (int r = LineUpEpoch(ctx, kConfiguredInterval, 0); r != kLineUpEnd;
           r = LineUpEpoch(ctx, kConfiguredInterval, 0)) {
        if (r != kLineUpCommon) continue;
        ComputeAllSatInfo(ctx);
        ctx.filter.EndEpoch(ctx.dataSet, kEpochProcessed);
      }
    }
    state.PauseTiming();
    epochs = ctx.dataSet.epochsProcessed;
    ExportClose(LibraryExportWorkers());
    if (end != TALVO_END_OF_FILE) {
      state.SkipWithError(GetLastErrorText());
      return;
    }
    state.ResumeTiming();
  }
  state.counters["epochs"] = static_cast<double>(epochs);
  platform::SetSleepHook(nullptr);
}

void BM_RoadDay(benchmark::State& state) { RunDay(state, true); }
void BM_LineUpAndComputeDay(benchmark::State& state) { RunDay(state, false); }

BENCHMARK(BM_RoadDay)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_LineUpAndComputeDay)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
