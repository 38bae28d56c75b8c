/*
 * Computes the tropospheric and ionospheric signal delays in metres. For the troposphere, a GPS
 * time becomes a day and fraction, these give the surface meteorology, and that feeds the slant
 * delay together with two interpolated correction tables. For the ionosphere, a grid of integer
 * node values is built once and then read in two ways: interpolated at the pierce point of a line
 * of sight, or node by node as an hourly map turned with the earth. Both readings depend on the
 * same reference time and on the last grid column repeating the first.
 */
#include "tools/simulator/sim_atmosphere.h"

#include <cmath>

#include "tools/simulator/sim_constants.h"

namespace sim {
namespace {

// Saastamoinen correction B (mbar) against height (km).
constexpr double kBHeights[] = {0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 7.0, 10.0, 15.0};
constexpr double kBValues[] = {1.156, 1.079, 1.006, 0.938, 0.874, 0.813,
                               0.757, 0.654, 0.563, 0.407, 0.222, 0.0};
// Set by hand to the length of both B arrays, so it has to change with them.
constexpr int kBCount = 12;

// Saastamoinen correction dR (m): heights (km) by zenith angles (degrees).
constexpr int kRHeightCount = 11, kRZenithCount = 17;
constexpr double kRHeights[kRHeightCount] = {0.0, 0.5, 1.0, 1.5,  2.0, 3.0,
                                             4.0, 5.0, 7.0, 10.0, 20.0};
constexpr double kRZeniths[kRZenithCount] = {0.0,  60.0, 66.0, 70.0,  73.0, 75.0, 76.0, 77.0, 78.0,
                                             78.5, 79.0, 79.5, 79.75, 80.0, 82.0, 85.0, 90.0};
// Each row is one zenith angle and each column one height, in the order of the two axis arrays
// above.
constexpr double kRTable[kRZenithCount][kRHeightCount] = {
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

constexpr double kGpsEpochMjd = 44244.0;     // MJD of 1980-01-06
constexpr double kTecDelayFactor = 40.3e16;  // m^3/s^2 per TECU: delay = 40.3 N / f^2
constexpr double kTropoKelvin = 273.0;       // the model's K of a Celsius value

double Lerp(double x, double x0, double x1, double y0, double y1) {
  return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}

// The interval [i, i+1] of an ascending table that holds x, or -1.
int Interval(const double* table, int count, double x) {
  // Both ends count as inside, so a value on an inner node returns the lower interval. That is
  // harmless, as both neighbours interpolate to the same node value.
  for (int i = 0; i + 1 < count; ++i) {
    if (table[i] <= x && x <= table[i + 1]) return i;
  }
  return -1;
}

// Floor comes before the cast because a cast alone truncates toward zero: -0.2 has to give -1, not
// 0.
int FloorIndex(double x) { return static_cast<int>(std::floor(x)); }

}  // namespace

double SaasB(double height) {
  const double hk = height / 1000.0;
  if (hk < 0.0) return kBValues[0];
  if (hk >= kBHeights[kBCount - 1]) return 0.0;
  // At 1250 m, hk is 1.25, halfway between 1.006 and 0.938, which gives 0.972 mbar.
  for (int i = 0; i + 1 < kBCount; ++i) {
    if (kBHeights[i] <= hk && hk < kBHeights[i + 1]) {
      return Lerp(hk, kBHeights[i], kBHeights[i + 1], kBValues[i], kBValues[i + 1]);
    }
  }
  return 0.0;
}

// Interpolates along height in the two neighbouring zenith rows, then between those two results.
// At 250 m and zenith angle 76.5 degrees the rows for 76 and 77 give 0.037 and 0.0475, so the
// result is 0.04225 m.
double SaasDeltaR(double height, double elevation) {
  const double hk = height / 1000.0;
  const double zenith = 90.0 - elevation / kDegree;
  const int j = Interval(kRHeights, kRHeightCount, hk);
  const int k = Interval(kRZeniths, kRZenithCount, zenith);
  // Value of row `row` at the height (its edge column outside the table).
  const auto along_height = [&](int row) {
    if (j >= 0) {
      return Lerp(hk, kRHeights[j], kRHeights[j + 1], kRTable[row][j], kRTable[row][j + 1]);
    }
    return hk < 0.0 ? kRTable[row][0] : kRTable[row][kRHeightCount - 1];
  };
  if (k >= 0) {
    return Lerp(zenith, kRZeniths[k], kRZeniths[k + 1], along_height(k), along_height(k + 1));
  }
  // Only zenith angles outside 0 to 90 get here. Rounding can put a satellite straight overhead
  // slightly below 0, and the first row then still gives 0.
  if (j >= 0) return along_height(zenith < 0.0 ? 0 : kRZenithCount - 1);
  return 0.0;
}

Meteo StandardMeteo(double latitude, double height, std::int64_t mjd, double fraction) {
  const double years = (static_cast<double>(mjd) - 51545.0 + fraction) / 365.242191;
  // Floor rather than truncation keeps the season phase between 0 and 2 pi for days before MJD
  // 51545 too.
  const double season = kTwoPi * (years - std::floor(years));
  const double hk = height / 1000.0;
  const double celsius = 48.4 * std::cos(latitude) - 3.1 * hk +
                         std::sin(latitude) * ((3.3 * hk - 14.3) * std::cos(season) +
                                               (1.1 * hk - 4.7) * std::sin(season)) -
                         20.5;
  const double tk = celsius + 273.15;
  Meteo m;
  // The ratio compares the temperature at the height with that at height zero, 6.5 K warmer per
  // km. At the equator and 1 km, tk is 297.95 and the pressure about 904.5 mbar; at height 0 it is
  // 1013.25.
  m.pressure = 1013.25 * std::pow(tk / (tk + 6.5 * hk), 5.26);
  // This uses the 273.0 offset, unlike tk above with 273.15; the vapour and delay formulas take
  // this value.
  m.temperature = celsius + kTropoKelvin;
  // 60 % of the saturation vapour pressure at the temperature.
  const double t = m.temperature;
  m.vapour = 0.6 * std::exp(-37.2565 + 0.213166 * t - 0.0002569 * t * t);
  return m;
}

// The elevation has to be above the horizon, since 1 / cos z and tan z grow without limit there.
// Straight up, the B and dR terms vanish: at the equator and height 0 the standard atmosphere
// gives about 2.53 m.
double SaasDelay(double latitude, double height, double elevation, const Meteo& meteo) {
  const double z = kPi / 2.0 - elevation;
  const double tan_z = std::tan(z);
  const double scale = 0.002277 * (1.0 + 0.0026 * std::cos(2.0 * latitude) + 2.8e-7 * height);
  return scale / std::cos(z) *
             (meteo.pressure + (1255.0 / meteo.temperature + 0.05) * meteo.vapour -
              SaasB(height) * tan_z * tan_z) +
         SaasDeltaR(height, elevation);
}

void GpsMjd(double full_gps_seconds, std::int64_t* mjd, double* fraction) {
  // Floor keeps the fraction from 0 up to 1 before the epoch as well: -43200 s gives MJD 44243 and
  // fraction 0.5.
  const double days = std::floor(full_gps_seconds / 86400.0);
  *mjd = static_cast<std::int64_t>(kGpsEpochMjd + days);
  *fraction = (full_gps_seconds - days * 86400.0) / 86400.0;
}

IonoShell IonoShell::Make(double vtec, double north, double east, double lat0, double s0,
                          std::int64_t reference_ms) {
  IonoShell shell;
  shell.reference_ms = reference_ms;
  shell.nodes.assign(kRows, std::vector<std::int32_t>(kColumns, 0));
  const double units = std::pow(10.0, -kExponent);  // node units per TECU
  for (int r = 0; r < kRows; ++r) {
    const double lat = kLat1 + kDLat * r;
    for (int c = 0; c + 1 < kColumns; ++c) {
      const double s = kLon1 + kDLon * c;
      // The sine closes the east gradient around the earth, while its slope at s0 is exactly east
      // per degree. With vtec 20, north -0.5, lat0 45 and east 0, the node at latitude 50 holds
      // 17.5 TECU, stored as 175.
      double value = vtec + north * (lat - lat0) + east / kDegree * std::sin((s - s0) * kDegree);
      // The north term is linear and can drive the sum below zero far from lat0.
      if (value < 0.0) value = 0.0;
      shell.nodes[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
          static_cast<std::int32_t>(std::llround(value * units));
    }
    // The last column is the first again, 360 degrees on.
    shell.nodes[static_cast<std::size_t>(r)][kColumns - 1] =
        shell.nodes[static_cast<std::size_t>(r)][0];
  }
  return shell;
}

// Adds 15 degrees per hour since the reference time. The result is not wrapped to one turn; Vtec
// does that.
double IonoShell::SunFixed(double longitude, double full_gps_seconds) const {
  return longitude +
         360.0 * (full_gps_seconds - static_cast<double>(reference_ms) / 1000.0) / 86400.0;
}

double IonoShell::Vtec(double latitude, double sun_longitude) const {
  double s = std::fmod(sun_longitude - kLon1, 360.0);
  // fmod keeps the sign of its dividend, so longitudes west of kLon1 come out negative and need
  // one more turn.
  if (s < 0.0) s += 360.0;
  int c = FloorIndex(s / kDLon);
  // Adding 360 to a tiny negative can round to exactly 360, which would select column 72 and read
  // past the row at c + 1. The clamp uses the last cell with p = 1 instead.
  if (c > kColumns - 2) c = kColumns - 2;
  int r = FloorIndex((kLat1 - latitude) / -kDLat);
  // Latitudes beyond 87.5 degrees use the edge cell; q then leaves the range 0 to 1 and the cell's
  // slope is continued.
  if (r < 0) r = 0;
  if (r > kRows - 2) r = kRows - 2;
  const double west = kDLon * c, north_lat = kLat1 + kDLat * r;
  const double p = (s - west) / kDLon;
  const double q = (north_lat - latitude) / -kDLat;  // 0 at the north edge of the cell
  const auto node = [&](int row, int column) {
    return static_cast<double>(
        nodes[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)]);
  };
  const double value = (1.0 - q) * ((1.0 - p) * node(r, c) + p * node(r, c + 1)) +
                       q * ((1.0 - p) * node(r + 1, c) + p * node(r + 1, c + 1));
  return value * std::pow(10.0, kExponent);
}

std::int32_t IonoShell::MapNode(std::int64_t map_ms, int row, int column) const {
  // A map of epoch T holds at earth-fixed longitude lon the shell at
  // sun-fixed longitude lon + 360 (T - reference) / 86400: whole columns.
  const std::int64_t column_ms = static_cast<std::int64_t>(kDLon / 360.0 * 86400.0) * 1000;
  // One column is 5 degrees, or 1200000 ms. The division drops any remainder, so a map matches the
  // shell exactly only at whole multiples of 20 minutes from the reference.
  std::int64_t shift = (map_ms - reference_ms) / column_ms;
  const std::int64_t around = kColumns - 1;
  // Wraps over the 72 distinct columns, leaving out the repeated one. One hour after the
  // reference, column 71 reads 74 % 72 = 2; one hour before it, column 0 gives -3 and is lifted to
  // 69.
  std::int64_t c = (column + shift) % around;
  if (c < 0) c += around;
  return nodes[static_cast<std::size_t>(row)][static_cast<std::size_t>(c)];
}

PiercePoint ShellPierce(const Vec3& receiver, const Vec3& satellite) {
  const Vec3 d = satellite - receiver;
  const double p = std::hypot(receiver.x, receiver.y);
  const double lat = std::atan(receiver.z / p);
  const double lon = std::atan2(receiver.y, receiver.x);
  // Projection of the line of sight on the receiver's radial direction, so the zenith angle is
  // measured from the geocentric vertical, not the ellipsoid normal.
  const double up = std::cos(lat) * std::cos(lon) * d.x + std::cos(lat) * std::sin(lon) * d.y +
                    std::sin(lat) * d.z;
  const double length = Norm(d);
  // Rounding can make the difference slightly negative for a satellite overhead, and the square
  // root would then be NaN.
  const double horizontal = std::sqrt(std::max(0.0, length * length - up * up));
  const double z = std::atan2(horizontal, up);
  const double r = Norm(receiver);
  const double shell = IonoShell::kBaseRadius + IonoShell::kHeight;
  // Law of sines in the triangle of earth's centre, receiver and pierce point; the receiver has to
  // lie below the shell. For z = 60 degrees at r = 6371 km, z_shell is about 54 degrees and psi
  // about 6.
  const double z_shell = std::asin(r * std::sin(z) / shell);
  const double psi = z - z_shell;
  const double s = std::sqrt(shell * shell + r * r - 2.0 * r * shell * std::cos(psi));
  const Vec3 point = {receiver.x + s / length * d.x, receiver.y + s / length * d.y,
                      receiver.z + s / length * d.z};
  PiercePoint out;
  out.latitude = std::atan(point.z / std::hypot(point.x, point.y)) / kDegree;
  out.longitude = std::atan2(point.y, point.x) / kDegree;
  out.zenith = z_shell;
  return out;
}

double ShellDelay(const IonoShell& shell, const Vec3& receiver, const Vec3& satellite,
                  double full_gps_seconds, double frequency) {
  const PiercePoint pp = ShellPierce(receiver, satellite);
  // The pierce longitude is earth-fixed, so it is turned to sun-fixed at the signal's time before
  // the grid lookup.
  const double tec = shell.Vtec(pp.latitude, shell.SunFixed(pp.longitude, full_gps_seconds));
  // The result is a positive length. A vertical 10 TECU on 1575.42 MHz gives about 1.62 m.
  return kTecDelayFactor * tec / (frequency * frequency * std::cos(pp.zenith));
}

}  // namespace sim
