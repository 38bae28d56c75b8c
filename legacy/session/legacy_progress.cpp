/*
 * Passes each progress call to the context's own progress text, with the host's callback read from
 * the configuration copy every time.
 */
#include "legacy/session/legacy_progress.h"

void SetProgressText(LegacyContext& context, const char* text) {
  context.progress.Start(context.engine_config.ProgressFunc, text);
}

void SetProgressPercent(LegacyContext& context, float percent) {
  context.progress.Report(context.engine_config.ProgressFunc, percent);
}

void EndProgress(LegacyContext& context) {
  context.progress.End(context.engine_config.ProgressFunc);
}
