// The position fix: a known remote position of an INITEX entry applied to
// the float filter when the entry falls due.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// Applying a known position is not built yet: with an entry due the epoch
// ends with this code.
constexpr std::int32_t kPositionFixNotAvailable = -4;

// The INITEX entry due at epoch time t (s of week): among the unused
// entries that the processing direction allows, a START entry (forward) or
// END entry (reverse) within the first 5 epochs (without a start time it is
// marked used later on; with one it must lie in its window), else the one
// in its window (0 <= t - time <= window, time folded by a week, negated in
// reverse) nearest its time. 0 when none is due; otherwise "not available
// yet" in the last-error text and kPositionFixNotAvailable.
std::int32_t position_fix(LegacyContext& context, double t);
