// Speed of the fixed-static solution's first pass (the integer search at
// the first usable epoch and the least squares of every candidate over the
// static epochs) and its RMS pass on a simulated static hour at 1 Hz,
// single frequency, 8 GPS satellites, 3 km (fixed_sim_session.h): the set
// is simulated, started and run through the float filter once, and each
// iteration stands at the first static epoch and runs both passes. The
// smoke run takes ten minutes.
#include <benchmark/benchmark.h>

#include <memory>

#include "legacy/static/fixed_solution.h"
#include "tests/legacy/static/fixed_sim_session.h"
#include "tests/support/bench_smoke.h"

namespace {

constexpr int kHour = 3600;  // s

void BM_FixedFirstAndRmsPassOfAnHour(benchmark::State& state) {
  legacy_test::FixedSimSession session(1, false, {}, test_support::BenchSetSeconds(kHour));
  if (!session.error.empty()) {
    state.SkipWithError(session.error.c_str());
    return;
  }
  LegacyContext& c = session.c();
  std::int32_t result = 0;
  for (auto _ : state) {
    result = session.StandAtTheFirstStaticEpoch();
    if (result == 0) result = fixed_first_pass(c, 0);
    if (result == 0) result = fixed_rms_pass(c, 0);
  }
  state.counters["result"] = result;
  state.counters["candidates"] = c.tables.qs_count;
  state.counters["span"] = c.fixed.data_set.span;
}

BENCHMARK(BM_FixedFirstAndRmsPassOfAnHour)
    ->Iterations(test_support::BenchCount(5))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
