// The time and coordinate helpers against published and hand-worked values.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "legacy/filter/time_coord_helpers.h"

namespace {

// A point of the WGS84 ellipsoid (a 6378137 m, b 6356752.314245 m): the
// IGS station ZIMM, earth-centred 4331297.348, 567555.639, 4633133.728 m,
// is on WGS84 at 46.87709461 N, 7.46527320 E, 956.352 m (an independent
// evaluation in double precision: the latitude iterated to convergence
// with N and h, the longitude as atan2(y, x)).
TEST(LegacyHelpers, EcefToGeoOfAPublishedPoint) {
  auto c = std::make_unique<LegacyContext>(nullptr);
  c->lists.ellipsoid_a = 6378137.0;
  c->lists.ellipsoid_b = 6356752.314245;
  double lat = 0, lon = 0, h = 0;
  ecef_to_geo(*c, 4331297.348, 567555.639, 4633133.728, &lat, &lon, &h);
  EXPECT_NEAR(lat * 180.0 / M_PI, 46.87709461, 1e-7);  // degrees (1 cm)
  EXPECT_NEAR(lon * 180.0 / M_PI, 7.46527320, 1e-7);   // degrees
  EXPECT_NEAR(h, 956.352, 0.001);                      // m
  double x = 0, y = 0, z = 0;
  geo_to_ecef(*c, lat, lon, h, &x, &y, &z);
  EXPECT_NEAR(x, 4331297.348, 1e-6);
  EXPECT_NEAR(z, 4633133.728, 1e-6);
}

TEST(LegacyHelpers, Calendar) {
  // Week 2449 starts on 2026-12-13 (1980-01-06 + 17143 days); + 5 days.
  // Week 1260 starts on 2004-02-29, a leap day.
  const struct {
    std::int32_t week;
    double sow;
    std::int32_t year, month, day, hours, minutes;
    double seconds;
    std::int32_t doy;
  } cases[] = {{2449, 432000.0, 2026, 12, 18, 0, 0, 0.0, 352},
               {1260, 0.0, 2004, 2, 29, 0, 0, 0.0, 60},
               {1260, 86400.0 + 3723.5, 2004, 3, 1, 1, 2, 3.5, 61},
               {236, 0.0, 2004, 2, 29, 0, 0, 0.0, 60}};  // a ten-bit week
  for (const auto& c : cases) {
    SCOPED_TRACE(c.week);
    std::int32_t y = 0, mo = 0, d = 0, h = 0, mi = 0, doy = 0;
    double s = 0;
    gps_to_calendar(c.week, c.sow, &y, &mo, &d, &h, &mi, &s);
    EXPECT_EQ(y, c.year);
    EXPECT_EQ(mo, c.month);
    EXPECT_EQ(d, c.day);
    EXPECT_EQ(h, c.hours);
    EXPECT_EQ(mi, c.minutes);
    EXPECT_NEAR(s, c.seconds, 1e-6);
    gps_to_year_doy(c.week, c.sow, &y, &doy, &h, &mi, &s);
    EXPECT_EQ(doy, c.doy);
  }
  std::int32_t month = 0, day = 0;
  doy_to_month_day(2026, 365, &month, &day);
  EXPECT_EQ(month, 12);
  EXPECT_EQ(day, 31);
  doy_to_month_day(2024, 366, &month, &day);
  EXPECT_EQ(month, 12);
  EXPECT_EQ(day, 31);
  doy_to_month_day(2026, 32, &month, &day);
  EXPECT_EQ(month, 2);
  EXPECT_EQ(day, 1);
  doy_to_month_day(2026, 999, &month, &day);  // outside the year: December
  EXPECT_EQ(month, 12);
}

TEST(LegacyHelpers, AnglesAndTimes) {
  std::int32_t d = 0, m = 0;
  double s = 0;
  // -0.5 degree is 0 degrees, -30 minutes: the sign stays.
  rad_to_dms(-0.5 * M_PI / 180.0, &d, &m, &s);
  EXPECT_EQ(d, 0);
  EXPECT_EQ(m, -30);
  EXPECT_NEAR(s, 0.0, 1e-9);
  // 47 15 30 N.
  rad_to_dms((47.0 + 15.0 / 60.0 + 30.0 / 3600.0) * M_PI / 180.0, &d, &m, &s);
  EXPECT_EQ(d, 47);
  EXPECT_EQ(m, 15);
  EXPECT_NEAR(s, 30.0, 1e-6);
  rad_to_dms(-8.5 * M_PI / 180.0, &d, &m, &s);
  EXPECT_EQ(d, -8);
  EXPECT_EQ(m, 30);

  // 10 s of week read near the end of week 2449 belongs to week 2450.
  const double reference = 2449 * 604800.0 + 604790.0;
  EXPECT_EQ(normalize_gps_time(10.0, reference), 2450 * 604800.0 + 10.0);
  EXPECT_EQ(normalize_gps_time(604795.0, reference), 2449 * 604800.0 + 604795.0);
  // And 604790 s read early in week 2450 belongs to week 2449.
  EXPECT_EQ(normalize_gps_time(604790.0, 2450 * 604800.0 + 5.0), 2449 * 604800.0 + 604790.0);

  std::int32_t h = 0;
  day_fraction_to_hms(0.75, &h, &m, &s);  // 18:00:00
  EXPECT_EQ(h, 18);
  EXPECT_EQ(m, 0);
  EXPECT_NEAR(s, 0.0, 1e-9);
}

}  // namespace
