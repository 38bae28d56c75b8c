// Applying an accepted KAR solution back over the buffered epochs.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// This build cannot apply a KAR solution backwards yet.
constexpr std::int32_t kRestoreNotAvailable = -4;

// Applies the candidate `best` of the n satellites of `prns` back to the
// earliest buffered epoch it reaches (`used` records), with dual frequency
// when `dual` is set and `mode` the restore mode. 0 restored, 1 an error,
// another value not applied. Not available yet: "not available yet" in the
// last-error text and kRestoreNotAvailable.
std::int32_t restore_otf(LegacyContext& context, std::int32_t n, const std::int32_t* prns,
                         const qs_intersection* best, std::int32_t dual, std::int32_t mode,
                         std::int32_t used);
