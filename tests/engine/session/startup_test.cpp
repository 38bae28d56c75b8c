// The start-up of the current engine on the bundled example data set: what
// a start that fails at the KAR set-up has written, the start through the
// operations as built (up to the first epoch's lacking one), and with
// scripted filter and KAR operations the whole start-up in both directions:
// the settings report, the first-epoch search with its skipped and short
// epochs, a stop during the search and the restored file positions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/context/engine_library.h"
#include "engine/context/scripted_results.h"
#include "engine/epoch/epoch_lineup.h"
#include "gnss/core/last_error.h"
#include "platform/ticks.h"
#include "session_common/export_calls.h"
#include "tests/support/example_set.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"

namespace {

std::int32_t Start(const talvo_config_struct& config) {
  return ExportInitialize(LibraryExportWorkers(), &config);
}
void Close() { ExportClose(LibraryExportWorkers()); }
EngineContext& Context() { return TheEngineLibrary().context; }

// What the scripted operations saw and do.
struct ScriptState {
  int setupCalls = 0;
  int lsqCalls = 0;
  int lsqFailures = 0;             // the first this many starts from least squares fail
  bool stopInSetup = false;        // the first set-up asks the engine to stop, then fails
  std::vector<double> setupTimes;  // epoch time of every set-up, s of week
  std::vector<int> setupPrns;      // the remote's PRNs at the first set-up
  double startTime = -1.0;         // epoch time of the successful start, s of week
};
ScriptState g_script;

std::int32_t SetupScripted(EngineContext& ctx) {
  ++g_script.setupCalls;
  g_script.setupTimes.push_back(ctx.dataSet.epochTime);
  if (g_script.setupPrns.empty()) {
    for (int i = 0; i < kMaxChannels && ctx.dataSet.remotes[0].prnList[i] != 0; ++i)
      g_script.setupPrns.push_back(ctx.dataSet.remotes[0].prnList[i]);
  }
  if (g_script.stopInSetup) {
    ExportStop(LibraryExportWorkers());
    ctx.failure.SetText("scripted set-up failure");
    return 1;
  }
  return 0;
}
std::int32_t LsqScripted(EngineContext& ctx, double* caRms) {
  ++g_script.lsqCalls;
  if (g_script.lsqCalls <= g_script.lsqFailures) {
    ctx.failure.SetText("scripted least-squares failure");
    return 1;
  }
  g_script.startTime = ctx.dataSet.epochTime;
  *caRms = 1.25;
  return 0;
}

class Startup : public testing::Test {
 protected:
  // The scan's closing pause is not waited for.
  Startup() {
    g_script = ScriptState{};
    platform::SetSleepHook([](std::uint32_t) {});
  }
  void TearDown() override {
    Close();
    Context().scripted = nullptr;
    platform::SetSleepHook(nullptr);
  }

  void UseScript() {
    script_ = ScriptedResults{};
    script_.setupStartEpoch = SetupScripted;
    script_.startFromLsq = LsqScripted;
    Context().scripted = &script_;
  }
  ScriptedResults script_{};

  // Dual-frequency carrier processing with KAR and GLONASS, the program
  // directory examples/, output files in a temporary folder.
  talvo_config_struct Config(const std::string& extra = "") {
    cfg_ = test_support::ExampleCfgText(extra);
    return test_support::ExampleHostConfig(cfg_, output_.File("example"));
  }
  std::string Output(const char* extension) const {
    return test_support::ReadTextFile(output_.File(std::string("example") + extension));
  }
  static int CountLines(const std::string& text, const std::string& line) {
    std::istringstream in(text);
    std::string l;
    int n = 0;
    while (std::getline(in, l)) n += l.find(line) != std::string::npos ? 1 : 0;
    return n;
  }

  std::string cfg_;
  test_support::TempDir output_{"talvo_startup"};
};

TEST_F(Startup, KarSetUpFailureStopsAfterWritingTheHeaders) {
  // An epoch filter of 0 makes the KAR object's allocation fail: result 1
  // with its text, before the settings report.
  ASSERT_EQ(Start(Config("KAR_EPOCH_FILTER = 0\n")), 1);
  EXPECT_STREQ(GetLastErrorText(), "KAR kar_epoch_filter cannot be zero!");
  // The run's record keeps the failure the start ended on.
  EXPECT_EQ(Context().failure.code, 1);
  EXPECT_STREQ(Context().failure.text, "KAR kar_epoch_filter cannot be zero!");
  EXPECT_FALSE(Context().IsRunning());
  Close();
  EXPECT_TRUE(test_support::ContainsInOrder(
      Output(".fml"),
      {"Opening output data files with prefix '", "Elevation based antenna", "    Read ",
       "Loading ephemeris and correction files...", "Reading alternate file(s)...",
       "Broadcast ICD-200 ionospheric model will be ignored for dual frequency"}));
  // The solution file's header and legend, the summary file's header.
  EXPECT_TRUE(test_support::ContainsInOrder(
      Output(".fwd"), {"$OUTREC Ver7.00 TALVO32 Forward Normal\n",
                       "; Processing time and date is: ", ";Out {\tTim: even_sec_time", ";}\n"}));
  const std::string summary = Output(".fss");
  EXPECT_EQ(summary.rfind("$SUMREC Ver7.00 TALVO32 Forward Summary\n", 0), 0u) << summary;
  EXPECT_EQ(summary.find("Configuration and processing settings"), std::string::npos);
}

TEST_F(Startup, TheBuiltOperationsCompleteTheStart) {
  // The library's own operations: the KAR set-up, the first epoch's set-up
  // of the baselines and the start from the least squares.
  ASSERT_EQ(Start(Config()), 0) << GetLastErrorText();
  EXPECT_TRUE(Context().IsRunning());
  // The epoch road then solves the first epoch (KAR on, nothing engages it).
  talvo_solution_struct solution{};
  solution.size = TALVO_SOLUTION_STRUCT_SIZE;
  EXPECT_EQ(ExportNextEpoch(LibraryExportWorkers(), &solution), 0) << GetLastErrorText();
  Close();
  const std::string log = Output(".fml");
  EXPECT_TRUE(test_support::ContainsInOrder(
      log, {"Starting position is ", " with C/A RMS of ", "Startup complete\n"}))
      << log;
}

TEST_F(Startup, ScriptedOperationsCompleteTheStartInBothDirections) {
  // A reverse run steps backwards: a positive interval is negated, a
  // negative one kept.
  struct Case {
    const char* direction;
    const char* interval;
    double runInterval;  // s
    const char* solution;
    const char* summary;
    const char* header;
  } cases[] = {{"FORWARD", "1", 1.0, ".fwd", ".fss", "$OUTREC Ver7.00 TALVO32 Forward Normal\n"},
               {"REVERSE", "1", -1.0, ".rev", ".rss", "$OUTREC Ver7.00 TALVO32 Reverse Normal\n"},
               {"REVERSE", "-1", -1.0, ".rev", ".rss", "$OUTREC Ver7.00 TALVO32 Reverse Normal\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.direction) + " " + c.interval);
    g_script = {};
    UseScript();
    ASSERT_EQ(Start(Config(std::string("PROCESS_DIR = ") + c.direction +
                           "\nINTERVAL = " + c.interval + "\n")),
              0)
        << GetLastErrorText();
    EXPECT_TRUE(Context().IsRunning());
    EXPECT_EQ(Context().settings.dataInterval, c.runInterval);
    Close();
    const std::string log = Output(".fml");
    EXPECT_TRUE(test_support::ContainsInOrder(
        log, {"Broadcast ICD-200 ionospheric model will be ignored", "Starting position is ",
              " with C/A RMS of 1.25 m\n", "Startup complete\n"}))
        << log;
    EXPECT_EQ(Output(c.solution).rfind(c.header, 0), 0u);
    EXPECT_NE(Output(c.summary).find("Configuration and processing settings"), std::string::npos);
    EXPECT_EQ(g_script.setupCalls, 1);
    EXPECT_EQ(g_script.lsqCalls, 1);
  }
}

TEST_F(Startup, FailedLeastSquaresStartsAreSkippedAndThePositionsRestored) {
  UseScript();
  g_script.lsqFailures = 2;
  ASSERT_EQ(Start(Config()), 0) << GetLastErrorText();
  ASSERT_EQ(g_script.setupTimes.size(), 3u);
  // Consecutive 1 s epochs, each after the first common one.
  EXPECT_EQ(g_script.setupTimes[1] - g_script.setupTimes[0], 1.0);
  EXPECT_EQ(g_script.startTime, g_script.setupTimes[2]);
  // Processing starts again at the epoch that gave the starting position.
  EngineContext& ctx = Context();
  int result = kLineUpNotYet;
  while ((result = LineUpEpoch(ctx, kConfiguredInterval, 0)) == kLineUpNotYet) {
  }
  ASSERT_EQ(result, kLineUpCommon);
  EXPECT_EQ(ctx.dataSet.epochTime, g_script.startTime);
  Close();
  const std::string log = Output(".fml");
  EXPECT_EQ(CountLines(log, "scripted least-squares failure"), 2);
  EXPECT_TRUE(test_support::ContainsInOrder(
      log, {"Starting position is ", "Skipped 2 epochs at startup\n", "Startup complete\n"}));
}

TEST_F(Startup, AStopDuringTheSearchEndsTheStart) {
  UseScript();
  g_script.stopInSetup = true;
  EXPECT_EQ(Start(Config()), -99);
  EXPECT_STREQ(GetLastErrorText(), "Startup halted at user's request");
  EXPECT_EQ(g_script.setupCalls, 1);
  EXPECT_FALSE(Context().IsRunning());
}

TEST_F(Startup, EpochsOfThreeSatellitesAreReportedOnceAndNotCounted) {
  // A first start learns the remote's satellites and the first searched
  // epoch; GPS only, so that few satellites are in view.
  UseScript();
  talvo_config_struct config = Config();
  config.glonassMode = 0;
  ASSERT_EQ(Start(config), 0) << GetLastErrorText();
  Close();
  ASSERT_GE(g_script.setupPrns.size(), 5u);
  const double first = g_script.setupTimes.at(0);

  // All but three of them left out at that epoch and the next: both have
  // three satellites, the third gives the start.
  std::string omit;
  for (std::size_t i = 3; i < g_script.setupPrns.size(); ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "OMITSATSEX = %d WIN %.0f %.0f\n", g_script.setupPrns[i],
                  first, first + 1.0);
    omit += line;
  }
  const std::vector<int> prns = g_script.setupPrns;
  g_script = {};
  UseScript();
  config = Config(omit);
  config.glonassMode = 0;
  ASSERT_EQ(Start(config), 0) << GetLastErrorText();
  Close();
  ASSERT_EQ(g_script.setupTimes.size(), 1u);
  EXPECT_EQ(g_script.setupTimes[0], first + 2.0);
  const std::string log = Output(".fml");
  EXPECT_EQ(CountLines(log, "Less that four satellites at startup--Will try next epoch(s)"), 1);
  EXPECT_EQ(log.find("epochs at startup"), std::string::npos);
}

}  // namespace
