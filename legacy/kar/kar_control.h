// KAR control's state word, far flag and time of the last engagement.
#pragma once

#include "legacy/context/legacy_context.h"

constexpr double kNoKarYet = -1.0e21;  // s: no engagement yet; the first run takes its epoch

// Start-up: idle, not far, no engagement yet.
void reset_kar_state(LegacyContext& context);
