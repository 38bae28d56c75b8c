// The current engine library exports the nine interface functions from here.
#include "engine/session/engine_exports.h"
#include "engine/session/export_guard.h"

namespace {
constexpr ExportWorkers kExportWorkers = {
    EngineInitializeGps,   EngineProcessNextEpoch,   EngineProcessAllEpochs, EngineCloseGps,
    EnginePauseProcessing, EngineContinueProcessing, EngineStopProcessing};
}  // namespace

#include "engine/session/export_definitions.inc"
