// Calendar and GPS time of the simulator: its own proleptic Gregorian
// calendar, GPS weeks counted in full (no 1024-week rollover) and the table
// of GPS-UTC leap seconds.
#pragma once

#include <cstdint>

namespace sim {

// A calendar date and time of day (GPS time scale unless a caller says UTC).
struct CalendarTime {
  int year = 2026;
  int month = 1;  // 1-12
  int day = 1;    // 1-31
  int hour = 0;
  int minute = 0;
  double second = 0.0;
};

// A GPS time: full week and seconds of the week, or whole milliseconds.
// Epochs of the simulator lie on whole milliseconds, so the millisecond
// count of the week is exact and two times compare as integers.
struct GpsTime {
  std::int32_t week = 0;
  double sow = 0.0;  // s of week
};

// Days from 1970-01-01 to the date (negative before it); any Gregorian date.
std::int64_t DaysFromCivil(int year, int month, int day);
// The Gregorian date of a day count from 1970-01-01.
void CivilFromDays(std::int64_t days, int* year, int* month, int* day);
// True when the date exists (month 1-12, day within the month).
bool IsValidDate(int year, int month, int day);

// Whole milliseconds since the GPS epoch 1980-01-06 00:00:00 of a GPS-time
// calendar date and time; the seconds are rounded to the millisecond.
std::int64_t GpsMsFromCalendar(const CalendarTime& calendar);
// The GPS-time calendar date and time of milliseconds since the GPS epoch.
CalendarTime CalendarFromGpsMs(std::int64_t gps_ms);
// Week and seconds of week of milliseconds since the GPS epoch.
GpsTime GpsTimeFromMs(std::int64_t gps_ms);

// GPS-UTC in whole seconds at a GPS time given as milliseconds since the GPS
// epoch: 0 before 1981-07-01, then the published steps up to 18 s from
// 2017-01-01 (IERS Bulletin C). A step takes effect at 00:00 UTC of its date.
int GpsMinusUtc(std::int64_t gps_ms);

// a - b in seconds, across weeks.
double GpsTimeDiff(const GpsTime& a, const GpsTime& b);

}  // namespace sim
