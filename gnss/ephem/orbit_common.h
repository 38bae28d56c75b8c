// Small helpers of the satellite computations.
#pragma once

#include <cmath>

// True when all three components are finite.
inline bool IsFinite3(const double v[3]) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}
