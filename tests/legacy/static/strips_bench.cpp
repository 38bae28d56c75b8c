// Speed of a strip epoch: process_strip at an epoch in the middle of the
// simulated flight's first strip (8 GPS satellites, 60 m/s), from the
// previous epoch's position, as the epoch step calls it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <iterator>

#include "legacy/session/legacy_library.h"
#include "legacy/static/strips.h"
#include "session_common/export_calls.h"
#include "tests/legacy/static/strip_flight.h"
#include "tests/support/bench_smoke.h"

namespace {

constexpr double kEpoch = 100.0;  // s after the first epoch, inside the first strip

void BM_ProcessStripEpoch(benchmark::State& state) {
  legacy_test::Folders folders;
  legacy_test::LegacySimSet set;
  const std::string cfg = legacy_test::MakeFlight("", folders.output, &set);
  // Output files on, so that the strip file goes to the bench's folder and
  // not, unnamed, into the working folder.
  talvo_config_struct config =
      legacy_test::TextConfig(cfg, folders.program.Path(), folders.output.File("bench"), true);
  config.glonassMode = 0;
  const ExportWorkers& workers = LibraryExportWorkers();
  if (cfg.empty() || ExportInitialize(workers, &config) != 0) {
    state.SkipWithError("the flight did not start");
    return;
  }
  LegacyContext& c = TheLegacyLibrary().context;
  const double t0 = set.result.truth.first_epoch.sow;
  double before[3] = {};
  talvo_solution_struct solution{};
  while (c.lists.epoch_time != t0 + kEpoch) {
    std::copy(std::begin(c.remote.pos), std::end(c.remote.pos), before);
    solution.size = TALVO_SOLUTION_STRUCT_SIZE;
    if (ExportNextEpoch(workers, &solution) < 0) break;
  }
  if (c.lists.epoch_time != t0 + kEpoch || c.strips.current != 0) {
    state.SkipWithError("the flight did not reach its first strip");
    ExportClose(workers);
    return;
  }
  std::int32_t result = kStripSolved;
  for (auto _ : state) {
    std::copy(std::begin(before), std::end(before), c.remote.pos);
    result = process_strip(c);
    benchmark::DoNotOptimize(result);
  }
  if (result != kStripSolved) state.SkipWithError("the strip epoch was not solved");
  ExportClose(workers);
}

BENCHMARK(BM_ProcessStripEpoch)
    ->Iterations(test_support::BenchCount(100000))
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
