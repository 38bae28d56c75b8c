// The simulator's own calendar, leap seconds, random numbers, geodesy and
// orbits, against published values and hand computations.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/simulator/sim_constants.h"
#include "tools/simulator/sim_geodesy.h"
#include "tools/simulator/sim_orbit.h"
#include "tools/simulator/sim_random.h"
#include "tools/simulator/sim_time.h"

namespace sim {
namespace {

TEST(SimTime, GpsWeeksOfPublishedDates) {
  struct Case {
    CalendarTime calendar;
    std::int32_t week;
    double sow;
  };
  // The GPS epoch and the two published 1024-week rollovers; 2004 and 2026
  // by hand: 2026-04-12 is 7 years and 5 days (2562 days = 366 weeks) after
  // the 2019 rollover, so the Tuesday 10:00 lies 2 x 86400 + 36000 s in.
  const Case cases[] = {
      {{1980, 1, 6, 0, 0, 0.0}, 0, 0.0},           {{1999, 8, 22, 0, 0, 0.0}, 1024, 0.0},
      {{2019, 4, 7, 0, 0, 0.0}, 2048, 0.0},        {{2019, 4, 6, 23, 59, 59.5}, 2047, 604799.5},
      {{2026, 4, 14, 10, 0, 0.0}, 2414, 208800.0},
  };
  for (const Case& c : cases) {
    const std::int64_t ms = GpsMsFromCalendar(c.calendar);
    const GpsTime t = GpsTimeFromMs(ms);
    EXPECT_EQ(t.week, c.week) << c.calendar.year;
    EXPECT_EQ(t.sow, c.sow) << c.calendar.year;
    const CalendarTime back = CalendarFromGpsMs(ms);
    EXPECT_EQ(back.year, c.calendar.year);
    EXPECT_EQ(back.month, c.calendar.month);
    EXPECT_EQ(back.day, c.calendar.day);
    EXPECT_EQ(back.hour, c.calendar.hour);
    EXPECT_EQ(back.second, c.calendar.second);
  }
  EXPECT_TRUE(IsValidDate(2004, 2, 29));
  EXPECT_FALSE(IsValidDate(2100, 2, 29));
  EXPECT_TRUE(IsValidDate(2000, 2, 29));
}

TEST(SimTime, GpsMinusUtcFollowsBulletinC) {
  struct Case {
    CalendarTime gps;
    int expected;
  };
  // A step at 00:00 UTC reaches GPS time that many seconds later: the first
  // (1 s) at 1981-07-01 00:00:01 GPS.
  const Case cases[] = {
      {{1981, 7, 1, 0, 0, 0.999}, 0},   {{1981, 7, 1, 0, 0, 1.0}, 1},
      {{1989, 3, 1, 0, 0, 0.0}, 5},     {{2004, 6, 1, 0, 0, 0.0}, 13},
      {{2006, 1, 1, 0, 0, 13.5}, 13},   {{2006, 1, 1, 0, 0, 14.0}, 14},
      {{2016, 12, 31, 12, 0, 0.0}, 17}, {{2026, 4, 14, 10, 0, 0.0}, 18},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GpsMinusUtc(GpsMsFromCalendar(c.gps)), c.expected) << c.gps.year;
  }
}

TEST(SimRandom, StreamsRepeatAndGaussianHasUnitMoments) {
  SimRandom a(42, RandomStream::kNoise), b(42, RandomStream::kNoise);
  SimRandom other(42, RandomStream::kOrbits);
  EXPECT_EQ(a.Next(), b.Next());
  EXPECT_NE(a.Next(), other.Next());
  double sum = 0.0, square = 0.0;
  const int n = 200000;
  for (int i = 0; i < n; ++i) {
    const double g = a.Gaussian();
    sum += g;
    square += g * g;
  }
  // Standard errors: 1/sqrt(n) = 0.0022 for the mean, sqrt(2/n) = 0.0032
  // for the variance; five of them.
  EXPECT_NEAR(sum / n, 0.0, 0.011);
  EXPECT_NEAR(square / n, 1.0, 0.016);
  for (int i = 0; i < 1000; ++i) {
    const std::int64_t v = a.Integer(-2, 2);
    ASSERT_GE(v, -2);
    ASSERT_LE(v, 2);
  }
}

TEST(SimGeodesy, Wgs84PointsAndRoundTrip) {
  // The poles and the equator: b = a (1 - f) = 6356752.314245 m.
  const Vec3 equator = GeodeticToEcef({0.0, 90.0, 10.0});
  EXPECT_NEAR(equator.x, 0.0, 1e-9);
  EXPECT_NEAR(equator.y, 6378147.0, 1e-9);
  EXPECT_NEAR(GeodeticToEcef({90.0, 0.0, 0.0}).z, 6356752.314245, 1e-6);
  for (const Geodetic p : {Geodetic{47.25, 8.5, 421.5}, Geodetic{-33.9, -70.6, 2500.0},
                           Geodetic{80.0, 179.9, -30.0}}) {
    const Geodetic back = EcefToGeodetic(GeodeticToEcef(p));
    EXPECT_NEAR(back.lat, p.lat, 1e-11);  // degrees: about 1 micrometre
    EXPECT_NEAR(back.lon, p.lon, 1e-11);
    EXPECT_NEAR(back.height, p.height, 1e-6);
  }
  // Straight up at 45 degrees: elevation 90; due east along the tangent: 0.
  const Geodetic at{45.0, 0.0, 0.0};
  const Vec3 x = GeodeticToEcef(at);
  EXPECT_NEAR(Elevation(at, x, x + EnuToEcefVector(at, {0, 0, 1000})), kPi / 2, 1e-12);
  EXPECT_NEAR(Elevation(at, x, x + EnuToEcefVector(at, {1000, 0, 0})), 0.0, 1e-12);
}

// A circular equatorial orbit without corrections: the satellite runs on a
// circle of radius A at the angle M0 + omega + n tk, and the earth-fixed
// longitude of the node is OMEGA0 + OMEGADOT tk - omega_e (toe + tk).
GpsEphemeris CircularOrbit() {
  GpsEphemeris eph;
  eph.prn = 7;
  eph.week = 2414;
  eph.toe = 208800;
  eph.sqrt_a = 5153.7;
  eph.m0 = 0.3;
  eph.omega = 0.2;
  eph.omega0 = -1.1;
  eph.omega_dot = -8e-9;
  eph.af0 = 1e-4;
  eph.af1 = 2e-12;
  return eph;
}

TEST(SimOrbit, CircularOrbitByHand) {
  const GpsEphemeris eph = CircularOrbit();
  const double a = eph.sqrt_a * eph.sqrt_a;
  const double n = std::sqrt(kGpsMu / (a * a * a));
  for (const double tk : {0.0, 1234.5, -7000.0}) {
    const double angle = eph.m0 + eph.omega + n * tk + eph.omega0 + eph.omega_dot * tk -
                         kGpsOmegaEarth * (eph.toe + tk);
    const Vec3 p = GpsOrbitAt(eph, tk).ecef;
    EXPECT_NEAR(p.x, a * std::cos(angle), 1e-6) << tk;
    EXPECT_NEAR(p.y, a * std::sin(angle), 1e-6) << tk;
    EXPECT_NEAR(p.z, 0.0, 1e-6) << tk;
  }
  // Clock without eccentricity: af0 + af1 dt.
  EXPECT_NEAR(GpsClockAt(eph, 3600.0, 0.0), 1e-4 + 2e-12 * 3600.0, 1e-20);
}

TEST(SimOrbit, EccentricOrbitRadiusAndRelativisticClock) {
  GpsEphemeris eph = CircularOrbit();
  eph.e = 0.01;
  eph.m0 = kPi / 2 - eph.e;  // E = 90 degrees at TOE: M = E - e sin E
  eph.af0 = 0.0;
  eph.af1 = 0.0;
  const OrbitPoint p = GpsOrbitAt(eph, 0.0);
  EXPECT_NEAR(p.eccentric_anomaly, kPi / 2, 1e-14);
  // r = A (1 - e cos E) = A at E = 90 degrees.
  EXPECT_NEAR(Norm(p.ecef), eph.sqrt_a * eph.sqrt_a, 1e-6);
  // F e sqrt(A) sin E = -4.442809305e-10 x 0.01 x 5153.7 = -2.2896906e-8 s.
  EXPECT_NEAR(GpsClockAt(eph, 0.0, p.eccentric_anomaly), -2.2896906e-8, 1e-14);
}

TEST(SimOrbit, RecordsOfOneOrbitAgreeAcrossTwoHoursAndTheWeek) {
  const std::vector<GpsEphemeris> nominal = MakeConstellation(5, {2414, 590400});
  for (const GpsEphemeris& eph : nominal) {
    ASSERT_LE(eph.e, 0.01);
    // The next record of the same week and the first of the next week (TOE
    // 0): each must give the same satellite at a time between them.
    const GpsEphemeris later = ReexpressEphemeris(eph, {2414, 597600});
    const GpsEphemeris next_week = ReexpressEphemeris(eph, {2415, 0});
    const GpsTime t{2414, 600000.5};
    const double dt0 = GpsTimeDiff(t, eph.ToeTime());
    const double dt1 = GpsTimeDiff(t, later.ToeTime());
    const double dt2 = GpsTimeDiff(t, next_week.ToeTime());
    const OrbitPoint p0 = GpsOrbitAt(eph, dt0), p1 = GpsOrbitAt(later, dt1),
                     p2 = GpsOrbitAt(next_week, dt2);
    EXPECT_LT(Norm(p1.ecef - p0.ecef), 1e-6) << eph.prn;  // m
    EXPECT_LT(Norm(p2.ecef - p0.ecef), 1e-6) << eph.prn;
    EXPECT_NEAR(GpsClockAt(next_week, dt2, p2.eccentric_anomaly),
                GpsClockAt(eph, dt0, p0.eccentric_anomaly), 1e-16);  // s
  }
}

TEST(SimOrbit, SignalPathClosesAndTurnsWithTheEarth) {
  const GpsEphemeris eph = CircularOrbit();
  const double a = eph.sqrt_a * eph.sqrt_a;
  const double n = std::sqrt(kGpsMu / (a * a * a));
  // From the earth's centre the range is A whatever the rotation, and the
  // satellite appears where the inertial angle of transmission less the
  // earth's turn up to reception puts it.
  const GpsTime reception{2414, 210000.25};
  const SignalPath path = TraceSignal(eph, reception, {0.0, 0.0, 0.0});
  EXPECT_NEAR(path.range, a, 1e-6);
  EXPECT_NEAR(path.travel_time, a / kSpeedOfLight, 1e-15);
  const double tk = GpsTimeDiff(reception, eph.ToeTime());
  const double angle = eph.m0 + eph.omega + n * (tk - path.travel_time) + eph.omega0 +
                       eph.omega_dot * (tk - path.travel_time) - kGpsOmegaEarth * reception.sow;
  EXPECT_NEAR(std::atan2(path.satellite.y, path.satellite.x), std::remainder(angle, kTwoPi), 1e-12);
  // A receiver on the ground: the range equals c x travel time.
  const Vec3 ground = GeodeticToEcef({0.0, -60.0, 0.0});
  const SignalPath p2 = TraceSignal(eph, reception, ground);
  EXPECT_NEAR(p2.range, kSpeedOfLight * p2.travel_time, 1e-6);
}

}  // namespace
}  // namespace sim
