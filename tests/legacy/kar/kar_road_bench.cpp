// Speed of the legacy epochs with KAR on: a simulated day at 1 Hz (a remote
// 3 km from its master standing for its first 10 minutes, then driving a
// 30 m circle at 5 m/s for the rest of the day; GPS and GLONASS above a 7
// degree mask on L1 and L2, no atmosphere), dual-frequency carrier, KAR
// word 1 with the example's KAR set-up (KAR_STATIC = ON, KAR_MAX_DOP = 12:
// KAR engages at the first epoch, fixes once while the remote stands, and
// the day goes on fixed), through InitializeGps, ProcessAllEpochs and
// CloseGps. The counters give the solutions, the fixed share, the passed
// KAR searches and the run's result. The set is simulated once; the smoke
// run takes ten minutes of the day.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "legacy/session/legacy_library.h"
#include "session_common/export_calls.h"
#include "tests/legacy/session/epoch_run.h"
#include "tests/legacy/session/legacy_session_support.h"
#include "tests/support/bench_smoke.h"

namespace {

constexpr int kDaySeconds = 86400;

const char kDay[] =
    "start = 2026-04-14 00:00:00\ninterval = 1\nnoise = 0.3 0.0105 0.05\nmask = 7\n"
    "glonass = on\n"
    "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
    "station = r\nrole = remote\nmark = 47.27 8.52 455.3\nantenna = 1.8\nreceiver = 1\n"
    "clock = -3.7e-4 1e-7\nstatic = 600\npath = circle 30 5\n";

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
    day->set.cfg += std::string(legacy_test::kSlipTests) + "KAR_STATIC = ON\nKAR_MAX_DOP = 12\n";
  }
  return *day;
}

long g_solutions = 0;
long g_fixed = 0;
long g_passed = 0;
void TALVO_CALL CountSolution(const talvo_solution_struct* s) {
  ++g_solutions;
  g_fixed += s->fixed != 0 ? 1 : 0;
}
void TALVO_CALL CountKarResult(const talvo_result_struct* r) {
  g_passed += r->type == TALVO_RESULT_KAR && r->failedTests == 0 ? 1 : 0;
}

void BM_LegacyKarDayAllEpochs(benchmark::State& state) {
  const DaySet& day = Day();
  if (!day.error.empty()) {
    state.SkipWithError(day.error.c_str());
    return;
  }
  legacy_test::Folders folders;
  const ExportWorkers& workers = LibraryExportWorkers();
  std::int32_t result = 0;
  for (auto _ : state) {
    state.PauseTiming();
    talvo_config_struct config =
        legacy_test::TextConfig(day.set.cfg, folders.program.Path(), folders.output.File("day"),
                                false, TALVO_MODE_DF_CARRIER);
    config.glonassMode = 1;
    config.karMode = 1;
    config.SolutionFunc = CountSolution;
    config.ResultFunc = CountKarResult;
    g_solutions = 0;
    g_fixed = 0;
    g_passed = 0;
    if (ExportInitialize(workers, &config) != 0) {
      state.SkipWithError("the start failed");
      return;
    }
    state.ResumeTiming();
    result = ExportAllEpochs(workers);
    state.PauseTiming();
    ExportClose(workers);
    state.ResumeTiming();
  }
  state.counters["solutions"] = static_cast<double>(g_solutions);
  state.counters["fixed_share"] =
      g_solutions > 0 ? static_cast<double>(g_fixed) / static_cast<double>(g_solutions) : 0.0;
  state.counters["kar_passed"] = static_cast<double>(g_passed);
  state.counters["result"] = result;
}

BENCHMARK(BM_LegacyKarDayAllEpochs)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
