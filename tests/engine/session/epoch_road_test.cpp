// The epoch road on the bundled example set with the library's own filter
// and KAR, scripted results standing in for the failures no data brings
// about at will, and scripted fixed-static sessions: every row of the result
// table (code, how the epoch ended, the solution to the host, the texts),
// the static and kinematic transitions by the set's epoch flags, the time
// step, and the fixed-static sessions ahead of the first epoch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/context/engine_library.h"
#include "engine/context/scripted_results.h"
#include "engine/filter/meas_group.h"
#include "engine/session/engine_lifecycle.h"
#include "engine/session/epoch_road.h"
#include "gnss/core/last_error.h"
#include "platform/ticks.h"
#include "session_common/export_calls.h"
#include "tests/support/allocation_count.h"
#include "tests/support/example_set.h"
#include "tests/support/filter_test_access.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"
#include "tools/simulator/sim_geodesy.h"
#include "tools/simulator/sim_truth.h"

namespace {

ScriptedResults g_results{};

constexpr const char* kResetNotice = "Serious problem occurred--Issuing filter reset";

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
    g_results = ScriptedResults{};
    g_solutions = 0;
    platform::SetSleepHook([](std::uint32_t) {});
  }
  ~Road() override {
    ExportClose(LibraryExportWorkers());
    Context().scripted = nullptr;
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
    Context().scripted = &g_results;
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

// The text the scripted failure leaves in the failing object.
void ScriptedText(EngineContext&, const char* text) { g_results.text = text; }

const Row kRows[] = {
    {"solved", [](EngineContext&) {}, 0, 3, true, true, false, nullptr, nullptr, 0, 0},
    // Handed to the host; its record is held back as a bad epoch (the
    // reset counts as a failed group while WRITE_BAD_EPOCHS is off).
    {"position-check reset", [](EngineContext&) { g_results.badPos = kBadPosReset; }, 8, 3, true,
     false, true, nullptr, nullptr, 0, 0},
    {"prediction failed",
     [](EngineContext& ctx) {
       g_results.predict = 1;
       ScriptedText(ctx, "scripted prediction failure");
     },
     6, 1, false, false, false, nullptr, "scripted prediction failure", 1, 0},
    {"requested reset failed",
     [](EngineContext& ctx) {
       ctx.dataSet.resetPending = 1;
       g_results.reset = 1;
       ScriptedText(ctx, "scripted reset failure");
     },
     6, 1, false, false, false, nullptr, "scripted reset failure", 0, 0},
    {"baseline set-up failed",
     [](EngineContext& ctx) {
       g_results.setup = 1;
       ScriptedText(ctx, "scripted set-up failure");
     },
     1, 1, false, false, false, "scripted set-up failure", "scripted set-up failure", 1, 0},
    {"no base satellite", [](EngineContext&) { g_results.slips = 1; }, 1, 1, false, false, false,
     nullptr, "Unable to locate base satellite for any baselines--issuing filter reset", 0, 1},
    {"update failed, 200 in a row",
     [](EngineContext& ctx) {
       g_results.update = 1;
       g_results.failuresAfterUpdate = 200;
       ScriptedText(ctx, "scripted update failure");
     },
     6, 0, false, false, false, "Kalman filter failed--filter reset will be issued",
     "Kalman filter failed--filter reset will be issued", 1, 0},
    {"update failed, 201 in a row",
     [](EngineContext&) {
       g_results.update = 1;
       g_results.failuresAfterUpdate = 201;
     },
     -15, 0, false, false, false,
     "Fatal Error: Kalman filter failed too many times in a row (201)--program stopped", nullptr, 0,
     0},
    {"unrepairable", [](EngineContext&) { g_results.repair = kRepairSkip; }, 6, 4, false, false,
     true, "This epoch was skipped due to unfixable bad measurements",
     "  Could not repair--skipping this epoch", 0, 0},
    {"repair failed, SHOTGUN on",
     [](EngineContext& ctx) {
       g_results.repair = -1;
       ctx.settings.shotgun = 1;
     },
     6, 3, false, false, true, nullptr, "  Unable to correct bad GPS data--issuing filter reset", 0,
     1},
    {"repair failed, SHOTGUN off",
     [](EngineContext& ctx) {
       g_results.repair = -1;
       ctx.settings.shotgun = 0;
     },
     -14, 1, false, false, true, "SHOTGUN=OFF not supported yet", nullptr, 1, 0},
    {"position-check reset failed", [](EngineContext&) { g_results.badPos = 2; }, -14, 1, false,
     false, true, nullptr, "  Reset on this epoch failed", 0, 0},
    {"KAR engagement failed",
     [](EngineContext&) {
       g_results.engagement = 1;
       g_results.text = "scripted KAR failure";
     },
     0, 3, true, true, false, nullptr, "scripted KAR failure", 0, 0},
    {"DOPs failed",
     [](EngineContext& ctx) {
       g_results.dops = 1;
       ScriptedText(ctx, "scripted DOP failure");
     },
     0, 3, true, true, false, nullptr, "scripted DOP failure", 0, 0},
};

TEST_F(Road, EveryResultLeavesItsCodeEpochSolutionAndTexts) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    g_results = ScriptedResults{};
    g_solutions = 0;
    // A kinematic stretch: one solved epoch first, then the row's.
    Start(700, 710);
    ASSERT_EQ(Next(), 0) << GetLastErrorText();
    ASSERT_EQ(g_solutions, 1);
    EngineContext& ctx = Context();
    row.arrange(ctx);
    FilterTestAccess::Validity(ctx.filter) = kCxStartValid;
    std::memset(&solution_, 0x5a, sizeof solution_);
    solution_.size = TALVO_SOLUTION_STRUCT_SIZE;
    const Before before = Mark();
    const std::int32_t pendingBefore = ctx.dataSet.resetPending;

    EXPECT_EQ(Next(), row.code);
    EXPECT_EQ(EndedMode(before), row.mode);
    EXPECT_EQ(g_solutions, row.solution ? 2 : 1);
    if (!row.solution) {
      EXPECT_TRUE(SizeWordOnly());
    }
    EXPECT_EQ((ctx.filter.Validity() & kCxUnrepaired) != 0, row.unrepaired);
    if (row.error != nullptr) {
      EXPECT_STREQ(GetLastErrorText(), row.error);
      // The call ended on that text: the run's record keeps it with the code.
      EXPECT_EQ(ctx.failure.code, row.code);
      EXPECT_STREQ(ctx.failure.text, row.error);
    }
    const bool requested = ctx.dataSet.resetPending != pendingBefore;
    Close();
    EXPECT_EQ(CountOf(Output(".fwd"), "\nOut {"), row.record ? 2 : 1);
    const std::string log = Output(".fml");
    // A reset requested with its notice logs it; one without leaves only
    // the pending request.
    const int notices = CountOf(log, kResetNotice);
    EXPECT_EQ(notices, row.notices);
    EXPECT_EQ(requested && notices == 0 ? 1 : 0, row.silent);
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
  g_results.repair = kRepairSkip;
  EngineContext& ctx = Context();
  ASSERT_EQ(Next(), 6);
  // The baseline keeps the start covariance the repair saved, not the
  // epoch's updated one.
  EXPECT_EQ((*ctx.dataSet.baselines[0].keptCov)(0, 0), ctx.filter.CxStart()(0, 0));
  EXPECT_NE((*ctx.dataSet.baselines[0].keptCov)(0, 0), ctx.filter.CxPlus()(0, 0));
}

TEST_F(Road, ShortEpochsAreCountedAndReportedOnceTheyEnd) {
  Start(700, 720);
  ASSERT_EQ(Next(), 0);
  EngineContext& ctx = Context();
  const double mask = ctx.settings.elevMask;
  ctx.settings.elevMask = 1.5;  // rad: no satellite so high
  const std::uint32_t validity = ctx.filter.Validity();
  for (int i = 0; i < 3; ++i) {
    const Before before = Mark();
    EXPECT_EQ(Next(), 2);
    EXPECT_EQ(EndedMode(before), 1);
    EXPECT_TRUE(SizeWordOnly());
  }
  EXPECT_EQ(ctx.dataSet.shortEpochs, 3);
  EXPECT_EQ(ctx.filter.Validity(), validity);  // the short epochs reach no filter operation
  ctx.settings.elevMask = mask;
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

TEST_F(Road, EpochsAreSolvedOneAfterTheOther) {
  // Without fixed-static sessions every operation of the epoch is there:
  // the epochs are solved one after the other (the first is the start-up's
  // epoch again).
  Start(700, 710);
  const Before first = Mark();
  EXPECT_EQ(Next(), 0) << GetLastErrorText();
  EXPECT_EQ(EndedMode(first), 1);
  const double time = Context().dataSet.epochTime;
  EXPECT_EQ(Next(), 0) << GetLastErrorText();
  EXPECT_EQ(Context().dataSet.epochTime, time + 1.0);
  EXPECT_EQ(g_solutions, 2);
}

// Fixed-static positions exist only with fixed static on and kinematic
// processing after the sessions; without sessions the road goes on.
TEST_F(Road, FixedStaticPositionsNeedSessions) {
  const struct {
    std::uint32_t fixedStatic, runMode;
    std::int32_t code;
  } cases[] = {{0, 0, 0},
               {0, TALVO_RUN_FIXED_STATIC_ONLY, 0},
               {1, TALVO_RUN_FIXED_STATIC_ONLY, 0},
               {1, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fixedStatic << " " << c.runMode);
    Start(700, 710);
    ASSERT_EQ(Next(), 0) << GetLastErrorText();
    EngineContext& ctx = Context();
    ctx.settings.fixedStatic = c.fixedStatic;
    ctx.config.runMode = c.runMode;
    EXPECT_EQ(Next(), c.code) << GetLastErrorText();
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

// --- Transitions ---

// Runs the window through: the epochs solved, as indices of the set. The
// first epoch is the start-up's epoch again.
std::vector<int> RunThrough(const std::function<std::int32_t()>& next) {
  std::vector<int> seen;
  while (next() == 0) seen.push_back(static_cast<int>(Context().dataSet.epochTime - kFirstEpoch));
  return seen;
}

TEST_F(Road, ForwardTheRunStartsStaticAndEntersKinematicAtTheFlaggedEpoch) {
  Start(597, 604);
  const std::vector<int> seen = RunThrough([this] { return Next(); });
  ASSERT_GE(seen.size(), 5u);
  EXPECT_LT(seen.front(), 600);
  EXPECT_GT(seen.back(), 601);
  Close();
  const std::string log = Output(".fml");
  char entering[64];
  std::snprintf(entering, sizeof entering, "%08.1f: Entering KINEMATIC mode\n",
                kFirstEpoch + 601.0);
  EXPECT_TRUE(test_support::ContainsInOrder(
      log, {"Startup complete", "Starting STATIC mode on station 'rover_1'", entering}))
      << log;
  EXPECT_EQ(log.find("Starting in KINEMATIC mode"), std::string::npos);
  EXPECT_EQ(CountOf(Output(".fss"), "Static {"), 1);
}

TEST_F(Road, ReverseTheRunStartsKinematicAndEntersAStaticPeriod) {
  Start(597, 604, "PROCESS_DIR = REVERSE\n");
  const std::vector<int> seen = RunThrough([this] { return Next(); });
  ASSERT_GE(seen.size(), 5u);
  EXPECT_GT(seen.front(), 601);
  EXPECT_LT(seen.back(), 600);
  Close();
  const std::string log = Output(".rml");
  char entering[64];
  std::snprintf(entering, sizeof entering, "%08.1f: Entering STATIC mode", kFirstEpoch + 600.0);
  EXPECT_TRUE(test_support::ContainsInOrder(
      log, {"Startup complete", "Starting in KINEMATIC mode", entering}))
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
  ASSERT_EQ(Next(), 0);
  EXPECT_EQ(ctx.dataSet.epochTime, kFirstEpoch + 600.0);
  EXPECT_EQ(b0.dd[base].l2SlipCount, baseSlips);
  EXPECT_EQ(b0.dd[other].l2SlipCount, otherSlips + 1);
  EXPECT_EQ(b0.dd[other].l1SlipCount, l1Slips);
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
    Start(630, 1000,
          std::string("INTERVAL = 90\nSPLIT_SS = ") + c.split + "\nPROCESS_DIR = " + c.direction +
              "\n");
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Next(), 0) << GetLastErrorText();
    Close();
    const std::string log = Output(std::string(c.direction) == "FORWARD" ? ".fml" : ".rml");
    EXPECT_EQ(CountOf(log, "Entering STATIC mode"), c.splits ? 2 : 0) << log;
  }
}

// --- Time step ---

TEST(RoadRules, ThePredictionIntervalFoldsTheWeekAndBridgesGaps) {
  struct Case {
    const char* name;
    double gap;       // s, epoch time minus previous epoch time
    double interval;  // s, the data interval (negative in reverse)
    double dt;        // s, expected
  } cases[] = {
      {"one interval", 1.0, 1.0, 1.0},
      {"gap of 7000 s", 7000.0, 1.0, 3.0},
      {"gap of 7000 s, reverse", -7000.0, -1.0, -3.0},
      {"gap of 6000 s bridged", 6000.0, 1.0, 6000.0},
      {"equal times", 0.0, 1.0, 3.0},
      {"week crossed forward", 604790.0, 1.0, -10.0},
      {"week crossed backward", -604790.0, 1.0, 10.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PredictionInterval(kFirstEpoch + c.gap, kFirstEpoch, c.interval), c.dt);
  }
}

// --- What the road hands the filter ---

TEST_F(Road, TheUpdateTakesTheMeasurementsOfTheProcessingMode) {
  Start(700, 720);
  ASSERT_EQ(Next(), 0) << GetLastErrorText();
  ASSERT_EQ(Next(), 0) << GetLastErrorText();
  // Dual-frequency processing with P code and Doppler: C/A, carrier,
  // Doppler and P2 (no DYNAMICS).
  EXPECT_EQ(FilterTestAccess::MeasMask(Context().filter),
            MEAS_CA | MEAS_PHASE | MEAS_DOPPLER | MEAS_P2);
}

// A resting remote has no dynamics: its prediction over no time leaves the
// position variance where the repair saved it; a moving one's grows.
TEST_F(Road, ARestingRemoteIsPredictedOverNoTime) {
  const struct {
    int epoch;
    bool resting;
  } cases[] = {{100, true}, {700, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.epoch);
    Start(c.epoch, c.epoch + 10);
    ASSERT_EQ(Next(), 0) << GetLastErrorText();
    ASSERT_EQ(Next(), 0) << GetLastErrorText();
    const CKalmanFilter& f = Context().filter;
    EXPECT_EQ(f.CxMinus()(0, 0) == FilterTestAccess::Repair(f).cov(0, 0), c.resting)
        << f.CxMinus()(0, 0) << " " << FilterTestAccess::Repair(f).cov(0, 0);
    Close();
  }
}

TEST(RoadRules, TheSlipAndBaseSwitchFollowsTheIonosphereModelAndKar) {
  struct Case {
    std::uint32_t ionoModel;
    std::uint32_t l2Ambiguity;
    std::int32_t karActive;
    std::int32_t useL2;
  } cases[] = {{1, 0, 0, 1}, {2, 0, 0, 1}, {0, 1, 1, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(SlipAndBaseSwitch(c.ionoModel, c.l2Ambiguity, c.karActive), c.useL2)
        << c.ionoModel << " " << c.l2Ambiguity << " " << c.karActive;
}

TEST_F(Road, APoorGeometryOnAMovingRemoteCountsARestart) {
  // The same epoch with FF_DOP_TOL below and above any DD_DOP: the
  // difference of the restarts is the geometry's.
  const auto restartsWith = [this](int epoch, double tol) {
    Start(epoch, epoch + 10);
    EXPECT_EQ(Next(), 0) << GetLastErrorText();
    EngineContext& ctx = Context();
    ctx.settings.ffDopTol = tol;
    const std::int32_t restarts = ctx.dataSet.restartCount;
    EXPECT_EQ(Next(), 0);
    EXPECT_EQ(ctx.dataSet.ddDop, ctx.dataSet.dops[0]);
    EXPECT_GT(ctx.dataSet.ddDop, 0.0);
    const std::int32_t added = ctx.dataSet.restartCount - restarts;
    Close();
    return added;
  };
  struct Case {
    int epoch;
    int restarts;
  } cases[] = {{700, 1}, {100, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.epoch);
    EXPECT_EQ(restartsWith(c.epoch, 0.0) - restartsWith(c.epoch, 1e9), c.restarts);
  }
}

// --- The example set end to end ---

// The remote's antenna point and mark at every epoch of the set, from the
// simulator's truth.
struct TruthEpochs {
  std::vector<sim::Vec3> arp;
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
    t.arp.push_back(arp);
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

// The fixed solutions of the set lie within a few millimetres of the
// truth (the simulator's noise); the float epoch before the first fix is
// left out of the position checks.
constexpr double kFixedTolerance = 0.03;  // m
constexpr int kFirstFixedEpoch = 2;

TEST_F(Road, TheExampleSetSolvedGivesTheTruthInEveryRecord) {
  const TruthEpochs truth = ReadExampleTruth();
  ASSERT_EQ(truth.arp.size(), 1201u);
  ASSERT_EQ(truth.switchEpoch, 601);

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
  // lines up and passes over before the epoch of the starting position;
  // the epochs that a KAR restore reads again have a record again, and the
  // last record of each epoch is its final solution.
  const std::vector<std::string> records = OutRecords(fwd);
  EXPECT_EQ(static_cast<std::int32_t>(records.size()), processed);
  std::vector<std::string> lastOf(truth.arp.size());
  int last = 0;
  for (const std::string& r : records) {
    double tim = 0.0;
    ASSERT_EQ(std::sscanf(r.c_str(), "Out {\tTim: %lf", &tim), 1) << r;
    const int k = static_cast<int>(std::lround(tim - kFirstEpoch));
    ASSERT_GE(k, 1);
    ASSERT_LE(k, 1200);
    lastOf[static_cast<std::size_t>(k)] = r;
    last = k;
  }
  EXPECT_EQ(last, 1200);
  for (int k = 1; k <= 1200; ++k) {
    SCOPED_TRACE(k);
    const std::string& r = lastOf[static_cast<std::size_t>(k)];
    ASSERT_FALSE(r.empty());
    // Geo: the mark (the antenna height taken off the antenna point).
    int latD = 0, latM = 0, lonD = 0, lonM = 0;
    double latS = 0.0, lonS = 0.0, h = 0.0, antenna = 0.0;
    ASSERT_EQ(std::sscanf(Line(r, "\tGeo:").c_str(), "\tGeo: %d %d %lf %d %d %lf %lf %lf", &latD,
                          &latM, &latS, &lonD, &lonM, &lonS, &h, &antenna),
              8)
        << r;
    const sim::Vec3& truthMark = truth.mark[static_cast<std::size_t>(k)];
    const sim::Geodetic mark = sim::EcefToGeodetic(truthMark);
    const sim::Vec3 geo =
        sim::GeodeticToEcef({DmsDegrees(latD, latM, latS), DmsDegrees(lonD, lonM, lonS), h});
    if (k >= kFirstFixedEpoch) {
      EXPECT_LT(sim::Norm(geo - truthMark), kFixedTolerance);
    }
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
    if (k >= kFirstFixedEpoch) {
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(loc[i], Dot(baseline, axes[i]), kFixedTolerance);
    }
    // Flg: static up to the switch epoch, kinematic from it.
    char motion = ' ';
    ASSERT_EQ(std::sscanf(Line(r, "\tFlg:").c_str(), "\tFlg: %c", &motion), 1);
    EXPECT_EQ(motion, k < truth.switchEpoch ? 'S' : 'K');
  }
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
  const double latitude = DmsDegrees(d, m, s);
  ASSERT_EQ(std::sscanf(Line(rec, "\tLongitude:").c_str(), "\tLongitude: %d %d %lf", &d, &m, &s),
            3);
  const double longitude = DmsDegrees(d, m, s);
  ASSERT_EQ(std::sscanf(Line(rec, "\tEllHeight:").c_str(), "\tEllHeight: %lf", &value), 1);
  EXPECT_LT(sim::Norm(sim::GeodeticToEcef({latitude, longitude, value}) - truth.staticMark),
            kFixedTolerance);
  ASSERT_EQ(std::sscanf(Line(rec, "\tSlopeDist:").c_str(), "\tSlopeDist: %lf", &value), 1);
  EXPECT_NEAR(value, sim::Norm(truth.staticMark - truth.masterMark), kFixedTolerance);
  const sim::Vec3 foot1 = sim::GeodeticToEcef({staticMark.lat, staticMark.lon, 0.0});
  const sim::Vec3 foot0 = sim::GeodeticToEcef({masterMark.lat, masterMark.lon, 0.0});
  ASSERT_EQ(std::sscanf(Line(rec, "\tHorizDist:").c_str(), "\tHorizDist: %lf", &value), 1);
  EXPECT_NEAR(value, sim::Norm(foot1 - foot0), kFixedTolerance);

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
