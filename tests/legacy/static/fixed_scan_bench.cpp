// Speed of the fixed-static scan: a simulated static day at 1 Hz (one
// baseline of 3 km, GPS alone above a 10 degree mask, about 10 satellites
// in view, code, carrier and Doppler with noise, no atmosphere), started
// through InitializeGps in static mode 0; the scan then runs on the
// library's context from the start-up's reading position over the whole
// day: both rounds when the base slips, the choice of the list, the data
// set and the context put back (so that each iteration scans the same
// day). The set is simulated once. The smoke run takes ten minutes of the
// day.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "legacy/session/legacy_library.h"
#include "legacy/static/fixed_init.h"
#include "session_common/export_calls.h"
#include "tests/legacy/session/epoch_run.h"
#include "tests/legacy/session/legacy_session_support.h"
#include "tests/support/bench_smoke.h"

namespace {

constexpr int kDaySeconds = 86400;

const char kDay[] =
    "start = 2026-04-14 00:00:00\ninterval = 1\nnoise = 0.3 0.0131 0.05\nmask = 10\n"
    "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
    "station = r\nrole = remote\nmark = 47.27 8.52 455.3\nantenna = 1.8\nreceiver = 1\n"
    "clock = -3.7e-4 1e-7\n";

struct DaySet {
  legacy_test::LegacySimSet set;
  std::string error;
};

const DaySet& Day() {
  static std::unique_ptr<DaySet> day;
  if (day == nullptr) {
    day = std::make_unique<DaySet>();
    day->error = legacy_test::MakeLegacySimSet(test_support::BenchDurationLine(kDaySeconds) + kDay,
                                               &day->set);
    day->set.cfg += legacy_test::kSlipTests;
  }
  return *day;
}

void BM_FixedStaticScanOfADay(benchmark::State& state) {
  const DaySet& day = Day();
  if (!day.error.empty()) {
    state.SkipWithError(day.error.c_str());
    return;
  }
  legacy_test::Folders folders;
  const ExportWorkers& workers = LibraryExportWorkers();
  talvo_config_struct config = legacy_test::TextConfig(day.set.cfg, folders.program.Path(),
                                                       folders.output.File("day"), false);
  config.glonassMode = 0;
  if (ExportInitialize(workers, &config) != 0) {
    state.SkipWithError("the start failed");
    return;
  }
  LegacyContext& c = TheLegacyLibrary().context;
  std::int32_t result = 0;
  for (auto _ : state) {
    result = init_fixed_solution(c, c.run.working_start, c.settings.end_time);
  }
  const fixed_static_state& f = c.fixed;
  state.counters["result"] = result;
  state.counters["tracks"] = f.chosen != nullptr ? f.chosen->count : 0;
  state.counters["scanned"] = f.chosen != nullptr ? f.chosen->epochs : 0;
  state.counters["set_sats"] = f.data_set.sat_count;
  state.counters["set_span"] = f.data_set.span;
  ExportClose(workers);
}

BENCHMARK(BM_FixedStaticScanOfADay)
    ->Iterations(test_support::BenchCount(3))
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
