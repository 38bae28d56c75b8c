/*
 * Checks tick differences, the real clock across a short sleep, and the hook that replaces
 * sleeping.
 */
#include "platform/ticks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(Ticks, DifferencesSurviveTheWrap) {
  // 0xFFFFFFFB lies 5 ticks before the wrap to 0, and 5 more follow it, which makes 10.
  EXPECT_EQ(platform::TickDiff(5u, 0xFFFFFFFBu), 10u);
  EXPECT_EQ(platform::TickDiff(1500u, 500u), 1000u);
}

TEST(Ticks, MonotonicAcrossARealSleep) {
  const std::uint32_t start = platform::GetTickCount();
  platform::Sleep(20);
  const std::uint32_t elapsed = platform::TickDiff(platform::GetTickCount(), start);
  EXPECT_GE(elapsed, 19u);  // ms; the clock's granularity may shave one
  EXPECT_LT(elapsed, 5000u);
}

std::vector<std::uint32_t> g_requested;
void RecordSleep(std::uint32_t ms) { g_requested.push_back(ms); }

TEST(Ticks, SleepsGoThroughTheTestHook) {
  g_requested.clear();
  platform::SetSleepHook(&RecordSleep);
  const std::uint32_t start = platform::GetTickCount();
  platform::Sleep(750);
  platform::Sleep(0);
  // The hook outlives the test unless it is reset here.
  platform::SetSleepHook(nullptr);
  // A real sleep of 750 ms would exceed this bound.
  EXPECT_LT(platform::TickDiff(platform::GetTickCount(), start), 500u);
  EXPECT_EQ(g_requested, (std::vector<std::uint32_t>{750u, 0u}));
}

}  // namespace
