// The current engine's message sink and progress calls.
//
// Every message reaches the host's MessageFunc and, when it is open, the
// message log. The host callbacks are read from the run context's copy of
// talvo_config_struct at every call; a null callback is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "interface/talvo.h"

struct EngineContext;

// What the sink reads of the run's data set: the slot of the message log
// (the log is null when the host asked for no output files), the current
// epoch time (GPS seconds of week, 0 before the first line-up) and the
// epochs-processed counter. Null pointers read as 0. The run context points
// its view at its own data set, so the sink follows the log's opening and
// closing.
struct SinkRunView {
  std::FILE* const* log = nullptr;
  const double* epochTime = nullptr;
  const std::int32_t* epochsProcessed = nullptr;
};

// The sink on a run context: calls MessageFunc (time, text) first; then
// appends to the open log "%08.1lf: text" when time > 0, or time is 0 after
// at least one processed epoch; else the blank-time form (eight blanks, ": ",
// the text). time: GPS seconds of week, -1.0 = no time.
void WriteContextMessage(const EngineContext& context, double time, const char* text);

// The sink handed out as a plain message function (the shape of
// MessageFuncType) to the filter, the readers and the other engine: it
// writes through the library's own run context.
void TALVO_CALL WriteMessage(double time, const char* text);

// The sink with the current epoch time; -1.0 when that time is negative, or
// 0 while no epoch has been processed.
void LogText(const EngineContext& context, const char* text);
// LogText of the last-error text.
void LogLastError(const EngineContext& context);
// LogText of a text formatted printf-style into a buffer of
// kLogFormatSize bytes (a longer text is cut).
constexpr std::size_t kLogFormatSize = 768;
void LogFormat(const EngineContext& context, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));

// Progress of a long step through the host's ProgressFunc (one text shared
// by the three calls, see ProgressText).
// Keeps the text (at most 767 characters) and reports (text, 0, 100).
void SetProgressText(EngineContext& context, const char* text);
// Reports (text, percent, 100) with percent = trunc(percent + 0.5) clamped
// to 0..100.
void SetProgressPercent(EngineContext& context, float percent);
// Reports (text, -1, 100) and empties the progress text.
void EndProgress(EngineContext& context);
