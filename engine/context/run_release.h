// Closing the run's files and freeing what a start-up built.
#pragma once

struct EngineContext;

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
