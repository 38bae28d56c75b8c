// What one filter state stands for: one entry per state in the filter's
// state-information array (position, velocity, time offset or one
// baseline's double-difference ambiguity).
#pragma once

#include <cstdint>

struct StateInfo {
  std::uint32_t isPosition;
  std::uint32_t isVelocity;
  std::uint32_t isTimeOffset;
  std::uint32_t isAmbiguity;
  std::int32_t baseline;     // baseline index of an ambiguity
  std::int32_t prn;          // satellite of an ambiguity
  std::int32_t basePrn;      // base satellite of an ambiguity
  std::int32_t rejectCount;  // rejections of the state's satellite
};
