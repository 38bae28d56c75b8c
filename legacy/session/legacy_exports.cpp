// The legacy engine library exports the nine interface functions from here.
#include "engine/session/export_guard.h"
#include "legacy/session/legacy_api.h"

namespace {
constexpr ExportWorkers kExportWorkers = {legacy_initialize, legacy_next_epoch, legacy_all_epochs,
                                          legacy_close,      legacy_pause,      legacy_continue,
                                          legacy_stop};
}  // namespace

#include "engine/session/export_definitions.inc"
