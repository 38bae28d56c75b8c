/*
 * Filters messages by the context's epoch time and passes the accepted ones to the log file and
 * then to the host callback, whichever are present. The formatting entry stores its text as the
 * last error before logging it, so that text is set even when the message itself is filtered out.
 */
#include "legacy/filter/message_log.h"

#include <cstdarg>
#include <cstdio>

#include "gnss/core/error_text.h"
#include "gnss/core/last_error.h"

namespace {

// Message-log line formats.
constexpr const char* kTimedLine = "%8.1lf: %s\n";
constexpr const char* kUntimedLine = "??????.?: %s\n";

bool Passes(const LegacyContext& context, double t) {
  const bool verbose = context.settings.verbose != 0;
  if (t > 0.0) return true;
  if (t == 0.0) return context.lists.epochs_processed != 0 || verbose;
  // Reached by negative times, and by a NaN, which fails both comparisons.
  return verbose;
}

}  // namespace

std::int16_t log_message(LegacyContext& context, const char* text) {
  if (text == nullptr) text = "";
  const double t = context.lists.epoch_time;
  if (!Passes(context, t)) return 0;
  if (std::FILE* log = context.files.message_log.get(); log != nullptr) {
    if (t < 0.0) {
      std::fprintf(log, kUntimedLine, text);
    } else {
      std::fprintf(log, kTimedLine, t, text);
    }
  }
  if (MessageFuncType message = context.engine_config.MessageFunc; message != nullptr) {
    message(t, text);
  }
  return 0;
}

void log_format(LegacyContext& context, const char* fmt, ...) {
  char text[kLastErrorSize];
  std::va_list args;
  va_start(args, fmt);
  VFormatErrorText(text, sizeof text, fmt, args);
  va_end(args);
  SetLastErrorText(text);
  log_message(context, GetLastErrorText());
}
