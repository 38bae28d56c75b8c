// Speed of the epoch's slip test (FINE, Doppler, L2 and lock tests) and of
// the relative ionosphere, at an epoch of 10 GPS and 8 GLONASS satellites
// common to a master and a remote 3 km apart (2 degree mask), one second
// after the epoch before.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "gnss/core/constants.h"
#include "legacy/filter/base_sat.h"
#include "legacy/filter/cycle_slip.h"
#include "legacy/filter/epoch_reading.h"
#include "legacy/filter/float_filter.h"
#include "legacy/filter/rel_iono.h"
#include "legacy/filter/sat_positions.h"
#include "legacy/filter/sat_tables.h"
#include "tests/legacy/filter/legacy_sim_set.h"

namespace {

const char kSet[] =
    "start = 2026-04-14 10:29:30\nduration = 10\ninterval = 1\nnoise = 0.3 0.013 0.05\n"
    "mask = 2\nglonass = on\n"
    "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\n"
    "station = r\nrole = remote\nmark = 47.27 8.53 455.3\nantenna = 1.8\nreceiver = 1\n";

// A context at its second epoch, the first one tested and saved. Empty, or
// the reason it could not be made.
std::string Prepare(legacy_test::SimSet& set, LegacyContext& c) {
  std::string error = legacy_test::MakeSimSet(kSet, &set);
  if (error.empty()) error = legacy_test::PrepareSimContext(set, c, 3);
  if (!error.empty()) return error;
  alloc_sat_table(c, c.tables.saved_channels, kSatSlots, "satellite");
  if (alloc_filter_matrices(c) != 0 || alloc_gain_matrices(c) != 0) return "matrices";
  proc_settings& s = c.settings;
  s.elev_mask = 2.0 * kDegreesToRadians;
  s.base_sat = 99;
  s.cycle_test = 2;
  s.static_cycle_test = 3;
  s.cycle_tol = 10.0f;
  s.trend_cycle_tol = 0.5;
  s.l2_slip_tol = 0.5f;
  s.dual_frequency = 1;
  s.iono_model = 1;
  s.iono_dist = 1000.0;
  const sim::Geodetic& m = set.result.truth.stations[0].arp;
  c.lists.master_geo[0] = m.lat;
  c.lists.master_geo[1] = m.lon;
  for (int i = 0; i < 32; ++i) c.matrices.P[i][i] = 1.0e10;
  std::int32_t slipped = -1;
  for (int e = 0; e < 2; ++e) {
    std::int32_t r = kLineupAgain;
    while (r == kLineupAgain) r = read_next_epoch(c, 0.0, 1.0, 0);
    if (r == kLineupEnd) return "no epoch";
    legacy_test::KeepSatCounts(c.lists.master_prns, 10, 8);
    calc_sat_positions(c);
    if (e == 0) {
      for (int p = 0; p < kSatSlots; ++p) {
        const auto q = static_cast<std::size_t>(p);
        c.tables.prev_master_meas[q] = c.tables.master_meas[q];
        c.tables.prev_remote_meas[q] = c.tables.remote_meas[q];
      }
    }
    if (update_base_sat(c, &slipped, 1, 0) != kBaseChosen) return "no base";
    if (e == 0) {
      dd_cycle_slip(c, 0, 1, 1, 0);
      update_rel_iono(c);
      end_epoch_state(c);
    }
  }
  return "";
}

void Count(benchmark::State& state, const LegacyContext& c) {
  int gps = 0, glonass = 0, slipped = 0;
  for (int i = 0; i < c.lists.state_count; ++i) {
    (c.lists.dd_prn_list[i] <= 32 ? gps : glonass)++;
    slipped += c.tables.channels[c.lists.dd_prn_list[i]].status == 2 ? 1 : 0;
  }
  state.counters["gps"] = gps;
  state.counters["glonass"] = glonass;
  state.counters["slipped"] = slipped;
}

// The set and context of a benchmark; null (the benchmark skipped) when
// they could not be made.
struct BenchSet {
  legacy_test::SimSet set;
  std::unique_ptr<LegacyContext> c = std::make_unique<LegacyContext>(nullptr);
};
std::unique_ptr<BenchSet> Make(benchmark::State& state) {
  auto b = std::make_unique<BenchSet>();
  const std::string error = Prepare(b->set, *b->c);
  if (error.empty()) return b;
  state.SkipWithError(error.c_str());
  return nullptr;
}

void BM_LegacyDdCycleSlip(benchmark::State& state) {
  const auto b = Make(state);
  if (b == nullptr) return;
  LegacyContext* c = b->c.get();
  for (auto _ : state) {
    benchmark::DoNotOptimize(dd_cycle_slip(*c, 0, 1, 1, 0));
    benchmark::ClobberMemory();
  }
  Count(state, *c);
}

void BM_LegacyUpdateRelIono(benchmark::State& state) {
  const auto b = Make(state);
  if (b == nullptr) return;
  LegacyContext* c = b->c.get();
  dd_cycle_slip(*c, 0, 1, 1, 0);
  for (auto _ : state) {
    update_rel_iono(*c);
    benchmark::ClobberMemory();
  }
  Count(state, *c);
}

BENCHMARK(BM_LegacyDdCycleSlip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LegacyUpdateRelIono)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
