// Quick static: the search for the times of the two passes.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

constexpr std::int32_t kQuickNotAvailable = -10;  // this build has no quick static

// The quick-static times of the data from the first common epoch (s of
// week) at the nominal interval (s), the raw files left where they were.
// Not available yet: leaves that text and answers kQuickNotAvailable.
std::int32_t find_quick_static_times(LegacyContext& context, double interval, double first_time);

constexpr std::int32_t kQuickPassRewound = -1;  // files rewound, or the solution applied
constexpr std::int32_t kQuickPassFailed = 2;

// The quick-static work at the end of an epoch on the pass word, the
// started, finished and skipped words and the working start (s of week). Not
// available yet: leaves that text and answers kQuickPassFailed.
std::int32_t quick_static_pass(LegacyContext& context, std::uint32_t* pass, std::uint32_t* started,
                               std::uint32_t* finished, std::uint32_t* skipped, double start);
