// Atmosphere of the simulator.
//
// Troposphere: the Saastamoinen delay with the meteorology of a standard
// atmosphere by latitude, height and season, the engine's TROPO_MODEL =
// SAAS, computed here from its published tables and formulas:
//   z = pi/2 - E
//   d = 0.002277 (1 + 0.0026 cos 2 phi + 2.8e-7 h) / cos z
//       x (P + (1255 / T + 0.05) e - B tan^2 z) + dR                (m)
// with P (mbar), T (K) and the water-vapour pressure e (mbar) at the
// station, B (mbar) and dR (m) from the Saastamoinen tables.
//
// Ionosphere: a thin shell at a fixed height above a sphere, whose vertical
// TEC is fixed to the sun: bilinear within each cell of a latitude and
// sun-fixed-longitude grid whose node values are whole units of 0.1 TECU.
// Maps of the shell on the same grid, turned with the earth by whole grid
// columns between map epochs, hold it exactly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/simulator/sim_geodesy.h"

namespace sim {

// Saastamoinen correction B (mbar) at a height (m): 1.156 below 0 km,
// linear in its table up to 15 km, 0 from there.
double SaasB(double height);
// Saastamoinen correction dR (m) at a height (m) and elevation (rad):
// bilinear in its table of heights 0-20 km and zenith angles 0-90 degrees;
// outside the heights the edge column, outside the zenith angles the edge
// row; 0 when both lie outside.
double SaasDeltaR(double height, double elevation);

// Surface meteorology at a point.
struct Meteo {
  double pressure = 0.0;     // mbar
  double temperature = 0.0;  // K
  double vapour = 0.0;       // mbar, water-vapour pressure
};
// The standard atmosphere at latitude (rad) and height (m) on a modified
// Julian day and its fraction, taken as the surface values of the point:
//   season s = 2 pi frac((mjd - 51545 + fraction) / 365.242191)
//   t = 48.4 cos phi - 3.1 hk + sin phi ((3.3 hk - 14.3) cos s
//       + (1.1 hk - 4.7) sin s) - 20.5                   (C, hk in km)
//   P = 1013.25 (Tk / (Tk + 6.5 hk))^5.26, Tk = t + 273.15
// humidity 60 %; the temperature in K as t + 273.0 and the vapour pressure
// 0.6 exp(-37.2565 + 0.213166 T - 0.0002569 T^2) (mbar) at T = t + 273.0.
Meteo StandardMeteo(double latitude, double height, std::int64_t mjd, double fraction);
// The Saastamoinen slant delay (m) at geodetic latitude (rad), height (m)
// and elevation (rad) with the meteorology given.
double SaasDelay(double latitude, double height, double elevation, const Meteo& meteo);
// Modified Julian day and its fraction of a GPS time (GPS time scale).
void GpsMjd(double full_gps_seconds, std::int64_t* mjd, double* fraction);

// The ionosphere shell and the grid of its maps.
struct IonoShell {
  static constexpr double kBaseRadius = 6371.0e3;                      // m
  static constexpr double kHeight = 450.0e3;                           // m above the base radius
  static constexpr double kLat1 = 87.5, kLat2 = -87.5, kDLat = -2.5;   // degrees
  static constexpr double kLon1 = -180.0, kLon2 = 180.0, kDLon = 5.0;  // degrees
  static constexpr int kRows = 71, kColumns = 73;
  static constexpr int kExponent = -1;                 // node values in 0.1 TECU
  static constexpr std::int64_t kMapIntervalS = 3600;  // turns the earth by 3 columns

  // nodes[row][column], row 0 at kLat1, column 0 at sun-fixed longitude
  // kLon1; the last column repeats the first (the grid closes around the
  // earth).
  std::vector<std::vector<std::int32_t>> nodes;
  std::int64_t reference_ms = 0;  // GPS ms at which sun-fixed and earth-fixed longitudes agree

  // A shell with vertical TEC (TECU) of
  //   vtec + north (lat - lat0) + east (180/pi) sin(s - s0)     (at least 0)
  // at the nodes, rounded to 0.1 TECU: gradients `north` per degree of
  // latitude and `east` per degree of sun-fixed longitude s at the point
  // (lat0, s0).
  static IonoShell Make(double vtec, double north, double east, double lat0, double s0,
                        std::int64_t reference_ms);
  // Sun-fixed longitude (degrees) of an earth-fixed longitude at a time.
  double SunFixed(double longitude, double full_gps_seconds) const;
  // Vertical TEC (TECU) at geocentric latitude and sun-fixed longitude
  // (degrees), bilinear in the node values of its cell.
  double Vtec(double latitude, double sun_longitude) const;
  // Vertical TEC of the map of a GPS ms at a grid node (0.1 TECU units): the
  // shell turned with the earth to that epoch.
  std::int32_t MapNode(std::int64_t map_ms, int row, int column) const;
};

// The pierce point of the line of sight through the shell and the zenith
// angle z' there: the receiver's zenith angle z from its geocentric frame,
// z' = asin(r sin z / S), S = base radius + height, the pierce point on the
// line of sight at sqrt(S^2 + r^2 - 2 r S cos(z - z')) from the receiver.
// Geocentric latitude and longitude in degrees.
struct PiercePoint {
  double latitude = 0.0, longitude = 0.0;
  double zenith = 0.0;  // z' at the pierce point, rad
};
PiercePoint ShellPierce(const Vec3& receiver, const Vec3& satellite);
// The shell's slant delay (m) on a frequency (Hz): 40.3e16 TEC / (f^2 cos z').
double ShellDelay(const IonoShell& shell, const Vec3& receiver, const Vec3& satellite,
                  double full_gps_seconds, double frequency);

}  // namespace sim
