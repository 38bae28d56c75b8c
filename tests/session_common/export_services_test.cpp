// The export services both engines share: host structure checks, the
// last-error copy and the epoch loop of ProcessAllEpochs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "gnss/core/last_error.h"
#include "platform/ticks.h"
#include "session_common/export_calls.h"
#include "session_common/export_services.h"
#include "session_common/progress_text.h"

namespace {

talvo_config_struct ValidConfig() {
  talvo_config_struct config{};
  config.size = TALVO_CONFIG_STRUCT_SIZE;
  config.version = 7.0;
  config.flags = TALVO_FLAG_CFG_TEXT;
  config.cfgText = "VERBOSE=ON\n";
  return config;
}

constexpr const char* kSizeText = "Incorrect structure size--incompatable processing DLL used";
constexpr const char* kVersionText = "Incorrect version number--incompatable processing DLL used";
constexpr const char* kNoDataText = "Error: No data in configuration string or file";

TEST(CheckHostConfig, SizeVersionAndTextSource) {
  struct Case {
    const char* name;
    void (*edit)(talvo_config_struct&);
    int result;
    const char* text;
  };
  const Case cases[] = {
      {"valid", [](talvo_config_struct&) {}, 0, ""},
      {"size 1103", [](talvo_config_struct& c) { c.size = 1103; }, -1, kSizeText},
      {"size 0", [](talvo_config_struct& c) { c.size = 0; }, -1, kSizeText},
      {"version 7.0000001", [](talvo_config_struct& c) { c.version = 7.0000001; }, -1,
       kVersionText},
      {"version 6.99", [](talvo_config_struct& c) { c.version = 6.99; }, -1, kVersionText},
      // No check of the flag word beyond the text source.
      {"all flags",
       [](talvo_config_struct& c) {
         c.flags = 0xFFFFFFFFu;
         std::snprintf(c.cfgFileName, sizeof c.cfgFileName, "a.cfg");
       },
       0, ""},
      {"no flags",
       [](talvo_config_struct& c) {
         c.flags = 0;
         c.cfgText = nullptr;
       },
       0, ""},
      {"text bit, null text", [](talvo_config_struct& c) { c.cfgText = nullptr; }, -3, kNoDataText},
      // The file name takes precedence, so the null text is never read.
      {"file and null text",
       [](talvo_config_struct& c) {
         c.flags = TALVO_FLAG_CFG_FILE | TALVO_FLAG_CFG_TEXT;
         c.cfgText = nullptr;
         std::snprintf(c.cfgFileName, sizeof c.cfgFileName, "run.cfg");
       },
       0, ""},
      {"file bit, empty name, null text",
       [](talvo_config_struct& c) {
         c.flags = TALVO_FLAG_CFG_FILE | TALVO_FLAG_CFG_TEXT;
         c.cfgText = nullptr;
       },
       -3, kNoDataText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    talvo_config_struct config = ValidConfig();
    c.edit(config);
    ClearLastError();
    EXPECT_EQ(CheckHostConfig(&config), c.result);
    EXPECT_STREQ(GetLastErrorText(), c.text);
  }
  EXPECT_EQ(CheckHostConfig(nullptr), -1);
  EXPECT_STREQ(GetLastErrorText(), "Invalid configuration structure (null pointer)");
}

TEST(CheckHostSolution, SizeWordAndNullPointer) {
  talvo_solution_struct solution{};
  solution.size = 3596;
  ClearLastError();
  EXPECT_EQ(CheckHostSolution(&solution), 0);
  EXPECT_STREQ(GetLastErrorText(), "");
  for (std::uint32_t size : {3595u, 3597u, 0u}) {
    solution.size = size;
    EXPECT_EQ(CheckHostSolution(&solution), -1) << size;
    EXPECT_STREQ(GetLastErrorText(), "Invalid solution structure size");
  }
  EXPECT_EQ(CheckHostSolution(nullptr), -1);
  EXPECT_STREQ(GetLastErrorText(), "Invalid solution structure (null pointer)");
}

TEST(CopyLastErrorInto, CopiesTextAndZeroAndCountsBoth) {
  char buffer[600];
  std::memset(buffer, 'x', sizeof buffer);
  SetLastErrorText("User Quit");
  EXPECT_EQ(CopyLastErrorInto(buffer), 10u);  // 9 characters and the zero
  EXPECT_STREQ(buffer, "User Quit");
  EXPECT_EQ(buffer[10], 'x');

  // The longest text: 511 characters and the zero fill the 512 bytes.
  const std::string longest(700, 'a');
  SetLastErrorText(longest.c_str());
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(CopyLastErrorInto(buffer), 512u);
  EXPECT_EQ(std::strlen(buffer), 511u);
  EXPECT_EQ(buffer[512], 'x');

  ClearLastError();
  EXPECT_EQ(CopyLastErrorInto(buffer), 1u);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(CopyLastErrorInto(nullptr), 0u);
}

TEST(SetEndText, OnlyTheThreeEndCodes) {
  const struct {
    std::int32_t code;
    const char* text;
  } cases[] = {{-99, "User Quit"},
               {-100, "End-of-file Reached"},
               {-101, "Endtime Reached"},
               {-4, "kept"},
               {0, "kept"},
               {-9, "kept"}};
  for (const auto& c : cases) {
    SetLastErrorText("kept");
    SetEndText(c.code);
    EXPECT_STREQ(GetLastErrorText(), c.text) << c.code;
  }
}

// The epoch loop with a scripted worker and a sleep hook that records every
// sleep instead of sleeping.
ExportRunWords g_words{};
std::vector<std::uint32_t> g_sleeps;
std::vector<std::int32_t> g_script;  // results of the worker, in order
std::size_t g_epoch = 0;
int g_pause_at = -1;        // worker raises the pause at this epoch
int g_polls_until = 0;      // sleep hook: after this many 50 ms polls ...
bool g_poll_stops = false;  // ... stop (true) or continue (false)
bool g_size_seen = true;

std::int32_t ScriptedWorker(talvo_solution_struct* solution) {
  if (solution->size != 3596) g_size_seen = false;
  if (g_words.stopCount != 0) return TALVO_USER_QUIT;  // as the epoch road tests the stop
  if (static_cast<int>(g_epoch) == g_pause_at) ++g_words.pauseCount;
  return g_script.at(g_epoch++);
}

void RecordSleep(std::uint32_t ms) {
  g_sleeps.push_back(ms);
  if (ms == 50 && --g_polls_until == 0) {
    if (g_poll_stops) {
      ++g_words.stopCount;
    } else {
      g_words.pauseCount = 0;
    }
  }
}

class EpochLoop : public testing::Test {
 protected:
  void SetUp() override {
    g_sleeps.clear();
    g_script.clear();
    g_epoch = 0;
    g_pause_at = -1;
    g_polls_until = 0;
    g_poll_stops = false;
    g_size_seen = true;
    platform::SetSleepHook(RecordSleep);
  }
  void TearDown() override { platform::SetSleepHook(nullptr); }
};

TEST_F(EpochLoop, RunsUntilTheFirstNegativeCodeYieldingBeforeEachEpoch) {
  const struct {
    std::int32_t end;
    const char* text;
  } ends[] = {{-100, "End-of-file Reached"}, {-101, "Endtime Reached"}, {-9, "worker text"}};
  for (const auto& e : ends) {
    SetUp();
    g_script = {0, 2, 1, 6, 8, e.end};
    // Counters raised before the call are cleared by it.
    g_words.stopCount = 3;
    g_words.pauseCount = 2;
    g_words.ownSolution.size = 0;
    SetLastErrorText("worker text");
    EXPECT_EQ(RunEpochLoop(g_words, ScriptedWorker, true), e.end);
    EXPECT_EQ(g_epoch, 6u);
    EXPECT_EQ(g_words.lastResult, e.end);
    EXPECT_STREQ(GetLastErrorText(), e.text);
    EXPECT_EQ(g_sleeps, std::vector<std::uint32_t>(6, 0u));
    EXPECT_TRUE(g_size_seen);
  }
}

TEST_F(EpochLoop, WithoutYieldSleepsNever) {
  g_script = {0, 0, -100};
  EXPECT_EQ(RunEpochLoop(g_words, ScriptedWorker, false), -100);
  EXPECT_TRUE(g_sleeps.empty());
}

TEST_F(EpochLoop, PauseWaitsInFiftyMillisecondPollsUntilContinued) {
  g_script = {0, 0, -100};
  g_pause_at = 0;     // the first epoch raises the pause
  g_polls_until = 3;  // the third poll continues
  EXPECT_EQ(RunEpochLoop(g_words, ScriptedWorker, true), -100);
  EXPECT_EQ(g_epoch, 3u);
  EXPECT_EQ(g_sleeps, (std::vector<std::uint32_t>{0, 50, 50, 50, 0, 0}));
}

TEST_F(EpochLoop, StopWhilePausedEndsWithUserQuit) {
  g_script = {0, 0, 0};
  g_pause_at = 0;
  g_polls_until = 2;
  g_poll_stops = true;
  EXPECT_EQ(RunEpochLoop(g_words, ScriptedWorker, true), -99);
  // The wait ends at the stop; the epoch worker sees the stop and quits.
  EXPECT_EQ(g_epoch, 1u);
  EXPECT_EQ(g_sleeps, (std::vector<std::uint32_t>{0, 50, 50, 0}));
  EXPECT_EQ(g_words.lastResult, -99);
  EXPECT_STREQ(GetLastErrorText(), "User Quit");
}

std::int32_t StoppingWorker(talvo_solution_struct*) {
  ++g_epoch;
  ++g_words.stopCount;  // the host stops from inside a callback
  return 0;
}

TEST_F(EpochLoop, StopRaisedDuringAnEpochIsSeenBeforeTheNext) {
  g_words.lastResult = 5;
  EXPECT_EQ(RunEpochLoop(g_words, StoppingWorker, true), -99);
  EXPECT_EQ(g_epoch, 1u);
  EXPECT_EQ(g_words.lastResult, -99);
  EXPECT_STREQ(GetLastErrorText(), "User Quit");
}

// A worker ended by an exception: the code the host gets (-2 for memory, -4
// otherwise) is also the last result that the close reads, not the code of
// an earlier call.
std::int32_t OutOfMemoryStart(const talvo_config_struct*) { throw std::bad_alloc(); }
std::int32_t FailingEpoch(talvo_solution_struct*) { throw std::runtime_error("broken"); }
bool NeverRunning() { return false; }
std::int32_t g_closed_with = 0;
std::int32_t RecordClose(std::int32_t lastResult) {
  g_closed_with = lastResult;
  return TALVO_OK;
}

TEST(ExportCalls, AnExceptionsCodeBecomesTheLastResult) {
  ExportRunWords words{};
  const ExportWorkers workers = {&words,  NeverRunning, OutOfMemoryStart, FailingEpoch, RecordClose,
                                 nullptr, false};
  const talvo_config_struct config = ValidConfig();
  words.lastResult = -100;  // an earlier run that ended at the end of its data
  EXPECT_EQ(ExportInitialize(workers, &config), -2);
  ExportClose(workers);
  EXPECT_EQ(g_closed_with, -2);

  talvo_solution_struct solution{};
  solution.size = TALVO_SOLUTION_STRUCT_SIZE;
  words.lastResult = 0;
  EXPECT_EQ(ExportNextEpoch(workers, &solution), -4);
  EXPECT_EQ(words.lastResult, -4);
  words.lastResult = 0;
  EXPECT_EQ(ExportAllEpochs(workers), -4);
  EXPECT_EQ(words.lastResult, -4);
  EXPECT_STREQ(GetLastErrorText(), "Error: internal failure: broken");
}

// Progress reports as the host's callback receives them.
std::vector<std::pair<std::string, std::int32_t>> g_progress;
void TALVO_CALL RecordProgress(const char* text, std::int32_t percent, std::int32_t total) {
  EXPECT_EQ(total, 100);
  g_progress.emplace_back(text, percent);
}

TEST(ProgressText, StartPercentTableAndEnd) {
  ProgressText progress;
  g_progress.clear();
  progress.Start(RecordProgress, "Scanning files");
  // Rounding by +0.5 and truncation, clamped to 0..100.
  const struct {
    float in;
    std::int32_t out;
  } table[] = {{99.5f, 100},
               {-3.0f, 0},
               {250.0f, 100},
               {49.49f, 49},
               {49.5f, 50},
               {0.0f, 0},
               {-0.6f, 0},
               {100.0f, 100},
               {std::nanf(""), 0},
               // The float just below 0.5: 0.49999997 + 0.5 is below 1.
               {std::nextafter(0.5f, 0.0f), 0}};
  for (const auto& row : table) progress.Report(RecordProgress, row.in);
  progress.End(RecordProgress);
  progress.Report(RecordProgress, 10.0f);  // after the end: an empty text

  ASSERT_EQ(g_progress.size(), std::size(table) + 3);
  EXPECT_EQ(g_progress[0], std::make_pair(std::string("Scanning files"), 0));
  for (std::size_t i = 0; i < std::size(table); ++i) {
    EXPECT_EQ(g_progress[i + 1].second, table[i].out) << "input " << table[i].in;
    EXPECT_EQ(g_progress[i + 1].first, "Scanning files");
  }
  EXPECT_EQ(g_progress[std::size(table) + 1], std::make_pair(std::string("Scanning files"), -1));
  EXPECT_EQ(g_progress[std::size(table) + 2], std::make_pair(std::string(""), 10));
}

TEST(ProgressText, LongTextIsCutAndNullCallbackSkipped) {
  ProgressText progress;
  const std::string text(1000, 'p');
  progress.Start(nullptr, text.c_str());  // kept although nobody is called
  EXPECT_EQ(std::strlen(progress.Text()), 767u);
  progress.End(nullptr);
  EXPECT_STREQ(progress.Text(), "");
}

}  // namespace
