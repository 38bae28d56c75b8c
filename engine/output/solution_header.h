// The solution file's header and legend.
#pragma once

#include <cstdio>

#include <cstdint>

#include "engine/settings/proc_settings.h"

// Writes the header lines ("$OUTREC", "Normal" or "Extended") and the
// legend block of the run's output mode; the covariance line also when
// `outsideLibrary` (the data set's word: the outside GPS/INS library is
// present) is non-zero. Nothing without a file.
void WriteSolutionHeader(const ProcSettings& s, std::uint32_t outsideLibrary, std::FILE* file);
