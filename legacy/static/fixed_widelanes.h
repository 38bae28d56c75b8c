// The dual-frequency fixed solution's widelane conversion and the split
// alternatives it shares with the KAR conversion.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// Converts the table's widelane candidates to L1 (and L2) integers over the
// following static epochs. 0; 1 with the reason in the last-error text.
std::int32_t convert_widelanes_fixed(LegacyContext& context);
// Every candidate's distance from the remote position; the table sorted by it.
void rank_by_float_distance(LegacyContext& context);
