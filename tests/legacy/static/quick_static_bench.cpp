// Speed of quick static's grid search: one epoch of 8 GPS satellites, the
// single-frequency cube (1.5 m at 0.03 m: 125,000 trial positions) around
// a float position 5 cm from the truth.
#include <benchmark/benchmark.h>

#include "legacy/static/quick_static.h"
#include "tests/legacy/kar/otf_fixture.h"
#include "tests/support/bench_smoke.h"

namespace {

void BM_QuickStaticGrid(benchmark::State& state) {
  auto c = legacy_test::OtfContext();
  const legacy_test::HandEpoch e = legacy_test::MakeEpoch(8, 0.05);
  // The epoch's tables: double differences of the record's observations
  // with every other carrier 0.
  c->lists.state_count = 8;
  for (int i = 0; i < 8; ++i) {
    const otf_list_rec& s = e.rec.sats[i];
    const auto prn = static_cast<std::size_t>(s.prn);
    c->lists.dd_prn_list[i] = static_cast<std::uint32_t>(s.prn);
    std::copy(s.master_pos, s.master_pos + 3, c->tables.master_sats[prn].pos);
    std::copy(s.remote_pos, s.remote_pos + 3, c->tables.remote_sats[prn].pos);
    c->tables.master_meas[prn].phase = 0.0;
    c->tables.remote_meas[prn].phase = i == 0 ? 0.0 : s.obs;
  }
  std::copy(e.rec.master_pos, e.rec.master_pos + 3, c->master.pos);
  c->otf.qs_cube = 1.5;
  c->otf.qs_step = 0.03;
  c->otf.qs_tol = 0.9;
  const double* x = e.rec.remote_pos;
  for (auto _ : state) {
    benchmark::DoNotOptimize(quick_static(*c, x[0], x[1], x[2], kQuickGrid));
  }
  state.counters["kept"] = c->quick.kept;
}

BENCHMARK(BM_QuickStaticGrid)
    ->Iterations(test_support::BenchCount(20))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
