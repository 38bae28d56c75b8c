/*
 * Restores the run context to its defaults and reports progress through the callback in its own
 * configuration copy.
 */
#include "legacy/session/legacy_context.h"

LegacyContext::LegacyContext(const std::atomic<std::uint32_t>* stopRequest)
    : stopRequest_(stopRequest) {}

// Assigns a newly built context, so members return to their initializers in the class.
void LegacyContext::Reset() { *this = LegacyContext(stopRequest_); }

// A context built without a counter reads as no stop requested.
std::uint32_t LegacyContext::StopRequest() const {
  return stopRequest_ != nullptr ? stopRequest_->load() : 0;
}

void SetProgressText(LegacyContext& context, const char* text) {
  context.progress.Start(context.engine_config.ProgressFunc, text);
}

void SetProgressPercent(LegacyContext& context, float percent) {
  context.progress.Report(context.engine_config.ProgressFunc, percent);
}

void EndProgress(LegacyContext& context) {
  context.progress.End(context.engine_config.ProgressFunc);
}
