// Speed of forming one baseline's double differences: 10 GPS and 8 GLONASS
// satellites (each with its own frequencies), the relative model's term
// included. Built, not run as a test.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "engine/dataset/data_set.h"
#include "engine/filter/filter_tuning.h"
#include "engine/filter/kalman_filter.h"
#include "engine/settings/proc_settings.h"
#include "gnss/core/constants.h"
#include "gnss/ephem/ephemeris_records.h"

namespace {

// One master and one remote are filled by hand once, then the timed loop forms the 17 double
// differences of the 18 satellites against the first listed, PRN 2.
constexpr int kGps = 10;
constexpr int kGlonass = 8;

void BM_FormDoubleDiffs(benchmark::State& state) {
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
  // Takes effect although the filter already exists, since it reads these settings at each call.
  settings.ionoModel = kCfgIonoRelative;
  GlnEphRecord glonass[kGlonass] = {};
  BaselineData& bl = data.baselines[0];
  bl.satCount = kGps + kGlonass;
  for (int i = 0; i < kGps + kGlonass; ++i) {
    const int prn = i < kGps ? 2 + 3 * i : kFirstGlonassPrn + 2 * (i - kGps);
    bl.prns[i] = prn;
    if (i >= kGps) {
      GlnEphRecord& g = glonass[i - kGps];
      // Channels run from -3 to 4, so no two GLONASS satellites share wavelengths.
      g.l1_freq = kGlonassL1Base + (i - kGps - 3) * kGlonassL1Step;
      g.l2_freq = kGlonassL2Base + (i - kGps - 3) * kGlonassL2Step;
      data.remotes[0].obs[prn].glnEph = &g;
    }
    // Both stations get identical observables, so the station differences cancel; only the work
    // matters here, not the values.
    for (StationData* st : {&data.masters[0], &data.remotes[0]}) {
      SatObs& o = st->obs[prn];
      o.prn = prn;
      o.caCode = 2.2e7 + 1000.0 * i;
      o.code2 = o.caCode + 3.0;
      o.l1Carrier = -1.1e8 - 777.0 * i;
      o.l2Carrier = -8.6e7 - 555.0 * i;
      o.l1Doppler = -1200.0 + 100.0 * i;
    }
  }
  double time = 1000.0;
  for (auto _ : state) {
    filter.FormDoubleDiffs(time, bl);
    // A slot already formed at the given time is left alone, so with a fixed time every pass after
    // the first would measure only the skip.
    time += 1.0;
    benchmark::DoNotOptimize(bl.dd);
  }
}
BENCHMARK(BM_FormDoubleDiffs);

}  // namespace

BENCHMARK_MAIN();
