// Speed of one call of the code solution and of the Doppler velocity on a
// simulated epoch of 9 GPS and 9 or 10 GLONASS satellites (3 km, 1 Hz):
// the code solution from 1 m off each axis, the velocity from 0.5 m/s off
// each axis, as the velocity step meets them every epoch.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "legacy/filter/code_lsq.h"
#include "legacy/filter/doppler_velocity.h"
#include "legacy/filter/sat_positions.h"
#include "tests/legacy/filter/legacy_sim_set.h"
#include "tests/legacy/filter/lsq_sim_support.h"

namespace {

const char kSet[] =
    "start = 2026-04-14 10:00:00\nduration = 10\ninterval = 1\nnoise = 0.3 0.003 0.05\n"
    "mask = 5\nglonass = on\n"
    "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
    "station = r\nrole = remote\nmark = 47.27 8.52 455.3\nantenna = 1.8\nreceiver = 1\n"
    "clock = -3.7e-4 1e-7\n";

// A context at the set's first epoch, its satellites computed and its
// state list formed; null with the reason in `error`.
struct Epoch {
  legacy_test::SimSet set;
  std::unique_ptr<LegacyContext> c;
  double remote[3] = {};
};

Epoch* FirstEpoch(std::string* error) {
  static std::unique_ptr<Epoch> epoch;
  static std::string made;
  if (epoch == nullptr) {
    epoch = std::make_unique<Epoch>();
    made = legacy_test::MakeSimSet(kSet, &epoch->set);
    if (made.empty()) {
      epoch->c = std::make_unique<LegacyContext>(nullptr);
      made = legacy_test::PrepareSimContext(epoch->set, *epoch->c, 3);
    }
    if (made.empty() && !legacy_test::TakeLsqStorage(*epoch->c, 0.3, 0.05)) made = "no storage";
    if (made.empty() && !legacy_test::NextLsqEpoch(*epoch->c)) made = "no epoch";
    if (made.empty()) {
      calc_sat_positions(*epoch->c);
      legacy_test::FillStateList(*epoch->c);
      std::copy(epoch->c->remote.pos, epoch->c->remote.pos + 3, epoch->remote);
    }
  }
  *error = made;
  return made.empty() ? epoch.get() : nullptr;
}

// The epoch, or null with the benchmark skipped.
Epoch* EpochOrSkip(benchmark::State& state) {
  std::string error;
  Epoch* e = FirstEpoch(&error);
  if (e == nullptr) state.SkipWithError(error.c_str());
  return e;
}

void BM_LegacyCodeSolution(benchmark::State& state) {
  Epoch* e = EpochOrSkip(state);
  if (e == nullptr) return;
  LegacyContext& c = *e->c;
  double rms = 0.0;
  for (auto _ : state) {
    for (int a = 0; a < 3; ++a) c.remote.pos[a] = e->remote[a] + 1.0;
    benchmark::DoNotOptimize(lsq_code_solution_rms(c, 0, -1, &rms));
  }
  state.counters["satellites"] = c.lists.state_count;
}

void BM_LegacyDopplerVelocity(benchmark::State& state) {
  Epoch* e = EpochOrSkip(state);
  if (e == nullptr) return;
  LegacyContext& c = *e->c;
  std::copy(e->remote, e->remote + 3, c.remote.pos);
  for (auto _ : state) {
    double v[3] = {0.5, 0.5, 0.5};
    benchmark::DoNotOptimize(doppler_velocity(c, v, 1.0));
    benchmark::DoNotOptimize(v);
  }
  state.counters["satellites"] = c.lists.state_count;
}

BENCHMARK(BM_LegacyCodeSolution)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LegacyDopplerVelocity)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
