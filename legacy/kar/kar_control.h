// KAR control: the per-epoch switch of the kinematic ambiguity resolution,
// its state word, far flag and time of the last engagement.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

constexpr double kNoKarYet = -1.0e21;  // s: no engagement yet; the first run takes its epoch

// The engagement decision and the driver are not built yet: with KAR on
// the epoch ends with this code.
constexpr std::int32_t kKarNotAvailable = -4;

// Start-up: idle, not far, no engagement yet.
void reset_kar_state(LegacyContext& context);

// One epoch's KAR work after the filter's measurement update, with the
// counts of continuous and slipped satellites. 0 at once while the KAR mode
// is off and DO_KAR_L1 is OFF; otherwise "not available yet" in the
// last-error text and kKarNotAvailable.
std::int32_t kar_control(LegacyContext& context, std::int32_t ncont, std::int32_t nslipped);
