// Hand-made satellite geometry: directions of the local frame of a point on
// the earth, so that tests place satellites at chosen azimuths and
// elevations around a station.
#pragma once

#include <cmath>

#include "gnss/core/constants.h"

namespace legacy_test {

// The unit vector (earth-centred) from `station` (m) towards azimuth `az`
// and elevation `el` (degrees) in its spherical local frame.
inline void SkyDirection(const double station[3], double az, double el, double out[3]) {
  const double r = std::hypot(station[0], station[1], station[2]);
  const double up[3] = {station[0] / r, station[1] / r, station[2] / r};
  const double h = std::hypot(up[0], up[1]);
  const double east[3] = {-up[1] / h, up[0] / h, 0.0};
  const double north[3] = {-up[2] * east[1], up[2] * east[0], up[0] * east[1] - up[1] * east[0]};
  const double a = az * kPi / 180.0;
  const double e = el * kPi / 180.0;
  for (int i = 0; i < 3; ++i) {
    out[i] = std::cos(e) * (std::sin(a) * east[i] + std::cos(a) * north[i]) + std::sin(e) * up[i];
  }
}

}  // namespace legacy_test
