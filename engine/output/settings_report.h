// The configuration and processing-settings report of the summary file.
#pragma once

#include "engine/session/engine_context.h"

// Writes the report into the summary file; nothing when it is not open.
void WriteSettingsReport(const EngineContext& ctx);
