// The legacy engine's exports on its own state, as far as a start-up runs in
// this build: refusals, counters, the close status of the last result, and
// the epoch loop without a yield.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gnss/core/last_error.h"
#include "legacy/session/legacy_library.h"
#include "legacy/session/legacy_lifecycle.h"
#include "platform/ticks.h"
#include "session_common/export_calls.h"

namespace {

// The library's exports on its own instance, as the exported C functions
// call them.
std::int32_t legacy_initialize(const talvo_config_struct* config) {
  return ExportInitialize(LibraryExportWorkers(), config);
}
std::int32_t legacy_next_epoch(talvo_solution_struct* solution) {
  return ExportNextEpoch(LibraryExportWorkers(), solution);
}
std::int32_t legacy_all_epochs() { return ExportAllEpochs(LibraryExportWorkers()); }
std::int32_t legacy_close() { return ExportClose(LibraryExportWorkers()); }
void legacy_pause() { ExportPause(LibraryExportWorkers()); }
void legacy_continue() { ExportContinue(LibraryExportWorkers()); }
void legacy_stop() { ExportStop(LibraryExportWorkers()); }

ExportRunWords& Words() { return TheLegacyLibrary().exports; }
LegacyContext& Context() { return TheLegacyLibrary().context; }
std::uint32_t GetStopRequest() { return Context().StopRequest(); }

talvo_config_struct TextConfig() {
  talvo_config_struct config{};
  config.size = TALVO_CONFIG_STRUCT_SIZE;
  config.version = TALVO_CONFIG_VERSION;
  config.flags = TALVO_FLAG_CFG_TEXT | TALVO_FLAG_WRITE_FILES;
  config.cfgText = "VERBOSE=ON\n";
  config.processingMode = TALVO_MODE_SF_CARRIER;
  config.staticMode = TALVO_STATIC_FIXED;
  return config;
}

class LegacyExports : public testing::Test {
 protected:
  void TearDown() override { legacy_close(); }
};

TEST_F(LegacyExports, StartUpRefusalsAndTheirTexts) {
  talvo_config_struct config = TextConfig();
  config.version = 6.99;
  EXPECT_EQ(legacy_initialize(&config), -1);
  EXPECT_STREQ(GetLastErrorText(), "Incorrect version number--incompatable processing DLL used");
  config = TextConfig();
  config.size = 1105;
  EXPECT_EQ(legacy_initialize(&config), -1);
  EXPECT_STREQ(GetLastErrorText(), "Incorrect structure size--incompatable processing DLL used");
  EXPECT_EQ(legacy_initialize(nullptr), -1);
  EXPECT_STREQ(GetLastErrorText(), "Invalid configuration structure (null pointer)");
  config = TextConfig();
  config.cfgText = nullptr;
  EXPECT_EQ(legacy_initialize(&config), -3);
  EXPECT_STREQ(GetLastErrorText(), "Error: No data in configuration string or file");
  EXPECT_EQ(Words().lastResult, -3);

  // A structure that passes the checks is copied and the run words are set;
  // the start then stops at the satellite tables, which this build lacks.
  config = TextConfig();
  Context().few_sat_epochs = 4;
  EXPECT_EQ(legacy_initialize(&config), -2);
  EXPECT_NE(std::string(GetLastErrorText()).find("not available yet"), std::string::npos);
  EXPECT_EQ(Context().startup_count, 0u);
  EXPECT_EQ(Context().pass_word, 1u);
  EXPECT_EQ(Context().few_sat_epochs, 0);
  EXPECT_EQ(Context().engine_config.flags, config.flags);
}

TEST_F(LegacyExports, CountersAndEpochCallsBeforeAStart) {
  legacy_pause();
  legacy_pause();
  legacy_stop();
  EXPECT_EQ(Words().pauseCount, 2u);
  EXPECT_EQ(GetStopRequest(), 1u);
  legacy_continue();
  EXPECT_EQ(Words().pauseCount, 0u);

  talvo_solution_struct solution{};
  solution.size = TALVO_SOLUTION_STRUCT_SIZE;
  EXPECT_EQ(legacy_next_epoch(&solution), -4);
  EXPECT_STREQ(GetLastErrorText(), "Use InitializeGps() first");
  EXPECT_EQ(GetStopRequest(), 0u);
  solution.size = 3595;
  Words().lastResult = 2;
  EXPECT_EQ(legacy_next_epoch(&solution), -1);
  EXPECT_STREQ(GetLastErrorText(), "Invalid solution structure size");
  EXPECT_EQ(Words().lastResult, 2);

  // ProcessAllEpochs has no yield between epochs.
  static std::vector<std::uint32_t> sleeps;
  sleeps.clear();
  platform::SetSleepHook([](std::uint32_t ms) { sleeps.push_back(ms); });
  EXPECT_EQ(legacy_all_epochs(), -4);
  platform::SetSleepHook(nullptr);
  EXPECT_TRUE(sleeps.empty());
  EXPECT_EQ(Words().lastResult, -4);
}

TEST(LegacyClose, StatusOfTheLastResult) {
  const struct {
    std::int32_t last;
    std::int32_t status;
  } cases[] = {{-99, 3},  {1, 1},    {2, 1},  {8, 1},  {0, 0},
               {-100, 0}, {-101, 0}, {-1, 2}, {-7, 2}, {-18, 2}};
  for (const auto& c : cases) EXPECT_EQ(close_status(c.last), c.status) << c.last;
}

std::vector<std::pair<std::string, std::int32_t>> g_progress;
void TALVO_CALL RecordProgress(const char* text, std::int32_t percent, std::int32_t) {
  g_progress.emplace_back(text, percent);
}

TEST(LegacyProgress, ReportsThroughItsOwnConfigurationCopy) {
  LegacyContext context(nullptr);
  context.engine_config.ProgressFunc = RecordProgress;
  SetProgressText(context, "Init Fixed Static Solution");
  SetProgressPercent(context, 89.6f);
  EndProgress(context);
  const std::vector<std::pair<std::string, std::int32_t>> expected = {
      {"Init Fixed Static Solution", 0},
      {"Init Fixed Static Solution", 90},
      {"Init Fixed Static Solution", -1}};
  EXPECT_EQ(g_progress, expected);
  EXPECT_STREQ(context.progress.Text(), "");
}

}  // namespace
