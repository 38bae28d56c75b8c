// The legacy engine's message function and message log.
//
// Every message goes through log_message: the current epoch time decides
// whether it is shown at all; a shown message becomes one line of the
// message log (.fml or .rml, when open) and is then handed to the host's
// MessageFunc (when set). The steps of every folder above the context log
// through it; the readers' hook onto the library's context is
// legacy/session/legacy_log.h.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// With t the current epoch time: t > 0 passes; t = 0 passes once an epoch
// was processed or with VERBOSE; t < 0 passes only with VERBOSE. A message
// that passes is written to the open log as "%8.1lf: text" (t < 0:
// "??????.?: text") and a line end, then sent to MessageFunc (t, text).
// Always 0.
std::int16_t log_message(LegacyContext& context, const char* text);

// log_message of a text formatted printf-style into the last-error text,
// which keeps it.
void log_format(LegacyContext& context, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
