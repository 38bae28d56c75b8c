// Speed of quick static's grid search: one epoch of 8 GPS satellites, the
// single-frequency cube (1.5 m at 0.03 m: 125,000 trial positions) around
// a float position 5 cm from the truth.
#include <benchmark/benchmark.h>

#include "legacy/static/quick_static.h"
#include "tests/legacy/static/quick_hand_sky.h"
#include "tests/support/bench_smoke.h"

namespace {

void BM_QuickStaticGrid(benchmark::State& state) {
  legacy_test::QuickHandSky q = legacy_test::MakeQuickHandSky(8, 0.05);
  const double* x = q.e.rec.remote_pos;
  for (auto _ : state) {
    benchmark::DoNotOptimize(quick_static(*q.c, x[0], x[1], x[2], kQuickGrid));
  }
  state.counters["kept"] = q.c->quick.kept;
}

BENCHMARK(BM_QuickStaticGrid)
    ->Iterations(test_support::BenchCount(20))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
