// GPS-UTC against the published leap seconds (IERS Bulletin C): GPS-UTC
// became 6 s on 1990-01-01, 7 s 1991-01-01, 12 s 1997-07-01, 13 s
// 1999-01-01, 14 s 2006-01-01, 17 s 2015-07-01 and 18 s 2017-01-01; it was
// 0 s from the GPS epoch until the first leap second, 1981-07-01. Weeks
// below 500 (before 1989-08-06) read as ten-bit weeks, so the table is
// reached from week 500 on.
#include "gnss/time/leap_seconds.h"

#include <gtest/gtest.h>

#include "gnss/time/calendar.h"

namespace {

int LeapOn(int year, int month, int day, int hour = 0) {
  int week;
  double sow;
  CalendarToGps(hour, 0, 0.0, month, day, year, &week, &sow);
  return GetLeapSeconds(sow, week, sow);  // the time is its own reference
}

TEST(GetLeapSeconds, PublishedValuesAtTheirBoundaries) {
  struct Case {
    int year, month, day, hour;
    int expected;
  };
  const Case cases[] = {
      {1989, 8, 6, 0, 5},  {1989, 12, 31, 23, 5},  {1990, 1, 1, 0, 6},  {1990, 12, 31, 0, 6},
      {1991, 1, 1, 0, 7},  {1998, 12, 31, 0, 12},  {1999, 1, 1, 0, 13}, {2004, 12, 31, 0, 13},
      {2005, 1, 1, 0, 13}, {2005, 12, 31, 23, 13}, {2006, 1, 1, 0, 14}, {2015, 6, 30, 12, 16},
      {2015, 7, 1, 0, 17}, {2016, 12, 31, 23, 17}, {2017, 1, 1, 0, 18}, {2026, 12, 18, 0, 18},
  };
  for (const Case& tc : cases) {
    EXPECT_EQ(LeapOn(tc.year, tc.month, tc.day, tc.hour), tc.expected)
        << tc.year << "-" << tc.month << "-" << tc.day << " " << tc.hour << "h";
  }
}

TEST(GetLeapSeconds, TimeBesideItsReferenceWeek) {
  // 2017-01-01 00:00 is week 1930, sow 0; given with the reference at the end
  // of week 1929 it still lies in week 1930.
  EXPECT_EQ(GetLeapSeconds(100.0, 1929, 604700.0), 18);
  EXPECT_EQ(GetLeapSeconds(604700.0, 1929, 604700.0), 17);
}

}  // namespace
