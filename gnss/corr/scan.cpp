/*
 * Finds the first and last epoch of a correction file. EPP, IONEX and clock files are given to a
 * temporary store or reader, whose time span or error text is passed on. SP3 files are scanned
 * here line by line: an epoch line opens an epoch, which counts once a usable GPS position follows
 * it.
 */
#include "gnss/corr/scan.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "gnss/core/constants.h"
#include "gnss/core/error_text.h"
#include "gnss/corr/precise_clock.h"
#include "gnss/ephem/ephemeris_store.h"
#include "gnss/ionex/ionex_file.h"
#include "gnss/text/line_read.h"
#include "gnss/time/calendar.h"
#include "gnss/time/gps_time.h"
#include "gnss/time/week_rule.h"
#include "platform/file_ptr.h"
#include "platform/number_text.h"

namespace {

constexpr char kUnknownType[] = "Unkown file type";
constexpr char kNoTimeRange[] = "Error getting time range";
constexpr char kOpenError[] = "Error opening file %s";
constexpr char kNoMemory[] = "Insufficent memory cScan::iGetTimeRangeSP3";
constexpr char kInvalidFormat[] = "Error invalid file format";

constexpr char kEndOfFile[] = "EOF";
constexpr int kMinSp3Epochs = 2;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The next blank-separated number of the text; false when there is none or
// the word is not a number throughout.
bool NextDouble(const char** text, double* value) {
  const char* p = *text;
  while (IsBlank(*p)) ++p;
  char* end = nullptr;
  const double v = platform::StrToDouble(p, &end);
  // The word must end at a blank or the end of the text, so "1.5x" is refused whole. The caller's
  // position moves only on success.
  if (end == p || !(*end == '\0' || IsBlank(*end)) || !std::isfinite(v)) return false;
  *value = v;
  *text = end;
  return true;
}

bool NextInt(const char** text, std::int32_t* value) {
  const char* p = *text;
  while (IsBlank(*p)) ++p;
  char* end = nullptr;
  const long v = platform::StrToLong(p, &end, 10);
  if (end == p || !(*end == '\0' || IsBlank(*end))) return false;
  // A long can be wider than 32 bits, so the range is checked before the cast.
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    return false;
  *value = static_cast<std::int32_t>(v);
  *text = end;
  return true;
}

// An epoch line: "*", then year, month, day, hour, minute and seconds.
bool ReadEpochLine(const char* line, double* time) {
  const char* p = line + 1;
  std::int32_t f[5] = {};
  double seconds = 0.0;
  for (std::int32_t& v : f)
    if (!NextInt(&p, &v)) return false;
  if (!NextDouble(&p, &seconds)) return false;
  std::int32_t week = 0;
  double sow = 0.0;
  // The fields were read as year, month, day, hour, minute; the call wants hour and minute first,
  // then month, day and year.
  CalendarToGps(f[3], f[4], seconds, f[1], f[2], f[0], &week, &sow);
  week = ApplyWeekRule(week);
  // 24:00:00 of a Saturday is second 0 of the next week.
  if (sow >= kSecondsPerWeek) {
    sow -= kSecondsPerWeek;
    ++week;
  }
  *time = GpsSeconds(sow, week);
  return true;
}

// A position line of a GPS satellite: the id in columns 1-3 (0-based) is a
// system letter ('G' or blank) and two digits (a blank tens digit reads 0),
// PRN 1..32, then x, y, z and the clock; an all-zero position is absent.
bool IsGpsPosition(const char* line) {
  // Makes columns 1-3 readable and lets the number parsing start at column 4, at worst on the
  // terminator.
  if (std::strlen(line) < 4) return false;
  if (line[1] != 'G' && line[1] != ' ') return false;
  if (!(line[2] == ' ' || IsDigit(line[2])) || !IsDigit(line[3])) return false;
  // "G05" and "G 5" both give 5 and " 12" gives 12, while "G00" falls to the range check.
  const int prn = (line[2] == ' ' ? 0 : line[2] - '0') * 10 + (line[3] - '0');
  if (prn < 1 || prn > kMaxGpsPrn) return false;
  const char* p = line + 4;
  double v[4] = {};
  for (double& x : v)
    if (!NextDouble(&p, &x)) return false;
  // The clock must be readable as a number, but its value does not matter here.
  return !(v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0);
}

// Lines that velocity files interleave with the positions of an epoch.
bool IsEpochDetail(const char* line) {
  return line[0] == 'V' || std::strncmp(line, "EP", 2) == 0 || std::strncmp(line, "EV", 2) == 0;
}

}  // namespace

std::int32_t cScan::iGetTimeRange(const char* name, std::int32_t kind, double* start, double* end) {
  switch (kind) {
    case kScanEpp: {
      auto store = std::make_unique<CEphemeris>();
      if (store->LoadEppFile(name, 1) != 0) {
        // The text is copied because the store ends with this block. It goes in through "%s" so
        // that a percent sign in it is not taken as a format.
        FormatErrorText(message_text_, "%s", store->MessageText());
        return -1;
      }
      std::int32_t count = 0;
      store->GetGpsTimeSpan(&count, start, end);
      return 0;
    }
    case kScanIonex: {
      auto reader = std::make_unique<cIonexFile>();
      // The name has to be accepted before the open is tried; either failure leaves its text in
      // the reader.
      if (reader->SetFileName(name) != 0 || reader->iOpen() != 0) {
        FormatErrorText(message_text_, "%s", reader->MessageText());
        return -1;
      }
      *start = reader->FirstMapTime();
      *end = reader->LastMapTime();
      return 0;
    }
    case kScanClock: {
      auto clock = std::make_unique<cPreciseClock>();
      std::int32_t count = 0;
      if (clock->iAddFile(name) != 0 || clock->iGetTimeRange(name, &count, start, end) != 0) {
        FormatErrorText(message_text_, "%s", clock->MessageText());
        return -1;
      }
      // A clock file with a good header but no GPS line is added with zero epochs, and its time
      // range lookup succeeds, so the empty case has to be caught here.
      if (count < 1) {
        FormatErrorText(message_text_, "%s", kNoTimeRange);
        return -1;
      }
      return 0;
    }
    case kScanSp3:
      return iGetTimeRangeSP3(name, start, end);
    default:
      FormatErrorText(message_text_, "%s", kUnknownType);
      return -1;
  }
}

// Epochs without a GPS position do not widen the range: with epochs at 0:00, 0:15 and 0:30, the
// last holding only zero positions, the result is 0:00 to 0:15. The outputs are written only on
// success.
std::int32_t cScan::iGetTimeRangeSP3(const char* name, double* start, double* end) {
  platform::FilePtr file(std::fopen(name, "r"));
  if (file == nullptr) {
    FormatErrorText(message_text_, kOpenError, name);
    return -1;
  }
  std::unique_ptr<char[]> line(new (std::nothrow) char[kFileLineSize]);
  if (line == nullptr) {
    FormatErrorText(message_text_, "%s", kNoMemory);
    return -1;
  }
  std::int32_t epochs = 0;
  bool in_epoch = false;  // after a good epoch line, among its satellite lines
  bool counted = false;   // the current epoch is counted
  double epoch_time = 0.0;
  double first = 0.0, last = 0.0;
  while (ReadFileLine(file.get(), line.get(), kFileLineSize) >= 0) {
    const char* text = line.get();
    if (std::strncmp(text, kEndOfFile, 3) == 0) break;
    if (in_epoch) {
      if (text[0] == 'P') {
        // Once the epoch is counted, its remaining position lines are skipped without being
        // parsed.
        if (!counted && IsGpsPosition(text)) {
          counted = true;
          // The old count is tested, so the start is set by the first counted epoch alone.
          if (epochs++ == 0) first = epoch_time;
          last = epoch_time;
        }
        continue;
      }
      if (IsEpochDetail(text)) continue;
      // The line that ends an epoch falls through to the test below, since it may be the next
      // epoch line. After an epoch line that cannot be read, position lines are passed over until
      // a good one comes.
      in_epoch = false;
    }
    if (text[0] == '*' && ReadEpochLine(text, &epoch_time)) {
      in_epoch = true;
      counted = false;
    }
  }
  if (epochs < kMinSp3Epochs) {
    FormatErrorText(message_text_, "%s", kInvalidFormat);
    return -1;
  }
  *start = first;
  *end = last;
  return 0;
}
