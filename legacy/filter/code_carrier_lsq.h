// The code and carrier least squares' close step. Its matrices are not
// built yet: nothing is allocated, so there is nothing to free.
#pragma once

#include "legacy/context/legacy_context.h"

void free_ccl_matrices(LegacyContext& context);
