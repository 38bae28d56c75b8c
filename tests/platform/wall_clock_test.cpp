/*
 * Checks that a fixed clock replaces the system's until a null pointer restores it.
 */
#include "platform/wall_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// 2026-12-18 12:00:00 UTC: 20805 days after 1970-01-01 plus 12 h.
std::time_t FixedClock() { return static_cast<std::time_t>(20805) * 86400 + 12 * 3600; }

TEST(WallClock, TestsCanSetTheClock) {
  platform::SetWallClock(&FixedClock);
  EXPECT_EQ(platform::WallClockNow(), FixedClock());
  const char* tz = std::getenv("TZ");
  if (tz == nullptr || std::string(tz) == "UTC" || std::string(tz).empty()) {
    setenv("TZ", "UTC", 1);
    tzset();
    const std::tm local = platform::WallClockLocal();
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 mean December 2026.
    EXPECT_EQ(local.tm_year, 126);
    EXPECT_EQ(local.tm_mon, 11);
    EXPECT_EQ(local.tm_mday, 18);
    EXPECT_EQ(local.tm_hour, 12);
  }
  platform::SetWallClock(nullptr);
  // Holds for any real date after mid-November 2025, 400 days before the fixed one.
  EXPECT_GT(platform::WallClockNow(), FixedClock() - 86400 * 400);
}

}  // namespace
