// Speed of the filter's work of an epoch on a simulated set of one baseline
// (3 km, 1 Hz, 10 GPS and 8 GLONASS satellites, no atmosphere; single-
// frequency carrier processing: C/A code, carrier and Doppler, 51 rows and
// 24 states; KAR off), run through the library's own start and epoch calls.
// Every filter operation that the epoch road reaches through the run
// context's operation table is wrapped in a timer, so that only the
// filter's steps are timed (set-up of the baselines and slip checks,
// relative ionosphere, saving the repair state, prediction or reset,
// position fixes and measurement deviations, the update passes, the repair,
// the position check, the DOPs), not the line-up and satellite
// computations; the KAR test and the solution's read-outs are timed apart.
// The count of satellites above the mask that opens the filter's work is no
// operation of the table and is not timed (a look at each baseline). Each
// iteration of the first benchmark is one run of the set from a fresh start
// (untimed); its time is the median of the epochs' filter time, steady
// state (from the second minute) or the first epochs. Counters give the
// median of each step in us. A second benchmark counts the allocations
// inside the filter's operations over a run, and a third times a whole hour
// through ProcessAllEpochs: all of it, its filter operations, the files
// written, and the line-up and satellite computations alone. The two clock
// readings around each operation (some 25 an epoch, clock_pair_ns each)
// are counted in the filter's time. The smoke run takes ten minutes in place
// of the hour, each benchmark once. Built, not run as a test.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/end_epoch.h"
#include "engine/epoch/epoch_lineup.h"
#include "engine/epoch/sat_compute.h"
#include "engine/session/engine_library.h"
#include "engine/session/engine_operations.h"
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

// The filter's steps as the road takes them; each operation of the table
// is counted in its step.
enum Step : int {
  kSetup,        // SetupEpoch
  kSlips,        // ProcessSlipsAndBase, FormDoubleDiffs, KarIsActive
  kIono,         // UpdateRelativeIonoModel
  kSave,         // SaveRepair
  kTimeStep,     // CheckFixedAmbiguities before the prediction
  kPredict,      // Predict or PerformReset
  kFixes,        // EngagePositionFix, FixedUpdatePosition, SetBaselineSD
  kUpdate,       // CheckLossOfLock and every Update pass
  kRepair,       // RepairDataErrors, RestoreRepair
  kBadPos,       // CheckBadPos
  kDops,         // ComputeDops
  kResetAsked,   // IssueReset
  kFilterSteps,  // the steps above: the filter's work of an epoch
  kKar,          // CheckFixedAmbiguities after the DOPs, KarCheckEngagement
  kReadouts,     // GetConstraintInfo, drift, quality, time-offset variance
  kStepCount
};
constexpr const char* kStepNames[kStepCount] = {
    "setup_us",   "slips_us",     "iono_us",   "save_us",   "timestep_us",
    "predict_us", "fixes_us",     "update_us", "repair_us", "badpos_us",
    "dops_us",    "reset_req_us", "filter_us", "kar_us",    "readouts_us"};

// One epoch call.
struct EpochRecord {
  double us[kStepCount] = {};  // time of each step, us
  double callUs = 0.0;         // the whole epoch call, us
  std::int32_t code = 0;
  int passes = 0;  // update passes
  int rows = 0;    // rows of the last pass: C/A, carrier, Doppler
  int states = 0;
  int gps = 0, glonass = 0;  // satellites of the baseline's list
};

// The library's own table, called by the wrappers.
EngineOperations g_real{};
EpochRecord g_epoch;        // the epoch being run
bool g_dopsDone = false;    // the DOPs of this epoch ran: what follows is KAR
bool g_countAlloc = false;  // count allocations inside the operations
long g_allocations[kStepCount] = {};

// A call of the library's operation `Op` with its time added to step S
// (CheckFixedAmbiguities goes to KAR once the DOPs ran).
template <Step S, auto Op, typename... Args>
std::int32_t Timed(EngineContext& ctx, Args... args) {
  if (S == kSetup) g_dopsDone = false;  // the first operation of an epoch
  Step step = S;
  if (S == kTimeStep && g_dopsDone) step = kKar;
  if (g_countAlloc) test_support::StartCountingAllocations();
  const Clock::time_point start = Clock::now();
  const std::int32_t r = (g_real.*Op)(ctx, args...);
  const Clock::time_point end = Clock::now();
  if (g_countAlloc) g_allocations[step] += test_support::StopCountingAllocations();
  g_epoch.us[step] += std::chrono::duration<double, std::micro>(end - start).count();
  if (S == kDops) g_dopsDone = true;
  return r;
}

// An update pass, counted.
std::int32_t TimedUpdate(EngineContext& ctx, std::uint32_t mask) {
  ++g_epoch.passes;
  return Timed<kUpdate, &EngineOperations::Update, std::uint32_t>(ctx, mask);
}

// The library's table with every per-epoch filter operation timed.
void InstallTimers(EngineOperations& ops) {
  using I = std::int32_t;
  using O = EngineOperations;
  ops.SetupEpoch = Timed<kSetup, &O::SetupEpoch, I, I>;
  ops.ProcessSlipsAndBase = Timed<kSlips, &O::ProcessSlipsAndBase, I, I>;
  ops.FormDoubleDiffs = Timed<kSlips, &O::FormDoubleDiffs, I, double>;
  ops.KarIsActive = Timed<kSlips, &O::KarIsActive, I>;
  ops.UpdateRelativeIonoModel = Timed<kIono, &O::UpdateRelativeIonoModel>;
  ops.SaveRepair = Timed<kSave, &O::SaveRepair>;
  ops.CheckFixedAmbiguities = Timed<kTimeStep, &O::CheckFixedAmbiguities>;
  ops.Predict = Timed<kPredict, &O::Predict, double>;
  ops.PerformReset = Timed<kPredict, &O::PerformReset>;
  ops.EngagePositionFix = Timed<kFixes, &O::EngagePositionFix>;
  ops.FixedUpdatePosition = Timed<kFixes, &O::FixedUpdatePosition>;
  ops.SetBaselineSD = Timed<kFixes, &O::SetBaselineSD>;
  ops.CheckLossOfLock = Timed<kUpdate, &O::CheckLossOfLock, I>;
  ops.Update = TimedUpdate;
  ops.RepairDataErrors = Timed<kRepair, &O::RepairDataErrors, double>;
  ops.RestoreRepair = Timed<kRepair, &O::RestoreRepair>;
  ops.CheckBadPos = Timed<kBadPos, &O::CheckBadPos, double, double>;
  ops.ComputeDops = Timed<kDops, &O::ComputeDops>;
  ops.IssueReset = Timed<kResetAsked, &O::IssueReset, I>;
  ops.KarCheckEngagement = Timed<kKar, &O::KarCheckEngagement, I>;
  ops.GetConstraintInfo = Timed<kReadouts, &O::GetConstraintInfo, ConstraintInfo*>;
  ops.ComputeAmbiguityDrift = Timed<kReadouts, &O::ComputeAmbiguityDrift, double*>;
  ops.ComputeQuality = Timed<kReadouts, &O::ComputeQuality, double, double, std::int32_t*>;
  ops.GetTimeOffsetVariance = Timed<kReadouts, &O::GetTimeOffsetVariance, double*>;
}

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

// A fresh start of the library on the set, with the timers installed: 0,
// or the start's code (text in the last-error text).
std::int32_t Start(const SimSet& set, const std::string& cfg, bool writeFiles) {
  static test_support::TempDir output{"talvo_filter_epoch"};
  talvo_config_struct config = test_support::ExampleHostConfig(cfg, output.File("epoch"));
  std::snprintf(config.programDir, sizeof config.programDir, "%s", set.run.dir.Path().c_str());
  config.processingMode = TALVO_MODE_SF_CARRIER;
  config.karMode = 0;
  if (!writeFiles) config.flags &= ~TALVO_FLAG_WRITE_FILES;
  EngineContext& ctx = TheEngineLibrary().context;
  static const EngineOperations library = ctx.ops;
  g_real = library;
  ctx.ops = library;
  InstallTimers(ctx.ops);
  return ExportInitialize(LibraryExportWorkers(), &config);
}

void Restore() { TheEngineLibrary().context.ops = g_real; }

// One run of the set through ProcessNextEpoch, every epoch recorded.
// Empty, or what failed.
std::string RunSet(const SimSet& set, std::vector<EpochRecord>* records) {
  records->clear();
  if (!set.error.empty()) return set.error;
  const std::string cfg = set.run.cfg;
  if (Start(set, cfg, true) != 0) {
    const std::string error = GetLastErrorText();
    ExportClose(LibraryExportWorkers());
    Restore();
    return error;
  }
  const ExportWorkers& workers = LibraryExportWorkers();
  const EngineContext& ctx = TheEngineLibrary().context;
  talvo_solution_struct solution{};
  solution.size = TALVO_SOLUTION_STRUCT_SIZE;
  for (;;) {
    g_epoch = EpochRecord{};
    const Clock::time_point start = Clock::now();
    const std::int32_t code = ExportNextEpoch(workers, &solution);
    const Clock::time_point end = Clock::now();
    if (code < 0) break;
    g_epoch.callUs = std::chrono::duration<double, std::micro>(end - start).count();
    g_epoch.code = code;
    for (int s = 0; s < kFilterSteps; ++s) g_epoch.us[kFilterSteps] += g_epoch.us[s];
    const CKalmanFilter& f = ctx.filter;
    g_epoch.rows = f.caGroup.trueObsCount + f.phaseGroup.trueObsCount + f.dopplerGroup.trueObsCount;
    g_epoch.states = ctx.dataSet.activeStates;
    const BaselineData& bl = ctx.dataSet.baselines[0];
    for (std::int32_t k = 0; k < bl.satCount && k < kMaxChannels; ++k)
      (bl.prns[k] >= kFirstGlonassPrn ? g_epoch.glonass : g_epoch.gps) += 1;
    if (records->size() < records->capacity()) records->push_back(g_epoch);
  }
  ExportClose(LibraryExportWorkers());
  Restore();
  return "";
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The medians of the records [from, to) as counters; the benchmark's time
// is the median of the filter's work.
void Report(benchmark::State& state, const std::vector<EpochRecord>& records, std::size_t from,
            std::size_t to) {
  to = std::min(to, records.size());
  std::vector<double> v;
  for (int s = 0; s < kStepCount; ++s) {
    v.clear();
    for (std::size_t k = from; k < to; ++k) v.push_back(records[k].us[s]);
    state.counters[kStepNames[s]] = Median(v);
  }
  v.clear();
  for (std::size_t k = from; k < to; ++k) v.push_back(records[k].callUs);
  state.counters["call_us"] = Median(v);
  int passes[2] = {99, 0}, rows[2] = {999, 0}, states[2] = {999, 0}, gps[2] = {99, 0},
      glonass[2] = {99, 0}, unsolved = 0;
  for (std::size_t k = from; k < to; ++k) {
    const EpochRecord& e = records[k];
    passes[0] = std::min(passes[0], e.passes), passes[1] = std::max(passes[1], e.passes);
    rows[0] = std::min(rows[0], e.rows), rows[1] = std::max(rows[1], e.rows);
    states[0] = std::min(states[0], e.states), states[1] = std::max(states[1], e.states);
    gps[0] = std::min(gps[0], e.gps), gps[1] = std::max(gps[1], e.gps);
    glonass[0] = std::min(glonass[0], e.glonass), glonass[1] = std::max(glonass[1], e.glonass);
    unsolved += e.code == TALVO_OK || e.code == TALVO_RESET_SOLUTION ? 0 : 1;
  }
  // The first epochs one by one: the start's epoch takes three passes.
  if (from == 0) {
    const char* names[3][2] = {
        {"e0_us", "e0_passes"}, {"e1_us", "e1_passes"}, {"e2_us", "e2_passes"}};
    for (std::size_t k = 0; k < 3 && k < to; ++k) {
      state.counters[names[k][0]] = records[k].us[kFilterSteps];
      state.counters[names[k][1]] = records[k].passes;
    }
  }
  state.counters["epochs"] = static_cast<double>(to - from);
  state.counters["unsolved"] = unsolved;
  state.counters["passes_min"] = passes[0], state.counters["passes_max"] = passes[1];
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
    std::vector<double> filter;
    for (std::size_t k = from; k < std::min(to, records.size()); ++k)
      filter.push_back(records[k].us[kFilterSteps]);
    state.SetIterationTime(Median(filter) * 1e-6);
  }
  if (!records.empty()) Report(state, records, from, to);
  // What the two clock readings around each operation cost (some 25
  // operations an epoch).
  constexpr int kReadings = 10000;
  const Clock::time_point began = Clock::now();
  for (int i = 0; i < kReadings; ++i) benchmark::DoNotOptimize(Clock::now());
  state.counters["clock_pair_ns"] =
      2.0 * std::chrono::duration<double, std::nano>(Clock::now() - began).count() / kReadings;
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

// Allocations inside the filter's operations over a run of the moving set:
// in total, in the first epoch and after it.
void BM_FilterAllocations(benchmark::State& state) {
  const SimSet& set = TheSet(true, kSetSeconds);
  platform::SetSleepHook([](std::uint32_t) {});
  std::vector<EpochRecord> records;
  records.reserve(kSetSeconds + 10);
  for (auto _ : state) {
    std::fill(std::begin(g_allocations), std::end(g_allocations), 0L);
    g_countAlloc = true;
    const std::string failed = RunSet(set, &records);
    g_countAlloc = false;
    if (!failed.empty()) {
      state.SkipWithError(failed.c_str());
      break;
    }
  }
  long total = 0;
  for (int s = 0; s < kStepCount; ++s) {
    total += g_allocations[s];
    if (g_allocations[s] != 0)
      state.counters[kStepNames[s]] = static_cast<double>(g_allocations[s]);
  }
  state.counters["allocations"] = static_cast<double>(total);
  state.counters["epochs"] = static_cast<double>(records.size());
  platform::SetSleepHook(nullptr);
}
BENCHMARK(BM_FilterAllocations)->Iterations(1)->Unit(benchmark::kMillisecond);

// One run of a set from a fresh start, timed: ProcessAllEpochs (`road`),
// or the line-up and satellite computations of every epoch alone, the
// filter untouched. Its seconds (negative when the start or the run
// failed, the text in the last-error text), the filter's operations in it
// (KAR test and read-outs included) and the epochs processed.
struct TimedRun {
  double seconds = -1.0, filter = 0.0;
  long epochs = 0;
};
TimedRun RunWhole(const SimSet& set, bool road, bool writeFiles) {
  TimedRun run;
  EngineContext& ctx = TheEngineLibrary().context;
  const ExportWorkers& workers = LibraryExportWorkers();
  if (Start(set, set.run.cfg, writeFiles) != 0) {
    ExportClose(workers);
    Restore();
    return run;
  }
  // ProcessAllEpochs runs the epochs in one call: the filter's time is
  // gathered across them.
  g_epoch = EpochRecord{};
  std::int32_t end = TALVO_END_OF_FILE;
  const Clock::time_point start = Clock::now();
  if (road) {
    end = ExportAllEpochs(workers);
  } else {
    for (int r = LineUpEpoch(ctx, kConfiguredInterval, 0); r != kLineUpEnd;
         r = LineUpEpoch(ctx, kConfiguredInterval, 0)) {
      if (r != kLineUpCommon) continue;
      ComputeAllSatInfo(ctx);
      EndEpoch(ctx.dataSet, ctx.filter, kEpochProcessed);
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.epochs = ctx.dataSet.epochsProcessed;
  for (int s = 0; s < kStepCount; ++s) run.filter += s == kFilterSteps ? 0.0 : g_epoch.us[s] * 1e-6;
  ExportClose(workers);
  Restore();
  if (end == TALVO_END_OF_FILE) run.seconds = seconds;
  return run;
}

// An hour of the moving remote through ProcessAllEpochs with the files
// written: the whole call and the filter's operations in it; the same run
// without the files (the difference is the writing of the solution,
// summary and log files); and on the same start the line-up and satellite
// computations alone. The rest is the road's own work and the solution
// structure. Figures in s, also scaled to a day.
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
  state.counters["filter_s"] = whole.filter;
  state.counters["lineup_sat_s"] = lineUp.seconds;
  state.counters["files_s"] = whole.seconds - noFiles.seconds;
  state.counters["rest_s"] = noFiles.seconds - noFiles.filter - lineUp.seconds;
  state.counters["day_whole_s"] = whole.seconds * scale;
  state.counters["day_filter_s"] = whole.filter * scale;
  platform::SetSleepHook(nullptr);
}
BENCHMARK(BM_LibraryHour)
    ->Iterations(1)
    ->Repetitions(test_support::BenchCount(5))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
