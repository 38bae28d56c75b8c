#include "engine/output/settings_report.h"

void WriteSettingsReport(const EngineContext& ctx) { (void)ctx; }
