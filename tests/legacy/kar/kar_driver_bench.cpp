// Speed of the KAR driver: an epoch that it only buffers (8 GPS
// satellites, 1 s epochs, between two searches) and its first search on
// one frequency and on two.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "interface/talvo.h"
#include "legacy/session/legacy_library.h"
#include "session_common/export_calls.h"
#include "tests/legacy/kar/kar_drive_fixture.h"
#include "tests/legacy/kar/seed_float_run.h"
#include "tests/support/bench_smoke.h"

namespace {

constexpr double kFirstSearch = 540.0;      // s after the first epoch
constexpr double kFirstDualSearch = 160.0;  // s

void BM_KarDriverBuffersAnEpoch(benchmark::State& state) {
  auto c = legacy_test::EngagedDriverContext();
  if (c == nullptr) {
    state.SkipWithError("the driver did not engage");
    return;
  }
  kar_buffer_state& b = c->kar_buffer;
  double t = 100.0;
  std::int32_t result = kKarNotSearched;
  for (auto _ : state) {
    t += 1.0;
    c->lists.epoch_time = t;
    b.last_search = t;  // never on the search interval
    if (b.count + 1 >= b.capacity) b.count = 1;
    result = kar_driver(*c, 0);
    benchmark::DoNotOptimize(result);
  }
  if (result != kKarNotSearched) state.SkipWithError("an epoch was not only buffered");
}

BENCHMARK(BM_KarDriverBuffersAnEpoch)
    ->Iterations(test_support::BenchCount(100000))
    ->Unit(benchmark::kMicrosecond);

// Drives a legacy float run of the seed table's first set (3.17 km) with
// the driver beside it up to its call `search_at` s after the first epoch,
// then times that call alone, the buffer set back before each one.
void TimeSearch(benchmark::State& state, const std::string& extra, std::uint32_t mode,
                double search_at) {
  const std::int32_t dual = mode == TALVO_MODE_DF_CARRIER ? 1 : 0;
  otf_sim::SeedFloatRun run;
  otf_sim::MakeSeedFloatRun(1, "KAR_CUBE = 0.8 1.6\n" + extra, "kar", &run, mode);
  const ExportWorkers& workers = LibraryExportWorkers();
  if (run.cfg.empty() || ExportInitialize(workers, &run.config) != 0) {
    state.SkipWithError("the float run did not start");
    return;
  }
  LegacyContext& c = TheLegacyLibrary().context;
  double first = -1.0;
  talvo_solution_struct solution{};
  for (;;) {
    solution.size = TALVO_SOLUTION_STRUCT_SIZE;
    if (ExportNextEpoch(workers, &solution) < 0) break;
    if (first < 0.0) {
      first = c.lists.epoch_time;
      if (Init_rtp_otf(c, dual) != kInitOtfAccepted) break;
    }
    if (c.lists.epoch_time - first >= search_at) break;
    kar_driver(c, dual);
  }
  if (first < 0.0 || c.lists.epoch_time - first != search_at) {
    state.SkipWithError("the run did not reach the search");
    ExportClose(workers);
    return;
  }
  // The restore walk is refused (ISSUE_KAR_DOP below every DD_DOP, automatic
  // KAR), so the solution is applied at the newest epoch and every
  // iteration searches the same record.
  c.settings.kar_mode = 2;
  c.settings.issue_kar_dop.on = 1;
  c.settings.issue_kar_dop.value = -1.0;
  kar_buffer_state& b = c.kar_buffer;
  const std::int32_t count = b.count;
  const double last_search = b.last_search;
  const double last_buffered = b.last_buffered;
  std::int32_t result = 0;
  for (auto _ : state) {
    state.PauseTiming();
    b.count = count;
    b.last_search = last_search;
    b.last_buffered = last_buffered;
    state.ResumeTiming();
    result = kar_driver(c, dual);
    benchmark::DoNotOptimize(result);
  }
  if (result != kKarPassed) state.SkipWithError("the search did not pass its tests");
  state.counters["epochs"] = count + 1;
  ExportClose(workers);
}

// The first single-frequency search with its updates through the 8.6
// minutes of 1 s epochs that 3.17 km needs (two stages): the call at 540 s.
void BM_KarDriverFirstSearch(benchmark::State& state) {
  TimeSearch(state, "", TALVO_MODE_SF_CARRIER, kFirstSearch);
}

BENCHMARK(BM_KarDriverFirstSearch)
    ->Iterations(test_support::BenchCount(10))
    ->Unit(benchmark::kMillisecond);

// The first dual-frequency search, HIGH L2 noise: the widelane search, its
// conversion to L1 and the updates through the 2.6 minutes of 1 s epochs
// that 3.17 km needs: the call at 160 s.
void BM_KarDriverFirstDualHighSearch(benchmark::State& state) {
  TimeSearch(state, "KAR_L2_NOISE = HIGH\n", TALVO_MODE_DF_CARRIER, kFirstDualSearch);
}

BENCHMARK(BM_KarDriverFirstDualHighSearch)
    ->Iterations(test_support::BenchCount(10))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
