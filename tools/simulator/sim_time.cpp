/*
 * Converts between calendar dates, milliseconds since the GPS epoch, and GPS week and seconds,
 * with the count of whole milliseconds as the common form. Dates go through day numbers from
 * 1970-01-01, which kGpsEpochDays shifts to the GPS epoch. Divisions that may meet a negative
 * count use FloorDiv, so times before the epoch still get a time of day and a second of week at or
 * above 0. No state is kept between calls.
 */
#include "tools/simulator/sim_time.h"

#include <cmath>

#include "tools/simulator/sim_constants.h"

namespace sim {
namespace {

// Days from 1970-01-01 to the GPS epoch, 1980-01-06.
constexpr std::int64_t kGpsEpochDays = 3657;
constexpr std::int64_t kMsPerDay = 86400000;

struct LeapStep {
  int year, month, day;  // 00:00 UTC of this date
  int gps_minus_utc;     // s from that instant on
};

// GPS-UTC steps since the GPS epoch (IERS Bulletin C).
constexpr LeapStep kLeapSteps[] = {
    {1981, 7, 1, 1},  {1982, 7, 1, 2},  {1983, 7, 1, 3},  {1985, 7, 1, 4},  {1988, 1, 1, 5},
    {1990, 1, 1, 6},  {1991, 1, 1, 7},  {1992, 7, 1, 8},  {1993, 7, 1, 9},  {1994, 7, 1, 10},
    {1996, 1, 1, 11}, {1997, 7, 1, 12}, {1999, 1, 1, 13}, {2006, 1, 1, 14}, {2009, 1, 1, 15},
    {2012, 7, 1, 16}, {2015, 7, 1, 17}, {2017, 1, 1, 18},
};

// C++ division rounds towards zero; this rounds down. FloorDiv(-1, 400) is -1 where -1 / 400 is 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

// Civil-from-days and days-from-civil over 400-year eras of 146097 days,
// with the year starting in March so that the leap day ends it.
std::int64_t DaysFromCivil(int year, int month, int day) {
  const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
  const std::int64_t era = FloorDiv(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (month + 9) % 12;  // March = 0
  // March to July have 153 days and the pattern of lengths then repeats, so (153 * mp + 2) / 5
  // gives the days before a month: 31 for April, 61 for May, 92 for June.
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t days, int* year, int* month, int* day) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;
  // The three quotients take out the leap days so that 365 can divide. On the era's last day, doe
  // = 146096, they give 145999 / 365 = 399; without the last one the year would come out as 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  *month = static_cast<int>(m);
  *day = static_cast<int>(d);
}

bool IsValidDate(int year, int month, int day) {
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int last = kDays[month - 1] + ((month == 2 && leap) ? 1 : 0);
  return day <= last;
}

std::int64_t GpsMsFromCalendar(const CalendarTime& calendar) {
  const std::int64_t days =
      DaysFromCivil(calendar.year, calendar.month, calendar.day) - kGpsEpochDays;
  const std::int64_t whole = ((days * 24 + calendar.hour) * 60 + calendar.minute) * 60 * 1000;
  // Rounding may carry: 59.9996 s becomes 60000 ms, the start of the next minute.
  return whole + std::llround(calendar.second * 1000.0);
}

CalendarTime CalendarFromGpsMs(std::int64_t gps_ms) {
  const std::int64_t days = FloorDiv(gps_ms, kMsPerDay);
  std::int64_t ms = gps_ms - days * kMsPerDay;
  CalendarTime c;
  CivilFromDays(days + kGpsEpochDays, &c.year, &c.month, &c.day);
  c.hour = static_cast<int>(ms / 3600000);
  ms -= static_cast<std::int64_t>(c.hour) * 3600000;
  c.minute = static_cast<int>(ms / 60000);
  ms -= static_cast<std::int64_t>(c.minute) * 60000;
  c.second = static_cast<double>(ms) / 1000.0;
  return c;
}

GpsTime GpsTimeFromMs(std::int64_t gps_ms) {
  const std::int64_t week = FloorDiv(gps_ms, kMsPerWeek);
  GpsTime t;
  t.week = static_cast<std::int32_t>(week);
  t.sow = static_cast<double>(gps_ms - week * kMsPerWeek) / 1000.0;
  return t;
}

int GpsMinusUtc(std::int64_t gps_ms) {
  int value = 0;
  for (const LeapStep& step : kLeapSteps) {
    // The step's instant in GPS time: 00:00 UTC of the date plus the new offset.
    const std::int64_t utc_ms =
        (DaysFromCivil(step.year, step.month, step.day) - kGpsEpochDays) * kMsPerDay;
    // The loop runs on to the end and the last step reached wins, so kLeapSteps must stay in date
    // order. The step to 18 s begins at 2017-01-01 00:00:18 GPS time.
    if (gps_ms >= utc_ms + static_cast<std::int64_t>(step.gps_minus_utc) * 1000) {
      value = step.gps_minus_utc;
    }
  }
  return value;
}

double GpsTimeDiff(const GpsTime& a, const GpsTime& b) {
  return static_cast<double>(a.week - b.week) * static_cast<double>(kSecondsPerWeek) +
         (a.sow - b.sow);
}

}  // namespace sim
