#include "engine/filter/measurement_mask.h"

std::uint32_t GetMeasurementMask(std::int32_t useDoppler, std::uint32_t codeOnly,
                                 std::uint32_t usePCode, std::int32_t dynamicsMode) {
  std::uint32_t mask = MEAS_CA;
  if (useDoppler != 0) mask |= MEAS_DOPPLER;
  if (codeOnly == 0) mask |= MEAS_PHASE;
  // P-code processing updates with the L2 P code; the P1 group is not part
  // of the epoch update.
  if (usePCode != 0) mask |= MEAS_P2;
  if (dynamicsMode > 0) mask |= MEAS_DYNAMIC;
  return mask;
}
