// The library-wide run state of the current engine's lifecycle: the copy of
// the host's configuration, the words of the epoch exports (counters, last
// result, own solution structure) and the lifecycle flags. One engine per
// loaded library.
#pragma once

#include <cstdint>

#include "engine/session/export_services.h"
#include "interface/talvo.h"

struct EngineRunState {
  talvo_config_struct config;        // the library's copy, taken whole at start-up
  ExportRunWords exports;            // stop and pause counters, last result, own solution
  std::uint32_t initialised;         // set by a completed start-up, cleared by close
  std::uint32_t firstEpochSeen;      // set by the first common epoch of a run
  std::uint32_t fixedStaticPending;  // static sessions still to be solved
  std::uint32_t startTick;           // GetTickCount at start-up, ms
  std::uint32_t startAttempted;      // a start-up ran since the last close
};

// The library's one run state.
EngineRunState& EngineState();

// The stop counter: non-zero when a stop was requested since it was cleared.
std::uint32_t GetStopRequest();
