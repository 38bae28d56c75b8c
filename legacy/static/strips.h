// Strip processing's close step. The strips are not built yet: nothing is
// read, so there is nothing to free.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

void free_strips(LegacyContext& context);

constexpr std::int32_t kStripsNotAvailable = -5;  // this build reads no strip file

// Reads the strip file (path) for the output base name. Not available yet:
// leaves that text and answers kStripsNotAvailable.
std::int32_t read_strip_file(LegacyContext& context, const char* path, const char* base_name);

constexpr std::int32_t kStripSolved = 0;
constexpr std::int32_t kStripFailed = 1;  // fatal
constexpr std::int32_t kStripNoSolution = 2;

// 1 when the epoch lies in a strip. Not available yet: leaves that text and
// answers 0.
std::int32_t in_strip(LegacyContext& context);

// The strip solution of the epoch. Not available yet: leaves that text and
// answers kStripFailed.
std::int32_t process_strip(LegacyContext& context);
