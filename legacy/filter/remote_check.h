// The check that resets the float filter when the remote has run away from
// the master.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// Results of check_remote_position.
constexpr std::int32_t kRemoteKept = 0;
constexpr std::int32_t kRemoteReset = 1;

// d = |remote - master| (m). d <= limit: kRemoteKept. Otherwise the remote
// takes the master's position and height with zero velocity ("FILTER RESET
// - Remote position error detected" logged unless d is 0), P+ becomes 0
// with 1000.0 on the diagonal of states 0-6 and the ambiguity reset
// variance on that of states 7-31, P = P+, and every non-base satellite of
// the state list gets its slip count raised: kRemoteReset.
std::int32_t check_remote_position(LegacyContext& context, double limit);
