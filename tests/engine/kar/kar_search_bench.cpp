// Speed of the KAR search with its update through a buffered attempt, on the
// moving sky of tests/engine/kar/moving_sky.h (8 GPS satellites at 1 Hz, 3
// km and growing, 2 mm carrier noise, a float position a few cm off):
//   BM_KarL1Search: the buffer of 8 minutes (481 epochs), L1 alone: the
//     first stage over the five lowest satellites and the base, extended to
//     all eight, then carried through the 480 older epochs;
//   BM_KarDualHighSearch: the buffer of 2 minutes (121 epochs), L1 and L2
//     with the HIGH model: the widelane search in two stages, the
//     conversion to L1 integers over the buffer, the re-evaluation, then
//     carried through the 120 older epochs.
// Timed per iteration: CKar::RunSearch at the newest epoch and
// CKar::UpdateIntersections, as the driver calls them once its gates have
// passed (the buffer is filled through StartBuffer and ProcessKarEpoch
// before the loop and is not changed by them). After the loop the best
// intersection must hold the truth's integers: otherwise the run is marked
// failed and the program exits with 1, so that the figure is always of a
// search that worked. Built, not run as a test.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "tests/engine/kar/moving_sky.h"
#include "tests/support/kar_test_access.h"

namespace {

bool g_failed = false;

void Fail(benchmark::State& state, const std::string& why) {
  g_failed = true;
  std::fprintf(stderr, "%s\n", why.c_str());
  state.SkipWithError(why.c_str());
}

void RunSearches(benchmark::State& state, bool dual, double span) {
  kar_sky::MovingSky sky;
  kar_sky::SkyOptions options;
  options.dual = dual;
  options.spanSeconds = span;
  if (sky.Build(options) != 0 || sky.FillBuffer() != 0) {
    Fail(state, sky.error);
    return;
  }
  const KarBaseline& block = KarTestAccess::Baselines(*sky.kar)[0];
  for (auto _ : state) {
    if (sky.SearchAndUpdate() != 0) {
      Fail(state, sky.kar->failure.text);
      return;
    }
    benchmark::DoNotOptimize(block.intersections[0].rms);
  }
  if (sky.BestIsTruth() == 0) {
    Fail(state, "the best intersection is not the truth: " + sky.error);
    return;
  }
  state.counters["intersections"] = block.intersectionCount;
  state.counters["epochs"] = block.epochsUsed;
}

void BM_KarL1Search(benchmark::State& state) { RunSearches(state, false, 480.0); }
void BM_KarDualHighSearch(benchmark::State& state) { RunSearches(state, true, 120.0); }

BENCHMARK(BM_KarL1Search)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KarDualHighSearch)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return g_failed ? 1 : 0;
}
