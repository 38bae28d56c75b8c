// The current engine's start-up warnings and epoch road limits. These are
// this engine's choices, kept beside the code that reads them.
#pragma once

#include <cstdint>

#include "engine/epoch/lineup_tuning.h"

// Start-up of the current engine (this engine's limits).
constexpr double kVeryLongBaseline = 1500000.0;       // m: a longer baseline is warned of
constexpr double kExtremelyLongBaseline = 5000000.0;  // m: beyond it the remote starts at its
                                                      // master's position
constexpr std::int32_t kFewAntennaProfiles = 2;       // fewer loaded profiles are warned of

// Epoch road of the current engine (this engine's limits).
constexpr std::int32_t kMinEpochSatellites = kMinStartSatellites;  // fewer above the mask on every
                                                                   // baseline: the epoch is dropped
constexpr double kMaxEpochStep = 6000.0;   // s: a longer step between epochs is a gap that the
                                           // dynamics model does not bridge
constexpr double kGapStepIntervals = 3.0;  // data intervals predicted over after such a gap
constexpr std::int32_t kMaxFilterFailures = 200;  // failed updates in a row that end the run
constexpr double kBadPosSlopeLimit = 1e7;   // m: a filter position this far from the code-only
constexpr double kBadPosHeightLimit = 1e6;  // m  solution, or this far in height, is reset
