// Time and date texts: the wall clock is set by the test.
#include "gnss/time/time_text.h"

#include <gtest/gtest.h>

#include <ctime>

#include "platform/wall_clock.h"
#include "tests/support/decimal_comma_locale.h"

namespace {

// The clock is replaced by a plain function, so each fixed instant needs a function of its own.
std::time_t Dec18Of2026() { return 1797599109; }  // 2026-12-18 13:05:09 UTC
std::time_t Mar7Of1999() { return 920768461; }    // 1999-03-07 01:01:01 UTC

// Month, day and hour are printed without a leading zero, minutes and seconds with one.
TEST(WallClockTexts, DateAndTimeFromTheSetClock) {
  char date[32], time[32];
  platform::SetWallClock(&Dec18Of2026);
  GetDateText(date, sizeof date);
  GetTimeText(time, sizeof time);
  EXPECT_STREQ(date, "12/18/2026");
  EXPECT_STREQ(time, "13:05:09");
  platform::SetWallClock(&Mar7Of1999);
  GetDateText(date, sizeof date);
  GetTimeText(time, sizeof time);
  EXPECT_STREQ(date, "3/7/1999");
  EXPECT_STREQ(time, "1:01:01");
  // Four bytes hold three characters and the terminator, so 3/7/1999 is cut after the day.
  char small[4];
  GetDateText(small, sizeof small);
  EXPECT_STREQ(small, "3/7");
  // The set clock would outlast this test. A failed EXPECT does not return, so this line is still
  // reached.
  platform::SetWallClock(nullptr);
}

constexpr double kWeek = 604800.0;

TEST(FormatGpsTime, DecimalsWidthsAndDate) {
  struct Case {
    double t;
    int decimals;
    const char* time;
  };
  // Week 2449 starts on Sunday 2026-12-13, and 432000 s are five days.
  const double friday = 2449 * kWeek + 432000.0;  // 2026-12-18 00:00:00
  // Near 1.5e9 s doubles are about 2.4e-7 s apart, so nine decimals come out clean only for binary
  // fractions such as 0.0625.
  const Case cases[] = {
      {friday + 3723.0, 0, "01:02:03"},
      {friday + 3723.25, 2, "01:02:03.25"},
      {friday + 59.96, 1, "00:00:60.0"},  // rounded by the print only
      {friday + 5.5, 1, "00:00:05.5"},
      {friday + 0.0625, 9, "00:00:00.062500000"},  // exact in doubles
      {friday + 0.125, 20, "00:00:00.125000000"},  // clamped to 9
      {friday + 7.0, -3, "00:00:07"},
  };
  for (const Case& tc : cases) {
    char time[40], date[40];
    FormatGpsTime(tc.t, tc.decimals, time, sizeof time, date, sizeof date);
    EXPECT_STREQ(time, tc.time) << tc.decimals;
    EXPECT_STREQ(date, "12/18/2026");
  }
  char date[40];
  // A null time buffer of size 0 leaves that text out. The date is padded here, unlike the one
  // from GetDateText.
  FormatGpsTime(1000 * kWeek, 0, nullptr, 0, date, sizeof date);
  EXPECT_STREQ(date, "03/07/1999");
}

TEST(FormatGpsTime, IgnoresADecimalCommaLocale) {
  test_support::DecimalCommaLocale comma;
  if (!comma.Active()) GTEST_SKIP() << "no de_DE locale";
  char time[40];
  FormatGpsTime(2449 * kWeek + 3723.25, 2, time, sizeof time, nullptr, 0);
  // The text is already formatted, so the locale can go back before the comparison.
  comma.Restore();
  EXPECT_STREQ(time, "01:02:03.25");
}

}  // namespace
