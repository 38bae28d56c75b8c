/*
 * Keeps one engine state and one progress text for the whole library, so callers of these
 * functions pass no context.
 */
#include "legacy/session/legacy_state.h"

#include "engine/session/progress_text.h"

namespace {
LegacyEngineState g_legacy{};
ProgressText g_progress;
}  // namespace

LegacyEngineState& legacy_state() { return g_legacy; }

// Reads the counter without clearing it, so a stop request stays visible to later polls.
std::uint32_t GetStopRequest() { return g_legacy.exports.stopCount.load(); }

void SetProgressText(const char* text) {
  g_progress.Start(g_legacy.engine_config.ProgressFunc, text);
}

void SetProgressPercent(float percent) {
  g_progress.Report(g_legacy.engine_config.ProgressFunc, percent);
}

void EndProgress() { g_progress.End(g_legacy.engine_config.ProgressFunc); }

const char* GetProgressText() { return g_progress.Text(); }
