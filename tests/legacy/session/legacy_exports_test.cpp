// The legacy engine's exports on its own state, as far as a start-up runs in
// this build: refusals, a start after a failed start, the close, counters,
// the close status of the last result, and the epoch loop without a yield.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gnss/core/last_error.h"
#include "legacy/session/legacy_library.h"
#include "legacy/session/legacy_lifecycle.h"
#include "legacy/session/legacy_progress.h"
#include "platform/ticks.h"
#include "session_common/export_calls.h"
#include "tests/legacy/session/legacy_session_support.h"
#include "tests/support/text_file.h"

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

class LegacyExports : public testing::Test {
 protected:
  void TearDown() override {
    legacy_close();
    legacy_close();
  }
  talvo_config_struct Config(const std::string& text, bool write_files = true) {
    text_ = text;
    return legacy_test::TextConfig(text_, folders_.program.Path(), folders_.output.File("job"),
                                   write_files);
  }
  std::string Log() const { return test_support::ReadTextFile(folders_.output.File("job.fml")); }

  legacy_test::Folders folders_;
  std::string text_;
};

TEST_F(LegacyExports, StartUpRefusalsAndTheirTexts) {
  const std::string text = std::string(legacy_test::kStations) + "VERBOSE=ON\n";
  talvo_config_struct config = Config(text);
  config.version = 6.99;
  EXPECT_EQ(legacy_initialize(&config), -1);
  EXPECT_STREQ(GetLastErrorText(), "Incorrect version number--incompatable processing DLL used");
  config = Config(text);
  config.size = 1103;
  EXPECT_EQ(legacy_initialize(&config), -1);
  EXPECT_STREQ(GetLastErrorText(), "Incorrect structure size--incompatable processing DLL used");
  EXPECT_EQ(legacy_initialize(nullptr), -1);
  EXPECT_STREQ(GetLastErrorText(), "Invalid configuration structure (null pointer)");
  // A null text pointer is the set-up's refusal, after the tables were taken.
  config = Config(text);
  config.cfgText = nullptr;
  EXPECT_EQ(legacy_initialize(&config), -3);
  EXPECT_STREQ(GetLastErrorText(),
               "Error: Input configuration structure has neither file or buffer defined");
  EXPECT_EQ(Words().lastResult, -3);

  // A structure whose raw files are missing is copied, its run words set,
  // and the start stops at the session's files.
  config = Config(text);
  Context().run.few_sat_epochs = 4;
  EXPECT_EQ(legacy_initialize(&config), -5);
  EXPECT_STREQ(GetLastErrorText(), "RVX file 'master.rvx' does not exits or cannot be opened");
  EXPECT_EQ(Context().run.startup_count, 0u);
  EXPECT_EQ(Context().run.pass_word, 1u);
  EXPECT_EQ(Context().run.few_sat_epochs, 0);
  EXPECT_EQ(Context().base.base_prn, -1);
  EXPECT_EQ(Context().otf.listing_count, 1);
  EXPECT_EQ(Context().engine_config.flags, config.flags);
}

// A second start while a session is open touches nothing of it. No start
// completes in this build, so the counter is raised by hand.
TEST_F(LegacyExports, SecondStartIsRefusedUntouched) {
  talvo_config_struct config = Config(legacy_test::kStations);
  ASSERT_EQ(legacy_initialize(&config), -5);
  Context().run.startup_count = 1;
  const sat_meas_rec* table = Context().tables.master_meas.get();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(legacy_initialize(&config), -4);
  EXPECT_STREQ(GetLastErrorText(), "Use CloseGPS() first");
  EXPECT_EQ(Context().tables.master_meas.get(), table);
  EXPECT_NE(Context().files.message_log, nullptr);
  EXPECT_EQ(Words().lastResult, -5);
}

// The close after a start stopped at the session's files, and once more.
TEST_F(LegacyExports, CloseAfterAStopAndTwice) {
  talvo_config_struct config = Config(legacy_test::kStations);
  ASSERT_EQ(legacy_initialize(&config), -5);
  EXPECT_NE(Context().matrices.P.get(), nullptr);
  EXPECT_EQ(legacy_close(), 0);
  EXPECT_EQ(legacy_close(), 0);
  EXPECT_EQ(Context().tables.qs_table, nullptr);
  EXPECT_EQ(Context().mirror.mirror1, nullptr);
  EXPECT_EQ(Context().matrices.P.get(), nullptr);
  EXPECT_EQ(Context().matrices.chol_M.get(), nullptr);
  EXPECT_EQ(Context().dd_dop.history, nullptr);
  EXPECT_EQ(Context().files.message_log, nullptr);
  EXPECT_EQ(Context().datums.DatumCount(), 0);
  EXPECT_EQ(Context().run.startup_count, 0u);
}

// A failed start (unknown datum) and, without a close, one that runs to the
// session's files: the first start's log and storage are released (the
// sanitizer build sees no leak), the second log is whole.
TEST_F(LegacyExports, AStartAfterAFailedStartIsAFirstStart) {
  const std::string verbose = std::string(legacy_test::kStations) + "VERBOSE=ON\n";
  talvo_config_struct config = Config(verbose + "DATUM=NOSUCH\n");
  ASSERT_EQ(legacy_initialize(&config), -3);
  EXPECT_STREQ(GetLastErrorText(), "Unable to locate processing datum 'NOSUCH' in datum files");
  config = Config(verbose);
  ASSERT_EQ(legacy_initialize(&config), -5);
  legacy_close();
  const std::string log = Log();
  EXPECT_TRUE(test_support::ContainsInOrder(
      log,
      {"     0.0: START_TIME=0.0, END_TIME=1000000.0\n", "     0.0: Processing GPS Only\n",
       "     0.0: Processing in datum 'WGS84' using ", "     0.0: Will USE doppler measurements\n",
       "     0.0: Using Normal L1/CA RMS computation method\n"}));
  EXPECT_EQ(log.find("NOSUCH"), std::string::npos);

  // Two cycles write the same log.
  config = Config(verbose);
  ASSERT_EQ(legacy_initialize(&config), -5);
  legacy_close();
  EXPECT_EQ(Log(), log);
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
