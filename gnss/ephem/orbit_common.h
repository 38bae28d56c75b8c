// Small helpers of the satellite computations.
#pragma once

#include <math.h>

#include <cmath>

#include "gnss/core/constants.h"

// True when all three components are finite.
inline bool IsFinite3(const double v[3]) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Sine and cosine of one angle in one call: the C library's sincos gives the
// bits of its sin and cos at about the cost of one of them.
inline void SinCos(double angle, double* sine, double* cosine) { ::sincos(angle, sine, cosine); }

// A satellite position p (m, earth-fixed at transmission) turned about the
// z axis by the earth's rotation over the signal's travel, rho metres of
// path: the same point in the earth-fixed frame of the reception time.
inline void TurnToReceptionFrame(const double p[3], double rho, double position[3]) {
  double s = 0.0;
  double c = 0.0;
  SinCos(rho * kOmegaEarthOverC, &s, &c);
  position[0] = p[0] * c + p[1] * s;
  position[1] = p[1] * c - p[0] * s;
  position[2] = p[2];
}
