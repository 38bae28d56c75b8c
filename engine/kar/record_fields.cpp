/*
 * Formats the lines of the summary's records; WriteTimeField prepares the time and date texts and
 * leaves formatting and output to WriteRecordLine.
 */
#include "engine/kar/record_fields.h"

#include <cstdarg>

#include "gnss/core/constants.h"
#include "gnss/time/time_text.h"
#include "gnss/time/week_rule.h"
#include "platform/number_text.h"

namespace {

constexpr const char* kTimeField = "\t%-12s %9.2lf %4d  %10s %10s\n";
constexpr int kTimeDecimals = 1;
constexpr std::size_t kTimeTextSize = 32;

}  // namespace

void WriteRecordLine(std::FILE* file, const char* format, ...) {
  if (file == nullptr) return;
  char line[kRecordLineSize];
  {
    // The scope ends before the write: only the formatting depends on the locale, through the
    // decimal separator.
    platform::CLocaleScope scope;
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
  }
  std::fputs(line, file);
}

void WriteTimeField(std::FILE* file, const char* label, double secondsOfWeek, std::int32_t week) {
  if (file == nullptr) return;
  // Converted once for both uses, so the column and the texts agree: week 300 becomes 1324 in
  // each.
  const std::int32_t fullWeek = ApplyWeekRule(week);
  char timeText[kTimeTextSize];
  char dateText[kTimeTextSize];
  FormatGpsTime(fullWeek * kSecondsPerWeek + secondsOfWeek, kTimeDecimals, timeText,
                sizeof timeText, dateText, sizeof dateText);
  WriteRecordLine(file, kTimeField, label, secondsOfWeek, static_cast<int>(fullWeek), timeText,
                  dateText);
}
