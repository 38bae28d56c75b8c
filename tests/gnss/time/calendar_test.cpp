// Calendar conversions against published dates of GPS weeks: week 0 starts
// 1980-01-06, week 500 1989-08-06, week 1000 1999-03-07, the rollovers at
// weeks 1024 (1999-08-22) and 2048 (2019-04-07); 2026-12-18 is a Friday,
// week 2449 at 432000 s; 2^31 s after 1970 is 2038-01-19 03:14:08 UTC.
#include "gnss/time/calendar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

struct DateCase {
  int week;    // full GPS week
  double sow;  // s
  int year, month, day, hour, minute;
  double second;
};

const DateCase kDates[] = {
    {500, 0.0, 1989, 8, 6, 0, 0, 0.0},
    {1000, 0.0, 1999, 3, 7, 0, 0, 0.0},
    {1024, 0.0, 1999, 8, 22, 0, 0, 0.0},
    {1042, 518400.0, 2000, 1, 1, 0, 0, 0.0},
    {1327, 304245.0, 2005, 6, 15, 12, 30, 45.0},
    {2048, 0.0, 2019, 4, 7, 0, 0, 0.0},
    {2449, 432000.0, 2026, 12, 18, 0, 0, 0.0},
    {2449, 435723.25, 2026, 12, 18, 1, 2, 3.25},
    {2449, 604799.5, 2026, 12, 19, 23, 59, 59.5},
    {3130, 0.0, 2040, 1, 1, 0, 0, 0.0},  // past 2038: no 32-bit overflow
};

TEST(GpsToCalendar, PublishedWeekDates) {
  for (const DateCase& tc : kDates) {
    SCOPED_TRACE(tc.week);
    int h, mi, mo, d, y;
    double s;
    GpsToCalendar(tc.week, tc.sow, &h, &mi, &s, &mo, &d, &y);
    EXPECT_EQ(y, tc.year);
    EXPECT_EQ(mo, tc.month);
    EXPECT_EQ(d, tc.day);
    EXPECT_EQ(h, tc.hour);
    EXPECT_EQ(mi, tc.minute);
    EXPECT_NEAR(s, tc.second, 1e-6);
  }
  // A ten-bit week below 500 counts 1024 more: week 100 is week 1124.
  int h, mi, mo, d, y;
  double s;
  GpsToCalendar(100, 0.0, &h, &mi, &s, &mo, &d, &y);
  EXPECT_EQ(y * 10000 + mo * 100 + d, 20010722);
}

TEST(CalendarToGps, FullWeeksBothCenturiesAndTwoDigitYears) {
  for (const DateCase& tc : kDates) {
    SCOPED_TRACE(tc.week);
    int week = -1;
    double sow = -1;
    CalendarToGps(tc.hour, tc.minute, tc.second, tc.month, tc.day, tc.year, &week, &sow);
    EXPECT_EQ(week, tc.week);
    EXPECT_NEAR(sow, tc.sow, 1e-6);
  }
  int week;
  double sow;
  CalendarToGps(12, 30, 45.0, 6, 15, 5, &week, &sow);  // two-digit 05 is 2005
  EXPECT_EQ(week, 1327);
  EXPECT_EQ(sow, 304245.0);
  CalendarToGps(12, 30, 45.0, 6, 15, 105, &week, &sow);  // years since 1900
  EXPECT_EQ(week, 1327);
  // Month 13 of 2025 is carried into January 2026 (2026-01-01 is week 2399, Thursday).
  CalendarToGps(0, 0, 0.0, 13, 1, 2025, &week, &sow);
  EXPECT_EQ(week, 2399);
  EXPECT_EQ(sow, 4 * 86400.0);
  // Nonsense fields from a damaged header give some week, never a signed overflow.
  CalendarToGps(INT32_MIN, INT32_MIN, -1e300, INT32_MIN, INT32_MIN, INT32_MIN, &week, &sow);
  CalendarToGps(INT32_MAX, INT32_MAX, 1e300, INT32_MAX, INT32_MAX, INT32_MAX, &week, &sow);
}

TEST(CalendarRoundTrip, GpsToCalendarAndBackOverTheSupportedRange) {
  for (int week = 500; week <= 2600; week += 37) {
    for (double sow : {0.0, 86399.75, 302400.5, 604799.0}) {
      int h, mi, mo, d, y;
      double s;
      GpsToCalendar(week, sow, &h, &mi, &s, &mo, &d, &y);
      int w2;
      double sow2;
      CalendarToGps(h, mi, s, mo, d, y, &w2, &sow2);
      EXPECT_EQ(w2, week);
      EXPECT_NEAR(sow2, sow, 1e-6);
    }
  }
}

TEST(CalendarSeconds, EpochsAndThe2038Boundary) {
  CalendarTime gpsEpoch{0, 0, 0, 6, 0, 80, 0, 0, 0};
  EXPECT_EQ(CalendarToSeconds(gpsEpoch), 315964800);
  CalendarTime y2038{8, 14, 3, 19, 0, 138, 0, 0, 0};
  EXPECT_EQ(CalendarToSeconds(y2038), 2147483648LL);
  CalendarTime twoDigit{0, 0, 0, 1, 0, 5, 0, 0, 0};
  CalendarTime full{0, 0, 0, 1, 0, 105, 0, 0, 0};
  EXPECT_EQ(CalendarToSeconds(twoDigit), CalendarToSeconds(full));
  CalendarTime month13{0, 0, 0, 1, 12, 125, 0, 0, 0};  // carried into 2026-01-01
  CalendarTime jan2026{0, 0, 0, 1, 0, 126, 0, 0, 0};
  EXPECT_EQ(CalendarToSeconds(month13), CalendarToSeconds(jan2026));

  const CalendarTime* c = SecondsToCalendar(2147483648LL);
  EXPECT_EQ(c->year, 138);
  EXPECT_EQ(c->month, 0);
  EXPECT_EQ(c->day, 19);
  EXPECT_EQ(c->hours, 3);
  EXPECT_EQ(c->minutes, 14);
  EXPECT_EQ(c->seconds, 8);
  EXPECT_EQ(c->weekday, 0);

  // Every day from 1970 to the end of 2099 comes back.
  for (std::int64_t t = 0; t < 4102444800LL; t += 86400 * 7 + 3601) {
    const CalendarTime back = *SecondsToCalendar(t);
    EXPECT_EQ(CalendarToSeconds(back), t);
  }
  EXPECT_EQ(SecondsToCalendar(-5)->month, 0);  // before 1970: month 0, no crash
}

TEST(DayOfYear, NormalAndLeapYears) {
  EXPECT_EQ(DayOfYear(1, 1, 2026), 1);
  EXPECT_EQ(DayOfYear(1, 3, 2026), 60);
  EXPECT_EQ(DayOfYear(1, 3, 2024), 61);
  EXPECT_EQ(DayOfYear(31, 12, 2024), 366);
  EXPECT_EQ(DayOfYear(18, 12, 2026), 352);
}

TEST(GpsToMjd, PublishedDaysAndExactMidnights) {
  // MJD 44244 = 1980-01-06, 51544 = 2000-01-01, 61392 = 2026-12-18.
  struct Case {
    int week;
    double sow;
    int mjd;
    double fraction;
  };
  const Case cases[] = {
      {0, 0.0, 44244 + 7168, 0.0},  // week 0 is a ten-bit week: 1024, 1999-08-22
      {1024, 0.0, 44244 + 7168, 0.0}, {1042, 518400.0, 51544, 0.0},
      {2449, 432000.0, 61392, 0.0},  // a midnight is the new day at fraction 0
      {2449, 86400.0, 61388, 0.0},    {2449, 475200.0, 61392, 0.5},
  };
  for (const Case& tc : cases) {
    int mjd = 0;
    double fraction = -1;
    GpsToMjd(tc.week, tc.sow, &mjd, &fraction);
    EXPECT_EQ(mjd, tc.mjd) << tc.week << " " << tc.sow;
    EXPECT_EQ(fraction, tc.fraction) << tc.week << " " << tc.sow;
  }
  int mjd;
  double fraction;
  GpsToMjd(2449, 432000.0 - 0.001, &mjd, &fraction);
  EXPECT_EQ(mjd, 61391);
  EXPECT_NEAR(fraction, 1.0 - 0.001 / 86400.0, 1e-12);
}

}  // namespace
