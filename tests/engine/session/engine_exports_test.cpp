// The current engine's exports on its run state, as far as a start-up runs in
// this build: counters, last result, refusals and their texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/session/engine_library.h"
#include "gnss/core/last_error.h"
#include "session_common/export_calls.h"

namespace {

// The library's exports on its own instance, as the exported C functions
// call them.
std::int32_t EngineInitializeGps(const talvo_config_struct* config) {
  return ExportInitialize(LibraryExportWorkers(), config);
}
std::int32_t EngineProcessNextEpoch(talvo_solution_struct* solution) {
  return ExportNextEpoch(LibraryExportWorkers(), solution);
}
std::int32_t EngineProcessAllEpochs() { return ExportAllEpochs(LibraryExportWorkers()); }
std::int32_t EngineCloseGps() { return ExportClose(LibraryExportWorkers()); }
void EnginePauseProcessing() { ExportPause(LibraryExportWorkers()); }
void EngineContinueProcessing() { ExportContinue(LibraryExportWorkers()); }
void EngineStopProcessing() { ExportStop(LibraryExportWorkers()); }

ExportRunWords& Words() { return TheEngineLibrary().exports; }
EngineContext& Context() { return TheEngineLibrary().context; }
std::uint32_t GetStopRequest() { return Context().StopRequest(); }

talvo_config_struct TextConfig(std::uint32_t processing, std::uint32_t staticMode) {
  talvo_config_struct config{};
  config.size = TALVO_CONFIG_STRUCT_SIZE;
  config.version = TALVO_CONFIG_VERSION;
  config.flags = TALVO_FLAG_CFG_TEXT;
  config.cfgText = "VERBOSE=ON\n";
  config.processingMode = processing;
  config.staticMode = staticMode;
  config.karMode = 1;
  return config;
}

class Exports : public testing::Test {
 protected:
  void TearDown() override { EngineCloseGps(); }
};

TEST_F(Exports, StartUpStopsAtTheFirstFailingStep) {
  const struct {
    std::uint32_t processing, staticMode;
    std::int32_t result;
    const char* text;
  } cases[] = {
      {4, 0, -14, "DGPS not longer supported--use Code-Only"},
      {7, 0, -14, "This is an invalid/unsupported processing mode"},
      {1, 2, -14, "This DLL does not support the quick static processing"},
      {1, 9, -14, "Error: invalid/unsupported static processing mode"},
      // Fixed static needs the legacy engine loaded before the modes are read.
      {0, 1, -4, nullptr},
      // Accepted modes reach the configuration step, which this build lacks.
      {2, 0, -3, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.processing << "/" << c.staticMode);
    const talvo_config_struct config = TextConfig(c.processing, c.staticMode);
    EXPECT_EQ(EngineInitializeGps(&config), c.result);
    EXPECT_EQ(Words().lastResult, c.result);
    EXPECT_FALSE(Context().IsRunning());
    if (c.text != nullptr) {
      EXPECT_STREQ(GetLastErrorText(), c.text);
    } else {
      EXPECT_NE(std::string(GetLastErrorText()).find("not available yet"), std::string::npos)
          << GetLastErrorText();
    }
    EngineCloseGps();
  }
  // The mode words of the accepted start stand in the settings.
  EXPECT_EQ(Context().settings.dualFrequency, 1u);
  EXPECT_EQ(Context().settings.karMode, 2u);
}

TEST_F(Exports, StartClearsCountersAndTheSettingsBlock) {
  Context().settings.verbose = 1;
  EnginePauseProcessing();
  EnginePauseProcessing();
  EngineStopProcessing();
  EXPECT_EQ(Words().pauseCount, 2u);
  EXPECT_EQ(GetStopRequest(), 1u);
  const talvo_config_struct config = TextConfig(1, 0);
  EngineInitializeGps(&config);
  EXPECT_EQ(Words().pauseCount, 0u);
  EXPECT_EQ(GetStopRequest(), 0u);
  EXPECT_EQ(Context().settings.verbose, 0u);
  EnginePauseProcessing();
  EngineContinueProcessing();
  EXPECT_EQ(Words().pauseCount, 0u);
}

TEST_F(Exports, StructureRefusals) {
  talvo_config_struct config = TextConfig(1, 0);
  config.version = 7.0000001;
  EXPECT_EQ(EngineInitializeGps(&config), -1);
  EXPECT_STREQ(GetLastErrorText(), "Incorrect version number--incompatable processing DLL used");
  EXPECT_EQ(EngineInitializeGps(nullptr), -1);
  EXPECT_STREQ(GetLastErrorText(), "Invalid configuration structure (null pointer)");
  config = TextConfig(1, 0);
  config.cfgText = nullptr;
  EXPECT_EQ(EngineInitializeGps(&config), -3);
  EXPECT_STREQ(GetLastErrorText(), "Error: No data in configuration string or file");
}

TEST_F(Exports, EpochCallsBeforeAStart) {
  talvo_solution_struct solution{};
  solution.size = TALVO_SOLUTION_STRUCT_SIZE;
  solution.week = 2400;  // left as it was
  EngineStopProcessing();
  EXPECT_EQ(EngineProcessNextEpoch(&solution), -4);
  EXPECT_STREQ(GetLastErrorText(), "Use InitializeGps() first");
  EXPECT_EQ(GetStopRequest(), 0u);  // cleared by every call
  EXPECT_EQ(solution.week, 2400);
  EXPECT_EQ(Words().lastResult, -4);

  // A wrong size word is refused without touching the last result.
  Words().lastResult = 8;
  solution.size = 3595;
  EXPECT_EQ(EngineProcessNextEpoch(&solution), -1);
  EXPECT_STREQ(GetLastErrorText(), "Invalid solution structure size");
  EXPECT_EQ(EngineProcessNextEpoch(nullptr), -1);
  EXPECT_EQ(Words().lastResult, 8);

  EXPECT_EQ(EngineProcessAllEpochs(), -4);
  EXPECT_STREQ(GetLastErrorText(), "Use InitializeGps() first");
  EXPECT_EQ(Words().ownSolution.size, 3596u);
}

// Messages the close sends to the host.
std::string g_last_message;
void TALVO_CALL KeepMessage(double, const char* text) { g_last_message = text; }

TEST_F(Exports, CloseInAnyStateAndRunTimeLine) {
  EXPECT_EQ(EngineCloseGps(), 0);
  EXPECT_EQ(EngineCloseGps(), 0);
  // A failed start is closed like a run: the run-time line, when the tick
  // counter moved, follows the format with the epoch count 0.
  talvo_config_struct config = TextConfig(1, 0);
  config.MessageFunc = KeepMessage;
  g_last_message.clear();
  EngineInitializeGps(&config);
  Context().startTick -= 1500;  // as if the start had run 1.5 s ago
  EXPECT_EQ(EngineCloseGps(), 0);
  // 1.500 s, or a millisecond more when the tick moved during the test.
  EXPECT_THAT(g_last_message,
              testing::MatchesRegex(
                  "Processing used 1\\.50[0-9] seconds for 0 epochs \\(0\\.0 epochs/second\\)"));
  EXPECT_FALSE(Context().IsRunning());
}

}  // namespace
