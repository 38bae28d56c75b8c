// Speed of an epoch on a simulated set of one baseline (3 km, 1 Hz, 10 GPS
// and 8 GLONASS satellites, no atmosphere; single-frequency carrier
// processing: C/A code, carrier and Doppler, 51 rows and 24 states; KAR
// off), run through the library's own start and epoch calls. The epoch road
// calls the filter directly, so an epoch is timed whole: the line-up, the
// satellite computations, the filter's steps, the KAR test and the
// solution. Each iteration of the first benchmark is one run of the set
// from a fresh start (untimed); its time is the median of the epoch calls,
// steady state (from the second minute) or the first epochs. A second
// benchmark counts the allocations inside the epoch calls over a run, and a
// third times a whole hour through ProcessAllEpochs: all of it, the files
// written, and the line-up and satellite computations alone. The smoke run
// takes ten minutes in place of the hour, each benchmark once. Built, not
// run as a test.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/context/engine_library.h"
#include "engine/dataset/end_epoch.h"
#include "engine/epoch/epoch_lineup.h"
#include "engine/epoch/sat_compute.h"
#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "platform/ticks.h"
#include "session_common/export_calls.h"
#include "tests/engine/epoch/sim_run.h"
#include "tests/support/allocation_count.h"
#include "tests/support/bench_smoke.h"
#include "tests/support/example_set.h"

namespace {

using Clock = std::chrono::steady_clock;

// One epoch call.
struct EpochRecord {
  double callUs = 0.0;  // the whole epoch call, us
  std::int32_t code = 0;
  int rows = 0;  // rows of the last pass: C/A, carrier, Doppler
  int states = 0;
  int gps = 0, glonass = 0;  // satellites of the baseline's list
};

bool g_countAlloc = false;  // count allocations inside the epoch calls
long g_allocations = 0;

// A set of one master and a remote 3 km away (moving at 10 m/s from the
// start, or standing), 1 Hz, GPS and GLONASS above the mask, no atmosphere,
// the noise of the float tests. From its fourth epoch to 225 s the
// baseline has 10 GPS and 8 GLONASS satellites (51 rows, 24 states; 10 and
// 9 before).
std::string ScenarioText(bool moving, int seconds) {
  char text[640];
  std::snprintf(text, sizeof text,
                "start = 2026-04-14 05:04:30\nduration = %d\ninterval = 1\n"
                "noise = 0.3 0.013 0.05\nmask = 6.5\nglonass = on\nionosphere = 0 0 0\n"
                "antenna_profile = on\n"
                "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\n"
                "clock = 2.5e-4 1e-9\n"
                "station = r\nrole = remote\nmark = 47.27 8.52 455.3\nantenna = 1.8\n"
                "receiver = 1\nclock = -3.7e-4 1e-7\n%s",
                seconds, moving ? "path = line 45 10\n" : "");
  return text;
}

constexpr int kSetSeconds = 225;       // s of a set at 1 Hz
constexpr int kSteadyFrom = 60;        // epochs before the steady state
constexpr int kFirstEpochs = 10;       // the first epochs, timed apart
constexpr int kHourSeconds = 3600;     // s of the whole-library run
constexpr double kDaySeconds = 86400;  // s: an hour's figures scaled to a day

struct SimSet {
  sat_test::SimRun run;
  std::string error;
};

// The two short sets and the moving hour, simulated once.
const SimSet& TheSet(bool moving, int seconds) {
  static std::unique_ptr<SimSet> sets[3];
  const int which = seconds != kSetSeconds ? 2 : (moving ? 1 : 0);
  if (!sets[which]) {
    sets[which] = std::make_unique<SimSet>();
    sets[which]->error = sat_test::MakeSimRun(ScenarioText(moving, seconds), &sets[which]->run);
  }
  return *sets[which];
}

// A fresh start of the library on the set: 0, or the start's code (text in
// the last-error text).
std::int32_t Start(const SimSet& set, const std::string& cfg, bool writeFiles) {
  static test_support::TempDir output{"talvo_filter_epoch"};
  talvo_config_struct config = test_support::ExampleHostConfig(cfg, output.File("epoch"));
  std::snprintf(config.programDir, sizeof config.programDir, "%s", set.run.dir.Path().c_str());
  config.processingMode = TALVO_MODE_SF_CARRIER;
  config.karMode = 0;
  if (!writeFiles) config.flags &= ~TALVO_FLAG_WRITE_FILES;
  return ExportInitialize(LibraryExportWorkers(), &config);
}

// One run of the set through ProcessNextEpoch, every epoch recorded.
// Empty, or what failed.
std::string RunSet(const SimSet& set, std::vector<EpochRecord>* records) {
  records->clear();
  if (!set.error.empty()) return set.error;
  const std::string cfg = set.run.cfg;
  if (Start(set, cfg, true) != 0) {
    const std::string error = GetLastErrorText();
    ExportClose(LibraryExportWorkers());
    return error;
  }
  const ExportWorkers& workers = LibraryExportWorkers();
  const EngineContext& ctx = TheEngineLibrary().context;
  talvo_solution_struct solution{};
  solution.size = TALVO_SOLUTION_STRUCT_SIZE;
  for (;;) {
    EpochRecord epoch;
    if (g_countAlloc) test_support::StartCountingAllocations();
    const Clock::time_point start = Clock::now();
    const std::int32_t code = ExportNextEpoch(workers, &solution);
    const Clock::time_point end = Clock::now();
    if (g_countAlloc) g_allocations += test_support::StopCountingAllocations();
    if (code < 0) break;
    epoch.callUs = std::chrono::duration<double, std::micro>(end - start).count();
    epoch.code = code;
    const CKalmanFilter& f = ctx.filter;
    epoch.rows =
        f.CaGroup().trueObsCount + f.PhaseGroup().trueObsCount + f.DopplerGroup().trueObsCount;
    epoch.states = ctx.dataSet.activeStates;
    const BaselineData& bl = ctx.dataSet.baselines[0];
    for (std::int32_t k = 0; k < bl.satCount && k < kMaxChannels; ++k)
      (bl.prns[k] >= kFirstGlonassPrn ? epoch.glonass : epoch.gps) += 1;
    if (records->size() < records->capacity()) records->push_back(epoch);
  }
  ExportClose(LibraryExportWorkers());
  return "";
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The medians of the records [from, to) as counters; the benchmark's time
// is the median of the epoch calls.
void Report(benchmark::State& state, const std::vector<EpochRecord>& records, std::size_t from,
            std::size_t to) {
  to = std::min(to, records.size());
  std::vector<double> v;
  for (std::size_t k = from; k < to; ++k) v.push_back(records[k].callUs);
  state.counters["call_us"] = Median(v);
  int rows[2] = {999, 0}, states[2] = {999, 0}, gps[2] = {99, 0}, glonass[2] = {99, 0},
      unsolved = 0;
  for (std::size_t k = from; k < to; ++k) {
    const EpochRecord& e = records[k];
    rows[0] = std::min(rows[0], e.rows), rows[1] = std::max(rows[1], e.rows);
    states[0] = std::min(states[0], e.states), states[1] = std::max(states[1], e.states);
    gps[0] = std::min(gps[0], e.gps), gps[1] = std::max(gps[1], e.gps);
    glonass[0] = std::min(glonass[0], e.glonass), glonass[1] = std::max(glonass[1], e.glonass);
    unsolved += e.code == TALVO_OK || e.code == TALVO_RESET_SOLUTION ? 0 : 1;
  }
  // The first epochs one by one.
  if (from == 0) {
    const char* names[3] = {"e0_us", "e1_us", "e2_us"};
    for (std::size_t k = 0; k < 3 && k < to; ++k) state.counters[names[k]] = records[k].callUs;
  }
  state.counters["epochs"] = static_cast<double>(to - from);
  state.counters["unsolved"] = unsolved;
  state.counters["rows_min"] = rows[0], state.counters["rows_max"] = rows[1];
  state.counters["states_min"] = states[0], state.counters["states_max"] = states[1];
  state.counters["gps_min"] = gps[0], state.counters["gps_max"] = gps[1];
  state.counters["glo_min"] = glonass[0], state.counters["glo_max"] = glonass[1];
}

// Arguments: moving remote (0/1), first epochs (1) or steady state (0).
void BM_FilterEpoch(benchmark::State& state) {
  const bool moving = state.range(0) != 0;
  const bool first = state.range(1) != 0;
  const SimSet& set = TheSet(moving, kSetSeconds);
  platform::SetSleepHook([](std::uint32_t) {});
  std::vector<EpochRecord> records;
  records.reserve(kSetSeconds + 10);
  const std::size_t from = first ? 0 : kSteadyFrom;
  const std::size_t to = first ? kFirstEpochs : records.capacity();
  for (auto _ : state) {
    const std::string failed = RunSet(set, &records);
    if (!failed.empty() || records.size() <= from) {
      state.SkipWithError(failed.empty() ? "the set ended early" : failed.c_str());
      break;
    }
    std::vector<double> calls;
    for (std::size_t k = from; k < std::min(to, records.size()); ++k)
      calls.push_back(records[k].callUs);
    state.SetIterationTime(Median(calls) * 1e-6);
  }
  if (!records.empty()) Report(state, records, from, to);
  platform::SetSleepHook(nullptr);
}
BENCHMARK(BM_FilterEpoch)
    ->ArgNames({"moving", "first"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Iterations(1)
    ->Repetitions(test_support::BenchCount(5))
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Allocations inside the epoch calls over a run of the moving set.
void BM_FilterAllocations(benchmark::State& state) {
  const SimSet& set = TheSet(true, kSetSeconds);
  platform::SetSleepHook([](std::uint32_t) {});
  std::vector<EpochRecord> records;
  records.reserve(kSetSeconds + 10);
  for (auto _ : state) {
    g_allocations = 0;
    g_countAlloc = true;
    const std::string failed = RunSet(set, &records);
    g_countAlloc = false;
    if (!failed.empty()) {
      state.SkipWithError(failed.c_str());
      break;
    }
  }
  state.counters["allocations"] = static_cast<double>(g_allocations);
  state.counters["epochs"] = static_cast<double>(records.size());
  platform::SetSleepHook(nullptr);
}
BENCHMARK(BM_FilterAllocations)->Iterations(1)->Unit(benchmark::kMillisecond);

// One run of a set from a fresh start, timed: ProcessAllEpochs (`road`),
// or the line-up and satellite computations of every epoch alone, the
// filter untouched. Its seconds (negative when the start or the run
// failed, the text in the last-error text) and the epochs processed.
struct TimedRun {
  double seconds = -1.0;
  long epochs = 0;
};
TimedRun RunWhole(const SimSet& set, bool road, bool writeFiles) {
  TimedRun run;
  EngineContext& ctx = TheEngineLibrary().context;
  const ExportWorkers& workers = LibraryExportWorkers();
  if (Start(set, set.run.cfg, writeFiles) != 0) {
    ExportClose(workers);
    return run;
  }
  std::int32_t end = TALVO_END_OF_FILE;
  const Clock::time_point start = Clock::now();
  if (road) {
    end = ExportAllEpochs(workers);
  } else {
    for (int r = LineUpEpoch(ctx, kConfiguredInterval, 0); r != kLineUpEnd;
         r = LineUpEpoch(ctx, kConfiguredInterval, 0)) {
      if (r != kLineUpCommon) continue;
      ComputeAllSatInfo(ctx);
      ctx.filter.EndEpoch(ctx.dataSet, kEpochProcessed);
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.epochs = ctx.dataSet.epochsProcessed;
  ExportClose(workers);
  if (end == TALVO_END_OF_FILE) run.seconds = seconds;
  return run;
}

// An hour of the moving remote through ProcessAllEpochs with the files
// written: the whole call; the same run without the files (the difference
// is the writing of the solution, summary and log files); and on the same
// start the line-up and satellite computations alone. The rest is the
// filter's, KAR's and the road's work and the solution structure. Figures
// in s, also scaled to a day.
void BM_LibraryHour(benchmark::State& state) {
  const int seconds = test_support::BenchSetSeconds(kHourSeconds);
  const SimSet& set = TheSet(true, seconds);
  if (!set.error.empty()) {
    state.SkipWithError(set.error.c_str());
    return;
  }
  platform::SetSleepHook([](std::uint32_t) {});
  TimedRun whole, noFiles, lineUp;
  for (auto _ : state) {
    whole = RunWhole(set, true, true);
    noFiles = RunWhole(set, true, false);
    lineUp = RunWhole(set, false, true);
    if (whole.seconds < 0.0 || noFiles.seconds < 0.0 || lineUp.seconds < 0.0) {
      state.SkipWithError(GetLastErrorText());
      break;
    }
    state.SetIterationTime(whole.seconds);
  }
  const double scale = kDaySeconds / seconds;
  state.counters["epochs"] = static_cast<double>(whole.epochs);
  state.counters["whole_s"] = whole.seconds;
  state.counters["lineup_sat_s"] = lineUp.seconds;
  state.counters["files_s"] = whole.seconds - noFiles.seconds;
  state.counters["rest_s"] = noFiles.seconds - lineUp.seconds;
  state.counters["day_whole_s"] = whole.seconds * scale;
  platform::SetSleepHook(nullptr);
}
BENCHMARK(BM_LibraryHour)
    ->Iterations(1)
    ->Repetitions(test_support::BenchCount(5))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
