// The Kalman update's count of inversion failures.
#pragma once

#include "legacy/context/legacy_context.h"

// Start-up: no failing epoch yet.
void reset_kalman_failures(LegacyContext& context);
