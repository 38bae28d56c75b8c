// Speed of the legacy filter's measurement update on a hand-made epoch of
// 10 GPS and 8 GLONASS satellites with C/A code, carrier and Doppler (51
// double-difference rows, 24 states): kalman_step alone on the epoch's
// groups, and an epoch's filter work (slip test, velocity step with the
// Doppler velocity, prediction over 1 s, update with its residuals,
// end-of-epoch copies) on the same measurements epoch after epoch.
#include <benchmark/benchmark.h>

#include "legacy/filter/cycle_slip.h"
#include "legacy/filter/filter_update.h"
#include "legacy/filter/kalman_update.h"
#include "legacy/filter/sat_tables.h"
#include "tests/legacy/filter/hand_epoch.h"
#include "tests/support/bench_smoke.h"

namespace {

// Base first; GLONASS channels -7 .. 6.
constexpr legacy_test::SatSpec kSky[] = {
    {2, 75, 10, 0},    {4, 60, 80, 0},    {7, 50, 150, 0},  {9, 42, 220, 0},  {12, 35, 290, 0},
    {15, 28, 340, 0},  {18, 22, 40, 0},   {21, 18, 120, 0}, {25, 15, 190, 0}, {29, 12, 260, 0},
    {34, 68, 200, -7}, {37, 55, 300, -3}, {40, 47, 20, 1},  {43, 38, 100, 4}, {46, 30, 170, 6},
    {49, 24, 240, -1}, {52, 19, 320, 2},  {55, 14, 60, -5}};
constexpr int kSkyCount = 18;
constexpr double kStep = 1.0;  // s

void TALVO_CALL NoResid(std::uint32_t, std::int32_t, std::uint32_t, double) {}

struct BenchEpoch : legacy_test::HandEpoch {
  BenchEpoch() : HandEpoch(kSky, kSkyCount) {
    c->settings.use_pcode = 0;
    c->engine_config.MessageFunc = nullptr;
    c->engine_config.ResidValueFunc = NoResid;
    Offset({0.2, -0.1, 0.3}, {0.0, 0.0, 0.0});
    alloc_sat_table(*c, c->tables.saved_channels, kSatSlots, "satellite");
    proc_settings& s = c->settings;
    s.cycle_test = 2;         // BOTH
    s.static_cycle_test = 3;  // TREND
    s.trend_cycle_tol = 0.5;
    s.cycle_tol = 10.0f;
    s.interval[0] = s.interval[1] = 1.0f;
  }
};

void BM_LegacyKalmanStep(benchmark::State& state) {
  BenchEpoch e;
  LegacyContext& c = *e.c;
  filter_matrices& mx = c.matrices;
  filter_values& f = c.filter;
  const std::int32_t rows = kSkyCount - 1, n = f.num_states;
  filter_update(c, rows, -1);  // the epoch's design and misclosures
  row_matrix start;
  start.adopt(matrix_alloc(kMaxStates, kMaxStates), kMaxStates);
  for (int i = 0; i < n; ++i) std::copy_n(mx.P[i], n, start[i]);
  const kalman_group groups[] = {{mx.H_phase.get(), mx.R_phase.get(), f.w_phase, rows, n},
                                 {mx.H_doppler.get(), mx.R_doppler.get(), f.w_doppler, rows, n},
                                 {mx.H_code.get(), mx.R_code.get(), f.w_code, rows, n}};
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) std::copy_n(start[i], n, mx.P[i]);  // the same prior each time
    benchmark::DoNotOptimize(kalman_step(c, 3, groups));
  }
  state.counters["rows"] = 3.0 * rows;
  state.counters["states"] = n;
}

void BM_LegacyEpochFilterWork(benchmark::State& state) {
  BenchEpoch e;
  LegacyContext& c = *e.c;
  for (auto _ : state) {
    c.lists.epoch_time += kStep;  // a new epoch: its double differences formed again
    benchmark::DoNotOptimize(dd_cycle_slip(c, 0, 0, 0, 0));
    double dt = kStep;
    calc_velocity(c, &dt);
    filter_predict(c, dt);
    benchmark::DoNotOptimize(filter_update(c, kSkyCount - 1, -1));
    end_epoch_state(c);
  }
}

BENCHMARK(BM_LegacyKalmanStep)
    ->Iterations(test_support::BenchCount(20000))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LegacyEpochFilterWork)
    ->Iterations(test_support::BenchCount(20000))
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
