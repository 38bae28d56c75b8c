// The configuration and processing-settings report of the summary file.
#pragma once

#include "engine/context/engine_context.h"

// Writes the report into the data set's summary file; nothing when it is not
// open. Always: the banner, the stations (antenna, height, raw file, the
// masters' positions), direction, modes, KAR and GLONASS use and the
// alternate correction files. With DETAILED_SUM on, then the general,
// advanced and standard-deviation options, the dual-frequency options (dual
// frequency), the KAR options (KAR on) and the GLONASS options (GLONASS
// on). A line holding ";" ends it.
void WriteSettingsReport(const EngineContext& ctx);
