// The .RL1 and .RCA residual files' close step. The files are not built
// yet: none is opened, so the close has nothing to do.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

void close_residual_files(LegacyContext& context);

constexpr std::int32_t kResidualsNotAvailable = -5;  // this build writes no residual files

// Opens the .RL1 and .RCA files of the output base name. Not available
// yet: leaves that text and answers kResidualsNotAvailable.
std::int32_t open_residual_files(LegacyContext& context, const char* base_name);
