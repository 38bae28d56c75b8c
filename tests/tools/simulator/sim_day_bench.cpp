// Speed of the simulator: a day of 1 Hz data for three stations (two
// masters and a moving remote), GPS alone and GPS with GLONASS, the
// troposphere and the ionosphere shell; every file written into a
// temporary folder. The smoke run takes ten minutes of the day.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "tests/support/bench_smoke.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator/simulator.h"

namespace {

constexpr int kDaySeconds = 86400;  // s of the set at 1 Hz

const char kDay[] =
    "start = 2026-04-14 00:00:00\ninterval = 1\nseed = 9\n"
    "station = base1\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
    "station = base2\nmark = 47.2 8.56 505\nreceiver = 3\nclock = -1e-3 5e-9\n"
    "station = rover\nrole = remote\nmark = 47.2268 8.5213 455.3\nantenna = 1.8\nreceiver = 1\n"
    "clock = -3.7e-4 -2e-9\nstatic = 600\npath = circle 2000 10\n";
const char kFull[] = "glonass = on\ntroposphere = saas\nionosphere = 18 0.08 0.04\n";

void WriteDay(benchmark::State& state, bool full) {
  const sim::ScenarioParse parsed =
      sim::ParseScenario(test_support::BenchDurationLine(kDaySeconds) + kDay + (full ? kFull : ""));
  if (!parsed.ok()) {
    state.SkipWithError(parsed.error.c_str());
    return;
  }
  test_support::TempDir dir("talvo_sim_bench");
  sim::SimOptions options;
  options.epoch_truth = false;  // as the program runs: the truth in its file alone
  for (auto _ : state) {
    const sim::SimResult result = sim::Simulate(parsed.scenario, dir.Path(), "day", options);
    if (!result.ok()) {
      state.SkipWithError(result.error.c_str());
      return;
    }
    benchmark::DoNotOptimize(result.truth.ambiguities.size());
  }
  state.counters["epochs"] = test_support::BenchSetSeconds(kDaySeconds);
  state.counters["stations"] = 3;
}

void BM_SimulateDayGps(benchmark::State& state) { WriteDay(state, false); }
void BM_SimulateDayGpsGlonassAtmosphere(benchmark::State& state) { WriteDay(state, true); }

BENCHMARK(BM_SimulateDayGps)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SimulateDayGpsGlonassAtmosphere)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
