// Fixed-static sessions of the example set (two masters; the remote static
// for 10 minutes, then moving) through a stand-in legacy library that
// scripts the legacy engine's answers: loading, the sessions' runs and
// their failures, what the callbacks bring back and the position
// constraint during the kinematic processing that follows.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "engine/context/engine_library.h"
#include "gnss/core/last_error.h"
#include "platform/dynlib.h"
#include "session_common/export_calls.h"
#include "tests/engine/static/fixed_session_run.h"
#include "tests/support/example_set.h"
#include "tests/support/filter_test_access.h"
#include "tests/support/text_file.h"

namespace fixed_test {
namespace {

using test_support::ContainsInOrder;

// The script's mark: the truth's rover mark.
std::string MarkLine(double northOffsetDegrees = 0.0) {
  char line[128];
  std::snprintf(line, sizeof line, "mark %.9f %.9f %.4f\n", kRoverLatitude + northOffsetDegrees,
                kRoverLongitude, kRoverHeight);
  return line;
}

int LineCount(const std::string& path) {
  std::ifstream in(path);
  int n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

TEST_F(FixedRun, NoLibraryFailsTheStart) {
  EXPECT_EQ(Start(), -4);
  const std::string path = dir_.File(platform::kLegacyEngineFile);
  EXPECT_EQ(std::string(GetLastErrorText()), "Unable to open DLL " + path);
}

TEST_F(FixedRun, AMissingFourthNameReleasesTheLibraryOnce) {
  UseLibrary(TALVO_FAKE_LEGACY_NO_NEXT);
  EXPECT_EQ(Start(), -4);
  const std::string path = dir_.File(platform::kLegacyEngineFile);
  EXPECT_EQ(std::string(GetLastErrorText()), "Unable to open function #4 from DLL " + path);
  Close();
  EXPECT_EQ(LineCount(dir_.File("unloads")), 1);
  EXPECT_FALSE(TheEngineLibrary().legacy.IsLoaded());
}

// Both sessions, one per baseline in order, solved before the first epoch;
// the kinematic processing after them applies the first completed session's
// mark once, at the first epoch of its span.
TEST_F(FixedRun, BothBaselinesSessionsSolvedThenTheMarkAppliedOnce) {
  UseLibrary(TALVO_FAKE_LEGACY);
  Script(MarkLine());
  ASSERT_EQ(Start(), 0) << GetLastErrorText();
  EXPECT_EQ(Context().fixed.sessionCount, 2);
  EXPECT_EQ(Context().fixed.kinematicEpochs, 600);
  EXPECT_EQ(RunAll(), -100) << GetLastErrorText();
  const std::string log = Messages();
  EXPECT_TRUE(ContainsInOrder(
      log,
      {"Scanning remote for fixed solution static sessions...", "  1 sessions detected",
       "  2 sessions after muliple baselines added", "List of static sessions detected",
       "  rover_1      1.800 208800 209400 00:10:00         ",
       "Solving for fixed static solution(s), kinematic processing will follow",
       "+ --------------------------------------------------------",
       "+   Fixed solution for rover_1, enabled", "+ fake legacy run",
       "+   Completed rover_1, PASSED all tests", "+   Fixed solution for rover_1, enabled",
       "+ fake legacy run", "+   Completed rover_1, PASSED all tests",
       "@@@ Updating station rover_1 position with fixed solution from baseline BLexample_base1"}))
      << log;
  EXPECT_EQ(Count("@@@ Updating station"), 1);
  EXPECT_EQ(Count("Fixed solution DLL failed"), 0);
  EXPECT_EQ(Host().fixedResults, 2);
  EXPECT_EQ(Host().residuals, 4);
  ASSERT_EQ(Host().showTitles.size(), 1u);
  EXPECT_EQ(Host().showTitles[0], "Fixed Solution Update");
  // The stored results keep no entries: they lived only during the callback.
  for (int i = 0; i < 2; ++i) {
    const FixedStaticSession& s = Context().fixed.sessions[i];
    EXPECT_EQ(s.state, kFixedSessionCompleted);
    EXPECT_EQ(s.baseline, i);
    EXPECT_EQ(s.result.numSats, 0);
    EXPECT_EQ(s.result.sats, nullptr);
  }
  Close();
  const std::string summary = Output(".fss");
  EXPECT_EQ(CountOf(summary, "Static {"), 2 + 1) << summary;  // two sessions, one float period
}

// A message of 1023 characters (the most a 1024-byte text holds) passes to
// the host whole behind the legacy mark and its blank.
TEST_F(FixedRun, ALongLegacyMessageKeepsItsEndBehindTheMark) {
  UseLibrary(TALVO_FAKE_LEGACY);
  Script(MarkLine());
  ASSERT_EQ(Start(), 0) << GetLastErrorText();
  ASSERT_NE(Context().fixed.kinematicEpochs, 0);
  const std::string text = std::string(1022, 'x') + "z";
  Context().fixed.OnMessage(1.0, text.c_str());
  ASSERT_FALSE(Host().messages.empty());
  EXPECT_EQ(Host().messages.back(), "+ " + text);
}

// Fixed static only: the run ends after the sessions, whose messages pass
// unmarked, and no mark is applied.
TEST_F(FixedRun, FixedStaticOnlyEndsAfterTheSessions) {
  UseLibrary(TALVO_FAKE_LEGACY);
  Script(MarkLine());
  ASSERT_EQ(Start("", TALVO_RUN_FIXED_STATIC_ONLY), 0) << GetLastErrorText();
  EXPECT_EQ(Next(), -101);
  const std::string log = Messages();
  EXPECT_TRUE(ContainsInOrder(
      log, {"Solving for fixed static solution(s)\n", "\n  Fixed solution for rover_1, enabled\n",
            "\nfake legacy run\n", "\n  Completed rover_1, PASSED all tests\n"}))
      << log;
  for (const std::string& m : Host().messages) EXPECT_NE(m.rfind("+ ", 0), 0u) << m;
  EXPECT_EQ(Count("@@@ Updating station"), 0);
  EXPECT_EQ(Host().fixedResults, 2);
}

// A STATICSESS line of use mode 2 whose session is shorter than FIX_AUTO's
// minimum time: listed as too short and not run.
TEST_F(FixedRun, AnAutomaticSessionTooShortIsListedAndSkipped) {
  UseLibrary(TALVO_FAKE_LEGACY);
  Script(MarkLine());
  std::string cfg = test_support::ExampleCfgText("FIX_AUTO = 900 20\n");
  const std::string line = "1460196600.000 1 1 1";
  cfg.replace(cfg.find(line), line.size(), "1460196600.000 1 2 1");
  ASSERT_EQ(StartText(cfg), 0) << GetLastErrorText();
  EXPECT_EQ(Count(" 00:10:00   "), 2) << Messages();
  EXPECT_EQ(Count(" Disabled, too little time"), 2) << Messages();
  EXPECT_EQ(Next(), 0) << GetLastErrorText();
  EXPECT_EQ(Count("  Fixed solution for rover_1, DISABLED"), 2);
  EXPECT_EQ(Count("fake legacy run"), 0);
  EXPECT_EQ(Context().fixed.sessions[0].state, kFixedSessionFound);
}

TEST_F(FixedRun, SessionOutcomes) {
  struct Case {
    const char* name;
    const char* script;
    std::int32_t code;  // the first epoch call's
    const char* logged;
    int passed;   // "PASSED all tests" lines
    int written;  // the sessions' "Static {" records (a result is written when it comes)
  } cases[] = {
      {"a failed start, the other session still runs", "init -3 0\n", 0,
       "Fixed solution DLL failed with code -3 (Failure processing configuration information (e.g. "
       ".cfg file))",
       1, 1},
      {"every session failed", "init -3 -3\n", -9,
       "  Fatal error executing fixed static for rover_1", 0, 0},
      {"a run failing with its code", "run -6 -101\n", 0, "fake legacy code -6", 1, 2},
      {"failed tests: written, never applied", "failed 2 4\n", 0,
       "  Completed rover_1, FAILED tests and solution will be ignored", 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host() = HostRecord{};
    UseLibrary(TALVO_FAKE_LEGACY);
    Script(MarkLine() + c.script);
    ASSERT_EQ(Start(), 0) << GetLastErrorText();
    EXPECT_EQ(Next(), c.code) << GetLastErrorText();
    if (c.code == 0) RunAll();
    EXPECT_GE(Count(c.logged), 1) << Messages();
    EXPECT_EQ(Count("PASSED all tests"), c.passed);
    EXPECT_EQ(Count("@@@ Updating station"), c.passed > 0 ? 1 : 0);
    Close();
    EXPECT_EQ(CountOf(Output(".fss"), "SolType:     L1L2-Fixed"), c.written);
    if (c.code == -9) {
      EXPECT_NE(Output(".fss").find("Unable to find sufficient time for fixed solution"),
                std::string::npos);
    }
    Context().fixed.Close(1);
  }
}

// The host's stop, raised while a session runs, reaches the legacy engine
// first: its run ends with -99, and so does the engine's epoch call.
TEST_F(FixedRun, AStopDuringASessionEndsTheCallWithUserQuit) {
  UseLibrary(TALVO_FAKE_LEGACY);
  Script(MarkLine());
  ASSERT_EQ(Start(), 0) << GetLastErrorText();
  Context().config.MessageFunc = [](double, const char* text) {
    Host().messages.emplace_back(text);
    if (std::string(text) == "+ fake legacy run") ExportStop(LibraryExportWorkers());
  };
  Context().fixed.hostConfig.MessageFunc = Context().config.MessageFunc;
  EXPECT_EQ(Next(), -99);
  EXPECT_EQ(Count("+ fake legacy run"), 1);  // the second session never started
  EXPECT_EQ(Count("  Fatal error executing fixed static for rover_1"), 1);
}

TEST_F(FixedRun, AnEntryCountBeyondAnyTableWritesNoUsageLines) {
  for (const char* sats : {"sats 2\n", "sats 100000\n"}) {
    SCOPED_TRACE(sats);
    UseLibrary(TALVO_FAKE_LEGACY);
    Script(MarkLine() + sats);
    ASSERT_EQ(Start(), 0) << GetLastErrorText();
    EXPECT_EQ(Next(), 0);
    Close();
    const int tables = CountOf(Output(".fss"), "Satelites used/rejected");
    EXPECT_EQ(tables, std::string(sats) == "sats 2\n" ? 2 : 0) << Output(".fss");
    Context().fixed.Close(1);
  }
}

// A filter reset at an epoch inside the solved span applies the mark again,
// at most three times.
TEST_F(FixedRun, ResetsInsideTheSpanReapplyAtMostThreeTimes) {
  UseLibrary(TALVO_FAKE_LEGACY);
  Script(MarkLine());
  ASSERT_EQ(Start(), 0) << GetLastErrorText();
  ASSERT_EQ(Next(), 0);
  EXPECT_EQ(Count("@@@ Updating station"), 1);
  EngineContext& ctx = Context();
  // The sessions' two legacy solutions were counted, then the count began
  // again with the first kinematic-processing epoch.
  EXPECT_EQ(ctx.dataSet.epochsProcessed, 1);
  for (int i = 0; i < 5; ++i) {
    FilterTestAccess::Repair(ctx.filter).lastResetTime = ctx.dataSet.epochTime;
    ctx.fixed.UpdatePosition();
  }
  EXPECT_EQ(Count("$$$ Apply static position fix due to filter reset occuring"), 3);
  EXPECT_EQ(Count("@@@ Updating station"), 4);
  EXPECT_EQ(ctx.fixed.sessions[0].reapplied, 3);
}

// A mark tens of metres off the filter's position, with millimetre
// deviations: the fix is refused, the session still counts as applied, and
// the epochs after it do not count as fixed.
TEST_F(FixedRun, AFixTheFilterRefusesKeepsTheRestartCounter) {
  UseLibrary(TALVO_FAKE_LEGACY);
  Script(MarkLine(30.0 / 111000.0));  // 30 m north
  ASSERT_EQ(Start(), 0) << GetLastErrorText();
  ASSERT_EQ(Next(), 0);
  EXPECT_EQ(Count("$$$ Large RMS value detected after fixed position update"), 1) << Messages();
  EngineContext& ctx = Context();
  EXPECT_EQ(ctx.fixed.sessions[0].applied, 1u);
  EXPECT_NE(ctx.dataSet.restartCount, 0);
  EXPECT_EQ(solution_.fixed, 0u);
}

}  // namespace
}  // namespace fixed_test
