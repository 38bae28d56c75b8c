// Calendar dates, calendar seconds since 1970 and modified Julian days.
//
// No time zone and no leap second enters these conversions: calendar dates
// computed from GPS time are GPS-time dates. Leap years are the years
// divisible by 4 (valid 1970-2099).
#pragma once

#include <cstdint>

// The calendar record, in the order of the C library's broken-down time.
struct CalendarTime {
  std::int32_t seconds;
  std::int32_t minutes;
  std::int32_t hours;
  std::int32_t day;       // day of month, 1-31
  std::int32_t month;     // 0-11
  std::int32_t year;      // years since 1900; below 70 means 2000-2069
  std::int32_t weekday;   // set to 0 by SecondsToCalendar
  std::int32_t yearDay;   // left as it was by SecondsToCalendar
  std::int32_t daylight;  // left as it was by SecondsToCalendar
};

// Seconds since 1970-01-01 00:00:00 of the first six fields:
//   y = years since 1970; days = 365 y + (y + 2) / 4 - leap + cumulative
//   days before the month + day - 1; ((days 24 + h) 60 + min) 60 + s.
// A month outside 0-11 is carried into the year. 64-bit, so dates after 2038
// do not overflow.
std::int64_t CalendarToSeconds(const CalendarTime& calendar);

// Splits seconds since 1970 into the library's single static record
// (overwritten by each call, not re-entrant): first six fields, weekday 0.
// A negative time yields month 0.
const CalendarTime* SecondsToCalendar(std::int64_t seconds);

// GPS week (below 500: + 1024) and seconds of week to the calendar: hour,
// minute, seconds with their fraction, month 1-12, day, four-digit year.
void GpsToCalendar(std::int32_t week, double secondsOfWeek, std::int32_t* hour,
                   std::int32_t* minute, double* seconds, std::int32_t* month, std::int32_t* day,
                   std::int32_t* year);

// Calendar to the full GPS week and seconds of week. A year above 1900 has
// 1900 taken off; a two-digit year is read as CalendarToSeconds reads it
// (below 70: 2000-2069).
void CalendarToGps(std::int32_t hour, std::int32_t minute, double seconds, std::int32_t month,
                   std::int32_t day, std::int32_t year, std::int32_t* week, double* secondsOfWeek);

// Day of the year, 1 on 1 January (month 1-12; a month outside it is clipped).
std::int32_t DayOfYear(std::int32_t day, std::int32_t month, std::int32_t year);

// GPS week (below 500: + 1024) and seconds of week to the modified Julian
// day and the fraction of that day: day = trunc(sow / 86400);
// MJD = 7 week + 44244 + day; fraction = (sow - 86400 day) / 86400.
void GpsToMjd(std::int32_t week, double secondsOfWeek, std::int32_t* mjd, double* fraction);
