/*
 * Counts, decodes and looks up static session records. The counters run ahead of the parse to give
 * the size of the session array; DecodeStaticSess fills one record from the values of a line. The
 * finders search an array they don't own and return a pointer into it, so the result lives no
 * longer than that array. Their times may be full times or seconds of week, which decides how
 * spans across the week end are treated.
 */
#include "engine/config/static_sess.h"

#include <cmath>
#include <cstring>

#include "gnss/core/constants.h"
#include "gnss/text/cfg_line.h"
#include "gnss/text/cfg_line_reader.h"
#include "gnss/text/cfg_number.h"
#include "gnss/text/hex_block.h"
#include "gnss/text/name_text.h"
#include "gnss/time/gps_time.h"
#include "gnss/time/time_range.h"

namespace {

int CountLines(CfgLineReader& reader) {
  char line[kCfgReadChars + 1];
  char buffer[kCfgLineBufferSize];
  char key[kCfgKeySize];
  char* values[kCfgMaxValues];
  int count = 0;
  while (reader.Next(line)) {
    const int n = SplitCfgLine(line, buffer, key, values);
    // Lines with too few values are left out, matching the minimum that DecodeStaticSess demands.
    if (n >= kStaticSessMinValues && std::strcmp(key, "STATICSESS") == 0) ++count;
  }
  return count;
}

// Overflow is the one outcome refused; any other result of the number readers lets the line pass.
bool Readable(CfgNumber r) { return r != CfgNumber::kOverflow; }

}  // namespace

int CountStaticSessLines(const char* text) {
  if (text == nullptr) return 0;
  CfgLineReader reader(text);
  return CountLines(reader);
}

int CountStaticSessFile(std::FILE* file) {
  if (file == nullptr || std::fseek(file, 0, SEEK_SET) != 0) return 0;
  CfgLineReader reader(file);
  const int count = CountLines(reader);
  // Reading to the end sets the end-of-file flag, and an error flag would outlast the fseek below.
  // Both are cleared so that the parse can read the file again from its start.
  std::clearerr(file);
  if (std::fseek(file, 0, SEEK_SET) != 0) return 0;
  return count;
}

int DecodeStaticSess(std::int32_t count, char** values, const FixOptions& in_force,
                     StaticSessRec* record) {
  // Result 1 leaves the record untouched, while result 2 leaves it blank.
  if (count < kStaticSessMinValues) return 1;
  *record = StaticSessRec{};
  // An overlong name is refused, not cut, since two cut names could become equal.
  if (std::strlen(values[0]) >= sizeof record->name) return 2;
  CopyBounded(record->name, values[0], sizeof record->name - 1);
  DecodeSpaces(record->name);
  const bool read = Readable(ReadCfgReal(values[1], &record->antennaHeight)) &&
                    Readable(ReadCfgInt(values[2], &record->value)) &&
                    Readable(ReadCfgReal(values[3], &record->start)) &&
                    Readable(ReadCfgReal(values[4], &record->end)) &&
                    Readable(ReadCfgInt(values[5], &record->timeKind)) &&
                    Readable(ReadCfgInt(values[6], &record->useMode)) &&
                    Readable(ReadCfgInt(values[7], &record->optionsFlag));
  // The chain stops at the first overflow with earlier fields already filled, so the record is
  // blanked again.
  if (!read) {
    *record = StaticSessRec{};
    return 2;
  }
  std::uint8_t packed[kFixPackedSize];
  // The options block is the optional value after the required ones. If it is absent, flagged off
  // or not decodable, the session takes the options in force and the line is still accepted.
  if (count > kStaticSessMinValues && record->optionsFlag == 0 &&
      DecodeHexBlock(values[kStaticSessMinValues], packed, kFixPackedSize) == 0) {
    UnpackSessionBlock(packed, &record->options);
  } else {
    record->options = in_force;
  }
  record->valid = 1;
  return 0;
}

// Tries three matches in turn: both ends within tolerance, then the longest overlap, then the
// session around the middle of the span.
const StaticSessRec* FindStaticSess(double start, double end, std::int32_t full_times,
                                    std::int32_t count, const StaticSessRec* sessions,
                                    double tolerance) {
  if (sessions == nullptr) return nullptr;
  double middle = (start + end) / 2.0;
  if (end < start && full_times == 0) {
    // A span across the week end in seconds of week: its middle on the circle.
    middle = (start + end + kSecondsPerWeek) / 2.0;
    // A span from 604600 to 600 gives 605000, which wraps to 200; one from 604000 to 200 gives
    // 604500 and needs no wrap.
    if (middle > kSecondsPerWeek) middle -= kSecondsPerWeek;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    const StaticSessRec& s = sessions[i];
    // Both sides are reduced to seconds of week, so the week itself plays no part, and the first
    // match in the array wins.
    if (s.valid != 0 && std::fabs(SecondsOfWeek(s.start) - SecondsOfWeek(start)) <= tolerance &&
        std::fabs(SecondsOfWeek(s.end) - SecondsOfWeek(end)) <= tolerance)
      return &s;
  }
  const StaticSessRec* best = nullptr;
  double best_length = 0.0;
  for (std::int32_t i = 0; i < count; ++i) {
    const StaticSessRec& s = sessions[i];
    if (s.valid == 0) continue;
    // Full times are compared as such when both the caller and the record have them; otherwise the
    // overlap is taken within the week.
    const std::int32_t full = (full_times != 0 && s.timeKind != 0) ? 1 : 0;
    double from = 0.0;
    double to = 0.0;
    if (IntervalOverlap(start, end, s.start, s.end, full, &from, &to) == 0) continue;
    const double length = TimeDiffWeekWrap(to, from);
    // Strictly greater, so an overlap of zero length is not chosen and equal lengths keep the
    // earlier session.
    if (length > best_length) {
      best_length = length;
      best = &s;
    }
  }
  if (best != nullptr) return best;
  return FindStaticSessAt(middle, full_times, count, sessions, tolerance);
}

// Returns the first valid session around t, so array order decides between overlapping ones.
const StaticSessRec* FindStaticSessAt(double t, std::int32_t full_times, std::int32_t count,
                                      const StaticSessRec* sessions, double tolerance) {
  if (sessions == nullptr) return nullptr;
  for (std::int32_t i = 0; i < count; ++i) {
    const StaticSessRec& s = sessions[i];
    if (s.valid == 0) continue;
    if (full_times == 0 || s.timeKind == 0) {
      const double ts = SecondsOfWeek(t);
      const double from = SecondsOfWeek(s.start);
      const double to = SecondsOfWeek(s.end);
      // An end before its start means the session crosses the week end, and either side will do.
      // From 604000 to 300, both 604500 and 100 are inside and 5000 is not.
      const bool inside = to < from ? (from - tolerance <= ts || ts < to + tolerance)
                                    : (from - tolerance <= ts && ts <= to + tolerance);
      if (inside) return &s;
    } else if (s.start - tolerance <= t && t <= s.end + tolerance) {
      return &s;
    }
  }
  return nullptr;
}
