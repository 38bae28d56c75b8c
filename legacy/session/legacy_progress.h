// Progress of a long step through the ProgressFunc of the context's
// configuration copy (one text shared by the three calls).
#pragma once

#include "legacy/context/legacy_context.h"

// Keeps the text (at most 767 characters) and reports (text, 0, 100).
void SetProgressText(LegacyContext& context, const char* text);
// Reports (text, trunc(percent + 0.5) clamped to 0..100, 100).
void SetProgressPercent(LegacyContext& context, float percent);
// Reports (text, -1, 100) and empties the progress text.
void EndProgress(LegacyContext& context);
