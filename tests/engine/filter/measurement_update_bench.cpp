// Speed of one measurement update pass: one baseline of 10 GPS and 8
// GLONASS satellites with C/A code, carrier and Doppler (51 rows, 24
// states), the double differences already formed for the epoch and no new
// ambiguity; and of the gain step alone on the same rows. Built, not run as
// a test.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "engine/dataset/data_set.h"
#include "engine/filter/kalman_filter.h"
#include "engine/settings/proc_settings.h"
#include "gnss/core/constants.h"
#include "tests/support/filter_test_access.h"

namespace {

constexpr int kSats = 18;  // 10 GPS, then 8 GLONASS
constexpr double kEpoch = 1000.0;
constexpr std::uint32_t kMask = MEAS_CA | MEAS_PHASE | MEAS_DOPPLER;

// The remote 3 km from the master; satellites 20200 km above the master,
// spread in azimuth and elevation, with a 3 km/s velocity.
struct Scene {
  FailureRecord failure;
  CDataSet data{failure};
  ProcSettings settings{};
  CKalmanFilter filter{settings, failure};
  bool ready = false;

  Scene() {
    const std::uint32_t pairing = 0;
    if (AllocDataArrays(data, 1, 1, 1, &pairing) != 0) return;
    filter.SetData(&data);
    if (filter.Allocate() != 0) return;
    filter.InitCovariance(10000.0, 100.0, 1e6, 1e10);
    filter.SetMeasurementVariances(1e-4, 0.25, 0.25, 0.01);
    settings.useGlonass = 1;
    data.epochTime = data.correctedTime = kEpoch;
    const double master[3] = {4449000.0, 784500.0, 4487300.0};
    const double remote[3] = {master[0] + 1800.0, master[1] - 2400.0, master[2] + 900.0};
    for (int k = 0; k < 3; ++k) {
      data.masters[0].pos->ecef[k] = master[k];
      data.remotes[0].pos->ecef[k] = remote[k];
    }
    data.masters[0].pos->positionSet = data.remotes[0].pos->positionSet = 1;
    BaselineData& bl = data.baselines[0];
    bl.valid = 1;
    bl.satCount = kSats;
    bl.firstAmbState = kFirstAmbiguityState;
    data.activeStates = kFirstAmbiguityState + kSats - 1;
    const double norm =
        std::sqrt(master[0] * master[0] + master[1] * master[1] + master[2] * master[2]);
    for (int i = 0; i < kSats; ++i) {
      const int prn = i < 10 ? 2 + 3 * i : kFirstGlonassPrn + 2 * (i - 10);
      bl.prns[i] = prn;
      const double az = 0.7 * i, el = 0.3 + 0.07 * i;
      // A direction about the master's vertical, good enough for a spread sky.
      const double up[3] = {master[0] / norm, master[1] / norm, master[2] / norm};
      const double east[3] = {-up[1], up[0], 0.0};
      const double north[3] = {-up[2] * up[0], -up[2] * up[1], up[0] * up[0] + up[1] * up[1]};
      for (StationData* st : {&data.masters[0], &data.remotes[0]}) {
        SatComp& c = st->comp[prn];
        c.computed = 1;
        for (int k = 0; k < 3; ++k) {
          const double dir = std::cos(el) * (std::sin(az) * east[k] + std::cos(az) * north[k]) +
                             std::sin(el) * up[k];
          c.position[k] = master[k] + 2.02e7 * dir;
          c.velocity[k] = 3000.0 * (k == 2 ? 0.0 : (k == 0 ? -dir : dir));
        }
      }
      DDSlot& slot = bl.dd[prn];
      slot.formTime = slot.formTime2 = kEpoch;
      slot.codeDd = 10.0 * i;
      slot.primaryDd = 1000.0 + 3.0 * i;
      slot.dopplerDd = 0.5 * i;
      slot.ambiguity = -0.190293672798 * slot.primaryDd;
    }
    filter.PredictFromStart();
    // A later epoch: the first update's Cx(+) predicted unchanged, so no
    // ambiguity is new any more.
    if (filter.Update(kMask, -1, -1) != 0) return;
    FilterTestAccess::CxMinus(filter).Assign(filter.CxPlus());
    ready = true;
  }
  ~Scene() { FreeDataArrays(data); }
};

void BM_UpdatePass(benchmark::State& state) {
  Scene scene;
  if (!scene.ready) {
    state.SkipWithError(scene.filter.failure.text);
    return;
  }
  for (auto _ : state) {
    if (scene.filter.Update(kMask, -1, -1) != 0) state.SkipWithError(scene.filter.failure.text);
    benchmark::DoNotOptimize(scene.filter.CxPlus().Row(0));
  }
  state.counters["rows"] = scene.filter.CaGroup().trueObsCount +
                           scene.filter.PhaseGroup().trueObsCount +
                           scene.filter.DopplerGroup().trueObsCount;
  state.counters["states"] = scene.data.activeStates;
}
BENCHMARK(BM_UpdatePass);

void BM_GainStep(benchmark::State& state) {
  Scene scene;
  if (!scene.ready) {
    state.SkipWithError(scene.filter.failure.text);
    return;
  }
  CKalmanFilter& f = scene.filter;
  CMeasGroup* groups[] = {f.GetGroup(MEAS_PHASE), f.GetGroup(MEAS_DOPPLER), f.GetGroup(MEAS_CA)};
  for (auto _ : state) {
    if (f.ComputeGainAndUpdate(3, groups) != 0) state.SkipWithError(f.failure.text);
    benchmark::DoNotOptimize(f.CxPlus().Row(0));
  }
}
BENCHMARK(BM_GainStep);

}  // namespace

BENCHMARK_MAIN();
