/*
 * Converts positions between geodetic and earth-centred form with the two axes held in the run's
 * context, and turns GPS times into calendar fields. The calendar path runs from gps_to_calendar
 * through gps_to_year_doy, which splits a modified Julian day into year, day of year and clock
 * time, to doy_to_month_day. No state is kept between calls; results go out through the pointers,
 * which are written without a null test.
 */
#include "legacy/filter/time_coord_helpers.h"

#include <algorithm>
#include <cmath>

#include "gnss/core/constants.h"
#include "gnss/math/dms.h"
#include "gnss/math/geodesy.h"
#include "gnss/time/calendar.h"
#include "gnss/time/gps_time.h"

namespace {

constexpr std::int32_t kMjd1901 = 15385;      // modified Julian day of 1901-01-01
constexpr std::int32_t kFourYearDays = 1461;  // 3 x 365 + 366: 1901-1904, ... (1901-2099)
constexpr std::int32_t kYearDays = 365;
// One day in 31.25, longer than the longest month, so the guess is never past the right month and
// at most one short of it.
constexpr double kMonthIndexPerDay = 0.032;      // a first guess of the month index from the day
constexpr double kZeroReferenceSecond = 1000.0;  // s: a reference at the week start

// First day of each month minus one, and the year's length.
constexpr std::int32_t kMonthStart[13] = {0,   31,  59,  90,  120, 151, 181,
                                          212, 243, 273, 304, 334, 365};
constexpr std::int32_t kLeapMonthStart[13] = {0,   31,  60,  91,  121, 152, 182,
                                              213, 244, 274, 305, 335, 366};

}  // namespace

void geo_to_ecef(const LegacyContext& context, double latitude, double longitude, double height,
                 double* x, double* y, double* z) {
  GeodeticToEcef(context.lists.ellipsoid_a, context.lists.ellipsoid_b, latitude, longitude, height,
                 x, y, z);
}

void ecef_to_geo(const LegacyContext& context, double x, double y, double z, double* latitude,
                 double* longitude, double* height) {
  EcefToGeodetic(x, y, z, context.lists.ellipsoid_a, context.lists.ellipsoid_b, latitude, longitude,
                 height);
}

void rad_to_dms(double radians, std::int32_t* degrees, std::int32_t* minutes, double* seconds) {
  DegreesToDms(radians * kRadiansToDegrees, degrees, minutes, seconds);
  // Between -1 and 0 degrees the negated degrees are 0: the sign would be
  // lost, so it moves on to the minutes (or the seconds).
  if (radians < 0.0 && *degrees == 0) {
    if (*minutes != 0) {
      *minutes = -*minutes;
    } else {
      *seconds = -*seconds;
    }
  }
}

double normalize_gps_time(double t, double reference) {
  const std::int32_t week = GpsWeekOf(reference);
  double second = std::trunc(SecondsOfWeek(reference));
  // A reference in the first second of the week truncates to 0 and is passed as 1000; this touches
  // the choice of week, not the second t that is returned.
  if (second == 0.0) second = kZeroReferenceSecond;
  return GpsSeconds(t, AdjustGpsWeek(week, second, t));
}

void day_fraction_to_hms(double fraction, std::int32_t* hours, std::int32_t* minutes,
                         double* seconds) {
  // A fraction of 0.76 gives 18 hours, 1094 - 1080 = 14 minutes and 65664 - 64800 - 840 = 24
  // seconds.
  const double h = std::trunc(fraction * 24.0);
  const double m = std::trunc(fraction * 1440.0) - 60.0 * h;
  *hours = static_cast<std::int32_t>(h);
  *minutes = static_cast<std::int32_t>(m);
  *seconds = fraction * kSecondsPerDay - 3600.0 * h - 60.0 * m;
}

void doy_to_month_day(std::int32_t year, std::int32_t day_of_year, std::int32_t* month,
                      std::int32_t* day) {
  // The plain test by 4 holds from 1901 to 2099, since 2000 was a leap year; 1900 and 2100 would
  // break it.
  const std::int32_t* start = year % 4 == 0 ? kLeapMonthStart : kMonthStart;
  const double guess = std::trunc(day_of_year * kMonthIndexPerDay);
  std::int32_t m = static_cast<std::int32_t>(std::clamp(guess, 0.0, 11.0));
  // Day 60 guesses index 1: in a common year 60 > 59 moves it to 1 March, in a leap year 60 > 60
  // fails and it stays 29 February.
  if (m < 11 && day_of_year > start[m + 1]) ++m;
  *month = m + 1;
  *day = day_of_year - start[m];
}

void gps_to_year_doy(std::int32_t week, double seconds_of_week, std::int32_t* year,
                     std::int32_t* day_of_year, std::int32_t* hours, std::int32_t* minutes,
                     double* seconds) {
  std::int32_t mjd = 0;
  double fraction = 0.0;
  GpsToMjd(week, seconds_of_week, &mjd, &fraction);
  const std::int32_t days = mjd - kMjd1901;
  const std::int32_t cycle = days / kFourYearDays;
  // The first three years of a cycle have 365 days, the fourth 366.
  const std::int32_t in_cycle = days - cycle * kFourYearDays;
  // The last day of a cycle, 1460, divides to 4; the cap keeps it in the fourth year as day 1460 -
  // 1095 + 1 = 366.
  const std::int32_t years = std::min(in_cycle / kYearDays, 3);
  *year = 1901 + 4 * cycle + years;
  *day_of_year = in_cycle - years * kYearDays + 1;
  day_fraction_to_hms(fraction, hours, minutes, seconds);
}

void gps_to_calendar(std::int32_t week, double seconds_of_week, std::int32_t* year,
                     std::int32_t* month, std::int32_t* day, std::int32_t* hours,
                     std::int32_t* minutes, double* seconds) {
  std::int32_t day_of_year = 0;
  gps_to_year_doy(week, seconds_of_week, year, &day_of_year, hours, minutes, seconds);
  doy_to_month_day(*year, day_of_year, month, day);
}
