#include "gnss/time/calendar.h"

#include <cmath>
#include <cstdint>

#include "gnss/core/constants.h"
#include "gnss/time/week_rule.h"

namespace {

// Cumulative days before each month: a normal year, then a leap year.
constexpr std::int32_t kMonthTable[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};

constexpr std::int64_t kSecondsPerDayInt = 86400;
constexpr std::int64_t kFourYears = 126230400;  // s in 365 + 365 + 366 + 365 days from 1970
constexpr std::int64_t kYearEnds[3] = {31536000, 63072000, 94694400};  // s, within a block

CalendarTime g_calendar{};

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Splits seconds since 1970 into the first six fields and the weekday.
void SplitSeconds(std::int64_t t, CalendarTime* out) {
  const std::int64_t blocks = t / kFourYears;
  std::int64_t rem = t % kFourYears;
  std::int32_t yearInBlock = 0;
  while (yearInBlock < 3 && rem >= kYearEnds[yearInBlock]) ++yearInBlock;
  if (yearInBlock > 0) rem -= kYearEnds[yearInBlock - 1];
  const int leap = yearInBlock == 2 ? 1 : 0;  // 1972, 1976, ... are the third years
  const std::int64_t dayOfYear = rem / kSecondsPerDayInt;
  // A negative time falls outside every month: month 0 is kept.
  std::int32_t month = 0;
  for (std::int32_t m = 0; m < 12; ++m) {
    if (dayOfYear >= kMonthTable[leap][m] && dayOfYear < kMonthTable[leap][m + 1]) {
      month = m;
      break;
    }
  }
  const std::int64_t secs = rem - dayOfYear * kSecondsPerDayInt;
  out->day = static_cast<std::int32_t>(dayOfYear - kMonthTable[leap][month] + 1);
  out->month = month;
  out->hours = static_cast<std::int32_t>(secs / 3600);
  out->minutes = static_cast<std::int32_t>((secs % 3600) / 60);
  out->seconds = static_cast<std::int32_t>(secs % 60);
  out->year = static_cast<std::int32_t>(70 + 4 * blocks + yearInBlock);
  out->weekday = 0;
}

}  // namespace

std::int64_t CalendarToSeconds(const CalendarTime& calendar) {
  std::int64_t y = calendar.year < 70 ? calendar.year + 30 : calendar.year - 70;  // since 1970
  std::int64_t month = calendar.month;
  if (month < 0 || month > 11) {
    // Carry a month outside the year into the year, so the table is never
    // read outside its bounds.
    const std::int64_t carry = FloorDiv(month, 12);
    y += carry;
    month -= 12 * carry;
  }
  const int leap = ((y + 2) % 4 == 0) ? 1 : 0;  // years since 1900 divisible by 4
  const std::int64_t days =
      365 * y + (y + 2) / 4 - leap + kMonthTable[leap][month] + calendar.day - 1;
  return ((days * 24 + calendar.hours) * 60 + calendar.minutes) * 60 + calendar.seconds;
}

const CalendarTime* SecondsToCalendar(std::int64_t seconds) {
  SplitSeconds(seconds, &g_calendar);
  return &g_calendar;
}

void GpsToCalendar(std::int32_t week, double secondsOfWeek, std::int32_t* hour,
                   std::int32_t* minute, double* seconds, std::int32_t* month, std::int32_t* day,
                   std::int32_t* year) {
  week = ApplyWeekRule(week);
  double t = week * kSecondsPerWeek + static_cast<double>(kGpsEpochUnixSeconds) + secondsOfWeek;
  // Nonsense input (not finite, or far beyond any date) maps to the GPS epoch.
  if (!(std::fabs(t) < 1e15)) t = static_cast<double>(kGpsEpochUnixSeconds);
  const double whole = std::trunc(t);
  CalendarTime cal{};
  SplitSeconds(static_cast<std::int64_t>(whole), &cal);
  *hour = cal.hours;
  *minute = cal.minutes;
  *seconds = cal.seconds + (t - whole);
  *month = cal.month + 1;
  *day = cal.day;
  *year = 1900 + cal.year + (cal.year < 50 ? 100 : 0);
}

void CalendarToGps(std::int32_t hour, std::int32_t minute, double seconds, std::int32_t month,
                   std::int32_t day, std::int32_t year, std::int32_t* week, double* secondsOfWeek) {
  if (year > 1900) year -= 1900;
  const double wholeSeconds = std::trunc(seconds);
  CalendarTime cal{};
  cal.seconds = TruncToInt32(wholeSeconds);
  cal.minutes = minute;
  cal.hours = hour;
  cal.day = day;
  // Months count from 0 in the record; the lowest i32 has no predecessor
  // (CalendarToSeconds carries any month into the year).
  cal.month = month > INT32_MIN ? month - 1 : month;
  cal.year = year;
  const std::int64_t n = CalendarToSeconds(cal) - kGpsEpochUnixSeconds;
  const std::int64_t weekSeconds = static_cast<std::int64_t>(kSecondsPerWeek);
  const std::int64_t w = n / weekSeconds;
  // Full week numbers: data of today lies beyond the second rollover (2019).
  *week = static_cast<std::int32_t>(w);
  *secondsOfWeek = static_cast<double>(n - w * weekSeconds) + (seconds - wholeSeconds);
}

std::int32_t DayOfYear(std::int32_t day, std::int32_t month, std::int32_t year) {
  if (month < 1) month = 1;
  if (month > 12) month = 12;
  const int leap = year % 4 == 0 ? 1 : 0;
  return static_cast<std::int32_t>(kMonthTable[leap][month - 1] + static_cast<std::int64_t>(day));
}

void GpsToMjd(std::int32_t week, double secondsOfWeek, std::int32_t* mjd, double* fraction) {
  week = ApplyWeekRule(week);
  // Divide by 86400 exactly: a multiplier just below 1/86400 would put every
  // midnight on the previous day at fraction 0.99999999999999967.
  const std::int32_t day = TruncToInt32(secondsOfWeek / kSecondsPerDay);
  *fraction = (secondsOfWeek - kSecondsPerDay * day) / kSecondsPerDay;
  // 64-bit sum: a nonsense week from a file must not overflow.
  *mjd = static_cast<std::int32_t>(7 * static_cast<std::int64_t>(week) + kMjdOfGpsEpoch + day);
}
