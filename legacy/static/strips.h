// Strip processing's close step. The strips are not built yet: nothing is
// read, so there is nothing to free.
#pragma once

#include "legacy/context/legacy_context.h"

void free_strips(LegacyContext& context);
