// The current engine's exports on its run state, as far as a start-up runs in
// this build: counters, last result, refusals and their texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/context/engine_library.h"
#include "gnss/core/last_error.h"
#include "session_common/export_calls.h"
#include "tests/support/temp_dir.h"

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

// A configuration the engine accepts: one master with its position, one
// remote; the datum library falls back to its built-in WGS84.
constexpr const char* kCfgText =
    "VERBOSE=ON\nMASTER_FILE=m.rvx\nMASTER_POS=45 30 0 -73 35 0 50\nREMOTE_FILE=r.rvx\n";

// The program directory: a WGS84 datum file written for the tests.
const test_support::TempDir& ProgramDir() {
  static const test_support::TempDir dir("talvo_engine_program");
  return dir;
}

talvo_config_struct TextConfig(std::uint32_t processing, std::uint32_t staticMode) {
  ProgramDir().Write("Manufact.dtm",
                     "Ellipse {\n Name: WGS84\n a: 6378137.0\n f: 298.257223563\n}\n"
                     "Datum {\n Name: WGS84\n EllName: WGS84\n}\n");
  talvo_config_struct config{};
  std::snprintf(config.programDir, sizeof config.programDir, "%s", ProgramDir().Path().c_str());
  config.size = TALVO_CONFIG_STRUCT_SIZE;
  config.version = TALVO_CONFIG_VERSION;
  config.flags = TALVO_FLAG_CFG_TEXT;
  config.cfgText = kCfgText;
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
      // Fixed static needs the legacy engine loaded before the modes are
      // read; the program directory has none.
      {0, 1, -4, nullptr},
      // Accepted modes run through the configuration and stop at the
      // raw-file scan: the .cfg names files that do not exist.
      {2, 0, -5, "RVX file 'm.rvx' does not exits or cannot be opened"},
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
      EXPECT_EQ(std::string(GetLastErrorText()),
                "Unable to open DLL " + ProgramDir().File("libtalvo32-605.so"));
    }
    EngineCloseGps();
  }
  // The mode words of the accepted start stand in the settings.
  EXPECT_EQ(Context().settings.dualFrequency, 1u);
  EXPECT_EQ(Context().settings.karMode, 2u);
}

TEST_F(Exports, StartClearsCountersAndTheSettingsBlock) {
  Context().settings.omitSpanCount = 5;
  EnginePauseProcessing();
  EnginePauseProcessing();
  EngineStopProcessing();
  EXPECT_EQ(Words().pauseCount, 2u);
  EXPECT_EQ(GetStopRequest(), 1u);
  const talvo_config_struct config = TextConfig(1, 0);
  EngineInitializeGps(&config);
  EXPECT_EQ(Words().pauseCount, 0u);
  EXPECT_EQ(GetStopRequest(), 0u);
  EXPECT_EQ(Context().settings.omitSpanCount, 0);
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
  // 1.500 s, or more by the time the start and the close took (under a
  // loaded machine and the sanitizers, some tens of milliseconds).
  EXPECT_THAT(
      g_last_message,
      testing::MatchesRegex(
          "Processing used 1\\.[5-9][0-9][0-9] seconds for 0 epochs \\(0\\.0 epochs/second\\)"));
  EXPECT_FALSE(Context().IsRunning());
}

// The message log of a start with output files, as text.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lines of a log without its date line (the second header line).
// The log without the lines that read the clock: the date line and the run
// time (written once a millisecond or more has passed, which a loaded
// machine can take between any two calls).
std::string WithoutClockLines(const std::string& log) {
  std::istringstream in(log);
  std::string line, out;
  while (std::getline(in, line))
    if (line.rfind("; Processing time and date is:", 0) != 0 &&
        line.find("Processing used ") == std::string::npos)
      out += line + "\n";
  return out;
}

class Lifecycle : public Exports {
 protected:
  talvo_config_struct OutputConfig(const char* text) {
    talvo_config_struct config = TextConfig(1, 0);
    config.flags |= TALVO_FLAG_WRITE_FILES;
    config.cfgText = text;
    std::snprintf(config.outputName, sizeof config.outputName, "%s", output_.File("run").c_str());
    return config;
  }
  test_support::TempDir output_{"talvo_engine_output"};
};

TEST_F(Lifecycle, StartStopsAtAMissingRawFile) {
  const talvo_config_struct config = OutputConfig(kCfgText);
  EXPECT_EQ(EngineInitializeGps(&config), -5);
  EXPECT_STREQ(GetLastErrorText(), "RVX file 'm.rvx' does not exits or cannot be opened");
  EXPECT_FALSE(Context().IsRunning());
  // What the configuration built stands until the close.
  EXPECT_EQ(Context().dataSet.baselineCount, 1);
  EXPECT_NE(Context().dataSet.messageLog, nullptr);
  EngineCloseGps();
  EXPECT_EQ(Context().dataSet.messageLog, nullptr);
  EXPECT_EQ(Context().dataSet.baselineCount, 0);
  const std::string log = ReadFile(output_.File("run.fml"));
  EXPECT_EQ(log.rfind("$MSGLOG Ver7.00 TALVO32 Forward Verbose\n", 0), 0u) << log;
  EXPECT_NE(log.find("        : Processing in datum 'WGS84' using 3PARAM conversion"),
            std::string::npos)
      << log;
}

TEST_F(Lifecycle, RefusedStartThenGoodStartWithoutClose) {
  const talvo_config_struct refused = OutputConfig(
      "DATUM=NOWHERE\nMASTER_FILE=m.rvx\nMASTER_POS=45 30 0 -73 35 0 50\nREMOTE_FILE=r.rvx\n");
  EXPECT_EQ(EngineInitializeGps(&refused), -3);
  EXPECT_STREQ(GetLastErrorText(), "Unable to locate processing datum 'NOWHERE' in datum files");
  // No close: the next start releases the log and the arrays of the refused
  // one (the sanitizer build checks that nothing leaks).
  const talvo_config_struct good = OutputConfig(kCfgText);
  EXPECT_EQ(EngineInitializeGps(&good), -5);
  EngineCloseGps();
  const std::string log = ReadFile(output_.File("run.fml"));
  // The second start wrote a complete log of its own over the first.
  EXPECT_EQ(log.find("NOWHERE"), std::string::npos) << log;
  EXPECT_NE(log.find("Will USE doppler measurements"), std::string::npos) << log;
}

TEST_F(Lifecycle, TwoCyclesBehaveLikeOne) {
  const talvo_config_struct config = OutputConfig(kCfgText);
  std::string logs[2];
  for (std::string& log : logs) {
    EXPECT_EQ(EngineInitializeGps(&config), -5);
    EngineCloseGps();
    log = WithoutClockLines(ReadFile(output_.File("run.fml")));
  }
  EXPECT_FALSE(logs[0].empty());
  EXPECT_EQ(logs[0], logs[1]);
}

}  // namespace
