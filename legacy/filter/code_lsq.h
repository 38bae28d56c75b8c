// The double-difference code least squares' memory of its matrices.
#pragma once

#include "legacy/context/legacy_context.h"

// Start-up: the variance matrices and the correlation inverse count as not
// built (sizes 0).
void reset_lsq_state(LegacyContext& context);
