/*
 * Holds a pointer to an outside stop flag; Reset rebuilds everything else and keeps that pointer.
 */
#include "engine/session/engine_context.h"

EngineContext::EngineContext(const std::atomic<std::uint32_t>* stopRequest)
    : stopRequest_(stopRequest) {}

void EngineContext::Reset() { *this = EngineContext(stopRequest_); }

std::uint32_t EngineContext::StopRequest() const {
  return stopRequest_ != nullptr ? stopRequest_->load() : 0;
}
