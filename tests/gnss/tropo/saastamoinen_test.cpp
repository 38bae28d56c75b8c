/*
 * Checks the two Saastamoinen table lookups, the B term by height and the delay correction by
 * height and zenith angle, at table points, between them and past their edges. Each test walks a
 * list of cases, and a scoped trace names the one that failed. Heights go in as metres although
 * the tables step in kilometres, and zenith angles pass through a helper because the correction
 * takes an elevation.
 */
#include "gnss/tropo/saastamoinen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gnss/core/constants.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The table rows go by zenith angle, but the function takes elevation in radians. A zenith of 95
// degrees becomes -5 degrees of elevation, which is how the cases get past the last row.
double ElevationOfZenith(double zenith_deg) { return (90.0 - zenith_deg) * kDegreesToRadians; }

// Expected values are the published table entries or hand interpolations of
// them (Saastamoinen 1972); tolerance 1e-9 (mbar, m) covers the rounding of
// the degree-to-radian conversion.
TEST(SaastamoinenB, TablePointsInterpolationAndClamping) {
  struct Case {
    double height_m;
    double expected_mbar;
  };
  const Case cases[] = {
      {0.0, 1.156},
      {250.0, 1.1175},                 // halfway between 1.156 and 1.079
      {-10.0, 1.156},                  // below the table: its first value
      {7000.0, 0.407},                 // a table point
      {12500.0, 0.111},                // halfway between 0.222 and 0.0
      {14999.0, 0.222 * 0.001 / 5.0},  // 0.222 * (15 - 14.999) / (15 - 10)
      {15000.0, 0.0},
      {16000.0, 0.0},
      {kNaN, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height_m);
    EXPECT_NEAR(SaastamoinenB(c.height_m), c.expected_mbar, 1e-9);
  }
}

// Past one edge the nearest row or column is used, but past both upper edges the result is 0. At
// 250 m and 81 degrees the rows give 0.1155 and 0.2295, whose mean is 0.1725.
TEST(SaastamoinenDeltaR, InsideAndEdgeRules) {
  struct Case {
    double height_m;
    double zenith_deg;
    double expected_m;
    const char* why;
  };
  const Case cases[] = {
      {0.0, 80.0, 0.121, "table point"},
      {25000.0, 81.0, 0.010, "20 km column, halfway between 80 and 82 degrees"},
      {1000.0, 95.0, 0.724, "90 degree row at 1 km"},
      {25000.0, 95.0, 0.0, "both outside"},
      {250.0, 81.0, 0.1725, "bilinear: rows 80 (0.1155) and 82 (0.2295), halfway"},
      {-1000.0, 85.0, 0.451, "below 0 km: the 0 km column"},
      {-1000.0, 83.5, 0.346, "0 km column halfway between 82 (0.241) and 85 (0.451)"},
      {1500.0, -10.0, 0.0, "zenith below 0: the 0 degree row"},
      {6000.0, 100.0, 0.304, "90 degree row halfway between 5 km (0.321) and 7 km (0.287)"},
      {15000.0, 90.0, 0.185, "90 degree row halfway between 10 km (0.270) and 20 km (0.100)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_NEAR(SaastamoinenDeltaR(c.height_m, ElevationOfZenith(c.zenith_deg)), c.expected_m,
                1e-9);
  }
}

// Comparisons with NaN are false, so range checks alone need not catch it; either argument must
// lead to exactly 0.
TEST(SaastamoinenDeltaR, NotANumberGivesZero) {
  EXPECT_EQ(SaastamoinenDeltaR(kNaN, ElevationOfZenith(80.0)), 0.0);
  EXPECT_EQ(SaastamoinenDeltaR(0.0, kNaN), 0.0);
}

}  // namespace
