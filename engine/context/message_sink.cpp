/*
 * Sends messages to the host's callback and the message log, and drives the progress reports. The
 * text helpers format or copy their text, attach the epoch time and end in WriteContextMessage,
 * which alone writes to the log. Files and times are read through the context's view at each call,
 * and progress goes through the context's one progress text.
 */
#include "engine/context/message_sink.h"

#include <cstdarg>

#include "engine/context/engine_context.h"
#include "engine/context/engine_library.h"
#include "gnss/core/error_text.h"
#include "gnss/core/last_error.h"

namespace {

// Message-log line formats.
constexpr const char* kTimedLine = "%08.1lf: %s\n";
// Eight blanks match the width of the timed form, so the texts of both line up.
constexpr const char* kUntimedLine = "        : %s\n";

double ViewEpochTime(const SinkRunView& view) {
  return view.epochTime != nullptr ? *view.epochTime : 0.0;
}

std::int32_t ViewEpochsProcessed(const SinkRunView& view) {
  return view.epochsProcessed != nullptr ? *view.epochsProcessed : 0;
}

}  // namespace

void WriteContextMessage(const EngineContext& context, double time, const char* text) {
  if (text == nullptr) text = "";
  MessageFuncType message = context.config.MessageFunc;
  if (message != nullptr) message(time, text);
  const SinkRunView& view = context.sinkView;
  // The view holds the address of the log's slot, so a log that is closed and nulled is seen as
  // absent here.
  std::FILE* log = view.log != nullptr ? *view.log : nullptr;
  if (log == nullptr) return;
  // Zero is ambiguous: it is a real time once an epoch has been processed, and means no time
  // before. After 3 epochs a time of 0 prints as "000000.0: text"; before the first, or at -1.0,
  // the blank form is used.
  const bool timed = time > 0.0 || (time == 0.0 && ViewEpochsProcessed(view) > 0);
  if (timed) {
    std::fprintf(log, kTimedLine, time, text);
  } else {
    std::fprintf(log, kUntimedLine, text);
  }
}

void TALVO_CALL WriteMessage(double time, const char* text) {
  WriteContextMessage(TheEngineLibrary().context, time, text);
}

void LogText(const EngineContext& context, const char* text) {
  const double time = ViewEpochTime(context.sinkView);
  // Any negative epoch time is turned into exactly -1.0, so the host sees one value for no time.
  const bool no_time = time < 0.0 || (time == 0.0 && ViewEpochsProcessed(context.sinkView) == 0);
  WriteContextMessage(context, no_time ? -1.0 : time, text);
}

void LogFormat(const EngineContext& context, const char* fmt, ...) {
  char text[kLogFormatSize];
  std::va_list args;
  va_start(args, fmt);
  VFormatErrorText(text, sizeof text, fmt, args);
  va_end(args);
  LogText(context, text);
}

void LogLastError(const EngineContext& context) {
  // A copy: the host's callback may call back into the library, which could
  // change the last-error text while it is being written.
  char text[kLastErrorSize];
  std::snprintf(text, sizeof text, "%s", GetLastErrorText());
  LogText(context, text);
}

void SetProgressText(EngineContext& context, const char* text) {
  context.progress.Start(context.config.ProgressFunc, text);
}

void SetProgressPercent(EngineContext& context, float percent) {
  context.progress.Report(context.config.ProgressFunc, percent);
}

void EndProgress(EngineContext& context) { context.progress.End(context.config.ProgressFunc); }
