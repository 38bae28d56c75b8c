/*
 * Looks up two correction terms in constant tables, one against height alone and one against
 * height and zenith angle. SaastamoinenB scans its own axis, while SaastamoinenDeltaR places each
 * coordinate with Locate and then interpolates in two directions, in one or in none, depending on
 * which coordinates fall inside the table. Heights in metres become kilometres and elevations in
 * radians become zenith degrees to match the axes.
 */
#include "gnss/tropo/saastamoinen.h"

#include "gnss/core/constants.h"
#include "gnss/tropo/tropo_model.h"

namespace {

// B (mbar) against height (km), Saastamoinen (1972).
constexpr int kBRows = 12;
constexpr double kBHeight[kBRows] = {0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 7.0, 10.0, 15.0};
// The closing 0.0 equals what SaastamoinenB returns from 15 km up, so the result has no jump
// there.
constexpr double kBValue[kBRows] = {1.156, 1.079, 1.006, 0.938, 0.874, 0.813,
                                    0.757, 0.654, 0.563, 0.407, 0.222, 0.0};

// delta R (m) by zenith angle (degrees, rows) and height (km, columns),
// Saastamoinen (1972).
constexpr int kRHeights = 11;
constexpr int kRZeniths = 17;
// Both axes must stay in ascending order for Locate, and their lengths must match the columns and
// rows of kDeltaR.
constexpr double kRHeight[kRHeights] = {0.0, 0.5, 1.0, 1.5, 2.0, 3.0, 4.0, 5.0, 7.0, 10.0, 20.0};
constexpr double kRZenith[kRZeniths] = {0.0,  60.0, 66.0, 70.0,  73.0, 75.0, 76.0, 77.0, 78.0,
                                        78.5, 79.0, 79.5, 79.75, 80.0, 82.0, 85.0, 90.0};
constexpr double kDeltaR[kRZeniths][kRHeights] = {
    {0.000, 0.000, 0.000, 0.000, 0.000, 0.000, 0.000, 0.000, 0.000, 0.000, 0.000},
    {0.003, 0.003, 0.002, 0.002, 0.002, 0.002, 0.001, 0.001, 0.001, 0.000, 0.000},
    {0.006, 0.006, 0.005, 0.005, 0.004, 0.003, 0.003, 0.002, 0.000, 0.000, 0.000},
    {0.012, 0.011, 0.010, 0.009, 0.008, 0.006, 0.005, 0.004, 0.003, 0.001, 0.000},
    {0.020, 0.018, 0.017, 0.015, 0.013, 0.011, 0.009, 0.007, 0.004, 0.001, 0.000},
    {0.031, 0.028, 0.025, 0.023, 0.021, 0.017, 0.014, 0.011, 0.007, 0.001, 0.000},
    {0.039, 0.035, 0.032, 0.029, 0.026, 0.021, 0.017, 0.014, 0.010, 0.004, 0.000},
    {0.050, 0.045, 0.041, 0.037, 0.033, 0.027, 0.022, 0.018, 0.013, 0.006, 0.000},
    {0.065, 0.059, 0.054, 0.049, 0.044, 0.036, 0.030, 0.024, 0.015, 0.007, 0.000},
    {0.075, 0.068, 0.062, 0.056, 0.051, 0.042, 0.034, 0.028, 0.019, 0.009, 0.000},
    {0.087, 0.079, 0.072, 0.065, 0.059, 0.049, 0.040, 0.033, 0.023, 0.010, 0.000},
    {0.102, 0.093, 0.085, 0.077, 0.070, 0.058, 0.047, 0.039, 0.027, 0.013, 0.000},
    {0.111, 0.101, 0.092, 0.083, 0.076, 0.063, 0.052, 0.043, 0.030, 0.013, 0.000},
    {0.121, 0.110, 0.100, 0.091, 0.083, 0.068, 0.056, 0.047, 0.034, 0.018, 0.000},
    {0.241, 0.218, 0.196, 0.183, 0.163, 0.128, 0.104, 0.091, 0.077, 0.065, 0.020},
    {0.451, 0.407, 0.364, 0.342, 0.301, 0.233, 0.188, 0.166, 0.148, 0.138, 0.050},
    {0.901, 0.812, 0.724, 0.677, 0.591, 0.458, 0.368, 0.321, 0.287, 0.270, 0.100},
};

// Where a value lies against an ascending table axis.
enum class AxisPlace { kInside, kBelow, kAbove, kNone };

struct AxisHit {
  AxisPlace place;
  int index;  // kInside: the first i with a[i] <= x <= a[i + 1]; kBelow/kAbove: the end used
};

AxisHit Locate(const double* axis, int n, double x) {
  for (int i = 0; i + 1 < n; ++i)
    if (axis[i] <= x && x <= axis[i + 1]) return {AxisPlace::kInside, i};
  if (x < axis[0]) return {AxisPlace::kBelow, 0};
  if (x > axis[n - 1]) return {AxisPlace::kAbove, n - 1};
  return {AxisPlace::kNone, 0};  // not a number
}

// delta R in row `row`, linear in height between columns j and j + 1.
double AlongHeight(int row, int j, double hk) {
  return LinearInterpolate(hk, kRHeight[j], kRHeight[j + 1], kDeltaR[row][j], kDeltaR[row][j + 1]);
}

}  // namespace

// A height of 750 m lies midway between 0.5 and 1.0 km and gives (1.079 + 1.006) / 2 = 1.0425.
double SaastamoinenB(double height) {
  const double hk = height * 0.001;
  if (hk < 0.0) return kBValue[0];
  for (int i = 0; i + 1 < kBRows; ++i)
    if (kBHeight[i] <= hk && hk < kBHeight[i + 1])
      return LinearInterpolate(hk, kBHeight[i], kBHeight[i + 1], kBValue[i], kBValue[i + 1]);
  return 0.0;  // 15 km and above, or not a number
}

double SaastamoinenDeltaR(double height, double elevation) {
  const double hk = height * 0.001;
  const double zenith = 90.0 - elevation * kRadiansToDegrees;
  const AxisHit h = Locate(kRHeight, kRHeights, hk);
  const AxisHit z = Locate(kRZenith, kRZeniths, zenith);
  // This test must come first: kNone carries index 0, which the branches below would take for a
  // real row or column.
  if (h.place == AxisPlace::kNone || z.place == AxisPlace::kNone) return 0.0;
  const bool h_in = h.place == AxisPlace::kInside;
  const bool z_in = z.place == AxisPlace::kInside;
  // At 250 m and zenith 81, the 80 degree row gives 0.1155 and the 82 degree row 0.2295; halfway
  // between them is 0.1725.
  if (h_in && z_in) {
    const int k = z.index;
    return LinearInterpolate(zenith, kRZenith[k], kRZenith[k + 1], AlongHeight(k, h.index, hk),
                             AlongHeight(k + 1, h.index, hk));
  }
  // At 25 km the index is that of the 20 km column, so zenith 81 gives 0.010, midway between 0.000
  // and 0.020.
  if (z_in) {
    const int k = z.index;
    const int col = h.index;
    return LinearInterpolate(zenith, kRZenith[k], kRZenith[k + 1], kDeltaR[k][col],
                             kDeltaR[k + 1][col]);
  }
  // At 250 m, an elevation one degree below the horizon uses the 90 degree row: (0.901 + 0.812) /
  // 2 = 0.8565.
  if (h_in) return AlongHeight(z.index, h.index, hk);
  return 0.0;
}
