// The storage of DD_DOP and the solution quality: the per-satellite drift
// history and the work matrices, all taken at start-up.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// Start-up, with `interval` the larger INTERVAL value (s, before a reverse
// run negates it; 0 read as 1.0): the history zeroed; the 24 x 24
// correlation matrix (1.0 on the diagonal, 0.5 elsewhere), filled and
// inverted once to show it can be; the 3 x 24 product, 3 x 3 normal and
// 2 x 2 line-fit matrices; the drift window trunc(60 / interval + 1)
// limited to 5 .. 32; the remembered base satellite 99 (none). 0; or 1 with
// "Error: Not enough memory" or "Error: Unable to invert Cl matrix".
std::int32_t alloc_dd_dop(LegacyContext& context, double interval);

// Frees the history and the four matrices.
void free_dd_dop(LegacyContext& context);
