// Closing the run's files and freeing what a start-up built.
#pragma once

struct EngineContext;

#include <cstdint>

// The message log and the summary file flushed: 0, or -18 with "Error:
// Unable to write %s (disk probably full)" (the first of the two that could
// not be written, the log first) in the failure record and the last-error
// text.
std::int32_t FlushTextOutputs(EngineContext& context);
// The solution file, the message log and the summary file closed and
// cleared, each when open: 0, or -18 with the text of FlushTextOutputs
// (naming the first that failed) when a write to any of them failed, the
// buffer the close writes out included.
std::int32_t CloseTextOutputs(EngineContext& context);

// Closes and clears, each when open, the solution file, the message log,
// the summary file and the atmosphere file; then every master's and
// remote's raw-file reader.
void CloseAllFiles(EngineContext& context);
// Frees, in this order: the settings' static-session array, the filter's
// arrays, the KAR object's and the position-fix object's arrays, the data
// arrays, the datum library, the ephemeris store, the antenna profiles and
// the IONEX object.
void FreeEngine(EngineContext& context);
// Both, as the close does without its records; harmless when nothing is
// open or allocated.
void ReleaseRun(EngineContext& context);
