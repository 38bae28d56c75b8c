// Speed of the ionospheric arc smoothing of one station: a day of 1-Hz data
// with ten satellites in view throughout (86400 epochs, one arc each, 1801
// filter taps), and a day's walk of lookups. The smoke run takes ten
// minutes of the day, each benchmark once.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "gnss/rvx/rvx_class.h"
#include "tests/gnss/rvx/iono_scenario.h"
#include "tests/support/bench_smoke.h"

namespace {

using iono_test::IonoFile;
using iono_test::IonoSat;
using iono_test::IonoScenario;

const IonoScenario& Day() {
  static const IonoScenario s = [] {
    IonoScenario d;
    d.t0 = 0.0;
    d.epochs = test_support::BenchSetSeconds(86400);
    for (int i = 0; i < 10; ++i) {
      IonoSat sat;
      sat.prn = 2 + 3 * i;
      sat.mean = 3.0 + i;
      sat.amplitude = 2.0;
      sat.period = 20000.0 + 1000.0 * i;
      sat.code_sigma = 0.3;
      d.sats.push_back(sat);
    }
    return d;
  }();
  return s;
}

const IonoFile& DayFile() {
  static const std::unique_ptr<IonoFile> f = [] {
    auto file = std::make_unique<IonoFile>();
    if (!file->Stream(Day())) std::fprintf(stderr, "cannot write the day's file\n");
    return file;
  }();
  return *f;
}

void BM_ComputeIonoCorrectionsDay(benchmark::State& state) {
  RvxClass r;
  if (r.Open(DayFile().path(), 1, 1 << 16, kRvxModeRead, 0) != 0) {
    state.SkipWithError(r.error_text);
    return;
  }
  for (auto _ : state) {
    if (r.ComputeIonoCorrections(180.0, 200.0, 2, 2.0) != 0) state.SkipWithError(r.error_text);
  }
}
BENCHMARK(BM_ComputeIonoCorrectionsDay)
    ->Unit(benchmark::kSecond)
    ->Iterations(test_support::BenchCount(3));

void BM_LookupWalkDay(benchmark::State& state) {
  RvxClass r;
  if (r.Open(DayFile().path(), 1, 1 << 16, kRvxModeRead, 0) != 0 ||
      r.ComputeIonoCorrections(180.0, 200.0, 2, 2.0) != 0) {
    state.SkipWithError(r.error_text);
    return;
  }
  const IonoScenario& s = Day();
  for (auto _ : state) {
    double sum = 0.0;
    for (int k = 0; k < s.epochs; ++k) {
      for (const IonoSat& sat : s.sats)
        sum += r.GetIonoCorrection(sat.prn, iono_test::EpochMs(s, k), 0, 1);
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_LookupWalkDay)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
