// Speed of the legacy epochs: a simulated day at 1 Hz (a static remote 3 km
// from its master, GPS and GLONASS above a 7 degree mask, C/A code, carrier
// and Doppler with noise, no atmosphere), single-frequency carrier, KAR
// off, through InitializeGps, ProcessAllEpochs and CloseGps with the
// output files written; and the same day's line-up alone, whose time per
// epoch taken from the run's gives the epoch step without its file reads.
// The set is simulated once. The smoke run takes ten minutes of the day.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "legacy/filter/epoch_reading.h"
#include "legacy/session/legacy_library.h"
#include "session_common/export_calls.h"
#include "tests/legacy/filter/legacy_sim_set.h"
#include "tests/legacy/session/legacy_session_support.h"
#include "tests/support/bench_smoke.h"

namespace {

constexpr int kDaySeconds = 86400;

const char kDay[] =
    "start = 2026-04-14 00:00:00\ninterval = 1\nnoise = 0.3 0.0131 0.05\nmask = 7\n"
    "glonass = on\n"
    "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
    "station = r\nrole = remote\nmark = 47.27 8.52 455.3\nantenna = 1.8\nreceiver = 1\n"
    "clock = -3.7e-4 1e-7\n";

struct DaySet {
  legacy_test::SimSet set;
  std::string cfg;
  std::string error;
};

const DaySet& Day() {
  static std::unique_ptr<DaySet> day;
  if (day == nullptr) {
    day = std::make_unique<DaySet>();
    const sim::ScenarioParse parsed =
        sim::ParseScenario(test_support::BenchDurationLine(kDaySeconds) + kDay);
    if (!parsed.ok()) {
      day->error = parsed.error;
      return *day;
    }
    day->set.scenario = parsed.scenario;
    sim::SimOptions options;
    options.legacy_master = 0;
    options.epoch_truth = false;
    day->set.result = sim::Simulate(parsed.scenario, day->set.dir.Path(), "s", options);
    day->error = day->set.result.error;
    if (FILE* f = std::fopen(day->set.result.files.legacy_cfg.c_str(), "rb")) {
      char buffer[4096];
      std::size_t n = 0;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) day->cfg.append(buffer, n);
      std::fclose(f);
    }
    day->cfg += "CYCLE_TEST = BOTH\nSTATIC_CYCLE_TEST = TREND\nTREND_CYCLE_TOL = 0.5\n";
  }
  return *day;
}

long g_solutions = 0;
long g_sats = 0;
void TALVO_CALL CountSolution(const talvo_solution_struct* s) {
  ++g_solutions;
  g_sats += s->numSats;
}

void BM_LegacyDayAllEpochs(benchmark::State& state) {
  const DaySet& day = Day();
  if (!day.error.empty()) {
    state.SkipWithError(day.error.c_str());
    return;
  }
  legacy_test::Folders folders;
  const ExportWorkers& workers = LibraryExportWorkers();
  std::int32_t result = 0;
  for (auto _ : state) {
    talvo_config_struct config =
        legacy_test::TextConfig(day.cfg, folders.program.Path(), folders.output.File("day"), true);
    config.glonassMode = 1;
    config.SolutionFunc = CountSolution;
    g_solutions = 0;
    g_sats = 0;
    if (ExportInitialize(workers, &config) != 0) {
      state.SkipWithError("the start failed");
      return;
    }
    result = ExportAllEpochs(workers);
    ExportClose(workers);
  }
  state.counters["solutions"] = static_cast<double>(g_solutions);
  state.counters["result"] = result;
  state.counters["sats_per_epoch"] =
      g_solutions > 0 ? static_cast<double>(g_sats) / static_cast<double>(g_solutions) : 0.0;
}

void BM_LegacyDayLineUp(benchmark::State& state) {
  const DaySet& day = Day();
  if (!day.error.empty()) {
    state.SkipWithError(day.error.c_str());
    return;
  }
  long epochs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto c = std::make_unique<LegacyContext>(nullptr);
    const std::string error = legacy_test::PrepareSimContext(day.set, *c, 3);
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
    epochs = 0;
    state.ResumeTiming();
    for (std::int32_t r = read_next_epoch(*c, 0.0, 1.0, 0); r != kLineupEnd;
         r = read_next_epoch(*c, 0.0, 1.0, 0)) {
      if (r == kLineupEpoch) ++epochs;
    }
    state.PauseTiming();
    c.reset();
    state.ResumeTiming();
  }
  state.counters["epochs"] = static_cast<double>(epochs);
}

BENCHMARK(BM_LegacyDayAllEpochs)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_LegacyDayLineUp)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
