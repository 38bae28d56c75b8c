// The ten-bit week rule shared by the time functions of this folder.
#pragma once

#include <cstdint>

#include "gnss/core/constants.h"

// A week number below 500 is an old ten-bit week and counts 1024 more.
inline std::int32_t ApplyWeekRule(std::int32_t week) {
  return week < kOldWeekLimit ? week + kGpsWeekRollover : week;
}

// trunc(v) as an i32; 0 for a value that is not finite or does not fit, so
// that nonsense input never reaches an undefined conversion.
inline std::int32_t TruncToInt32(double v) {
  if (!(v > -2147483648.0 && v < 2147483648.0)) return 0;
  return static_cast<std::int32_t>(v);
}
