// The three workers behind the current engine's exports: start-up
// (InitEngine), one epoch (ProcessEpoch) and close (CloseEngine), on the run
// context they are given.
#pragma once

#include <cstdint>

#include "engine/context/engine_context.h"
#include "interface/talvo.h"

// Start-up from the host's structure, step by step; the first failing step
// returns its code with its text in the last-error text:
//   -4 already running; -1 null pointer, size or version; -3 empty .cfg
//   source; -4 legacy engine library missing or incomplete (fixed static); -14 mode refused;
//   -3 configuration failed; -5 at the raw-file scan, which this build
//   does not have yet; -18 the message log or the summary file could not be
//   written.
// A start that is not refused first releases what an earlier failed start
// left and resets the context. A failed start leaves the engine not running;
// what it opened stays until the close or the next start.
std::int32_t InitEngine(EngineContext& context, const talvo_config_struct* config);

// One epoch into `solution` (not null: the exports refuse a null one): the
// pending fixed-static sessions first, then the next common epoch through
// the filter into the solution and its records (epoch_road.cpp). Results:
// 0 solved; 8 solved after a position-check reset; 1 baseline set-up or base
// satellites failed (reset requested); 2 fewer than four satellites; 6 no
// solution (prediction, reset or update failed, or the epoch skipped);
// -4 "Use InitializeGps() first" when the engine is not running (the
// structure is not touched);
// -9 every fixed-static session failed; -14 repair or position-check reset
// failed; -15 too many filter failures in a row; -18 the solution file, the
// message log or the summary file could not be written (a failed write to
// the log or the summary takes the place of the codes that let the run go
// on and of -99, -100 and -101; its text names the file); -99 stopped;
// -100 end of the data; -101 fixed static only.
std::int32_t ProcessEpoch(EngineContext& context, talvo_solution_struct* solution);

// Close with the last result: logs the run time of a start-up that ran since
// the last close, writes the close records, closes the files and frees what
// the start built, and clears the running and fixed-static-pending flags.
// May be called in any state. 0, or -18 when the message log or the summary
// file could not be written (its name in the last-error text).
std::int32_t CloseEngine(EngineContext& context, std::int32_t lastResult);
