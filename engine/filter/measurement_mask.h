// The measurement groups an epoch's filter update uses, from the processing
// options.
#pragma once

#include <cstdint>

#include "engine/filter/meas_group.h"

// MeasType bits of the update:
//   MEAS_CA always; MEAS_DOPPLER when `useDoppler` is non-zero; MEAS_PHASE
//   unless `codeOnly`; MEAS_P2 when `usePCode`; MEAS_DYNAMIC when
//   `dynamicsMode` (the DYNAMICS mode word with AUTO resolved: 1 on, 0 off)
//   is above 0.
std::uint32_t GetMeasurementMask(std::int32_t useDoppler, std::uint32_t codeOnly,
                                 std::uint32_t usePCode, std::int32_t dynamicsMode);
