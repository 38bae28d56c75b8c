// The epoch exports written once for both engines, over the run words and the
// workers each library passes in. The library's exported C functions
// (library_exports.cpp) call these with LibraryExportWorkers().
#pragma once

#include <cstdint>

#include "interface/talvo.h"
#include "session_common/export_services.h"

// What an engine library hands to the shared exports. `words` lives as long
// as the library; the workers reach the library's run context themselves.
struct ExportWorkers {
  ExportRunWords* words;
  bool (*isRunning)();                                       // a start-up completed, not closed
  std::int32_t (*start)(const talvo_config_struct* config);  // the start-up
  std::int32_t (*epoch)(talvo_solution_struct* solution);    // one epoch
  std::int32_t (*close)(std::int32_t lastResult);            // the close with the last result
  void (*beforeStop)();   // called before the stop counter is raised; may be null
  bool yieldBeforeEpoch;  // ProcessAllEpochs yields before every epoch
};

// Defined by each engine library: its table of workers.
const ExportWorkers& LibraryExportWorkers();

// The refusal of a start while running: "Use CloseGPS() first", -4. The
// running engine, its counters and its last result stay as they were.
std::int32_t RefuseSecondStart();

// A start while running is refused (RefuseSecondStart); otherwise clears the
// stop and pause counters and runs the start-up, whose result becomes the
// last result.
std::int32_t ExportInitialize(const ExportWorkers& workers, const talvo_config_struct* config);

// Clears the stop counter; a null structure, or one whose size word is not
// 3596, is refused with -1 and the last result is unchanged. Otherwise runs
// one epoch; its result becomes the last result, and -99, -100 and -101 put
// "User Quit", "End-of-file Reached" and "Endtime Reached" into the
// last-error text.
std::int32_t ExportNextEpoch(const ExportWorkers& workers, talvo_solution_struct* solution);

// The epoch loop (RunEpochLoop) on the epoch worker.
std::int32_t ExportAllEpochs(const ExportWorkers& workers);

// Runs the close with the last result; returns its code: 0, or -18 when
// the close found that the message log or the summary could not be written.
std::int32_t ExportClose(const ExportWorkers& workers);

void ExportPause(const ExportWorkers& workers);     // pause counter + 1
void ExportContinue(const ExportWorkers& workers);  // pause counter = 0
// The stop hook (when there is one), then stop counter + 1.
void ExportStop(const ExportWorkers& workers);
