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
