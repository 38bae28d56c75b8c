// The current engine's message sink and progress calls.
//
// Every message reaches the host's MessageFunc and, when it is open, the
// message log through WriteMessage. The host callbacks are read from the
// library's copy of talvo_config_struct at every call; a null callback is
// skipped.
#pragma once

#include <cstdint>
#include <cstdio>

#include "interface/talvo.h"

// What the sink reads of the run's data set: the open message log (null when
// the host asked for no output files), the current epoch time (GPS seconds of
// week, 0 before the first line-up) and the epochs-processed counter. Null
// pointers read as 0. The data set installs its words here when it is built
// and removes them (an empty view) when it is freed.
struct SinkRunView {
  std::FILE* log = nullptr;
  const double* epochTime = nullptr;
  const std::int32_t* epochsProcessed = nullptr;
};
void SetSinkRunView(const SinkRunView& view);
const SinkRunView& GetSinkRunView();

// The sink (the shape of MessageFuncType): calls MessageFunc (time, text)
// first; then appends to the open log "%08.1lf: text" when time > 0, or time
// is 0 after at least one processed epoch; else the blank-time form (eight
// blanks, ": ", the text). time: GPS seconds of week, -1.0 = no time.
void TALVO_CALL WriteMessage(double time, const char* text);

// WriteMessage with the current epoch time; -1.0 when that time is negative,
// or 0 while no epoch has been processed.
void LogText(const char* text);
// LogText of the last-error text.
void LogLastError();

// Progress of a long step through the host's ProgressFunc (one text shared
// by the three calls, see ProgressText).
// Keeps the text (at most 767 characters) and reports (text, 0, 100).
void SetProgressText(const char* text);
// Reports (text, percent, 100) with percent = trunc(percent + 0.5) clamped
// to 0..100.
void SetProgressPercent(float percent);
// Reports (text, -1, 100) and empties the progress text.
void EndProgress();
// The current progress text.
const char* GetProgressText();
