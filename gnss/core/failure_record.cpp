/*
 * Both writers cut a reason at sizeof text; Clear zeroes the code but only the first text byte, so
 * older characters stay behind the terminator.
 */
#include "gnss/core/failure_record.h"

#include <cstdarg>

#include "gnss/core/error_text.h"

void FailureRecord::Format(const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  VFormatErrorText(text, sizeof text, fmt, args);
  va_end(args);
}

void FailureRecord::SetText(const char* reason) {
  if (reason == text) return;  // its own text: nothing to copy, and no overlap
  FormatErrorText(text, "%s", reason != nullptr ? reason : "");
}

void FailureRecord::Clear() {
  code = 0;
  text[0] = '\0';
}
