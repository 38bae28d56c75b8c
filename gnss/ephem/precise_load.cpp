// SP3 files: reading the epochs of one file, loading one file into fitted
// arcs, and joining several files through a temporary file.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "gnss/ephem/ephemeris_store.h"
#include "gnss/ephem/precise_ephemeris.h"
#include "gnss/text/line_read.h"
#include "gnss/time/calendar.h"
#include "platform/number_text.h"
#include "platform/temp_file.h"

namespace {

// Messages of this file.
constexpr const char* kOnlySp3 = "Only SP3 format is supported";
constexpr const char* kNoOverlap =
    "Error no overlap in time between ephemeris and SP3 (precise ephemeris).\n ";
constexpr const char* kNotLoaded = "SP3 file was not loaded.";
constexpr const char* kUnableToOpen = "Error: Unable to open %s for reading";
constexpr const char* kReading = "  Reading precise ephemeris data from %s";
constexpr const char* kNoEpochs = "Error: No precise epochs found";
constexpr const char* kNoEpochMemory = "Error: Not enough memory to load precise ephemeredes";
constexpr const char* kBadEpochLine = "Error reading orbit times: %s";
constexpr const char* kPrnOutOfRange = "PRN %d out of range at %d:%d:%.0lf";
constexpr const char* kPossibleProblem = "Possible problem reading data at time %d:%d:%.0lf";
constexpr const char* kReadEpochs = "    Read %ld epochs";
constexpr const char* kNoTempPath = "Error obtaining temp path. LoadMultiplePreciseEphemeris";
constexpr const char* kNoTempFile = "Error opening temp file. LoadMultiplePreciseEphemeris";
constexpr const char* kConcatenating = "  Concatenating %d files together into %s...";
constexpr const char* kOpenFailed = "Error opening file %s";
constexpr const char* kDiskFull = "Error disk full";
constexpr const char* kNoMemory = "Memory Allocation Error";

constexpr std::size_t kCopyLineSize = 500;        // CopySp3Lines reads up to 499 characters
constexpr const char* kOtherSystems = "RECJISL";  // SP3 system letters other than GPS

bool BeginsWith(const char* line, const char* word) {
  return std::strncmp(line, word, std::strlen(word)) == 0;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The next blank-separated integer of *cursor (C locale); false when the
// field is missing or is not a whole integer.
bool NextInt(const char** cursor, std::int32_t* value) {
  char* end = nullptr;
  const long v = platform::StrToLong(*cursor, &end, 10);
  if (end == *cursor || (*end != '\0' && !IsBlank(*end))) return false;
  *value = static_cast<std::int32_t>(v);
  *cursor = end;
  return true;
}

bool NextReal(const char** cursor, double* value) {
  char* end = nullptr;
  const double v = platform::StrToDouble(*cursor, &end);
  if (end == *cursor || (*end != '\0' && !IsBlank(*end))) return false;
  *value = v;
  *cursor = end;
  return true;
}

// The time of an epoch line "*  yyyy mm dd hh mm ss.ssssssss" (the "*" is
// the line's first word); false when fewer than its six numbers read or the
// seconds are no finite number (an epoch at no time would join every later
// epoch to its arc and leave the arc no length).
struct EpochLine {
  std::int32_t year, month, day, hour, minute;
  double seconds;
};

bool ReadEpochLine(const char* line, EpochLine* e) {
  const char* c = line + 1;
  return NextInt(&c, &e->year) && NextInt(&c, &e->month) && NextInt(&c, &e->day) &&
         NextInt(&c, &e->hour) && NextInt(&c, &e->minute) && NextReal(&c, &e->seconds) &&
         std::isfinite(e->seconds);
}

}  // namespace

// A "P" line: system letter and two digits in columns 2-4 ("PG01"; blank
// letter: GPS; blank tens digit: 0, so SP3-a's "P  1" is G01), then x, y, z
// (km) and the clock (microseconds) as blank-separated numbers. Lines of
// other systems are passed over without a message.
void CEphemeris::ReadSp3Position(char* line, PreciseEpoch* epoch, std::int32_t hour,
                                 std::int32_t minute, double seconds) {
  const std::size_t length = std::strlen(line);
  const char letter = length > 1 ? line[1] : '\0';
  if (letter != '\0' && std::strchr(kOtherSystems, letter) != nullptr) return;
  const char tens = length > 2 ? line[2] : '\0';
  const char units = length > 3 ? line[3] : '\0';
  const bool id_ok = (letter == ' ' || letter == 'G') &&
                     (tens == ' ' || (tens >= '0' && tens <= '9')) && units >= '0' && units <= '9';
  if (!id_ok) {
    Report(-1.0, kPossibleProblem, hour, minute, seconds);
    return;
  }
  const std::int32_t prn = (tens == ' ' ? 0 : (tens - '0') * 10) + (units - '0');
  if (prn < 1 || prn > kMaxGpsPrn) {
    Report(-1.0, kPrnOutOfRange, prn, hour, minute, seconds);
    return;
  }
  const char* c = line + 4;
  double v[4];
  for (double& value : v) {
    // Finite in metres too: a coordinate that overflows there would make
    // the arc's fit NaN and still serve it.
    if (!NextReal(&c, &value) || !std::isfinite(value * kMetresPerKilometre)) {
      Report(-1.0, kPossibleProblem, hour, minute, seconds);
      return;
    }
  }
  // SP3 writes an unknown position as 0.000000 0.000000 0.000000: the
  // satellite is not in this epoch.
  if (v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0) return;
  PreciseEntry& entry = epoch->sat[prn];
  entry.prn = static_cast<std::int16_t>(prn);
  entry.x = v[0] * kMetresPerKilometre;
  entry.y = v[1] * kMetresPerKilometre;
  entry.z = v[2] * kMetresPerKilometre;
  entry.clock = v[3] * kSecondsPerMicrosecond;
  entry.flags = std::fabs(v[3]) < kSp3MissingClock
                    ? static_cast<std::int16_t>(kPreciseHasPosition | kPreciseHasClock)
                    : kPreciseHasPosition;
}

// The epochs of the open file, at most `counted`. A "P" line belongs to the
// epoch of the last good epoch line; after an epoch line that fails, its "P"
// lines are skipped up to the next good one. An epoch without a satellite
// does not count (its slot is used again). Result: epochs stored.
std::int32_t CEphemeris::ReadSp3Epochs(std::FILE* file, std::int32_t counted) {
  char line[kFileLineSize];
  std::int32_t stored = 0;
  bool open = false;  // the slot `stored` holds an epoch being filled
  EpochLine when{};
  auto finish = [&]() {
    if (!open) return;
    open = false;
    const PreciseEpoch& e = precise_epochs_[static_cast<std::size_t>(stored)];
    bool any = false;
    for (const PreciseEntry& s : e.sat) any = any || s.prn != 0;
    if (!any) return;
    if (stored == 0 || e.time < precise_first_) precise_first_ = e.time;
    if (stored == 0 || e.time > precise_last_) precise_last_ = e.time;
    ++stored;
  };
  while (stored < counted && ReadFileLine(file, line, sizeof line) >= 0) {
    if (BeginsWith(line, "EOF")) break;
    if (line[0] == '*') {
      finish();
      if (stored >= counted) break;
      if (!ReadEpochLine(line, &when)) {
        Report(-1.0, kBadEpochLine, line);
        continue;
      }
      PreciseEpoch& e = precise_epochs_[static_cast<std::size_t>(stored)];
      std::memset(&e, 0, sizeof e);
      std::int32_t week = 0;
      double sow = 0.0;
      CalendarToGps(when.hour, when.minute, when.seconds, when.month, when.day, when.year, &week,
                    &sow);
      if (week < kOldWeekLimit) week += kGpsWeekRollover;
      if (sow >= kSecondsPerWeek) {
        sow -= kSecondsPerWeek;
        ++week;
      }
      e.week = week;
      e.seconds_of_week = sow;
      e.time = static_cast<double>(week) * kSecondsPerWeek + sow;
      open = true;
    } else if (line[0] == 'P' && open) {
      ReadSp3Position(line, &precise_epochs_[static_cast<std::size_t>(stored)], when.hour,
                      when.minute, when.seconds);
    }
  }
  finish();
  return stored;
}

std::int32_t CEphemeris::ReadSP3(const char* path) {
  ClearArcCache();
  FreePrecise();
  std::FILE* file = path != nullptr ? std::fopen(path, "r") : nullptr;
  if (file == nullptr) {
    SetText(kUnableToOpen, path != nullptr ? path : "");
    return 1;
  }
  Report(-1.0, kReading, path);
  char line[kFileLineSize];
  std::int32_t counted = 0;
  while (ReadFileLine(file, line, sizeof line) >= 0)
    if (line[0] == '*') ++counted;
  if (counted == 0) {
    std::fclose(file);
    SetText("%s", kNoEpochs);
    return 1;
  }
  try {
    precise_epochs_.assign(static_cast<std::size_t>(counted), PreciseEpoch{});
  } catch (const std::bad_alloc&) {
    std::fclose(file);
    SetText("%s", kNoEpochMemory);
    return 1;
  }
  std::rewind(file);
  precise_epoch_count_ = ReadSp3Epochs(file, counted);
  std::fclose(file);
  Report(-1.0, kReadEpochs, static_cast<long>(precise_epoch_count_));
  message_text_[0] = '\0';
  return 0;
}

std::int32_t CEphemeris::LoadPreciseEphemeris(const char* path, std::int32_t format) {
  precise_loaded_ = 0;
  if (format != kPreciseFormatSp3) {
    SetText("%s", kOnlySp3);
    return 1;
  }
  if (ReadSP3(path) != 0 || BuildPreciseArcs() != 0) {
    FreePrecise();  // the text stays
    return 1;
  }
  // The arcs hold all that is needed: the tabulated epochs go.
  std::vector<PreciseEpoch>().swap(precise_epochs_);
  precise_epoch_count_ = 0;
  precise_loaded_ = 1;
  std::int32_t count = 0;
  double first = 0.0;
  double last = 0.0;
  GetGpsTimeSpan(&count, &first, &last);
  // Data beside the broadcast span is kept and the load succeeds (what it
  // does not cover falls back to broadcast), but the owner hears of it.
  if (count >= 2 && !(precise_first_ <= last && precise_last_ >= first))
    Report(-1.0, "%s%s", kNoOverlap, kNotLoaded);
  return 0;
}

std::int32_t CopySp3Lines(std::FILE* in, std::FILE* out) {
  char piece[kCopyLineSize];
  bool at_line_start = true;
  bool ended_in_newline = true;
  while (std::fgets(piece, sizeof piece, in) != nullptr) {
    const std::size_t length = std::strlen(piece);
    if (length == 0) continue;
    const bool drop = at_line_start && BeginsWith(piece, "EOF");
    at_line_start = piece[length - 1] == '\n';
    if (drop) {
      // Pieces of a long "EOF" line go with it.
      while (!at_line_start && std::fgets(piece, sizeof piece, in) != nullptr) {
        const std::size_t n = std::strlen(piece);
        at_line_start = n > 0 && piece[n - 1] == '\n';
      }
      at_line_start = true;
      continue;
    }
    if (std::fputs(piece, out) == EOF) return 1;
    ended_in_newline = at_line_start;
  }
  if (!ended_in_newline && std::fputc('\n', out) == EOF) return 1;
  return std::ferror(out) != 0 ? 1 : 0;
}

std::int32_t LoadMultiplePreciseEphemeris(CEphemeris& store, std::int32_t count,
                                          const char* const* files, std::int32_t format) {
  store.precise_loaded_ = 0;
  std::error_code ec;
  const std::filesystem::path folder = platform::TempDirectory();
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) {
    store.SetText("%s", kNoTempPath);
    return 1;
  }
  // Created exclusively and removed when `combined` goes, on every path.
  platform::TempFile combined;
  if (!combined.Create("CombinedSP3_", ".tmp", folder)) {
    store.SetText("%s", kNoTempFile);
    return -1;
  }
  store.Report(-1.0, kConcatenating, count, combined.Path().c_str());
  for (std::int32_t i = 0; i < count; ++i) {
    const char* name = files != nullptr && files[i] != nullptr ? files[i] : "";
    std::FILE* in = std::fopen(name, "r");
    if (in == nullptr) {
      store.SetText(kOpenFailed, name);
      return -1;
    }
    const std::int32_t rc = CopySp3Lines(in, combined.Stream());
    std::fclose(in);
    if (rc == 1) {
      store.SetText("%s", kDiskFull);
      return -1;
    }
    if (rc != 0) {
      store.SetText("%s", kNoMemory);
      return -1;
    }
  }
  if (std::fputs("EOF\n", combined.Stream()) == EOF || std::fflush(combined.Stream()) != 0) {
    store.SetText("%s", kDiskFull);
    return -1;
  }
  return store.LoadPreciseEphemeris(combined.Path().c_str(), format) == 0 ? 0 : -1;
}
