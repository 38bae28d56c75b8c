/*
 * Checks the last-error text and the message hook, both of which are shared state that outlives a
 * single test.
 */
#include "gnss/core/last_error.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LastError, FormatsAndTruncatesToItsBuffer) {
  SetLastError("Cannot open %s (%d)", "x.rvx", 2);
  EXPECT_STREQ(GetLastErrorText(), "Cannot open x.rvx (2)");
  const std::string longText(2000, 'a');
  SetLastErrorText(longText.c_str());
  EXPECT_EQ(std::string(GetLastErrorText()).size(), kLastErrorSize - 1);
  ClearLastError();
  EXPECT_STREQ(GetLastErrorText(), "");
}

// The hook leaves what it received here, copying the text so it stays valid after the call.
std::string g_seen;
double g_time = 0.0;
void Hook(double time, const char* text) {
  g_time = time;
  g_seen = text;
}

TEST(MessageHook, DeliversFormattedTextAndSkipsWhenUnset) {
  SetMessageHook(nullptr);
  ReportMessage(-1.0, "dropped");
  SetMessageHook(&Hook);
  ReportMessage(-1.0, "PRN %d unhealthy", 17);
  EXPECT_EQ(g_seen, "PRN 17 unhealthy");
  EXPECT_DOUBLE_EQ(g_time, -1.0);
  // Unset again, so later messages do not reach this hook.
  SetMessageHook(nullptr);
}

}  // namespace
