// The float filter end to end through the exports (InitializeGps,
// ProcessNextEpoch, CloseGps) with KAR off, held against the simulator's
// truth: the bundled example set (two masters; 10 min static, then moving)
// and a simulated 30 min static 3 km baseline, forward and reverse; no
// allocation from the second epoch to the close.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/context/engine_library.h"
#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "platform/ticks.h"
#include "platform/wall_clock.h"
#include "session_common/export_calls.h"
#include "tests/engine/epoch/sim_run.h"
#include "tests/support/allocation_count.h"
#include "tests/support/example_set.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"
#include "tools/simulator/sim_truth.h"

namespace {

// One epoch call: its code and, for a solution (0 or 8), the remote's mark.
struct Epoch {
  std::int32_t code = 0;
  double time = 0.0;  // s of week
  std::int32_t week = 0;
  sim::Vec3 mark;             // m, earth-centred
  int gps = 0, glonass = 0;   // satellites of the solution
  double offset = 0.0;        // m, the GLONASS-GPS time offset
  double offsetSpread = 0.0;  // m^2, its variance
};

struct RunResult {
  std::int32_t start = 0;  // InitializeGps
  std::int32_t end = 0;    // the call that ended the run
  std::vector<Epoch> epochs;
  long allocations = -1;  // from the second epoch to the close
  double seconds = 0.0;   // wall-clock time of the whole run
};

constexpr std::size_t kMaxEpochCalls = 4000;  // more than any run here has epochs

bool Solved(std::int32_t code) { return code == TALVO_OK || code == TALVO_RESET_SOLUTION; }

// A run of `config` through the exports, every call's code kept, until the
// first negative code.
RunResult RunExports(const talvo_config_struct& config) {
  RunResult run;
  const ExportWorkers& workers = LibraryExportWorkers();
  const auto began = std::chrono::steady_clock::now();
  run.start = ExportInitialize(workers, &config);
  if (run.start != 0) {
    ExportClose(workers);
    return run;
  }
  talvo_solution_struct solution{};
  solution.size = TALVO_SOLUTION_STRUCT_SIZE;
  // Room for every epoch first: the test's own records must not count.
  run.epochs.reserve(kMaxEpochCalls);
  for (;;) {
    const std::int32_t code = ExportNextEpoch(workers, &solution);
    if (run.epochs.size() == 1) test_support::StartCountingAllocations();
    if (code < 0 || run.epochs.size() == kMaxEpochCalls) {
      run.end = code;
      break;
    }
    Epoch e;
    e.code = code;
    e.time = solution.epochTime;
    e.week = solution.week;
    e.mark = {solution.remoteEcef[0], solution.remoteEcef[1], solution.remoteEcef[2]};
    e.offset = solution.glonassOffset;
    e.offsetSpread = solution.glonassOffsetSpread;
    for (std::int32_t i = 0; i < solution.numSats && i < TALVO_MAX_SOLUTION_SATS; ++i)
      (solution.sats[i].prn <= kMaxGpsPrn ? e.gps : e.glonass) += 1;
    run.epochs.push_back(e);
  }
  ExportClose(workers);
  run.allocations = test_support::StopCountingAllocations();
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  return run;
}

// The codes of the epochs that gave no solution, counted.
std::string OtherCodes(const RunResult& run) {
  std::map<std::int32_t, int> counts;
  for (const Epoch& e : run.epochs)
    if (!Solved(e.code)) ++counts[e.code];
  std::string text;
  for (const auto& [code, n] : counts) {
    text += ' ';
    text += std::to_string(code);
    text += " x";
    text += std::to_string(n);
  }
  return text.empty() ? " none" : text;
}

// The fewest and most GPS and GLONASS satellites of the solutions.
std::string SatelliteRange(const RunResult& run) {
  int gps[2] = {99, 0}, glonass[2] = {99, 0};
  for (const Epoch& e : run.epochs) {
    if (!Solved(e.code)) continue;
    gps[0] = std::min(gps[0], e.gps);
    gps[1] = std::max(gps[1], e.gps);
    glonass[0] = std::min(glonass[0], e.glonass);
    glonass[1] = std::max(glonass[1], e.glonass);
  }
  char text[64];
  std::snprintf(text, sizeof text, "GPS %d-%d, GLONASS %d-%d", gps[0], gps[1], glonass[0],
                glonass[1]);
  return text;
}

int SolvedCount(const RunResult& run) {
  int n = 0;
  for (const Epoch& e : run.epochs) n += Solved(e.code) ? 1 : 0;
  return n;
}

// --- The bundled example set ---

// Its first epoch (2026-04-14 10:00 GPS, the truth's first epoch); the
// remote stands for epochs 0..600 and moves from 601 on, at 1 s.
constexpr double kExampleFirstEpoch = 208800.0;  // s of week
constexpr int kExampleEpochs = 1201;
constexpr int kExampleFirstMoving = 601;
constexpr double kExampleLimit = 0.10;      // m, 3D
constexpr double kReverseSettling = 120.0;  // s of the reverse run left to settle

std::vector<sim::Vec3> ExampleTruthMarks() {
  const sim::TruthRead read = sim::ReadTruth(test_support::ExampleFolder() + "/example.truth");
  EXPECT_TRUE(read.ok()) << read.error;
  std::vector<sim::Vec3> marks;
  for (std::int64_t k = 0; k < read.truth.epoch_count; ++k) {
    const sim::TruthMotion* motion = read.truth.MotionAt(k, 2);
    marks.push_back(motion != nullptr ? motion->mark : read.truth.stations.at(2).mark_ecef);
  }
  return marks;
}

class ExampleFloat : public testing::Test {
 protected:
  ExampleFloat() {
    platform::SetSleepHook([](std::uint32_t) {});
  }
  ~ExampleFloat() override { platform::SetSleepHook(nullptr); }

  RunResult Run(const std::string& extra) {
    cfg_ = test_support::ExampleCfgText(extra);
    talvo_config_struct config = test_support::ExampleHostConfig(cfg_, output_.File("float"));
    config.karMode = 0;
    return RunExports(config);
  }

  std::string cfg_;
  test_support::TempDir output_{"talvo_example_float"};
};

TEST_F(ExampleFloat, WithinTenCentimetresMovingForwardAndFromTheThirdMinuteInReverse) {
  const std::vector<sim::Vec3> truth = ExampleTruthMarks();
  ASSERT_EQ(truth.size(), static_cast<std::size_t>(kExampleEpochs));
  const struct {
    const char* name;
    const char* cfg;
  } runs[] = {{"forward", ""}, {"reverse", "PROCESS_DIR = REVERSE\n"}};
  for (const auto& r : runs) {
    SCOPED_TRACE(r.name);
    const bool reverse = r.cfg[0] != '\0';
    const RunResult run = Run(r.cfg);
    ASSERT_EQ(run.start, 0) << GetLastErrorText();
    EXPECT_EQ(run.end, TALVO_END_OF_FILE) << GetLastErrorText();
    EXPECT_EQ(run.allocations, 0);
    double worst = 0.0, worstTime = 0.0, worstStatic = 0.0, worstMoving = 0.0;
    int checked = 0;
    for (const Epoch& e : run.epochs) {
      if (!Solved(e.code)) continue;
      const int k = static_cast<int>(std::lround(e.time - kExampleFirstEpoch));
      ASSERT_GE(k, 0);
      ASSERT_LT(k, kExampleEpochs);
      const double error = sim::Norm(e.mark - truth[static_cast<std::size_t>(k)]);
      (k < kExampleFirstMoving ? worstStatic : worstMoving) =
          std::max(k < kExampleFirstMoving ? worstStatic : worstMoving, error);
      const double elapsed = reverse ? (kExampleEpochs - 1 - k) : k;
      const bool bound = reverse ? elapsed >= kReverseSettling : k >= kExampleFirstMoving;
      if (!bound) continue;
      ++checked;
      if (error > worst) {
        worst = error;
        worstTime = e.time;
      }
    }
    EXPECT_LE(worst, kExampleLimit) << "at " << worstTime;
    EXPECT_GT(checked, reverse ? 1000 : 550);
    std::printf(
        "[ figures  ] example %s: %zu calls, %d solved, others%s; %s; largest 3D error %.3f m "
        "static, %.3f m moving, %.3f m where bound (at %.0f); %.2f s\n",
        r.name, run.epochs.size(), SolvedCount(run), OtherCodes(run).c_str(),
        SatelliteRange(run).c_str(), worstStatic, worstMoving, worst, worstTime, run.seconds);
  }
}

// --- A simulated static baseline ---

// A simulated set through the exports: single-frequency carrier processing,
// KAR off, GLONASS on, the set's folder as the program directory.
RunResult RunSimulated(const sat_test::SimRun& set, bool reverse, const std::string& outputBase) {
  const std::string cfg = set.cfg + (reverse ? "PROCESS_DIR = REVERSE\n" : "");
  talvo_config_struct config = test_support::ExampleHostConfig(cfg, outputBase);
  std::snprintf(config.programDir, sizeof config.programDir, "%s", set.dir.Path().c_str());
  config.processingMode = TALVO_MODE_SF_CARRIER;
  config.karMode = 0;
  return RunExports(config);
}

// 30 minutes of a static 3 km baseline at 1 Hz, GPS and GLONASS (11 GPS and
// 7 or 8 GLONASS satellites above the 7 degree mask), no atmosphere (no
// troposphere, a zero ionosphere map), white noise of 0.3 m (code), 0.013
// cycles (2.5 mm, carrier) and 0.05 Hz (Doppler).
constexpr const char kStatic30[] =
    "start = 2026-04-14 12:00:00\nduration = 1800\ninterval = 1\nnoise = 0.3 0.013 0.05\n"
    "mask = 7\nglonass = on\nionosphere = 0 0 0\nantenna_profile = on\n"
    "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
    "station = r\nrole = remote\nmark = 47.27 8.53 455.3\nantenna = 1.8\nreceiver = 1\n"
    "clock = -3.7e-4 1e-7\n";
constexpr double kAfter10MinLimit = 0.02;  // m, 3D
constexpr double kAfter30MinLimit = 0.01;  // m, 3D

TEST(StaticFloat, ThirtyMinutesWithinTwoCentimetresAfterTenAndOneAfterThirty) {
  platform::SetSleepHook([](std::uint32_t) {});
  auto set = std::make_unique<sat_test::SimRun>();
  ASSERT_EQ(sat_test::MakeSimRun(kStatic30, set.get()), "");
  const sim::Vec3 truth = set->result.truth.stations.at(1).mark_ecef;
  const double first = set->result.truth.first_epoch.sow;
  test_support::TempDir output{"talvo_static_float"};
  for (const bool reverse : {false, true}) {
    SCOPED_TRACE(reverse ? "reverse" : "forward");
    const RunResult run = RunSimulated(*set, reverse, output.File("static"));
    ASSERT_EQ(run.start, 0) << GetLastErrorText();
    EXPECT_EQ(run.end, TALVO_END_OF_FILE) << GetLastErrorText();
    EXPECT_EQ(run.allocations, 0);
    // The error at 1, 10 and 30 minutes into the run (the last epoch at 30).
    double at[3] = {-1.0, -1.0, -1.0};
    const double marks[3] = {60.0, 600.0, 1800.0};
    double worstAfter10 = 0.0;
    for (const Epoch& e : run.epochs) {
      if (!Solved(e.code)) continue;
      const double elapsed = reverse ? first + 1800.0 - e.time : e.time - first;
      const double error = sim::Norm(e.mark - truth);
      for (int i = 0; i < 3; ++i)
        if (std::fabs(elapsed - marks[i]) < 0.5) at[i] = error;
      if (elapsed >= 600.0) worstAfter10 = std::max(worstAfter10, error);
    }
    EXPECT_GE(at[1], 0.0);
    EXPECT_LE(worstAfter10, kAfter10MinLimit);
    EXPECT_GE(at[2], 0.0);
    EXPECT_LE(at[2], kAfter30MinLimit);
    std::printf(
        "[ figures  ] static %s: %zu calls, %d solved, others%s; %s; 3D error %.4f m at "
        "1 min, %.4f m at 10 min, %.4f m at 30 min, largest after 10 min %.4f m; %.2f s\n",
        reverse ? "reverse" : "forward", run.epochs.size(), SolvedCount(run),
        OtherCodes(run).c_str(), SatelliteRange(run).c_str(), at[0], at[1], at[2], worstAfter10,
        run.seconds);
  }
  platform::SetSleepHook(nullptr);
}

// Two minutes of the baseline above with the remote driving a circle (a
// moving remote predicts over every step, so the time-offset noise would
// show), GLONASS in the sky. GLN_TOFF OFF, whatever its values, gives the
// solution file of a run without the keyword byte for byte (the header's
// date line from a fixed clock) and the same time offset and variance in
// every solution; ON with a process noise ends with a larger variance.
constexpr const char kCircle2[] =
    "start = 2026-04-14 12:00:00\nduration = 120\ninterval = 1\nnoise = 0.3 0.013 0.05\n"
    "mask = 7\nglonass = on\nionosphere = 0 0 0\nantenna_profile = on\n"
    "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
    "station = r\nrole = remote\nmark = 47.27 8.53 455.3\nantenna = 1.8\nreceiver = 1\n"
    "clock = -3.7e-4 1e-7\npath = circle 200 10\n";

std::time_t FixedClock() { return 1776160800; }  // 2026-04-14 10:00:00 UTC

TEST(GlnToff, OffGivesTheSameOutputAsWithoutTheKeyword) {
  platform::SetSleepHook([](std::uint32_t) {});
  platform::SetWallClock(&FixedClock);
  auto set = std::make_unique<sat_test::SimRun>();
  ASSERT_EQ(sat_test::MakeSimRun(kCircle2, set.get()), "");
  test_support::TempDir output{"talvo_glntoff"};
  const std::string base = set->cfg;
  const char* extra[3] = {"", "GLN_TOFF = OFF 7.5 2 0.25\n", "GLN_TOFF = ON 7.5 2 0.25\n"};
  RunResult runs[3];
  std::string files[3];
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(extra[i]);
    set->cfg = base + extra[i];
    const std::string name = output.File("run" + std::to_string(i));
    runs[i] = RunSimulated(*set, false, name);
    ASSERT_EQ(runs[i].start, 0) << GetLastErrorText();
    EXPECT_EQ(runs[i].end, TALVO_END_OF_FILE) << GetLastErrorText();
    EXPECT_GT(SolvedCount(runs[i]), 100) << OtherCodes(runs[i]);
    // GLONASS satellites take part, so the state could matter.
    EXPECT_TRUE(std::any_of(runs[i].epochs.begin(), runs[i].epochs.end(),
                            [](const Epoch& e) { return Solved(e.code) && e.glonass > 0; }));
    files[i] = test_support::ReadTextFile(name + ".fwd");
  }
  EXPECT_GT(files[0].size(), 10000u);
  EXPECT_TRUE(files[1] == files[0]);
  ASSERT_EQ(runs[1].epochs.size(), runs[0].epochs.size());
  for (std::size_t k = 0; k < runs[0].epochs.size(); ++k) {
    EXPECT_EQ(runs[1].epochs[k].offset, runs[0].epochs[k].offset) << k;
    EXPECT_EQ(runs[1].epochs[k].offsetSpread, runs[0].epochs[k].offsetSpread) << k;
  }
  ASSERT_FALSE(runs[2].epochs.empty());
  EXPECT_GT(runs[2].epochs.back().offsetSpread, runs[0].epochs.back().offsetSpread);
  platform::SetWallClock(nullptr);
  platform::SetSleepHook(nullptr);
}

// 20 minutes across the end of GPS week 2414 (Saturday 2026-04-18 24:00),
// the remote at rest for 5 minutes, then driving a circle; the week ends
// after 10 minutes, on the move in both directions. Sky and noise as above.
constexpr const char kAcrossTheWeek[] =
    "start = 2026-04-18 23:50:00\nduration = 1200\ninterval = 1\nnoise = 0.3 0.013 0.05\n"
    "mask = 7\nglonass = on\nionosphere = 0 0 0\nantenna_profile = on\n"
    "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
    "station = r\nrole = remote\nmark = 47.27 8.53 455.3\nantenna = 1.8\nreceiver = 1\n"
    "clock = -3.7e-4 1e-7\nstatic = 300\npath = circle 200 10\n";
constexpr int kWeekEndEpoch = 600;      // the first epoch of week 2415
constexpr double kWeekEndShift = 0.02;  // m: the minute after the week's end against the one
                                        // before it, largest 3D errors in processing order

TEST(WeekEndFloat, EveryEpochAcrossTheEndOfTheWeekIsSolvedInItsWeek) {
  platform::SetSleepHook([](std::uint32_t) {});
  auto set = std::make_unique<sat_test::SimRun>();
  ASSERT_EQ(sat_test::MakeSimRun(kAcrossTheWeek, set.get()), "");
  const sim::SimTruth& truth = set->result.truth;
  ASSERT_EQ(truth.first_epoch.week, 2414);
  const double first = truth.first_epoch.sow;
  test_support::TempDir output{"talvo_week_float"};
  for (const bool reverse : {false, true}) {
    SCOPED_TRACE(reverse ? "reverse" : "forward");
    const RunResult run = RunSimulated(*set, reverse, output.File("week"));
    ASSERT_EQ(run.start, 0) << GetLastErrorText();
    EXPECT_EQ(run.end, TALVO_END_OF_FILE) << GetLastErrorText();
    EXPECT_EQ(SolvedCount(run), 1200) << OtherCodes(run);
    // Largest errors of the minute before and after the week's end, in the
    // order of processing.
    double before = 0.0, after = 0.0;
    for (const Epoch& e : run.epochs) {
      if (!Solved(e.code)) continue;
      const std::int64_t k = std::llround((e.week - 2414) * kSecondsPerWeek + e.time - first);
      ASSERT_GE(k, 0);
      ASSERT_LT(k, truth.epoch_count);
      EXPECT_EQ(e.week, k < kWeekEndEpoch ? 2414 : 2415) << k;
      if (k < kWeekEndEpoch - 60 || k >= kWeekEndEpoch + 60) continue;
      const sim::TruthMotion* motion = truth.MotionAt(k, 1);
      ASSERT_NE(motion, nullptr);
      double& side = (k >= kWeekEndEpoch) != reverse ? after : before;
      side = std::max(side, sim::Norm(e.mark - motion->mark));
    }
    EXPECT_GT(before, 0.0);
    EXPECT_GT(after, 0.0);
    EXPECT_LE(after, before + kWeekEndShift);
    std::printf(
        "[ figures  ] week end %s: %d solved, others%s; largest 3D error %.4f m in the "
        "minute before the week's end, %.4f m in the minute after; %.2f s\n",
        reverse ? "reverse" : "forward", SolvedCount(run), OtherCodes(run).c_str(), before, after,
        run.seconds);
  }
  platform::SetSleepHook(nullptr);
}

}  // namespace
