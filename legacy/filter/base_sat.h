// The base satellite's run words.
#pragma once

#include "legacy/context/legacy_context.h"

// Start-up: the first-base message may appear again.
void reset_first_base_message(LegacyContext& context);
