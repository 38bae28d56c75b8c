// What the legacy engine's nine exports do, on this library's own state. The
// exported C functions (legacy_exports.cpp) add the "C" locale and keep
// exceptions inside the library.
#pragma once

#include <cstdint>

#include "interface/talvo.h"

// Clears the stop and pause counters and runs init_processing; its result
// becomes the last result. A start while a session is open is refused with
// -4 and changes neither the counters nor the last result.
std::int32_t legacy_initialize(const talvo_config_struct* config);

// Clears the stop counter; a null structure or a size word other than 3596 is
// refused with -1, the last result unchanged; else run_epoch, whose result
// becomes the last result (-99, -100, -101 with their end texts).
std::int32_t legacy_next_epoch(talvo_solution_struct* solution);

// The epoch loop (RunEpochLoop) on run_epoch, without a yield between epochs.
std::int32_t legacy_all_epochs();

// close_processing with the status of the last result; returns 0.
std::int32_t legacy_close();

void legacy_pause();     // pause counter + 1
void legacy_continue();  // pause counter = 0
void legacy_stop();      // stop counter + 1, nothing else
