// Speed of the fixed-static solution: a simulated hour at 1 Hz (a static
// remote 2.9 km from its master, 8 GPS above 15 degrees, three of them
// setting after 40 minutes, code 0.3 m, carrier 2 mm, no atmosphere),
// single-frequency carrier, static mode 1, through InitializeGps,
// ProcessAllEpochs and CloseGps. The counter "solution_s" is the time from
// "Calculating fixed solution" to the type-4 record: every pass of the
// solution over the static data. The set is simulated once; the smoke run
// takes ten minutes of it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "legacy/session/legacy_library.h"
#include "session_common/export_calls.h"
#include "tests/legacy/filter/legacy_sim_set.h"
#include "tests/legacy/session/legacy_session_support.h"
#include "tests/support/bench_smoke.h"

namespace {

constexpr int kHourSeconds = 3600;

const char kHour[] =
    "start = 2026-04-14 12:00:00\ninterval = 1\nnoise = 0.3 0.0105 0.05\nmask = 15\n"
    "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
    "station = r\nrole = remote\nmark = 47.27 8.525 455.3\nantenna = 1.8\nreceiver = 1\n"
    "clock = -3.7e-4 -2e-9\n";

struct HourSet {
  legacy_test::SimSet set;
  std::string cfg;
  std::string error;
};

const HourSet& Hour() {
  static std::unique_ptr<HourSet> hour;
  if (hour == nullptr) {
    hour = std::make_unique<HourSet>();
    const sim::ScenarioParse parsed =
        sim::ParseScenario(test_support::BenchDurationLine(kHourSeconds) + kHour);
    if (!parsed.ok()) {
      hour->error = parsed.error;
      return *hour;
    }
    sim::SimOptions options;
    options.legacy_master = 0;
    options.epoch_truth = false;
    hour->set.result = sim::Simulate(parsed.scenario, hour->set.dir.Path(), "s", options);
    hour->error = hour->set.result.error;
    if (FILE* f = std::fopen(hour->set.result.files.legacy_cfg.c_str(), "rb")) {
      char buffer[4096];
      std::size_t n = 0;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) hour->cfg.append(buffer, n);
      std::fclose(f);
    }
    hour->cfg += "OMIT_SATS = 11 15 22\n";
  }
  return *hour;
}

using Clock = std::chrono::steady_clock;
Clock::time_point g_calculating, g_sent;
std::uint32_t g_failed = 0xFFFFFFFFu;

void TALVO_CALL NoteMessage(double, const char* text) {
  if (std::strcmp(text, "Calculating fixed solution") == 0) g_calculating = Clock::now();
}
void TALVO_CALL NoteResult(const talvo_result_struct* r) {
  g_sent = Clock::now();
  g_failed = r->failedTests;
}

void BM_FixedStaticHour(benchmark::State& state) {
  const HourSet& hour = Hour();
  if (!hour.error.empty()) {
    state.SkipWithError(hour.error.c_str());
    return;
  }
  legacy_test::Folders folders;
  const ExportWorkers& workers = LibraryExportWorkers();
  std::int32_t result = 0;
  double solution = 0.0;
  for (auto _ : state) {
    talvo_config_struct config =
        legacy_test::TextConfig(hour.cfg, folders.program.Path(), folders.output.File("hour"),
                                false, TALVO_MODE_SF_CARRIER, TALVO_STATIC_FIXED);
    config.MessageFunc = NoteMessage;
    config.ResultFunc = NoteResult;
    g_failed = 0xFFFFFFFFu;
    if (ExportInitialize(workers, &config) != 0) {
      state.SkipWithError("the start failed");
      return;
    }
    result = ExportAllEpochs(workers);
    ExportClose(workers);
    solution = std::chrono::duration<double>(g_sent - g_calculating).count();
  }
  state.counters["result"] = result;
  state.counters["failed_tests"] = g_failed;
  state.counters["solution_s"] = solution;
}

BENCHMARK(BM_FixedStaticHour)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
