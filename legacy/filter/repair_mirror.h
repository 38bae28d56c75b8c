// The repair mirror: the state before an epoch's prediction that every
// repair of the float filter restores (the channel records, the remote
// station record, the time offset, the correction vector, P and P+).
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// Start-up: clears the post-filter state; allocates mirror1 (72 channel
// records, as a satellite table), mirror2 and mirror3 (32 x 32). 0; or 1 at
// the first failure with "Error: Not enough memory in mirror1 " (2, 3: the
// same with their number), nothing later allocated.
std::int32_t alloc_mirrors(LegacyContext& context);

// Before the epoch's prediction: the 72 channel records, the remote's
// station record, the GLONASS time offset, the correction vector, P and P+
// copied into the mirror.
void save_mirror(LegacyContext& context);

// The same copied back from the mirror, then P+ = P.
void restore_mirror(LegacyContext& context);
