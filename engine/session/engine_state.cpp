/*
 * Holds one run state, which callers share and change by reference.
 */
#include "engine/session/engine_state.h"

namespace {
EngineRunState g_state{};
}  // namespace

EngineRunState& EngineState() { return g_state; }

std::uint32_t GetStopRequest() { return g_state.exports.stopCount.load(); }
