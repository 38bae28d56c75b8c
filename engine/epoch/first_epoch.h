// The search for the first common epoch with a usable starting position.
#pragma once

#include <cstdint>

#include "engine/context/engine_context.h"

// What the search answers: the start-up's own result codes.
enum FirstEpochResult : std::int32_t {
  kFirstEpochFound = 0,
  kFirstEpochStopped = -99,     // the host asked to stop
  kFirstEpochNoData = -7,       // no common epoch or starting position
  kFirstEpochNotRestored = -5,  // saved file positions not restored
};

FirstEpochResult FindFirstEpoch(EngineContext& ctx);
