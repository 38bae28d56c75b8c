// Speed of the time update with its two least squares: one baseline of 10
// GPS and 8 GLONASS satellites, Doppler on (the code solution takes the GPS
// satellites, the Doppler one all 18). The double differences are formed
// beforehand, as the epoch does before it predicts. Built, not run as a test.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "engine/dataset/data_set.h"
#include "engine/filter/kalman_filter.h"
#include "engine/settings/proc_settings.h"
#include "gnss/core/constants.h"

namespace {

constexpr int kGps = 10;
constexpr int kGlonass = 8;
constexpr int kSats = kGps + kGlonass;

struct Vec {
  double x, y, z;
};
Vec Add(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec Sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec Scale(double s, Vec a) { return {s * a.x, s * a.y, s * a.z}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Norm(Vec a) { return std::sqrt(Dot(a, a)); }
void Put(Vec v, double* out) { out[0] = v.x, out[1] = v.y, out[2] = v.z; }

// Range (m) and range rate (m/s) of a station at x moving at v to a
// satellite at s moving at sv.
double Range(Vec x, Vec s) { return Norm(Sub(x, s)); }
double Rate(Vec x, Vec v, Vec s, Vec sv) { return Dot(Sub(x, s), Sub(v, sv)) / Range(x, s); }

void BM_Predict(benchmark::State& state) {
  FailureRecord failure;
  CDataSet data{failure};
  const std::uint32_t pairing = 0;
  if (AllocDataArrays(data, 1, 1, 1, &pairing) != 0) {
    state.SkipWithError("no data set");
    return;
  }
  ProcSettings settings{};
  CKalmanFilter filter{settings, failure};
  filter.SetData(&data);
  if (filter.Allocate() != 0) {
    state.SkipWithError("no filter");
    FreeDataArrays(data);
    return;
  }
  filter.InitCovariance(10000.0, 100.0, 1e6, 1e10);
  filter.SetMeasurementVariances(0.02, 4 * 0.09, 2.0, 4 * 0.0025);
  settings.useDoppler = 1;
  settings.useGlonass = 1;
  settings.navTol = 20.0f;

  // Master near 47 N 8 E, the remote 3 km away driving at about 5 m/s; the
  // satellites 20,000 km out in directions spread over the sky.
  const Vec master = {4317694.0, 606807.0, 4647150.0};
  const Vec remote = Add(master, {2500.0, -1500.0, 700.0});
  const Vec velocity = {3.0, 4.0, 0.2};
  const Vec up = Scale(1.0 / Norm(master), master);
  const Vec east = Scale(1.0 / std::hypot(up.x, up.y), {-up.y, up.x, 0.0});
  const Vec north = {up.y * east.z - up.z * east.y, up.z * east.x - up.x * east.z,
                     up.x * east.y - up.y * east.x};
  const double t = 200000.0;  // s of week
  data.epochTime = data.correctedTime = t;
  Put(master, data.masters[0].pos->ecef);
  data.masters[0].pos->positionSet = 1;
  BaselineData& bl = data.baselines[0];
  bl.valid = 1;
  bl.satCount = kSats;
  Vec sat[kSats], satVel[kSats];
  for (int i = 0; i < kSats; ++i) {
    const int prn = i < kGps ? 2 + 3 * i : kFirstGlonassPrn + 2 * (i - kGps);
    bl.prns[i] = prn;
    const double az = 0.7 * i, el = 0.25 + 0.07 * (i % 12);  // rad
    const Vec dir =
        Add(Scale(std::cos(el), Add(Scale(std::sin(az), east), Scale(std::cos(az), north))),
            Scale(std::sin(el), up));
    sat[i] = Add(master, Scale(2.0e7, dir));
    satVel[i] = Scale(3000.0, Sub(Scale(std::cos(az), east), Scale(std::sin(az), north)));
    for (StationData* st : {&data.masters[0], &data.remotes[0]}) {
      SatComp& comp = st->comp[prn];
      comp.computed = 1;
      Put(sat[i], comp.position);
      Put(satVel[i], comp.velocity);
    }
  }
  // The DDs of the truth: code = DD range, Doppler = -(DD range rate) in
  // primary cycles.
  const Vec still = {0.0, 0.0, 0.0};
  const double rb = Range(remote, sat[0]) - Range(master, sat[0]);
  const double vb =
      Rate(remote, velocity, sat[0], satVel[0]) - Rate(master, still, sat[0], satVel[0]);
  for (int i = 1; i < kSats; ++i) {
    DDSlot& slot = bl.dd[bl.prns[i]];
    slot.formTime = slot.formTime2 = t;
    slot.codeDd = Range(remote, sat[i]) - Range(master, sat[i]) - rb;
    const double rate =
        Rate(remote, velocity, sat[i], satVel[i]) - Rate(master, still, sat[i], satVel[i]) - vb;
    slot.dopplerDd = -rate / filter.PrimaryWavelength();
  }

  // Each call starts from the same predicted state: the last epoch's
  // position 1 s back, a few metres off, and a slightly different velocity,
  // so that both least squares take their usual two passes.
  StationPosRecord& rec = *data.remotes[0].pos;
  const Vec start = Add(Sub(remote, velocity), {1.5, -2.0, 0.8});
  const Vec startVel = {3.3, 3.8, 0.0};
  rec.positionSet = 1;
  rec.time = t - 1.0;
  for (auto _ : state) {
    Put(start, rec.ecef);
    Put(startVel, rec.velocity);
    if (filter.Predict(1.0, nullptr) != 0) {
      state.SkipWithError(filter.failure.text);
      break;
    }
    benchmark::DoNotOptimize(rec.ecef);
  }
  filter.Free();
  FreeDataArrays(data);
}
BENCHMARK(BM_Predict);

}  // namespace

BENCHMARK_MAIN();
