// Speed of the base satellite's epoch work without a base change: the state
// list rebuilt and every ambiguity's covariance moved, at an epoch of 10 GPS
// and 8 GLONASS satellites common to a master and a remote 3 km apart
// (2 degree mask).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "gnss/core/constants.h"
#include "legacy/filter/base_sat.h"
#include "legacy/filter/epoch_reading.h"
#include "legacy/filter/float_filter.h"
#include "legacy/filter/sat_positions.h"
#include "legacy/filter/sat_tables.h"
#include "tests/legacy/filter/legacy_sim_set.h"

namespace {

void BM_LegacyUpdateBaseSatKept(benchmark::State& state) {
  legacy_test::SimSet set;
  std::string error = legacy_test::MakeSimSet(legacy_test::kBenchSky, &set);
  auto c = std::make_unique<LegacyContext>(nullptr);
  if (error.empty()) error = legacy_test::PrepareSimContext(set, *c, 3);
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  alloc_sat_table(*c, c->tables.saved_channels, kSatSlots, "satellite");
  if (alloc_filter_matrices(*c) != 0 || alloc_gain_matrices(*c) != 0) {
    state.SkipWithError("matrices");
    return;
  }
  c->settings.elev_mask = 2.0 * kDegreesToRadians;
  c->settings.base_sat = 99;
  const sim::Geodetic& m = set.result.truth.stations[0].arp;
  c->lists.master_geo[0] = m.lat;
  c->lists.master_geo[1] = m.lon;
  for (int i = 0; i < 32; ++i) c->matrices.P[i][i] = 1.0e10;
  // Two epochs: the first chooses the base, the second is the one timed.
  std::int32_t slipped = -1;
  for (int e = 0; e < 2; ++e) {
    std::int32_t r = kLineupAgain;
    while (r == kLineupAgain) r = read_next_epoch(*c, 0.0, 1.0, 0);
    if (r == kLineupEnd) {
      state.SkipWithError("no epoch");
      return;
    }
    legacy_test::KeepSatCounts(c->lists.master_prns, 10, 8);
    calc_sat_positions(*c);
    if (update_base_sat(*c, &slipped, 1, 0) != kBaseChosen) {
      state.SkipWithError("no base");
      return;
    }
    epoch_lists& l = c->lists;
    for (int i = 1; i < l.state_count; ++i) {
      channel_rec& ch = c->tables.channels[l.dd_prn_list[i]];
      ch.dd_time = l.epoch_time;
      ch.base_prn = l.dd_prn_list[0];
      ch.status = 0;
      c->matrices.P[6 + i][6 + i] = 0.01;
    }
    if (e == 0) {
      // The next epoch's reading refills the lists.
      end_epoch_state(*c);
    }
  }
  const std::uint32_t base = c->lists.dd_prn_list[0];
  for (auto _ : state) {
    benchmark::DoNotOptimize(update_base_sat(*c, &slipped, 1, 0));
    benchmark::ClobberMemory();
  }
  int gps = 0, glonass = 0;
  for (int i = 0; i < c->lists.state_count; ++i) (c->lists.dd_prn_list[i] <= 32 ? gps : glonass)++;
  state.counters["gps"] = gps;
  state.counters["glonass"] = glonass;
  state.counters["base_kept"] = c->lists.dd_prn_list[0] == base ? 1 : 0;
}

BENCHMARK(BM_LegacyUpdateBaseSatKept)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
