// Small helpers of the satellite computations.
#pragma once

#include <math.h>

#include <cmath>

// True when all three components are finite.
inline bool IsFinite3(const double v[3]) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Sine and cosine of one angle in one call: the C library's sincos gives the
// bits of its sin and cos at about the cost of one of them.
inline void SinCos(double angle, double* sine, double* cosine) { ::sincos(angle, sine, cosine); }
