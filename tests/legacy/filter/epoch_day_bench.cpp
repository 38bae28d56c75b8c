// Speed of a day of 1 Hz data through the legacy line-up and satellite
// computations: one baseline (a master and a remote 12 km apart), GPS and
// GLONASS above a 5 degree mask, the Saastamoinen troposphere. The set is
// simulated once; each run opens it afresh (untimed) and lines up every
// epoch, with and without the computations. The smoke run takes ten
// minutes of the day.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "legacy/filter/epoch_reading.h"
#include "legacy/filter/sat_positions.h"
#include "tests/legacy/filter/legacy_sim_set.h"
#include "tests/support/sim_day.h"

namespace {

void RunDay(benchmark::State& state, bool compute) {
  std::string error;
  const legacy_test::SimSet* set = test_support::SimDayOnce(legacy_test::MakeSimSet, "", &error);
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  long epochs = 0;
  long satellites = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto c = std::make_unique<LegacyContext>(nullptr);
    error = legacy_test::PrepareSimContext(*set, *c, 1);
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
    epochs = 0;
    satellites = 0;
    state.ResumeTiming();
    for (std::int32_t r = read_next_epoch(*c, 0.0, 1.0, 0); r != kLineupEnd;
         r = read_next_epoch(*c, 0.0, 1.0, 0)) {
      if (r != kLineupEpoch) continue;
      ++epochs;
      if (compute) calc_sat_positions(*c);
      for (int i = 0; i < kListEntries && c->lists.remote_prns[i] != 0; ++i) ++satellites;
    }
    state.PauseTiming();
    c.reset();
    state.ResumeTiming();
  }
  state.counters["epochs"] = static_cast<double>(epochs);
  state.counters["remote_sats_per_epoch"] =
      epochs > 0 ? static_cast<double>(satellites) / static_cast<double>(epochs) : 0.0;
}

void BM_LegacyLineUpDay(benchmark::State& state) { RunDay(state, false); }
void BM_LegacyLineUpAndComputeDay(benchmark::State& state) { RunDay(state, true); }

BENCHMARK(BM_LegacyLineUpDay)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_LegacyLineUpAndComputeDay)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
