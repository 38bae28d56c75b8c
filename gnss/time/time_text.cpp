/*
 * Writes the wall clock's UTC date and time, and any full GPS seconds, as short text into caller
 * buffers. The two clock functions each read the clock anew through UtcNow, so a date and a time
 * fetched around midnight can belong to different days. FormatGpsTime splits its argument into
 * week and seconds of week and leaves the calendar work to GpsToCalendar.
 */
#include "gnss/time/time_text.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "gnss/core/constants.h"
#include "gnss/time/calendar.h"
#include "gnss/time/week_rule.h"
#include "platform/number_text.h"
#include "platform/wall_clock.h"

namespace {

// Format strings of this file.
constexpr const char* kDateFormat = "%d/%d/%d";
constexpr const char* kTimeFormat = "%d:%02d:%02d";
constexpr const char* kGpsTimeFormat = "%02d:%02d:%0*.*f";
constexpr const char* kGpsDateFormat = "%02d/%02d/%d";

constexpr int kMaxDecimals = 9;

std::tm UtcNow() {
  const std::time_t now = platform::WallClockNow();
  std::tm out{};
  gmtime_r(&now, &out);
  return out;
}

}  // namespace

void GetDateText(char* text, std::size_t size) {
  if (text == nullptr || size == 0) return;
  const std::tm now = UtcNow();
  int year = now.tm_year;
  // tm_year counts from 1900, so 2024 arrives as 124 and takes the second branch.
  if (year < 80) {
    year += 2000;
  } else if (year < 200) {
    year += 1900;
  }
  platform::FormatText(text, size, kDateFormat, now.tm_mon + 1, now.tm_mday, year);
}

void GetTimeText(char* text, std::size_t size) {
  if (text == nullptr || size == 0) return;
  const std::tm now = UtcNow();
  platform::FormatText(text, size, kTimeFormat, now.tm_hour, now.tm_min, now.tm_sec);
}

void FormatGpsTime(double fullSeconds, int decimals, char* timeText, std::size_t timeSize,
                   char* dateText, std::size_t dateSize) {
  decimals = std::clamp(decimals, 0, kMaxDecimals);
  const std::int32_t week = TruncToInt32(fullSeconds / kSecondsPerWeek);
  // For 1209686400 s the week is 2000 and 86400 s remain.
  const double sow = fullSeconds - kSecondsPerWeek * week;
  std::int32_t hour = 0, minute = 0, month = 0, day = 0, year = 0;
  double seconds = 0.0;
  GpsToCalendar(week, sow, &hour, &minute, &seconds, &month, &day, &year);
  if (timeText != nullptr && timeSize > 0) {
    // Width of the seconds: two digits, plus the point and the decimals.
    const int width = decimals + 2 + (decimals != 0 ? 1 : 0);
    // The two stars in the format take width and decimals, in that order and as ints. With 3
    // decimals the width is 6, so 5.25 s prints as 05.250.
    platform::FormatText(timeText, timeSize, kGpsTimeFormat, hour, minute, width, decimals,
                         seconds);
  }
  if (dateText != nullptr && dateSize > 0) {
    platform::FormatText(dateText, dateSize, kGpsDateFormat, month, day, year);
  }
}
