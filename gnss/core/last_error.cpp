/*
 * Keeps the last-error text and the message hook in two variables of this file. Setting a text
 * overwrites the previous one, while ReportMessage formats into a local buffer, so sending a
 * message leaves the last-error text as it was.
 */
#include "gnss/core/last_error.h"

#include <cstdarg>
#include <cstring>

#include "gnss/core/error_text.h"

namespace {
char g_last_error[kLastErrorSize];
MessageHookType g_message_hook = nullptr;
}  // namespace

void SetLastError(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  VFormatErrorText(g_last_error, sizeof g_last_error, fmt, args);
  va_end(args);
}

void SetLastErrorText(const char* text) {
  FormatErrorText(g_last_error, "%s", text != nullptr ? text : "");
}

void ClearLastError() { g_last_error[0] = '\0'; }

const char* GetLastErrorText() { return g_last_error; }

void SetMessageHook(MessageHookType hook) { g_message_hook = hook; }

MessageHookType GetMessageHook() { return g_message_hook; }

void ReportMessage(double time, const char* fmt, ...) {
  if (g_message_hook == nullptr) return;
  char text[kLastErrorSize];
  va_list args;
  va_start(args, fmt);
  VFormatErrorText(text, sizeof text, fmt, args);
  va_end(args);
  // The text lives on this stack frame: a hook that keeps the message must copy it.
  g_message_hook(time, text);
}
