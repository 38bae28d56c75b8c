#include "engine/session/engine_library.h"

#include "engine/session/engine_lifecycle.h"
#include "session_common/export_calls.h"

namespace {

EngineLibrary g_library;

bool IsRunning() { return g_library.context.IsRunning(); }

std::int32_t Start(const talvo_config_struct* config) {
  return InitEngine(g_library.context, config);
}

std::int32_t Epoch(talvo_solution_struct* solution) {
  return ProcessEpoch(g_library.context, solution);
}

void Close(std::int32_t lastResult) { CloseEngine(g_library.context, lastResult); }

void BeforeStop() {
  // A running fixed-static session of the legacy engine is stopped here
  // first; this build never loads that engine.
}

constexpr ExportWorkers kWorkers = {&g_library.exports, IsRunning, Start, Epoch, Close,
                                    BeforeStop,         true};

}  // namespace

EngineLibrary& TheEngineLibrary() { return g_library; }

const ExportWorkers& LibraryExportWorkers() { return kWorkers; }
