// The search for the first common epoch with a usable starting position.
#pragma once

#include <cstdint>

#include "engine/context/engine_context.h"

// FindFirstEpoch results.
constexpr std::int32_t kFirstEpochFound = 0;
constexpr std::int32_t kFirstEpochStopped = -99;     // the host asked to stop
constexpr std::int32_t kFirstEpochNoData = -7;       // no common epoch or starting position
constexpr std::int32_t kFirstEpochNotRestored = -5;  // saved file positions not restored

std::int32_t FindFirstEpoch(EngineContext& ctx);
