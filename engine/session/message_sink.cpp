/*
 * Sends each message to the host's callback and then to the open log, and passes progress calls to
 * the host. The log and the epoch words are read through pointers in one file-wide view, so their
 * owner must install an empty view before freeing them. LogText picks the time and hands over to
 * WriteMessage.
 */
#include "engine/session/message_sink.h"

#include <cstring>

#include "engine/session/engine_state.h"
#include "engine/session/progress_text.h"
#include "gnss/core/last_error.h"

namespace {

// Message-log line formats.
constexpr const char* kTimedLine = "%08.1lf: %s\n";
constexpr const char* kUntimedLine = "        : %s\n";

SinkRunView g_view;
ProgressText g_progress;

double ViewEpochTime() { return g_view.epochTime != nullptr ? *g_view.epochTime : 0.0; }

std::int32_t ViewEpochsProcessed() {
  return g_view.epochsProcessed != nullptr ? *g_view.epochsProcessed : 0;
}

}  // namespace

void SetSinkRunView(const SinkRunView& view) { g_view = view; }

const SinkRunView& GetSinkRunView() { return g_view; }

void TALVO_CALL WriteMessage(double time, const char* text) {
  // Both the callback and the %s formats below then get a real string.
  if (text == nullptr) text = "";
  MessageFuncType message = EngineState().config.MessageFunc;
  if (message != nullptr) message(time, text);
  if (g_view.log == nullptr) return;
  // Time 0 is ambiguous: with no epoch processed it prints eight blanks, after one it prints
  // 000000.0.
  const bool timed = time > 0.0 || (time == 0.0 && ViewEpochsProcessed() > 0);
  if (timed) {
    std::fprintf(g_view.log, kTimedLine, time, text);
  } else {
    std::fprintf(g_view.log, kUntimedLine, text);
  }
}

void LogText(const char* text) {
  const double time = ViewEpochTime();
  const bool no_time = time < 0.0 || (time == 0.0 && ViewEpochsProcessed() == 0);
  WriteMessage(no_time ? -1.0 : time, text);
}

void LogLastError() {
  // A copy: the host's callback may call back into the library, which could
  // change the last-error text while it is being written.
  char text[kLastErrorSize];
  std::snprintf(text, sizeof text, "%s", GetLastErrorText());
  LogText(text);
}

void SetProgressText(const char* text) {
  g_progress.Start(EngineState().config.ProgressFunc, text);
}

void SetProgressPercent(float percent) {
  g_progress.Report(EngineState().config.ProgressFunc, percent);
}

void EndProgress() { g_progress.End(EngineState().config.ProgressFunc); }

const char* GetProgressText() { return g_progress.Text(); }
