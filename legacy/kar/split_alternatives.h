// Alternative integers for candidates whose converted L1 or L2 mean lies
// near a half cycle, and the table records made from them: shared by the
// KAR and the fixed-static widelane conversions.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

constexpr std::int32_t kMaxSplitAlternatives = 61;

// One alternative: candidate `candidate`'s satellite `sat` (index in the
// searched list, PRN `prn`) with integers n1 and n2.
struct split_alternative {
  std::int32_t candidate;
  std::int32_t sat;
  std::int32_t prn;
  std::int32_t n1;
  std::int32_t n2;
};

struct split_set {
  std::int32_t count;
  split_alternative alt[kMaxSplitAlternatives];
};

// Records the alternatives of one candidate's satellite from its rounded
// integers and the offsets d1, d2 of the means from them: N1 +- 1 when
// |d1| > tolerance, N2 +- 1 when |d2| > tolerance, both when both; only
// while the set has room.
void record_split_alternatives(LegacyContext& context, split_set* set, std::int32_t candidate,
                               std::int32_t sat, std::int32_t prn, std::int32_t n1, std::int32_t n2,
                               double d1, double d2, double tolerance);

// Appends the table records of the recorded alternatives: one copy per
// alternative, pair copies across groups, with their messages.
void add_split_records(LegacyContext& context, const split_set* set);
