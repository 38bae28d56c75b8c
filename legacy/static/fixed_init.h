// The fixed-static solution's close step. Its records are not built yet:
// nothing is allocated, so there is nothing to free.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

void free_fixed_solution(LegacyContext& context);

constexpr std::int32_t kFixedNotAvailable = -9;  // this build has no fixed-static scan

// Scans the data from `start` to `end` (s of week) for the fixed-static
// solution. Not available yet: leaves that text and answers
// kFixedNotAvailable.
std::int32_t init_fixed_solution(LegacyContext& context, double start, double end);

constexpr std::int32_t kFixedSolutionFailed = 1;  // the reason in the last-error text
constexpr std::int32_t kFixedRetrySingle = 2;     // the dual-frequency solution failed

// The fixed-static solution of the static data (dual: dual frequency;
// kinematic_start: kinematic processing follows from the start of the static
// data). Not available yet: leaves that text and answers
// kFixedSolutionFailed.
std::int32_t calc_fixed_solution(LegacyContext& context, std::int32_t dual,
                                 std::int32_t kinematic_start);
