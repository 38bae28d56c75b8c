// Speed of the position fix at an epoch where none of a full INITEX table
// (64 entries: TIME, STATION and STATIC entries whose windows lie ahead,
// and END entries of a forward run) is due: what every epoch pays.
#include <benchmark/benchmark.h>

#include <memory>

#include "legacy/kar/position_fix.h"
#include "tests/support/bench_smoke.h"

namespace {

void BM_PositionFixNoneDue(benchmark::State& state) {
  auto c = std::make_unique<LegacyContext>(nullptr);
  proc_settings& s = c->settings;
  s.initex_count = kLegacyMaxInitex;
  for (int i = 0; i < kLegacyMaxInitex; ++i) {
    InitexEntry& e = s.initex[i];
    e.kind = 1 + i % 4;            // END, TIME, STATION, STATIC
    e.time = 400000.0 + 60.0 * i;  // s of week, after every epoch below
    e.window = 30.0;
    e.direction = 1 + i % 3;  // FORWARD, REVERSE, BOTH
  }
  c->lists.epochs_processed = 100;
  double t = 200000.0;
  std::int32_t result = 0;
  for (auto _ : state) {
    t = t < 300000.0 ? t + 1.0 : 200000.0;  // before every entry's time
    result = position_fix(*c, t);
    benchmark::DoNotOptimize(result);
  }
  if (result != kPositionFixNone) state.SkipWithError("an entry fell due");
}

BENCHMARK(BM_PositionFixNoneDue)
    ->Iterations(test_support::BenchCount(1000000))
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
