// The pairing of masters and remotes into baselines.
#pragma once

#include <cstdint>

#include "gnss/core/constants.h"

// For each master m (outer) and each remote r (inner) the word
// r x 65536 + m into `words` (room for 16), stopping at 16 words. Returns
// the number of words.
std::int32_t BuildBaselineList(std::int32_t masters, std::int32_t remotes, std::uint32_t* words);
