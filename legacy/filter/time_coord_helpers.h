// The legacy engine's small time and coordinate helpers. Coordinates are on
// the processing ellipsoid of the run (its two axes in the epoch lists);
// times are GPS weeks and seconds of week.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// Geodetic latitude, longitude (rad) and ellipsoidal height (m) to
// earth-centred x, y, z (m) on the processing ellipsoid.
void geo_to_ecef(const LegacyContext& context, double latitude, double longitude, double height,
                 double* x, double* y, double* z);
// Earth-centred x, y, z (m) to latitude, longitude (rad) and height (m) on
// the processing ellipsoid.
void ecef_to_geo(const LegacyContext& context, double x, double y, double z, double* latitude,
                 double* longitude, double* height);

// a = |angle| in degrees; degrees = trunc(a) modulo 360, minutes =
// trunc(60 (a - trunc(a))), seconds = (60 (a - trunc(a)) - minutes) 60. The
// sign of a negative angle goes to the first field that is not zero
// (degrees, else minutes, else seconds), so -0.5 degree is 0, -30, 0.
void rad_to_dms(double radians, std::int32_t* degrees, std::int32_t* minutes, double* seconds);

// Full GPS seconds of the second of week t in the week nearest to the full
// GPS seconds `reference`: the reference's week and its second of week
// (truncated, 0 taken as 1000) adjusted for t (AdjustGpsWeek).
double normalize_gps_time(double t, double reference);

// hours = trunc(24 f), minutes = trunc(1440 f) - 60 hours, seconds =
// 86400 f - 3600 hours - 60 minutes.
void day_fraction_to_hms(double fraction, std::int32_t* hours, std::int32_t* minutes,
                         double* seconds);

// Month 1-12 and day of month of a day of the year (1-366; a year divisible
// by 4 is a leap year). Days outside the year are placed in January or
// December.
void doy_to_month_day(std::int32_t year, std::int32_t day_of_year, std::int32_t* month,
                      std::int32_t* day);

// Year, day of year (from 1), hours, minutes and seconds of a GPS time
// (a week below 500 counts 1024 more), from its modified Julian day counted
// from 1 January 1901 in four-year cycles of 1461 days (1901-2099).
void gps_to_year_doy(std::int32_t week, double seconds_of_week, std::int32_t* year,
                     std::int32_t* day_of_year, std::int32_t* hours, std::int32_t* minutes,
                     double* seconds);

// gps_to_year_doy, then doy_to_month_day.
void gps_to_calendar(std::int32_t week, double seconds_of_week, std::int32_t* year,
                     std::int32_t* month, std::int32_t* day, std::int32_t* hours,
                     std::int32_t* minutes, double* seconds);
