/*
 * Ties the export workers to the library's single instance, whose run context they read or hand to
 * the lifecycle code.
 */
#include "legacy/session/legacy_library.h"

#include "legacy/session/legacy_lifecycle.h"
#include "session_common/export_calls.h"

namespace {

LegacyLibrary g_library;

// The count becomes 1 only at the end of a successful start, so a failed start leaves this false.
bool IsOpen() { return g_library.context.run.startup_count != 0; }

std::int32_t Start(const talvo_config_struct* config) {
  return init_processing(g_library.context, config);
}

std::int32_t Epoch(talvo_solution_struct* solution) {
  return run_epoch(g_library.context, solution);
}

// The last result is turned into a close status first: -100 gives 0, -99 gives 3.
std::int32_t Close(std::int32_t lastResult) {
  return close_processing(g_library.context, close_status(lastResult));
}

// The legacy stop only counts (no hook); its loop runs without a yield.
constexpr ExportWorkers kWorkers = {
    &g_library.exports, IsOpen, Start, Epoch, Close, nullptr, false};

}  // namespace

LegacyLibrary& TheLegacyLibrary() { return g_library; }

const ExportWorkers& LibraryExportWorkers() { return kWorkers; }
