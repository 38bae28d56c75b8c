// The legacy message function: the gate by the epoch time, the line formats
// of the message log and the host's MessageFunc.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "legacy/session/legacy_library.h"
#include "legacy/session/legacy_log.h"
#include "tests/legacy/session/legacy_session_support.h"

namespace {

// Messages are sent through log_message with the epoch time, epoch count and verbose flag set by
// hand, and the result is read at both outlets: the message log file and the host's MessageFunc.
// The callback's signature has no room for a context pointer, so Record appends to this global
// list, which each test clears before it sends.
std::vector<std::pair<double, std::string>> g_messages;
void TALVO_CALL Record(double time, const char* text) { g_messages.emplace_back(time, text); }

// The rewind is required between writing and reading one stream; it also flushes the buffered text
// and starts the read at the first byte.
std::string ReadBack(std::FILE* file) {
  std::string text;
  std::rewind(file);
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
  return text;
}

// A time above zero passes alone, 0.0 needs a processed epoch or verbose, and -1.0 needs verbose:
// three epochs do not let it through.
TEST(LegacyLog, GateAndLineFormats) {
  const struct {
    double time;
    std::int32_t epochs;
    std::int32_t verbose;
    const char* line;  // null: dropped
  } cases[] = {
      {-1.0, 0, 0, nullptr},
      {-1.0, 3, 0, nullptr},
      {-1.0, 0, 1, "??????.?: text\n"},
      {0.0, 0, 0, nullptr},
      {0.0, 1, 0, "     0.0: text\n"},
      {0.0, 0, 1, "     0.0: text\n"},
      {12.5, 0, 0, "    12.5: text\n"},
      // An exact tie in binary rounds to even, as printf does.
      {345600.25, 0, 0, "345600.2: text\n"},
      {345600.36, 1, 1, "345600.4: text\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    auto context = legacy_test::NewContext();
    context->files.message_log.reset(std::tmpfile());
    ASSERT_NE(context->files.message_log, nullptr);
    context->engine_config.MessageFunc = Record;
    context->lists.epoch_time = c.time;
    context->lists.epochs_processed = c.epochs;
    context->settings.verbose = c.verbose;
    g_messages.clear();
    // The return is 0 for dropped messages too.
    EXPECT_EQ(log_message(*context, "text"), 0);
    const std::string log = ReadBack(context->files.message_log.get());
    if (c.line == nullptr) {
      EXPECT_EQ(log, "");
      EXPECT_TRUE(g_messages.empty());
    } else {
      EXPECT_EQ(log, c.line);
      ASSERT_EQ(g_messages.size(), 1u);
      // The host gets the unrounded time: 345600.36 here, where the log line shows 345600.4.
      EXPECT_EQ(g_messages[0].first, c.time);
      EXPECT_EQ(g_messages[0].second, "text");
    }
  }
}

TEST(LegacyLog, WithoutALogOnlyTheHostHearsIt) {
  auto context = legacy_test::NewContext();
  context->engine_config.MessageFunc = Record;
  context->lists.epoch_time = 100.0;
  g_messages.clear();
  log_message(*context, "only the callback");
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0].second, "only the callback");
}

// The readers' message function takes the library's epoch time and gate,
// whatever time it is given.
TEST(LegacyLog, AdapterUsesTheLibrarysEpochTime) {
  LegacyContext& context = TheLegacyLibrary().context;
  context.engine_config.MessageFunc = Record;
  g_messages.clear();
  context.settings.verbose = 0;
  context.lists.epochs_processed = 0;
  context.lists.epoch_time = 0.0;
  message_adapter(-1.0, "dropped before the first epoch");
  EXPECT_TRUE(g_messages.empty());
  context.lists.epoch_time = 250.0;
  // Same argument as the dropped call; only the library's epoch time changed, from 0.0 to 250.0.
  message_adapter(-1.0, "passed");
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0].first, 250.0);
  // The library's context outlives this test, so the time and callback are put back.
  context.lists.epoch_time = 0.0;
  context.engine_config.MessageFunc = nullptr;
}

}  // namespace
