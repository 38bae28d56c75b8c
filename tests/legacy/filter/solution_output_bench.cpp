// Speed of one epoch's solution output (the RMS values, the quality with
// its drift fits and DOPs, the structure, the Out record into a buffered
// file) at an epoch of 10 GPS and 8 GLONASS satellites common to a master
// and a remote 3 km apart, in OUTPUT_MODE 1 and 2. The epoch time moves on
// 1 s per call, so that every satellite's drift history is full.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "gnss/core/constants.h"
#include "legacy/filter/base_sat.h"
#include "legacy/filter/code_lsq.h"
#include "legacy/filter/dd_dop.h"
#include "legacy/filter/epoch_reading.h"
#include "legacy/filter/float_filter.h"
#include "legacy/filter/sat_positions.h"
#include "legacy/filter/sat_tables.h"
#include "legacy/filter/solution_output.h"
#include "legacy/filter/time_coord_helpers.h"
#include "tests/legacy/filter/legacy_sim_set.h"

namespace {

void BM_LegacyWriteSolution(benchmark::State& state) {
  legacy_test::SimSet set;
  std::string error = legacy_test::MakeSimSet(legacy_test::kBenchSky, &set);
  auto owner = std::make_unique<LegacyContext>(nullptr);
  LegacyContext& c = *owner;
  if (error.empty()) error = legacy_test::PrepareSimContext(set, c, 3);
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  alloc_sat_table(c, c.tables.saved_channels, kSatSlots, "satellite");
  if (alloc_filter_matrices(c) != 0 || alloc_gain_matrices(c) != 0 || alloc_lsq_matrices(c) != 0 ||
      alloc_dd_dop(c, 1.0) != 0) {
    state.SkipWithError("matrices");
    return;
  }
  proc_settings& s = c.settings;
  s.elev_mask = 2.0 * kDegreesToRadians;
  s.base_sat = 99;
  s.carrier_rms_tol = 0.05f;
  s.code_rms_tol = 5.0f;
  s.pcode_rms_tol = 5.0f;
  s.dop_tol = 100.0;
  s.rms_mode = 1;
  s.use_doppler = 1;
  s.output_mode = static_cast<std::int32_t>(state.range(0));
  c.filter.var_range = 0.09;
  c.filter.gln_time_state = 1;
  epoch_lists& l = c.lists;
  pos_rec& m = c.master;
  ecef_to_geo(c, m.pos[0], m.pos[1], m.pos[2], &l.master_geo[0], &l.master_geo[1],
              &l.master_geo[2]);
  geo_to_ecef(c, l.master_geo[0], l.master_geo[1],
              l.master_geo[2] - static_cast<double>(m.antenna_height), &l.master_mark[0],
              &l.master_mark[1], &l.master_mark[2]);
  for (int i = 0; i < kMaxStates; ++i) c.matrices.P[i][i] = 1.0e10;
  std::int32_t r = kLineupAgain;
  while (r == kLineupAgain) r = read_next_epoch(c, 0.0, 1.0, 0);
  std::int32_t slipped = -1;
  legacy_test::KeepSatCounts(l.master_prns, 10, 8);
  calc_sat_positions(c);
  if (r == kLineupEnd || update_base_sat(c, &slipped, 1, 0) != kBaseChosen) {
    state.SkipWithError("no epoch or no base");
    return;
  }
  // The code rows of the epoch, the filter's covariance of a settled float
  // solution and residuals of its size.
  prepare_dd_variance_matrices(c);
  if (lsq_position(c, 0, -1, nullptr) == kLsqFailure) {
    state.SkipWithError("code rows");
    return;
  }
  for (int i = 0; i < kMaxStates; ++i) {
    c.matrices.P[i][i] = c.matrices.P_post[i][i] = 1e-4;
  }
  for (int j = 0; j + 1 < l.state_count; ++j) {
    const double sign = j % 2 == 0 ? 1.0 : -1.0;
    c.dd_resid_table[j].field[0] = 0.003 * sign;
    c.dd_resid_table[j].field[1] = 0.02 * sign;
    c.dd_resid_table[j].field[2] = 0.3 * sign;
  }
  std::FILE* sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) {
    state.SkipWithError("/dev/null");
    return;
  }
  std::setvbuf(sink, nullptr, _IOFBF, 8192);
  c.files.solution.reset(sink);
  talvo_solution_struct sol{};
  double t = l.epoch_time;
  std::int32_t quality = 0;
  for (auto _ : state) {
    l.epoch_time = t;
    t += 1.0;
    for (int i = 1; i < l.state_count; ++i) {
      c.tables.channels[l.dd_prn_list[i]].float_amb = 1e-4 * t;
    }
    if (state.range(1) != 0) {
      double dd_dop = 0.0, drift = 0.0, pdop = 0.0, hdop = 0.0, vdop = 0.0;
      quality = solution_quality(c, 0.8, 0.15, 0.005f, 0.3f, &dd_dop, &drift, &pdop, &hdop, &vdop);
    } else {
      zero_solution(c, &sol);
      benchmark::DoNotOptimize(write_solution(c, 0));
      quality = sol.quality;
    }
    benchmark::ClobberMemory();
  }
  state.counters["satellites"] = l.state_count;
  state.counters["quality"] = quality;
}

// Arguments: OUTPUT_MODE; 1 times solution_quality alone.
BENCHMARK(BM_LegacyWriteSolution)
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
