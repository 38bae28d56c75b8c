// The library's table of export workers on its one instance.
#include "engine/context/engine_library.h"
#include "engine/session/engine_lifecycle.h"
#include "session_common/export_calls.h"

namespace {

bool IsRunning() { return TheEngineLibrary().context.IsRunning(); }

std::int32_t Start(const talvo_config_struct* config) {
  return InitEngine(TheEngineLibrary().context, config);
}

std::int32_t Epoch(talvo_solution_struct* solution) {
  return ProcessEpoch(TheEngineLibrary().context, solution);
}

std::int32_t Close(std::int32_t lastResult) {
  return CloseEngine(TheEngineLibrary().context, lastResult);
}

// A running fixed-static session of the legacy engine is stopped first.
void BeforeStop() { TheEngineLibrary().context.fixed.Stop(); }

const ExportWorkers& Workers() {
  static const ExportWorkers workers = {
      &TheEngineLibrary().exports, IsRunning, Start, Epoch, Close, BeforeStop, true};
  return workers;
}

}  // namespace

const ExportWorkers& LibraryExportWorkers() { return Workers(); }
