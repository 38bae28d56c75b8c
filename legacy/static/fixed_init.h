// The fixed-static solution's close step. Its records are not built yet:
// nothing is allocated, so there is nothing to free.
#pragma once

#include "legacy/context/legacy_context.h"

void free_fixed_solution(LegacyContext& context);
