// What the writers read of KAR: the control's state word, the driver's
// baseline length and its L2 noise model. Plain reads of the run context.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// The KAR state word: 0 idle, 1 engaged, -1 waiting.
std::int32_t get_kar_state(const LegacyContext& context);
// The master-remote distance (km) of the latest kar_driver call.
double get_kar_distance(const LegacyContext& context);
// The L2 noise model in use: "LOW", "MEDIUM", "HIGH", "IONO", else "UNKNOWN".
const char* l2_noise_name(const LegacyContext& context);
