// The message sink's host call and log-line formats, the epoch-time rule of
// LogText, and the progress calls through the configuration copy.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "engine/context/engine_context.h"
#include "engine/context/engine_library.h"
#include "engine/context/message_sink.h"
#include "gnss/core/last_error.h"

namespace {

std::vector<std::pair<double, std::string>> g_messages;
void TALVO_CALL RecordMessage(double time, const char* text) {
  g_messages.emplace_back(time, text);
}

std::vector<std::pair<std::string, std::int32_t>> g_progress;
void TALVO_CALL RecordProgress(const char* text, std::int32_t percent, std::int32_t) {
  g_progress.emplace_back(text, percent);
}

// A message log in a temporary file and the two data-set words of the sink,
// installed in the library's run context, which the plain WriteMessage
// writes through.
class Sink : public testing::Test {
 protected:
  void SetUp() override {
    log_ = std::tmpfile();
    ASSERT_NE(log_, nullptr);
    g_messages.clear();
    g_progress.clear();
    context_.config.MessageFunc = RecordMessage;
    context_.config.ProgressFunc = RecordProgress;
    context_.sinkView = {&log_, &epoch_time_, &epochs_};
  }
  void TearDown() override {
    context_.Reset();
    std::fclose(log_);
  }
  std::string LogContents() {
    std::fflush(log_);
    std::rewind(log_);
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, log_) != nullptr) text += buffer;
    return text;
  }

  EngineContext& context_ = TheEngineLibrary().context;
  std::FILE* log_ = nullptr;
  std::FILE* no_log_ = nullptr;
  double epoch_time_ = 0.0;
  std::int32_t epochs_ = 0;
};

TEST_F(Sink, LogLineFormats) {
  WriteMessage(12.5, "a");
  WriteMessage(1000.0, "b");
  WriteMessage(-1.0, "c");
  WriteMessage(0.0, "d");       // no epoch processed yet: blank time
  WriteMessage(604799.9, "e");  // the widest time of a week fills the column
  epochs_ = 1;
  WriteMessage(0.0, "f");  // after the first processed epoch: 000000.0
  WriteMessage(-1.0, "g");
  EXPECT_EQ(LogContents(),
            "000012.5: a\n"
            "001000.0: b\n"
            "        : c\n"
            "        : d\n"
            "604799.9: e\n"
            "000000.0: f\n"
            "        : g\n");
  // The host sees every message first, with its own time.
  ASSERT_EQ(g_messages.size(), 7u);
  EXPECT_EQ(g_messages[0], std::make_pair(12.5, std::string("a")));
  EXPECT_EQ(g_messages[3], std::make_pair(0.0, std::string("d")));
}

TEST_F(Sink, WithoutLogTheHostStillReceivesEverything) {
  context_.sinkView = {&no_log_, &epoch_time_, &epochs_};
  WriteMessage(5.0, "x");
  WriteMessage(-1.0, nullptr);
  ASSERT_EQ(g_messages.size(), 2u);
  EXPECT_EQ(g_messages[1], std::make_pair(-1.0, std::string("")));
  EXPECT_EQ(LogContents(), "");
}

TEST_F(Sink, LogTextStampsTheEpochTime) {
  const struct {
    double epoch_time;
    std::int32_t epochs;
    double sent;
  } cases[] = {
      {0.0, 0, -1.0}, {-5.0, 3, -1.0}, {0.0, 2, 0.0}, {86400.5, 0, 86400.5}, {7.0, 9, 7.0}};
  for (const auto& c : cases) {
    epoch_time_ = c.epoch_time;
    epochs_ = c.epochs;
    LogText(context_, "t");
  }
  ASSERT_EQ(g_messages.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(g_messages[i].first, cases[i].sent) << i;
  EXPECT_EQ(LogContents(), "        : t\n        : t\n000000.0: t\n086400.5: t\n000007.0: t\n");

  context_.sinkView = {};  // no data set: start-up messages carry no time
  SetLastErrorText("Startup complete");
  LogLastError(context_);
  EXPECT_EQ(g_messages.back(), std::make_pair(-1.0, std::string("Startup complete")));
}

TEST_F(Sink, ProgressCallsUseTheConfigurationCopy) {
  // A run context of the test's own, apart from the library's.
  EngineContext context(nullptr);
  context.config.ProgressFunc = RecordProgress;
  SetProgressText(context, "Loading ephemerides");
  SetProgressPercent(context, 99.5f);
  EndProgress(context);
  SetProgressPercent(context, 3.0f);
  context.config.ProgressFunc = nullptr;
  SetProgressText(context, "kept");  // no callback, the text is still kept
  EXPECT_STREQ(context.progress.Text(), "kept");
  EndProgress(context);
  EXPECT_STREQ(context.progress.Text(), "");
  EXPECT_STREQ(TheEngineLibrary().context.progress.Text(), "");
  const std::vector<std::pair<std::string, std::int32_t>> expected = {{"Loading ephemerides", 0},
                                                                      {"Loading ephemerides", 100},
                                                                      {"Loading ephemerides", -1},
                                                                      {"", 3}};
  EXPECT_EQ(g_progress, expected);
}

}  // namespace
