// The epoch road on the bundled example set with scripted filter, KAR and
// fixed-static operations: every row of the result table (code, how the
// epoch ended, the solution to the host, the texts), the static and
// kinematic transitions by the set's epoch flags, the time step, and the
// fixed-static sessions ahead of the first epoch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/filter/meas_group.h"
#include "engine/session/engine_library.h"
#include "engine/session/engine_lifecycle.h"
#include "engine/session/engine_operations.h"
#include "engine/session/kar_setup.h"
#include "gnss/core/last_error.h"
#include "platform/ticks.h"
#include "session_common/export_calls.h"
#include "tests/engine/session/road_script.h"
#include "tests/support/allocation_count.h"
#include "tests/support/example_set.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"
#include "tools/simulator/sim_geodesy.h"
#include "tools/simulator/sim_truth.h"

namespace {

using road_test::g_script;

// Seconds of week of the example set's first epoch (2026-04-14 10:00 GPS,
// the truth file's first epoch); the remote is static for epochs 0..600 and
// kinematic from 601 on, at 1 s.
constexpr double kFirstEpoch = 208800.0;
constexpr double kFullWeekSeconds = 2414.0 * 604800.0;  // GPS s at the start of week 2414
constexpr std::uint32_t kKeptSentinel = 0xABCDu;        // a kept status no epoch writes

EngineContext& Context() { return TheEngineLibrary().context; }

// How the last call ended its epoch, read from what EndEpoch leaves:
// 0 not ended (nothing counted), 1 dropped (previous time kept), 4 skipped
// (previous time moved, kept status untouched), 3 processed.
struct Before {
  std::int32_t processed;
  double prevTime;
};
Before Mark() {
  EngineContext& ctx = Context();
  ctx.dataSet.baselines[0].keptStatus = kKeptSentinel;
  return {ctx.dataSet.epochsProcessed, ctx.dataSet.prevEpochTime};
}
int EndedMode(const Before& before) {
  const CDataSet& data = Context().dataSet;
  if (data.epochsProcessed == before.processed) return 0;
  EXPECT_EQ(data.epochsProcessed, before.processed + 1);
  if (data.prevEpochTime == before.prevTime) return 1;
  return data.baselines[0].keptStatus == kKeptSentinel ? 4 : 3;
}

int CountOf(const std::string& text, const std::string& piece) {
  int n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++n;
  return n;
}

int g_solutions = 0;  // SolutionFunc calls
void TALVO_CALL CountSolution(const talvo_solution_struct*) { ++g_solutions; }

talvo_solution_struct SizedSolution() {
  talvo_solution_struct solution{};
  solution.size = TALVO_SOLUTION_STRUCT_SIZE;
  return solution;
}

class Road : public testing::Test {
 protected:
  Road() {
    g_script = road_test::Script{};
    g_solutions = 0;
    platform::SetSleepHook([](std::uint32_t) {});
  }
  ~Road() override {
    ExportClose(LibraryExportWorkers());
    Context().ops = DefaultEngineOperations();
    platform::SetSleepHook(nullptr);
  }

  // Dual-frequency carrier processing with KAR and GLONASS on the epochs
  // `first`..`last` of the set, output files in a temporary folder.
  void Start(int first, int last, const std::string& extra = "") {
    char range[96];
    std::snprintf(range, sizeof range, "TIMERANGE = RANGE %.0f %.0f 2\n",
                  kFullWeekSeconds + kFirstEpoch + first, kFullWeekSeconds + kFirstEpoch + last);
    cfg_ = test_support::ExampleCfgText(range + extra);
    talvo_config_struct config = test_support::ExampleHostConfig(cfg_, output_.File("road"));
    config.processingMode = processingMode_;
    config.SolutionFunc = CountSolution;
    road_test::InstallScript(Context().ops);
    ASSERT_EQ(ExportInitialize(LibraryExportWorkers(), &config), 0) << GetLastErrorText();
  }
  std::int32_t Next() { return ExportNextEpoch(LibraryExportWorkers(), &solution_); }
  void Close() { ExportClose(LibraryExportWorkers()); }
  std::string Output(const char* extension) const {
    return test_support::ReadTextFile(output_.File(std::string("road") + extension));
  }
  // The structure holds its size word and nothing else.
  bool SizeWordOnly() const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&solution_);
    for (std::size_t i = sizeof solution_.size; i < sizeof solution_; ++i)
      if (bytes[i] != 0) return false;
    return solution_.size == TALVO_SOLUTION_STRUCT_SIZE;
  }

  std::uint32_t processingMode_ = 2;
  talvo_solution_struct solution_ = SizedSolution();
  std::string cfg_;
  test_support::TempDir output_{"talvo_road"};
};

// One row of the result table: the scripted failure and what it leaves.
struct Row {
  const char* name;
  void (*arrange)(EngineContext& ctx);
  std::int32_t code;
  int mode;            // EndedMode: 0 not ended, 1, 3, 4
  bool solution;       // SolutionFunc called
  bool record;         // an "Out {" record written
  bool unrepaired;     // the filter's validity bits got kCxUnrepaired
  const char* error;   // the last-error text after the call, or null
  const char* logged;  // a text of the message log, or null
  int notices;         // resets requested with their notice
  int silent;          // resets requested without it
};

void ScriptedText(EngineContext& ctx, const char* text) {
  std::snprintf(ctx.filter.errorText, sizeof ctx.filter.errorText, "%s", text);
}

const Row kRows[] = {
    {"solved", [](EngineContext&) {}, 0, 3, true, true, false, nullptr, nullptr, 0, 0},
    // Handed to the host; its record is held back as a bad epoch (the
    // reset counts as a failed group while WRITE_BAD_EPOCHS is off).
    {"position-check reset", [](EngineContext&) { g_script.badPos = kBadPosReset; }, 8, 3, true,
     false, true, nullptr, nullptr, 0, 0},
    {"prediction failed",
     [](EngineContext& ctx) {
       g_script.predict = 1;
       ScriptedText(ctx, "scripted prediction failure");
     },
     6, 1, false, false, false, nullptr, "scripted prediction failure", 1, 0},
    {"requested reset failed",
     [](EngineContext& ctx) {
       ctx.dataSet.resetPending = 1;
       g_script.reset = 1;
       ScriptedText(ctx, "scripted reset failure");
     },
     6, 1, false, false, false, nullptr, "scripted reset failure", 0, 0},
    {"baseline set-up failed",
     [](EngineContext& ctx) {
       g_script.setup = 1;
       ScriptedText(ctx, "scripted set-up failure");
     },
     1, 1, false, false, false, nullptr, "scripted set-up failure", 1, 0},
    {"no base satellite", [](EngineContext&) { g_script.slips = 1; }, 1, 1, false, false, false,
     nullptr, "Unable to locate base satellite for any baselines--issuing filter reset", 0, 1},
    {"update failed, 200 in a row",
     [](EngineContext& ctx) {
       g_script.update = 1;
       g_script.failuresAfterUpdate = 200;
       ScriptedText(ctx, "scripted update failure");
     },
     6, 0, false, false, false, "Kalman filter failed--filter reset will be issued",
     "Kalman filter failed--filter reset will be issued", 1, 0},
    {"update failed, 201 in a row",
     [](EngineContext&) {
       g_script.update = 1;
       g_script.failuresAfterUpdate = 201;
     },
     -15, 0, false, false, false,
     "Fatal Error: Kalman filter failed too many times in a row (201)--program stopped", nullptr, 0,
     0},
    {"unrepairable", [](EngineContext&) { g_script.repair = kRepairUnfixable; }, 6, 4, false, false,
     true, "This epoch was skipped due to unfixable bad measurements",
     "  Could not repair--skipping this epoch", 0, 0},
    {"repair failed, SHOTGUN on",
     [](EngineContext& ctx) {
       g_script.repair = -1;
       ctx.settings.shotgun = 1;
     },
     6, 3, false, false, true, nullptr, "  Unable to correct bad GPS data--issuing filter reset", 0,
     1},
    {"repair failed, SHOTGUN off",
     [](EngineContext& ctx) {
       g_script.repair = -1;
       ctx.settings.shotgun = 0;
     },
     -14, 1, false, false, true, "SHOTGUN=OFF not supported yet", nullptr, 1, 0},
    {"position-check reset failed", [](EngineContext&) { g_script.badPos = 2; }, -14, 1, false,
     false, true, nullptr, "  Reset on this epoch failed", 0, 0},
    {"KAR engagement failed", [](EngineContext&) { g_script.kar = 1; }, 0, 3, true, true, false,
     nullptr, "scripted KAR failure", 0, 0},
    {"DOPs failed",
     [](EngineContext& ctx) {
       g_script.dops = 1;
       ScriptedText(ctx, "scripted DOP failure");
     },
     0, 3, true, true, false, nullptr, "scripted DOP failure", 0, 0},
    {"operation not built",
     [](EngineContext& ctx) {
       ctx.ops.CheckBadPos = [](EngineContext&, double, double) {
         SetLastErrorText(
             "Epoch processing is not available yet: this build has no filter processing");
         return kOperationNotAvailable;
       };
     },
     -4, 1, false, false, false,
     "Epoch processing is not available yet: this build has no filter processing", nullptr, 0, 0},
};

TEST_F(Road, EveryResultLeavesItsCodeEpochSolutionAndTexts) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    g_script = road_test::Script{};
    g_solutions = 0;
    // A kinematic stretch: one solved epoch first, then the row's.
    Start(700, 710);
    ASSERT_EQ(Next(), 0) << GetLastErrorText();
    ASSERT_EQ(g_solutions, 1);
    EngineContext& ctx = Context();
    row.arrange(ctx);
    ctx.filter.validity = kCxStartValid;
    std::memset(&solution_, 0x5a, sizeof solution_);
    solution_.size = TALVO_SOLUTION_STRUCT_SIZE;
    const Before before = Mark();
    const int noticesBefore = g_script.resets[1];

    EXPECT_EQ(Next(), row.code);
    EXPECT_EQ(EndedMode(before), row.mode);
    EXPECT_EQ(g_solutions, row.solution ? 2 : 1);
    if (!row.solution) {
      EXPECT_TRUE(SizeWordOnly());
    }
    EXPECT_EQ((ctx.filter.validity & kCxUnrepaired) != 0, row.unrepaired);
    if (row.error != nullptr) {
      EXPECT_STREQ(GetLastErrorText(), row.error);
    }
    EXPECT_EQ(g_script.resets[1] - noticesBefore, row.notices);
    EXPECT_EQ(g_script.resets[0], row.silent);
    Close();
    EXPECT_EQ(CountOf(Output(".fwd"), "\nOut {"), row.record ? 2 : 1);
    const std::string log = Output(".fml");
    if (row.logged != nullptr) {
      EXPECT_EQ(CountOf(log, row.logged), 1) << log;
    }
    // The fatal count goes to the host only.
    if (row.code == -15) {
      EXPECT_EQ(log.find("Fatal Error"), std::string::npos);
    }
  }
}

TEST_F(Road, AnUnrepairableEpochRestoresTheSavedStateAndKeepsTheStartCovariance) {
  Start(700, 710);
  ASSERT_EQ(Next(), 0);
  g_script.repair = kRepairUnfixable;
  EngineContext& ctx = Context();
  ctx.filter.m_CxStart(0, 0) = 123.0;
  ASSERT_EQ(Next(), 6);
  EXPECT_EQ(g_script.restores, 1);
  EXPECT_EQ((*ctx.dataSet.baselines[0].keptCov)(0, 0), 123.0);
}

TEST_F(Road, ShortEpochsAreCountedAndReportedOnceTheyEnd) {
  Start(700, 720);
  ASSERT_EQ(Next(), 0);
  EngineContext& ctx = Context();
  const double mask = ctx.filter.elevMask;
  ctx.filter.elevMask = 1.5;  // rad: no satellite so high
  const int setups = g_script.setups;
  for (int i = 0; i < 3; ++i) {
    const Before before = Mark();
    EXPECT_EQ(Next(), 2);
    EXPECT_EQ(EndedMode(before), 1);
    EXPECT_TRUE(SizeWordOnly());
  }
  EXPECT_EQ(ctx.dataSet.shortEpochs, 3);
  EXPECT_EQ(g_script.setups, setups);  // the short epochs reach no filter operation
  ctx.filter.elevMask = mask;
  EXPECT_EQ(Next(), 0);
  EXPECT_EQ(ctx.dataSet.shortEpochs, 0);
  EXPECT_STREQ(GetLastErrorText(), "3 epochs of less than four satellites encountered");
  Close();
  EXPECT_EQ(CountOf(Output(".fml"), "3 epochs of less than four satellites encountered"), 1);
}

TEST_F(Road, TheEndOfTheDataAndAStopEndTheCallBeforeALineUp) {
  Start(700, 703);
  int solved = 0;
  std::int32_t code = 0;
  while ((code = Next()) == 0) ++solved;
  EXPECT_EQ(code, -100);
  EXPECT_GE(solved, 2);
  EXPECT_STREQ(GetLastErrorText(), "End-of-file Reached");
  Close();

  // A stop raised before the call (the export would clear it).
  Start(700, 710);
  ASSERT_EQ(Next(), 0);
  const double time = Context().dataSet.epochTime;
  ExportStop(LibraryExportWorkers());
  EXPECT_EQ(ProcessEpoch(Context(), &solution_), -99);
  EXPECT_STREQ(GetLastErrorText(), "Processing halted at user's request");
  EXPECT_EQ(Context().dataSet.epochTime, time);
  Close();
  EXPECT_EQ(CountOf(Output(".fml"), "Processing halted at user's request"), 1);
}

TEST_F(Road, AStopInAStaticOccupationWritesItsStaticRecord) {
  Start(0, 100);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Next(), 0) << GetLastErrorText();
  ExportStop(LibraryExportWorkers());
  EXPECT_EQ(ProcessEpoch(Context(), &solution_), -99);
  Close();
  const std::string summary = Output(".fss");
  EXPECT_EQ(CountOf(summary, "Static {"), 1) << summary;
  EXPECT_NE(summary.find("\tNumEpochs:   5\n"), std::string::npos) << summary;
}

// The host's message callback raises a stop when the first remote epoch is
// skipped, while the road's line-up is retrying.
int g_skipped = 0;
void TALVO_CALL StopOnSkippedEpoch(double, const char* text) {
  if (std::strncmp(text, "Skipped REMOTE epoch", 20) != 0) return;
  ++g_skipped;
  ExportStop(LibraryExportWorkers());
}

TEST_F(Road, AStopRaisedWhileTheLineUpRetriesEndsTheCallWithTheStaticRecord) {
  Start(0, 100);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Next(), 0) << GetLastErrorText();
  EngineContext& ctx = Context();
  // SKIP_EPOCH on the remote below 99 satellites: every remote epoch is
  // skipped from now on, and the line-up would go round to the end.
  ctx.settings.skipEpoch[0] = 1;
  ctx.settings.skipEpoch[1] = 2;
  ctx.settings.skipEpoch[2] = 99;
  ctx.config.MessageFunc = StopOnSkippedEpoch;
  g_skipped = 0;
  EXPECT_EQ(Next(), -99);
  EXPECT_EQ(g_skipped, 1);  // stopped at the next round, not at the end of the data
  EXPECT_STREQ(GetLastErrorText(), "User Quit");
  Close();
  const std::string summary = Output(".fss");
  EXPECT_EQ(CountOf(summary, "Static {"), 1) << summary;
  EXPECT_NE(summary.find("\tNumEpochs:   3\n"), std::string::npos) << summary;
  EXPECT_EQ(CountOf(Output(".fml"), "Processing halted at user's request"), 1);
}

TEST_F(Road, ASolutionFileThatCannotBeWrittenEndsTheCallOnceTheEpochIsEnded) {
  Start(700, 710);
  ASSERT_EQ(Next(), 0);
  EngineContext& ctx = Context();
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  std::setvbuf(full, nullptr, _IONBF, 0);  // every write fails at once
  std::FILE* file = ctx.dataSet.solutionFile;
  ctx.dataSet.solutionFile = full;
  const Before before = Mark();
  EXPECT_EQ(Next(), -18);
  EXPECT_EQ(EndedMode(before), 3);
  EXPECT_EQ(g_solutions, 2);
  EXPECT_STREQ(GetLastErrorText(), "Error: Unable to write (disk full)");
  ctx.dataSet.solutionFile = file;
  std::fclose(full);
  Close();
  EXPECT_NE(Output(".fss").find("-18 \"Write error--disk probably full\""), std::string::npos);
}

TEST_F(Road, OperationsNotBuiltEndTheCallWithTheirText) {
  // Before the line-up: the structure is zeroed, nothing is read.
  Start(700, 710);
  EngineContext& ctx = Context();
  ctx.ops.FixedKinematicEpochs = DefaultEngineOperations().FixedKinematicEpochs;
  ctx.fixedStaticPending = 1;
  const Before before = Mark();
  EXPECT_EQ(Next(), -4);
  EXPECT_STREQ(GetLastErrorText(),
               "Fixed static processing is not available yet: this build cannot solve static "
               "sessions");
  EXPECT_EQ(EndedMode(before), 0);
  Close();

  // The whole default table after a scripted start, the KAR objects set up
  // as a start does (KAR on, no reason to engage): every operation of the
  // epoch is there, so the epochs are solved one after the other.
  Start(700, 710);
  EngineOperations& ops = Context().ops;
  ops = DefaultEngineOperations();
  ASSERT_EQ(SetUpKarObjects(Context()), 0) << GetLastErrorText();
  const Before first = Mark();
  EXPECT_EQ(Next(), 0) << GetLastErrorText();
  EXPECT_EQ(EndedMode(first), 1);
  const double time = Context().dataSet.epochTime;
  EXPECT_EQ(Next(), 0) << GetLastErrorText();
  EXPECT_EQ(Context().dataSet.epochTime, time + 1.0);
  EXPECT_EQ(g_solutions, 2);
  Close();
  g_solutions = 0;

  // A solution read-out that a build lacks: no solution is made up, the
  // call ends with -4 and the read-out's text.
  Start(700, 710);
  Context().ops.ComputeAmbiguityDrift = [](EngineContext&, double*) {
    SetLastErrorText(
        "Solution read-outs are not available yet: this build has no filter processing");
    return kOperationNotAvailable;
  };
  EXPECT_EQ(Next(), -4);
  EXPECT_STREQ(GetLastErrorText(),
               "Solution read-outs are not available yet: this build has no filter processing");
  EXPECT_EQ(g_solutions, 0);
}

// Fixed-static positions exist only with fixed static on and kinematic
// processing after the sessions; this build cannot apply them.
TEST_F(Road, FixedStaticPositionsNeedSessions) {
  const struct {
    std::uint32_t fixedStatic, runMode;
    std::int32_t code;
  } cases[] = {{0, 0, 0},
               {0, TALVO_RUN_FIXED_STATIC_ONLY, 0},
               {1, TALVO_RUN_FIXED_STATIC_ONLY, 0},
               {1, 0, -4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fixedStatic << " " << c.runMode);
    Start(700, 710);
    ASSERT_EQ(Next(), 0) << GetLastErrorText();
    EngineContext& ctx = Context();
    ctx.ops.FixedUpdatePosition = DefaultEngineOperations().FixedUpdatePosition;
    ctx.settings.fixedStatic = c.fixedStatic;
    ctx.config.runMode = c.runMode;
    EXPECT_EQ(Next(), c.code);
    if (c.code != 0) {
      EXPECT_STREQ(GetLastErrorText(),
                   "Fixed static processing is not available yet: this build cannot solve static "
                   "sessions");
    }
    Close();
  }
}

TEST_F(Road, NotRunningLeavesTheStructureUntouched) {
  std::memset(&solution_, 0x5a, sizeof solution_);
  EXPECT_EQ(ProcessEpoch(Context(), &solution_), -4);
  EXPECT_STREQ(GetLastErrorText(), "Use InitializeGps() first");
  const auto* bytes = reinterpret_cast<const unsigned char*>(&solution_);
  EXPECT_EQ(bytes[0], 0x5a);
  EXPECT_EQ(bytes[sizeof solution_ - 1], 0x5a);
}

// The host's structure of ProcessNextEpoch is its own once the run is
// closed: the close forgets it and its callback.
TEST_F(Road, TheCloseForgetsTheLastEpochsStructureAndCallback) {
  Start(700, 710);
  ASSERT_EQ(Next(), 0);
  ASSERT_EQ(Context().solution, &solution_);
  Close();
  EXPECT_EQ(Context().solution, nullptr);
  EXPECT_EQ(Context().solutionFunc, nullptr);
}

TEST_F(Road, FixedStaticSessionsAreSolvedBeforeTheFirstEpoch) {
  struct Case {
    const char* name;
    std::int32_t solved;     // FixedProcessAll's result
    std::int32_t kinematic;  // kinematic epochs on the remote
    std::uint32_t runMode;   // the host's run word
    std::int32_t code;
    std::uint32_t stillPending;
    const char* logged;
  } cases[] = {
      {"stopped", -1, 5, 0, -99, 1, "Solving for fixed static solution(s), kinematic processing"},
      {"every session failed", 1, 5, 0, -9, 1, "Solving for fixed static solution(s), kinematic"},
      {"no kinematic data", 0, 0, 0, -101, 0, "Solving for fixed static solution(s)\n"},
      {"fixed static only", 0, 5, TALVO_RUN_FIXED_STATIC_ONLY, -101, 0,
       "Solving for fixed static solution(s)\n"},
      {"kinematic follows", 0, 5, 0, 0, 0,
       "Solving for fixed static solution(s), kinematic processing will follow\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_script = road_test::Script{};
    Start(700, 710);
    EngineContext& ctx = Context();
    ctx.fixedStaticPending = 1;
    ctx.config.runMode = c.runMode;
    g_script.fixedSolved = c.solved;
    g_script.fixedKinematic = c.kinematic;
    ctx.dataSet.epochsProcessed = 7;
    const double time = ctx.dataSet.epochTime;
    EXPECT_EQ(Next(), c.code);
    EXPECT_EQ(ctx.fixedStaticPending, c.stillPending);
    EXPECT_EQ(g_script.fixedCalls, 1);
    if (c.code == 0) {
      // Kinematic processing starts counting again from this epoch.
      EXPECT_EQ(ctx.dataSet.epochsProcessed, 1);
    } else {
      EXPECT_EQ(ctx.dataSet.epochTime, time);  // nothing lined up
      EXPECT_EQ(ctx.dataSet.epochsProcessed, 7);
    }
    // A failed solve is tried again at the next call.
    if (c.stillPending != 0) {
      EXPECT_EQ(Next(), c.code);
      EXPECT_EQ(g_script.fixedCalls, 2);
    }
    Close();
    EXPECT_NE(Output(".fml").find(c.logged), std::string::npos);
  }
}

// --- Transitions ---

// Runs the window through; for each epoch whether slip detection ran and
// the prediction's dt. The first epoch is the start-up's epoch again.
struct EpochSeen {
  int epoch;
  bool slips;
  double dt;  // s
};
std::vector<EpochSeen> RunThrough(const std::function<std::int32_t()>& next) {
  std::vector<EpochSeen> seen;
  int slips = g_script.slipsCalls;
  while (next() == 0) {
    const double at = Context().dataSet.epochTime - kFirstEpoch;
    seen.push_back({static_cast<int>(at), g_script.slipsCalls != slips, g_script.lastDt});
    slips = g_script.slipsCalls;
  }
  return seen;
}

TEST_F(Road, ForwardTheRunStartsStaticAndEntersKinematicAtTheFlaggedEpoch) {
  Start(597, 604);
  const std::vector<EpochSeen> seen = RunThrough([this] { return Next(); });
  ASSERT_GE(seen.size(), 5u);
  EXPECT_LT(seen.front().epoch, 600);
  EXPECT_GT(seen.back().epoch, 601);
  for (const EpochSeen& e : seen) {
    SCOPED_TRACE(e.epoch);
    // Slip detection runs on every epoch but the one that changes mode; a
    // resting remote is predicted over no time, a moving one over 1 s.
    EXPECT_EQ(e.slips, e.epoch != 601);
    EXPECT_EQ(e.dt, e.epoch <= 600 ? 0.0 : 1.0);
  }
  Close();
  const std::string log = Output(".fml");
  EXPECT_TRUE(test_support::ContainsInOrder(
      log,
      {"Startup complete", "Starting STATIC mode on station 'rover_1'", "Entering KINEMATIC mode"}))
      << log;
  EXPECT_EQ(log.find("Starting in KINEMATIC mode"), std::string::npos);
  EXPECT_EQ(CountOf(Output(".fss"), "Static {"), 1);
}

TEST_F(Road, ReverseTheRunStartsKinematicAndANewStaticPeriodSkipsSlipDetection) {
  Start(597, 604, "PROCESS_DIR = REVERSE\n");
  const std::vector<EpochSeen> seen = RunThrough([this] { return Next(); });
  ASSERT_GE(seen.size(), 5u);
  EXPECT_GT(seen.front().epoch, 601);
  EXPECT_LT(seen.back().epoch, 600);
  for (const EpochSeen& e : seen) {
    SCOPED_TRACE(e.epoch);
    EXPECT_EQ(e.slips, e.epoch != 600);
    // No time since the start-up's epoch: three intervals; the epoch that
    // starts the static period still moved since the last one.
    const double dt = &e == &seen.front() ? -3.0 : e.epoch >= 600 ? -1.0 : 0.0;
    EXPECT_EQ(e.dt, dt);
  }
  Close();
  const std::string log = Output(".rml");
  EXPECT_TRUE(test_support::ContainsInOrder(
      log, {"Startup complete", "Starting in KINEMATIC mode", "Entering STATIC mode"}))
      << log;
  EXPECT_EQ(log.find("Entering KINEMATIC mode"), std::string::npos);
}

TEST_F(Road, OccupationModeFreesEveryNonBaseAmbiguityOfANewOccupation) {
  processingMode_ = TALVO_MODE_OCCUPATION;
  Start(597, 604, "PROCESS_DIR = REVERSE\n");
  EngineContext& ctx = Context();
  do {
    ASSERT_EQ(Next(), 0) << GetLastErrorText();
  } while (ctx.dataSet.epochTime > kFirstEpoch + 601.0);
  // The next epoch (600) is static after kinematic ones: before it the
  // ambiguity variances and L2 slip counts of the baselines' satellites.
  const BaselineData& b0 = ctx.dataSet.baselines[0];
  ASSERT_GT(b0.satCount, 4);
  const int base = b0.prns[0];
  const int other = b0.prns[1];
  const std::int32_t baseSlips = b0.dd[base].l2SlipCount;
  const std::int32_t otherSlips = b0.dd[other].l2SlipCount;
  const std::int32_t l1Slips = b0.dd[other].l1SlipCount;
  const std::int32_t state = b0.firstAmbState;  // the first non-base satellite's state
  const double variance = ctx.filter.m_CxStart(state, state);
  const int slipsBefore = g_script.slipsCalls;
  ASSERT_EQ(Next(), 0);
  EXPECT_EQ(ctx.dataSet.epochTime, kFirstEpoch + 600.0);
  EXPECT_EQ(g_script.slipsCalls, slipsBefore);
  EXPECT_EQ(b0.dd[base].l2SlipCount, baseSlips);
  EXPECT_EQ(b0.dd[other].l2SlipCount, otherSlips + 1);
  EXPECT_EQ(b0.dd[other].l1SlipCount, l1Slips);
  // Freed in the start covariance before the double differences are formed
  // again (the end of the epoch then replaces the start covariance).
  EXPECT_EQ(g_script.formDdVariance - variance, 1e10);
  // Double differences formed again at the epoch on every valid baseline.
  int valid = 0;
  for (int i = 0; i < ctx.dataSet.baselineCount; ++i)
    valid += ctx.dataSet.baselines[i].valid != 0 ? 1 : 0;
  EXPECT_EQ(g_script.formDdCalls, valid);
  EXPECT_EQ(g_script.formDdTime, kFirstEpoch + 600.0);
  Close();
  EXPECT_NE(Output(".rml").find("Entering STATIC OCCUPATION mode"), std::string::npos);
}

TEST_F(Road, SplitStaticSplitsAfterALongerStepForwardOnly) {
  // A 90 s data interval: every kinematic epoch follows its previous one by
  // 90 s, over the SPLIT_SS time of 60 s.
  struct Case {
    const char* direction;
    const char* split;
    bool splits;
  } cases[] = {{"FORWARD", "ON 60", true},
               {"FORWARD", "ON 100", false},
               {"REVERSE", "ON 60", false},
               {"FORWARD", "OFF 60", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.direction) + " " + c.split);
    g_script = road_test::Script{};
    Start(630, 1000,
          std::string("INTERVAL = 90\nSPLIT_SS = ") + c.split + "\nPROCESS_DIR = " + c.direction +
              "\n");
    ASSERT_EQ(Next(), 0) << GetLastErrorText();
    const int slipsAfterFirst = g_script.slipsCalls;
    for (int i = 0; i < 2; ++i) ASSERT_EQ(Next(), 0) << GetLastErrorText();
    EXPECT_EQ(g_script.slipsCalls - slipsAfterFirst, c.splits ? 0 : 2);
    Close();
    const std::string log = Output(std::string(c.direction) == "FORWARD" ? ".fml" : ".rml");
    EXPECT_EQ(CountOf(log, "Entering STATIC mode"), c.splits ? 2 : 0) << log;
  }
}

// --- Time step ---

TEST_F(Road, TheTimeStepFoldsTheWeekAndBridgesGaps) {
  struct Case {
    const char* name;
    bool reverse;
    int epoch;     // the set's epoch processed before
    double gap;    // s, the next epoch's time minus the previous time set
    double dt;     // s, expected
    int restarts;  // restart counts added with lost fixed ambiguities
  } cases[] = {
      {"gap of 7000 s", false, 700, 7000.0, 3.0, 1},
      {"gap of 7000 s, reverse", true, 800, -7000.0, -3.0, 1},
      {"equal times", false, 700, 0.0, 3.0, 1},
      {"week crossed forward", false, 700, 604790.0, -10.0, 1},
      {"week crossed backward", false, 700, -604790.0, 10.0, 1},
      {"resting remote", false, 100, 7000.0, 0.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_script = road_test::Script{};
    // The reverse run keeps INTERVAL 1: the start makes it -1 s.
    Start(c.epoch - 5, c.epoch + 5, c.reverse ? "PROCESS_DIR = REVERSE\n" : "");
    ASSERT_EQ(Next(), 0) << GetLastErrorText();
    EngineContext& ctx = Context();
    const double next = ctx.dataSet.epochTime + (c.reverse ? -1.0 : 1.0);
    ctx.dataSet.prevEpochTime = next - c.gap;
    g_script.lostFix = 1;
    const std::int32_t restarts = ctx.dataSet.restartCount;
    ASSERT_EQ(Next(), 0);
    ASSERT_EQ(ctx.dataSet.epochTime, next);
    EXPECT_EQ(g_script.lastDt, c.dt);
    EXPECT_EQ(ctx.dataSet.restartCount - restarts, c.restarts);
    Close();
  }
}

// --- What the road hands the filter ---

TEST_F(Road, TheFilterGetsItsArgumentsAndTheLossOfLockThreePasses) {
  Start(700, 720);
  ASSERT_EQ(Next(), 0);
  EXPECT_EQ(g_script.setupArgs[0], 0);  // no forced base satellite
  EXPECT_EQ(g_script.setupArgs[1], 1);  // reported
  EXPECT_EQ(g_script.slipsArgs[0], 1);
  EXPECT_EQ(g_script.lossReport, 0);
  // Dual-frequency processing with P code and Doppler: C/A, carrier,
  // Doppler and P2 (no DYNAMICS).
  EXPECT_EQ(g_script.updateMask, MEAS_CA | MEAS_PHASE | MEAS_DOPPLER | MEAS_P2);
  EXPECT_EQ(g_script.badPosLimits[0], 1e7);
  EXPECT_EQ(g_script.badPosLimits[1], 1e6);
  EXPECT_EQ(g_script.updates, 1);
  g_script.lossOfLock = 1;
  ASSERT_EQ(Next(), 0);
  EXPECT_EQ(g_script.updates, 4);
  // A failing pass stops the passes.
  g_script.update = 1;
  ASSERT_EQ(Next(), 6);
  EXPECT_EQ(g_script.updates, 5);
}

TEST_F(Road, TheSlipAndBaseSwitchFollowsTheIonosphereModelAndKar) {
  struct Case {
    std::uint32_t ionoModel;
    std::uint32_t l2Ambiguity;
    std::int32_t karActive;
    std::int32_t useL2;
  } cases[] = {{1, 0, 0, 1}, {2, 0, 0, 1}, {0, 1, 1, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  Start(700, 720);
  EngineContext& ctx = Context();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ionoModel << " " << c.l2Ambiguity << " " << c.karActive);
    ctx.settings.ionoModel = c.ionoModel;
    ctx.settings.l2Ambiguity = c.l2Ambiguity;
    g_script.karActive = c.karActive;
    ASSERT_EQ(Next(), 0);
    EXPECT_EQ(g_script.slipsArgs[1], c.useL2);
  }
}

TEST_F(Road, APoorGeometryOnAMovingRemoteCountsARestart) {
  struct Case {
    int epoch;
    double ddDop;
    int restarts;
  } cases[] = {{700, 30.0, 1}, {700, 25.0, 0}, {100, 30.0, 0}};  // FF_DOP_TOL 25
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.epoch << " " << c.ddDop);
    g_script = road_test::Script{};
    Start(c.epoch, c.epoch + 10);
    ASSERT_EQ(Next(), 0);
    g_script.ddDop = c.ddDop;
    const std::int32_t restarts = Context().dataSet.restartCount;
    ASSERT_EQ(Next(), 0);
    EXPECT_EQ(Context().dataSet.ddDop, c.ddDop);
    EXPECT_EQ(Context().dataSet.restartCount - restarts, c.restarts);
    Close();
  }
}

// --- The example set end to end ---

// The remote's antenna point and mark at every epoch of the set, from the
// simulator's truth.
struct TruthEpochs {
  std::vector<road_test::TruthPosition> arp;
  std::vector<sim::Vec3> mark;
  sim::Vec3 masterMark;
  sim::Vec3 staticMark;
  int switchEpoch = -1;  // the first kinematic epoch
};
TruthEpochs ReadExampleTruth() {
  TruthEpochs t;
  const sim::TruthRead read = sim::ReadTruth(test_support::ExampleFolder() + "/example.truth");
  EXPECT_TRUE(read.ok()) << read.error;
  const sim::SimTruth& truth = read.truth;
  const sim::TruthStation& remote = truth.stations.at(2);
  t.masterMark = truth.stations.at(0).mark_ecef;
  t.staticMark = remote.mark_ecef;
  for (const sim::TruthSpan& span : truth.spans)
    if (span.kinematic) t.switchEpoch = static_cast<int>(span.first);
  for (std::int64_t k = 0; k < truth.epoch_count; ++k) {
    const sim::TruthMotion* motion = truth.MotionAt(k, 2);
    const sim::Vec3 arp = motion != nullptr ? motion->arp : remote.arp_ecef;
    const sim::Geodetic g = sim::EcefToGeodetic(arp);
    t.arp.push_back({{arp.x, arp.y, arp.z}, g.lat, g.lon, g.height});
    t.mark.push_back(motion != nullptr ? motion->mark : remote.mark_ecef);
  }
  return t;
}

double Dot(const sim::Vec3& a, const sim::Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Degrees of a "d mm ss.sssss" text.
double DmsDegrees(int d, int m, double s) { return d + m / 60.0 + s / 3600.0; }

// The "Out {" records of a solution file and the rest of the file from the
// first of them (the header holds the processing date).
std::vector<std::string> OutRecords(const std::string& text) {
  std::vector<std::string> records;
  for (std::size_t at = text.find("\nOut {"); at != std::string::npos;) {
    const std::size_t end = text.find("\n}\n", at);
    if (end == std::string::npos) break;
    records.push_back(text.substr(at + 1, end + 2 - at));
    at = text.find("\nOut {", end);
  }
  return records;
}
std::string Line(const std::string& record, const char* key) {
  const std::size_t at = record.find(key);
  if (at == std::string::npos) return "";
  return record.substr(at, record.find('\n', at) - at);
}

TEST_F(Road, TheExampleSetSolvedAtItsTruthGivesTheTruthInEveryRecord) {
  const TruthEpochs truth = ReadExampleTruth();
  ASSERT_EQ(truth.arp.size(), 1201u);
  ASSERT_EQ(truth.switchEpoch, 601);
  g_script.truth = truth.arp.data();
  g_script.truthCount = static_cast<std::int64_t>(truth.arp.size());
  g_script.firstEpoch = kFirstEpoch;

  // ProcessAllEpochs, counting the allocations of the epochs.
  Start(0, 1200);
  test_support::StartCountingAllocations();
  const std::int32_t all = ExportAllEpochs(LibraryExportWorkers());
  const long allocations = test_support::StopCountingAllocations();
  EXPECT_EQ(all, -100) << GetLastErrorText();
  EXPECT_EQ(allocations, 0);
  const std::int32_t processed = Context().dataSet.epochsProcessed;
  Close();
  const std::string fwd = Output(".fwd");
  const std::string fss = Output(".fss");
  const std::string log = Output(".fml");

  // Every epoch after the first common one, which the start-up's search
  // lines up and passes over before the epoch of the starting position.
  const std::vector<std::string> records = OutRecords(fwd);
  ASSERT_EQ(records.size(), 1200u);
  EXPECT_EQ(static_cast<std::int32_t>(records.size()), processed);
  int last = 0;
  for (const std::string& r : records) {
    double tim = 0.0;
    ASSERT_EQ(std::sscanf(r.c_str(), "Out {\tTim: %lf", &tim), 1) << r;
    const int k = static_cast<int>(std::lround(tim - kFirstEpoch));
    SCOPED_TRACE(k);
    ASSERT_EQ(k, last + 1);
    last = k;
    // Geo: the mark (the antenna height taken off the antenna point).
    int latD = 0, latM = 0, lonD = 0, lonM = 0;
    double latS = 0.0, lonS = 0.0, h = 0.0, antenna = 0.0;
    ASSERT_EQ(std::sscanf(Line(r, "\tGeo:").c_str(), "\tGeo: %d %d %lf %d %d %lf %lf %lf", &latD,
                          &latM, &latS, &lonD, &lonM, &lonS, &h, &antenna),
              8)
        << r;
    const sim::Geodetic mark = sim::EcefToGeodetic(truth.mark[static_cast<std::size_t>(k)]);
    EXPECT_NEAR(DmsDegrees(latD, latM, latS), mark.lat, 1e-5 / 3600.0);  // printed to 1e-5"
    EXPECT_NEAR(DmsDegrees(lonD, lonM, lonS), mark.lon, 1e-5 / 3600.0);
    EXPECT_NEAR(h, mark.height, 1e-4);  // m: printed to 0.1 mm, the height is single precision
    EXPECT_EQ(antenna, 1.8);
    // Loc: the baseline from the truth's marks, rotated to east, north, up
    // at the remote.
    double loc[6] = {};
    ASSERT_EQ(std::sscanf(Line(r, "\tLoc:").c_str(), "\tLoc: %lf %lf %lf %lf %lf %lf", &loc[0],
                          &loc[1], &loc[2], &loc[3], &loc[4], &loc[5]),
              6);
    const sim::Vec3 baseline = truth.mark[static_cast<std::size_t>(k)] - truth.masterMark;
    const sim::Vec3 axes[3] = {sim::EnuToEcefVector(mark, {1, 0, 0}),
                               sim::EnuToEcefVector(mark, {0, 1, 0}),
                               sim::EnuToEcefVector(mark, {0, 0, 1})};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(loc[i], Dot(baseline, axes[i]), 1e-3);  // m
    // Flg: static up to the switch epoch, kinematic from it.
    char motion = ' ';
    ASSERT_EQ(std::sscanf(Line(r, "\tFlg:").c_str(), "\tFlg: %c", &motion), 1);
    EXPECT_EQ(motion, k < truth.switchEpoch ? 'S' : 'K');
  }
  EXPECT_EQ(last, 1200);
  char entering[64];
  std::snprintf(entering, sizeof entering, "%08.1f: Entering KINEMATIC mode\n",
                kFirstEpoch + truth.switchEpoch);
  EXPECT_TRUE(
      test_support::ContainsInOrder(log, {"Starting STATIC mode on station 'rover_1'", entering}))
      << log;
  EXPECT_EQ(CountOf(log, "Entering KINEMATIC mode"), 1);

  // The static occupation: the truth mark, its slope distance and its
  // distance on the ellipsoid. Over a few km the geodesic exceeds the chord
  // of the two marks' foot points by L^3 / (24 R^2), below 0.1 mm.
  ASSERT_EQ(CountOf(fss, "\nStatic {\n"), 1) << fss;
  const std::string rec = fss.substr(fss.find("\nStatic {\n"));
  const sim::Geodetic staticMark = sim::EcefToGeodetic(truth.staticMark);
  const sim::Geodetic masterMark = sim::EcefToGeodetic(truth.masterMark);
  int d = 0, m = 0;
  double s = 0.0, value = 0.0;
  ASSERT_EQ(std::sscanf(Line(rec, "\tLatitude:").c_str(), "\tLatitude: %d %d %lf", &d, &m, &s), 3);
  EXPECT_NEAR(DmsDegrees(d, m, s), staticMark.lat, 1e-5 / 3600.0);
  ASSERT_EQ(std::sscanf(Line(rec, "\tLongitude:").c_str(), "\tLongitude: %d %d %lf", &d, &m, &s),
            3);
  EXPECT_NEAR(DmsDegrees(d, m, s), staticMark.lon, 1e-5 / 3600.0);
  ASSERT_EQ(std::sscanf(Line(rec, "\tEllHeight:").c_str(), "\tEllHeight: %lf", &value), 1);
  EXPECT_NEAR(value, staticMark.height, 1e-4);
  ASSERT_EQ(std::sscanf(Line(rec, "\tSlopeDist:").c_str(), "\tSlopeDist: %lf", &value), 1);
  EXPECT_NEAR(value, sim::Norm(truth.staticMark - truth.masterMark), 1e-3);
  const sim::Vec3 foot1 = sim::GeodeticToEcef({staticMark.lat, staticMark.lon, 0.0});
  const sim::Vec3 foot0 = sim::GeodeticToEcef({masterMark.lat, masterMark.lon, 0.0});
  ASSERT_EQ(std::sscanf(Line(rec, "\tHorizDist:").c_str(), "\tHorizDist: %lf", &value), 1);
  EXPECT_NEAR(value, sim::Norm(foot1 - foot0), 1e-3);

  // The run's end.
  char finish[256];
  std::snprintf(finish, sizeof finish,
                "Finish {\n\tStatus:    \"SUCCESS\"\n\tRetValue:  -100 \"Successful program "
                "completion--end of file reached\"\n");
  EXPECT_NE(fss.find(finish), std::string::npos) << fss;
  std::snprintf(finish, sizeof finish, "\tNumEpochs: %d\n", processed);
  EXPECT_NE(fss.find(finish), std::string::npos);

  // ProcessNextEpoch gives the same records, and its epochs allocate
  // nothing either.
  Start(0, 1200);
  std::int32_t code = 0;
  test_support::StartCountingAllocations();
  while ((code = Next()) >= 0) {
  }
  EXPECT_EQ(test_support::StopCountingAllocations(), 0);
  EXPECT_EQ(code, -100);
  Close();
  EXPECT_EQ(OutRecords(Output(".fwd")), records);
  const std::string again = Output(".fss");
  EXPECT_EQ(again.substr(again.find("\nStatic {\n"), rec.find("\n}\n") + 3),
            rec.substr(0, rec.find("\n}\n") + 3));
}

}  // namespace
