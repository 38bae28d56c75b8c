// The filter's small records that the engine reads: the validity bits of
// its covariances, the DOP block of an epoch and the constraint summary of
// the last update.
#pragma once

#include <cstdint>

// Validity bits: 1, 2 and 4 say which covariance holds this epoch's state
// (m_CxStart, m_CxMinus, m_CxPlus); 8 and 16 are the epoch's repair marks.
constexpr std::uint32_t kCxStartValid = 1;
constexpr std::uint32_t kCxMinusValid = 2;
constexpr std::uint32_t kCxPlusValid = 4;
constexpr std::uint32_t kCxUnrepaired = 8;  // the epoch could not be repaired or was reset
constexpr std::uint32_t kCxRepaired = 16;   // a repair rejected a satellite or baseline

// The DOP block of an epoch: the number of baselines used and their
// weighted mean figures. The DD DOP is a trace (no square root), the others
// square roots of local variances.
struct DopBlock {
  std::int32_t count;
  double dops[4];  // DD DOP, PDOP, HDOP, VDOP
};

// The constraint summary of the last update: the dynamics pair stays 0;
// the height pair is 1 and the height constraint's residual (m) when that
// constraint had records.
struct ConstraintInfo {
  std::int32_t dynamicsCount;
  double dynamicsValue;
  std::int32_t heightCount;
  double heightValue;
};
