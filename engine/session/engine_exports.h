// What the current engine's nine exports do, on this library's run state.
// The exported C functions (talvo32_exports.cpp) add the "C" locale and keep
// exceptions inside the library.
#pragma once

#include <cstdint>

#include "interface/talvo.h"

// Clears the stop and pause counters and runs the start-up; its result
// becomes the last result. A start while running is refused with -4 and
// changes neither the counters nor the last result.
std::int32_t EngineInitializeGps(const talvo_config_struct* config);

// Clears the stop counter; a null structure, or one whose size word is not
// 3596, is refused with -1 and the last result is unchanged. Otherwise runs
// one epoch; its result becomes the last result, and -99, -100 and -101 put
// "User Quit", "End-of-file Reached" and "Endtime Reached" into the
// last-error text.
std::int32_t EngineProcessNextEpoch(talvo_solution_struct* solution);

// The epoch loop (RunEpochLoop) with a yield before every epoch.
std::int32_t EngineProcessAllEpochs();

// Runs the close with the last result; returns 0.
std::int32_t EngineCloseGps();

void EnginePauseProcessing();     // pause counter + 1
void EngineContinueProcessing();  // pause counter = 0
void EngineStopProcessing();      // stop counter + 1
