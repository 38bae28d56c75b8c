// The solution file's header and legend.
#pragma once

#include <cstdio>

#include "engine/context/engine_context.h"

// Writes the header lines ("$OUTREC", "Normal" or "Extended") and the
// legend block of the run's output mode.
void WriteSolutionHeader(const EngineContext& ctx, std::FILE* file);
