// What one filter state stands for: one entry per state in the filter's
// state-information array (position, velocity, time offset or one
// baseline's double-difference ambiguity). Each baseline of the data set
// keeps a copy at the end of an epoch, hence here, below the filter.
#pragma once

#include <cstdint>

// The state layout of one remote: position 0-2, velocity 3-5, the
// GLONASS-GPS time offset 6; the first baseline's ambiguities follow.
constexpr std::int32_t kVelocityState = 3;
constexpr std::int32_t kTimeOffsetState = 6;
constexpr std::int32_t kFirstAmbiguityState = 7;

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
