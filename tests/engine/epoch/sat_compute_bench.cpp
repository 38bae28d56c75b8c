// Speed of a day of 1 Hz data through the epoch line-up and the satellite
// computations: one baseline (a master and a remote 12 km apart), GPS and
// GLONASS above a 5 degree mask, Saastamoinen troposphere, IONEX maps and
// the antenna profile. The set is simulated once; each run opens it afresh
// (untimed) and lines up every epoch, with and without the computations.
// The smoke run takes ten minutes of the day.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/epoch/epoch_lineup.h"
#include "engine/epoch/sat_compute.h"
#include "tests/engine/epoch/sim_run.h"
#include "tests/support/sim_day.h"

namespace {

// The day's corrections: an ionosphere read from IONEX maps, the antenna
// profile.
const char kCorrections[] = "ionosphere = 18 0.08 0.04\nionex_cfg = on\nantenna_profile = on\n";

void Silent(double, const char*) {}

void RunDay(benchmark::State& state, bool compute) {
  std::string error;
  const sat_test::SimRun* run =
      test_support::SimDayOnce(sat_test::MakeSimRun, kCorrections, &error);
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::atomic<std::uint32_t> stop{0};
  long epochs = 0;
  long satellites = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto ctx = std::make_unique<EngineContext>(&stop);
    error = sat_test::PrepareContext(*run, *ctx, Silent, nullptr);
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
    epochs = 0;
    satellites = 0;
    state.ResumeTiming();
    for (int r = LineUpEpoch(*ctx, 0, 0); r != kLineUpEnd; r = LineUpEpoch(*ctx, 0, 0)) {
      if (r != kLineUpCommon) continue;
      ++epochs;
      if (compute) ComputeAllSatInfo(*ctx);
      for (int i = 0; ctx->dataSet.remotes[0].prnList[i] != 0; ++i) ++satellites;
    }
    state.PauseTiming();
    ctx.reset();
    state.ResumeTiming();
  }
  state.counters["epochs"] = static_cast<double>(epochs);
  state.counters["remote_sats_per_epoch"] =
      epochs > 0 ? static_cast<double>(satellites) / static_cast<double>(epochs) : 0.0;
}

void BM_LineUpDay(benchmark::State& state) { RunDay(state, false); }
void BM_LineUpAndComputeDay(benchmark::State& state) { RunDay(state, true); }

BENCHMARK(BM_LineUpDay)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_LineUpAndComputeDay)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
