// Speed of the on-the-fly search: one epoch of 8 satellites, 7 double
// differences, a 5-cycle cube (78,125 candidates evaluated).
#include <benchmark/benchmark.h>

#include "legacy/config/cfg_options.h"
#include "legacy/context/legacy_alloc.h"
#include "legacy/filter/float_filter.h"
#include "legacy/kar/otf_search.h"
#include "tests/legacy/kar/otf_hand_epoch.h"
#include "tests/support/bench_smoke.h"

namespace {

// One search runs before the timed loop, so a setup that keeps no candidate ends as a skipped
// benchmark and not as the time of a failed search. The loop then repeats the same call on the
// same record, and the counters describe its last search.
void BM_LegacyFirstOnTheFly(benchmark::State& state) {
  LegacyContext c(nullptr);
  default_options(&c.options);
  if (alloc_filter_matrices(c) != 0 || alloc_gain_matrices(c) != 0 || alloc_otf_search(c) != 0 ||
      !take_table(c, c.tables.qs_table, kQsCandidates)) {
    state.SkipWithError("no storage");
    return;
  }
  set_filter_start_values(c);
  c.otf.kar_cube = 0.8;  // 5 cycles of L1
  // Bounds the RMS of the candidates kept, so it sets how much sorting and table work is timed on
  // top of the evaluation.
  c.otf.rms_keep_tol = 0.2f;
  legacy_test::HandEpoch e = legacy_test::MakeEpoch(8, 0.05);
  if (first_onthefly(c, &e.rec, 1, 7, e.prns.data(), 0) != 0) {
    state.SkipWithError("the search kept nothing");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(first_onthefly(c, &e.rec, 1, 7, e.prns.data(), 0));
  }
  state.counters["nodes"] = static_cast<double>(c.otf.node_counter);
  state.counters["kept"] = c.tables.qs_count;
}

BENCHMARK(BM_LegacyFirstOnTheFly)
    ->Iterations(test_support::BenchCount(50))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
