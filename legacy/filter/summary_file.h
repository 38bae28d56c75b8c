// The legacy summary file's close steps. The summary file is not built yet:
// no summary is opened, so these steps have nothing to write or free.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// The RETURN STATUS block of the close (status 0..3, the last-error text).
void sum_return_status(LegacyContext& context, std::int32_t status, const char* text);
// Closes the summary file.
void close_summary(LegacyContext& context);
// Frees the summary's records.
void free_summary(LegacyContext& context);

constexpr std::int32_t kSummaryNotAvailable = -5;  // this build writes no summary file

// Opens the summary file `name` with b / a + 50 slots. Not available yet:
// leaves that text and answers kSummaryNotAvailable.
std::int32_t open_summary(LegacyContext& context, const char* name, float a, float b);
