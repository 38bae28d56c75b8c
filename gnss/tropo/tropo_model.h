// Meteorology for the tropospheric delay: a standard surface atmosphere by
// latitude, height and season, and surface values carried from the height
// of a record to the height of a station.
#pragma once

#include <cstdint>

#include "gnss/tropo/tropo_record.h"

// y0 + (y1 - y0) / (x1 - x0) * (x - x0). The caller keeps x0 != x1.
double LinearInterpolate(double x, double x0, double x1, double y0, double y1);

// Standard surface atmosphere.
//   season s = 2 pi * frac((mjd - 51545 + day_fraction) / 365.242191)
//   T  = 48.4 cos(phi) - 3.1 hk
//        + sin(phi) ((3.3 hk - 14.3) cos s + (1.1 hk - 4.7) sin s) - 20.5   [C]
//   P  = 1013.25 (Tk / (Tk + 6.5 hk))^5.26, Tk = T + 273.15            [mbar]
//   RH = 60.0                                                          [%]
// with hk the height in km and phi the latitude. Heights so far below the
// geoid that the pressure ratio is not positive give a pressure of 0.
// Inputs: latitude (rad), height (m), modified Julian day, fraction of that
// day (0..1).
void StandardAtmosphere(double* temperature, double* pressure, double* humidity, double latitude,
                        double height, std::int32_t mjd, double day_fraction);

// Meteorology at a station height from the record SelectTropoRecord chooses
// (count and array as there; null array: the defaults):
//   T0 = t + 273.0 (K), dT = (h - h_rec) / 1000 * gradient
//   P  = p_rec (1 - dT / T0)^5.255876                                  [mbar]
//   T  = T0 - dT                                                       [K]
//   e  = rh / 100 * exp(-37.2565 + 0.213166 T0 - 0.0002569 T0^2)
//        * (P / p_rec)^3.5                                              [mbar]
// e is the water-vapour pressure: the saturation pressure at T0 scaled by
// the relative humidity, carried to the height with the dry pressure.
// Result 0; 1 when the record cannot be carried to that height (a
// temperature drop that reaches T0, a record pressure or temperature that is
// not physical, a height that is not a number): the outputs are then the
// default record's own values (1013.25 mbar, 293.0 K and its water-vapour
// pressure). The outputs are never NaN.
std::int32_t MeteoAtHeight(double station_height, double* pressure, double* temperature,
                           double* water_vapour, std::int32_t count, const TropoRecord* records);
