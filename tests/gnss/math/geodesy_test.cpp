// Geodesy against independent truth: the ellipse's parametric form, the
// test lines of Vincenty (1975, Survey Review XXIII/176, table), arcs whose
// length is known in closed form, and the orthogonality of the local frame.
#include "gnss/math/geodesy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gnss/core/constants.h"

namespace {

constexpr double kB = kWgs84A * (1.0 - 1.0 / kWgs84InvF);  // 6356752.314245 m
constexpr double kDeg = kDegreesToRadians;

double Dms(double d, double m, double s) { return (d + m / 60.0 + s / 3600.0) * kDeg; }

// Independent route to ECEF: the point on the ellipse from the reduced
// latitude beta (tan beta = (b/a) tan lat), x' = a cos beta, z' = b sin beta,
// moved by h along the unit normal (cos lat cos lon, cos lat sin lon, sin lat).
void ParametricEcef(double lat, double lon, double h, double out[3]) {
  const double beta = std::atan2(kB * std::sin(lat), kWgs84A * std::cos(lat));
  const double r = kWgs84A * std::cos(beta);
  out[0] = r * std::cos(lon) + h * std::cos(lat) * std::cos(lon);
  out[1] = r * std::sin(lon) + h * std::cos(lat) * std::sin(lon);
  out[2] = kB * std::sin(beta) + h * std::sin(lat);
}

TEST(GeodeticToEcef, AgreesWithTheParametricEllipseOverAGrid) {
  for (double latDeg = -89.5; latDeg <= 89.5; latDeg += 8.5) {
    for (double lonDeg = -180.0; lonDeg < 180.0; lonDeg += 37.0) {
      for (double h : {-400.0, 0.0, 100.0, 8848.0, 20200e3}) {
        double x, y, z, ref[3];
        GeodeticToEcef(kWgs84A, kB, latDeg * kDeg, lonDeg * kDeg, h, &x, &y, &z);
        ParametricEcef(latDeg * kDeg, lonDeg * kDeg, h, ref);
        EXPECT_NEAR(x, ref[0], 1e-6);  // m
        EXPECT_NEAR(y, ref[1], 1e-6);
        EXPECT_NEAR(z, ref[2], 1e-6);
      }
    }
  }
  double x, y, z;
  GeodeticToEcef(kWgs84A, kB, 0.0, 0.0, 10.0, &x, &y, &z);
  EXPECT_EQ(x, kWgs84A + 10.0);
  EXPECT_EQ(y, 0.0);
  EXPECT_EQ(z, 0.0);
}

TEST(EcefToGeodetic, RoundTripsOverAGridIncludingNearThePoles) {
  for (double latDeg : {-89.9999999, -60.0, -45.0, -0.001, 0.0, 30.0, 45.0, 89.99, 89.9999999}) {
    for (double lonDeg : {-179.0, -90.0, 0.0, 12.5, 135.0}) {
      for (double h : {-400.0, 0.0, 100.0, 35786e3}) {
        double ref[3];
        ParametricEcef(latDeg * kDeg, lonDeg * kDeg, h, ref);
        double lat, lon, hh;
        ASSERT_EQ(EcefToGeodetic(ref[0], ref[1], ref[2], kWgs84A, kB, &lat, &lon, &hh), 0);
        // The iteration stops once a pass moves less than 1e-10 rad.
        EXPECT_NEAR(lat, latDeg * kDeg, 1e-10) << latDeg << " " << lonDeg << " " << h;
        EXPECT_NEAR(lon, lonDeg * kDeg, 1e-12);
        // 1 um everywhere: near the pole p / cos(lat) - N would be metres off.
        EXPECT_NEAR(hh, h, 1e-6) << latDeg << " " << lonDeg << " " << h;  // m
      }
    }
  }
}

TEST(EcefToGeodetic, PolarAxisAndRefusedInput) {
  struct Case {
    double z;
    double lat;
    double h;
  };
  const Case cases[] = {
      {kB + 100.0, kPi / 2, 100.0}, {-(kB + 5.0), -kPi / 2, 5.0}, {0.0, kPi / 2, -kB}};
  for (const Case& tc : cases) {
    double lat = 1, lon = 1, h = 1;
    EXPECT_EQ(EcefToGeodetic(0.0, 0.0, tc.z, kWgs84A, kB, &lat, &lon, &h), 0);
    EXPECT_EQ(lat, tc.lat);
    EXPECT_EQ(lon, 0.0);
    EXPECT_NEAR(h, tc.h, 1e-9);
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (double bad : {nan, inf, -inf}) {
    double lat = 1, lon = 1, h = 1;
    EXPECT_EQ(EcefToGeodetic(bad, 1e6, 1e6, kWgs84A, kB, &lat, &lon, &h), 1);
    EXPECT_EQ(lat, 0.0);
    EXPECT_EQ(lon, 0.0);
    EXPECT_EQ(h, 0.0);
    EXPECT_EQ(EcefToGeodetic(1e6, 1e6, bad, kWgs84A, kB, &lat, &lon, &h), 1);
  }
  double lat, lon, h;
  EXPECT_EQ(EcefToGeodetic(1e6, 1e6, 1e6, 0.0, kB, &lat, &lon, &h), 1);
  // Far outside the earth the iteration still ends.
  EXPECT_EQ(EcefToGeodetic(1e300, 1e-300, 1e300, kWgs84A, kB, &lat, &lon, &h), 0);
}

struct InverseLine {
  const char* name;
  double a, invF;
  double lat1, lat2, dLon;  // rad
  double distance;          // m
  double az1, az2;          // rad
};

// Vincenty (1975), test lines (a) Bessel, (b) and (c) International.
const InverseLine kVincentyLines[] = {
    {"a", 6377397.155, 299.1528128, Dms(55, 45, 0), -Dms(33, 26, 0), Dms(108, 13, 0), 14110526.170,
     Dms(96, 36, 8.79960), Dms(137, 52, 22.01454)},
    {"b", 6378388.0, 297.0, Dms(37, 19, 54.95367), Dms(26, 7, 42.83946), Dms(41, 28, 35.50729),
     4085966.703, Dms(95, 27, 59.63089), Dms(118, 5, 58.96161)},
    {"c", 6378388.0, 297.0, Dms(35, 16, 11.24862), Dms(67, 22, 14.77638), Dms(137, 47, 28.31435),
     8084823.839, Dms(15, 44, 23.74850), Dms(144, 55, 39.92147)},
};

TEST(GeodeticInverse, VincentyTestLines) {
  for (const InverseLine& tc : kVincentyLines) {
    SCOPED_TRACE(tc.name);
    const double f = 1.0 / tc.invF;
    const double b = tc.a * (1.0 - f);
    const double ep2 = (tc.a * tc.a - b * b) / (b * b);
    double az1 = 0, az2 = 0, s = 0;
    ASSERT_EQ(GeodeticInverse(b, f, ep2, tc.lat1, 0.3, tc.lat2, 0.3 + tc.dLon, &az1, &az2, &s), 1);
    EXPECT_NEAR(s, tc.distance, 1e-3);                      // 1 mm, the table's last digit
    EXPECT_NEAR(az1, tc.az1, 1e-4 * kArcSecondsToRadians);  // 1e-4 arc-second
    EXPECT_NEAR(az2, tc.az2, 1e-4 * kArcSecondsToRadians);
  }
}

TEST(GeodeticInverse, ClosedFormCasesAndDegenerateLines) {
  const double f = 1.0 / kWgs84InvF;
  const double ep2 = (kWgs84A * kWgs84A - kB * kB) / (kB * kB);
  double az1 = -1, az2 = -1, s = -1;

  // Along the equator the geodesic is the equator itself: s = a dL, azimuth 90.
  ASSERT_EQ(GeodeticInverse(kB, f, ep2, 0.0, 0.0, 0.0, 1.0 * kDeg, &az1, &az2, &s), 1);
  EXPECT_NEAR(s, kWgs84A * kDeg, 1e-6);
  EXPECT_NEAR(az1, kPi / 2, 1e-12);
  EXPECT_NEAR(az2, kPi / 2, 1e-12);

  // Along a meridian from the equator to the pole: the WGS84 quarter
  // meridian, 10001965.729 m (NIMA TR8350.2 derived constants).
  ASSERT_EQ(GeodeticInverse(kB, f, ep2, 0.0, 0.0, kPi / 2, 0.0, &az1, &az2, &s), 1);
  EXPECT_NEAR(s, 10001965.729, 1e-3);
  EXPECT_NEAR(az1, 0.0, 1e-12);

  // 45 N, 0 to 45 N, 1 E: symmetric about 0.5 E, so az1 + az2 = 180 degrees.
  ASSERT_EQ(GeodeticInverse(kB, f, ep2, 45 * kDeg, 0.0, 45 * kDeg, 1 * kDeg, &az1, &az2, &s), 1);
  EXPECT_NEAR(s, 78846.335, 1e-3);
  EXPECT_NEAR(az1 + az2, kPi, 1e-12);
  EXPECT_NEAR(az1 / kDeg, 89.6464, 5e-5);

  // Westward: the azimuths lie in 0 .. 2 pi.
  ASSERT_EQ(GeodeticInverse(kB, f, ep2, 10 * kDeg, 0.0, 10 * kDeg, -1 * kDeg, &az1, &az2, &s), 1);
  EXPECT_GT(az1, kPi);
  EXPECT_LT(az1, 2 * kPi);

  // Identical points: a line of length 0.
  ASSERT_EQ(GeodeticInverse(kB, f, ep2, 0.7, 0.2, 0.7, 0.2, &az1, &az2, &s), 1);
  EXPECT_EQ(s, 0.0);
  EXPECT_EQ(az1, 0.0);
  EXPECT_EQ(az2, 0.0);

  // Nearly antipodal points: no convergence, outputs untouched.
  az1 = az2 = s = -7.0;
  EXPECT_EQ(GeodeticInverse(kB, f, ep2, 0.5 * kDeg, 0.0, -0.5 * kDeg, 179.7 * kDeg, &az1, &az2, &s),
            0);
  EXPECT_EQ(s, -7.0);
  EXPECT_EQ(az1, -7.0);
  EXPECT_EQ(az2, -7.0);
}

TEST(LocalFrame, VectorsRotateIntoEastNorthUp) {
  double v[3] = {1.0, 2.0, 3.0}, l[3];
  EcefToLocal(v, l, 0.0, 0.0);  // at (0, 0): east = y, north = z, up = x
  EXPECT_NEAR(l[0], 2.0, 1e-15);
  EXPECT_NEAR(l[1], 3.0, 1e-15);
  EXPECT_NEAR(l[2], 1.0, 1e-15);

  // A height step is pure up; a small latitude step is north; lengths stay.
  const double lat = 47.3 * kDeg, lon = -122.1 * kDeg;
  double p0[3], p1[3], p2[3];
  GeodeticToEcef(kWgs84A, kB, lat, lon, 50.0, &p0[0], &p0[1], &p0[2]);
  GeodeticToEcef(kWgs84A, kB, lat, lon, 60.0, &p1[0], &p1[1], &p1[2]);
  GeodeticToEcef(kWgs84A, kB, lat + 1e-6, lon, 50.0, &p2[0], &p2[1], &p2[2]);
  double d[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
  EcefToLocal(d, d, lat, lon);  // in place
  EXPECT_NEAR(d[0], 0.0, 1e-8);
  EXPECT_NEAR(d[1], 0.0, 1e-8);
  EXPECT_NEAR(d[2], 10.0, 1e-8);
  double n[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  EcefToLocal(n, l, lat, lon);
  EXPECT_NEAR(std::fabs(l[0]), 0.0, 1e-6);
  EXPECT_NEAR(l[1], len, 1e-6);
  EXPECT_NEAR(std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]), len, 1e-9);
}

TEST(LocalFrame, CovarianceIsRotatedBothSides) {
  const double lat = -33.9 * kDeg, lon = 18.4 * kDeg;
  // Isotropic: unchanged.
  double iso[9] = {4, 0, 0, 0, 4, 0, 0, 0, 4}, out[9];
  CovarianceToLocal(iso, out, lat, lon);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(out[i], iso[i], 1e-14);
  // Rank one u ut becomes (R u)(R u)t.
  const double u[3] = {0.3, -1.2, 2.0};
  double cov[9], ru[3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) cov[3 * i + j] = u[i] * u[j];
  EcefToLocal(u, ru, lat, lon);
  CovarianceToLocal(cov, cov, lat, lon);  // in place
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(cov[3 * i + j], ru[i] * ru[j], 1e-14);
}

TEST(AddTwoPi, AddsOneTurn) {
  double a = -0.5;
  AddTwoPi(&a);
  EXPECT_DOUBLE_EQ(a, 6.283185307179586 - 0.5);
}

}  // namespace
