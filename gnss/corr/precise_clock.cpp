/*
 * Indexes RINEX clock files and loads their GPS satellite clocks into one array of epoch records.
 * Adding a file checks its header and scans it once for the epoch count and the first and last
 * time. Loading sizes the array from those counts, sorts the file table by start and reads the
 * files a second time. Both passes share the header reader and the line parser, so they must keep
 * splitting lines into epochs by the same test. Failure texts go into the object's message buffer
 * and from there to the message function, if one is set.
 */
#include "gnss/corr/precise_clock.h"

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "gnss/core/error_text.h"
#include "gnss/text/column_field.h"
#include "gnss/text/line_read.h"
#include "gnss/time/calendar.h"
#include "gnss/time/gps_time.h"
#include "platform/file_ptr.h"

namespace {

constexpr char kTooManyFiles[] = "Error Maximum number of files that can be used is %i";
constexpr char kOpenError[] = "Error opening file %s";
constexpr char kMissingAs[] = "%s missing clock data type AS (Analysis Satellite).";
constexpr char kMissingRecords[] = "Error reading CLK header %s missing records";
constexpr char kNoMemory[] = "Error allocating memory in iLoadData";
constexpr char kNotFound[] = "Not able to find file %s.  File may not be loaded";
constexpr char kFileAdded[] = "Clock file added %s";
constexpr char kEpochsLoaded[] = "Number of clk epochs loaded = %d";

constexpr char kVersionLabel[] = "RINEX VERSION / TYPE";
constexpr char kTypesLabel[] = "# / TYPES OF DATA";
constexpr char kEndLabel[] = "END OF HEADER";
constexpr char kSatelliteClockType[] = "AS";

// Lines are read up to 256 characters.
constexpr std::size_t kClockLineSize = 257;

// A field's first and last column, 0-based and inclusive.
struct Columns {
  int first;
  int last;
};

// Where a version puts its labels and data fields.
struct ClockLayout {
  int label_column;
  Columns prn, year, month, day, hour, minute, seconds, clock;
};

constexpr ClockLayout kLayoutShortNames = {60,       {4, 5},   {8, 11},  {13, 14}, {16, 17},
                                           {19, 20}, {22, 23}, {25, 33}, {40, 58}};
constexpr ClockLayout kLayoutLongNames = {65,       {4, 5},   {13, 16}, {18, 19}, {21, 22},
                                          {24, 25}, {27, 28}, {30, 38}, {45, 63}};
// Version 3.04 widened the station and satellite names to nine characters.
constexpr double kLongNamesVersion = 3.04;

// Header failures sent by the header check, one count for every store of the
// library.
std::atomic<std::int32_t> g_header_failures{0};

// kIncomplete stands both for a file that ends before the end label and for one that reaches it
// without the version or types label.
enum class HeaderResult { kOk, kNoSatelliteType, kIncomplete };

// The length test comes first so that a short line is not read past its text: with labels from
// column 60, a line of 60 characters has none and one of 61 is compared.
bool HasLabel(const char* line, int length, const ClockLayout& layout, const char* label) {
  return length > layout.label_column &&
         std::strncmp(line + layout.label_column, label, std::strlen(label)) == 0;
}

// Reads the header up to "END OF HEADER" and picks the layout by the version
// in columns 0-8 of the first line.
HeaderResult ReadClockHeader(std::FILE* file, const ClockLayout** layout) {
  char line[kClockLineSize];
  bool version = false, types = false, satellite_type = false, first = true;
  *layout = &kLayoutShortNames;
  for (;;) {
    const int length = ReadFileLine(file, line, sizeof line);
    if (length < 0) return HeaderResult::kIncomplete;
    // The version has to be read before any label is looked for, because it decides the label
    // column: 3.02 keeps column 60, 3.04 moves to 65. A version that cannot be read leaves the
    // short-name layout.
    if (first) {
      double number = 0.0;
      if (GetColumnDouble(0, 8, line, &number) == 1 && number >= kLongNamesVersion)
        *layout = &kLayoutLongNames;
      first = false;
    }
    if (HasLabel(line, length, **layout, kVersionLabel)) {
      version = true;
    } else if (HasLabel(line, length, **layout, kTypesLabel)) {
      types = true;
      // The whole line is searched, which works because the label itself does not contain "AS".
      // The flag stays set over further types lines.
      if (std::strstr(line, kSatelliteClockType) != nullptr) satellite_type = true;
    } else if (HasLabel(line, length, **layout, kEndLabel)) {
      // A missing label takes precedence over a missing AS type.
      if (!version || !types) return HeaderResult::kIncomplete;
      return satellite_type ? HeaderResult::kOk : HeaderResult::kNoSatelliteType;
    }
  }
}

// One GPS satellite clock line: "AS", "G" in column 3, the fields in the
// layout's columns.
struct ClockLine {
  std::int32_t prn, year, month, day, hour, minute;
  double seconds;
  double clock;  // s
  double seconds_of_week;
  double time;  // full GPS s
};

bool ReadField(const char* line, Columns c, std::int32_t* value) {
  return GetColumnInt(c.first, c.last, line, value) == 1;
}

// Infinities and NaN are refused here. A NaN time would differ from itself and so could open a new
// epoch on each line.
bool ReadField(const char* line, Columns c, double* value) {
  return GetColumnDouble(c.first, c.last, line, value) == 1 && std::isfinite(*value);
}

// The time and PRN fields, and with `with_clock` the clock value too.
bool ReadClockLine(const char* line, int length, const ClockLayout& layout, bool with_clock,
                   ClockLine* out) {
  // In "AS G05" column 3 holds the system letter and columns 4-5 the PRN. The length is tested
  // first so that line[3] lies within the text.
  if (length < 4 || std::strncmp(line, kSatelliteClockType, 2) != 0 || line[3] != 'G') return false;
  ClockLine c{};
  if (!ReadField(line, layout.prn, &c.prn) || !ReadField(line, layout.year, &c.year) ||
      !ReadField(line, layout.month, &c.month) || !ReadField(line, layout.day, &c.day) ||
      !ReadField(line, layout.hour, &c.hour) || !ReadField(line, layout.minute, &c.minute) ||
      !ReadField(line, layout.seconds, &c.seconds))
    return false;
  // The counting pass does not ask for the clock, so an epoch whose clock values are all
  // unreadable is counted but not loaded.
  if (with_clock && !ReadField(line, layout.clock, &c.clock)) return false;
  std::int32_t week = 0;
  // The time of day goes in first, then month, day and year. Week 2200 with 30 s of week gives
  // 2200 x 604800 + 30 = 1330560030 s.
  CalendarToGps(c.hour, c.minute, c.seconds, c.month, c.day, c.year, &week, &c.seconds_of_week);
  c.time = GpsSeconds(c.seconds_of_week, week);
  *out = c;
  return true;
}

using platform::FilePtr;

}  // namespace

void ResetClockHeaderFailures() { g_header_failures = 0; }

// With the allocated flag at 0, the first Allocate clears the file table.
cPreciseClock::cPreciseClock()
    : message_func_(nullptr), files_{}, file_count_(0), record_total_(0), allocated_(0) {
  message_text_[0] = '\0';
}

cPreciseClock::~cPreciseClock() { Free(); }

// Runs on each iAddFile, yet clears the table only on the first call after construction or Free,
// so files added earlier stay. Records already loaded stop counting until the next iLoadData,
// though their array remains until ClearData.
void cPreciseClock::Allocate() {
  if (allocated_ == 0) {
    for (ClockFileEntry& entry : files_) entry = ClockFileEntry{};
    allocated_ = 1;
  }
  record_total_ = 0;
}

// The file table is left alone, which lets iLoadData start with this call and load the same files
// again.
void cPreciseClock::ClearData() {
  records_.reset();
  record_total_ = 0;
}

// The old entries are not wiped here: the zero count hides them from File, and the cleared flag
// makes the next Allocate reset them.
void cPreciseClock::Free() {
  ClearData();
  file_count_ = 0;
  allocated_ = 0;
}

const ClockFileEntry* cPreciseClock::File(std::int32_t i) const {
  if (i < 0 || i >= file_count_) return nullptr;
  return &files_[i];
}

// The function receives a pointer to the member buffer, whose content the next message replaces.
void cPreciseClock::Report(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  VFormatErrorText(message_text_, sizeof message_text_, format, args);
  va_end(args);
  if (message_func_ != nullptr) message_func_(-1.0, message_text_);
}

// Checks the header of an open file; on failure the text is reported and
// false returned. The missing-records failure is also sent by the check
// itself, for the first kMaxClockHeaderReports since the engine started.
static bool CheckClockHeader(std::FILE* file, const char* name, const ClockLayout** layout,
                             char* text, std::size_t size, MessageHookType function) {
  switch (ReadClockHeader(file, layout)) {
    case HeaderResult::kOk:
      return true;
    case HeaderResult::kNoSatelliteType:
      FormatErrorText(text, size, kMissingAs, name);
      break;
    case HeaderResult::kIncomplete:
      FormatErrorText(text, size, kMissingRecords, name);
      // The count rises even when no function is set. While it is below 10 the function gets the
      // text here and once more after the switch; from the eleventh failure on it gets it once.
      if (g_header_failures < kMaxClockHeaderReports) {
        ++g_header_failures;
        if (function != nullptr) function(-1.0, text);
      }
      break;
  }
  if (function != nullptr) function(-1.0, text);
  return false;
}

// The entry is built locally and stored only at the end, so a failed add leaves the table and the
// file count as they were. A file with a good header but no GPS clock line is still added, with
// zero epochs and zero times.
std::int32_t cPreciseClock::iAddFile(const char* name) {
  Allocate();
  if (file_count_ >= kMaxClockFiles) {
    Report(kTooManyFiles, kMaxClockFiles);
    return -1;
  }
  const std::size_t name_length = std::strlen(name);
  // A name of 256 characters or more would not fit the entry with its terminator, so it is not
  // opened and takes the same error path as a failed open.
  FilePtr file(name_length < kClockNameSize ? std::fopen(name, "r") : nullptr);
  if (file == nullptr) {
    Report(kOpenError, name);
    return -1;
  }
  ClockFileEntry entry{};
  std::memcpy(entry.file_name, name, name_length + 1);
  const ClockLayout* layout = nullptr;
  if (!CheckClockHeader(file.get(), name, &layout, message_text_, sizeof message_text_,
                        message_func_))
    return -1;
  // An epoch is counted where the seconds of week change from one line to
  // the next.
  char line[kClockLineSize];
  // Needed beside the previous time because 0.0 is itself a valid second of week, the start of
  // Sunday.
  bool any = false;
  double previous = 0.0;
  for (;;) {
    const int length = ReadFileLine(file.get(), line, sizeof line);
    if (length < 0) break;
    ClockLine c{};
    if (!ReadClockLine(line, length, *layout, false, &c)) continue;
    // Only neighbouring lines are compared: seconds 0, 0, 30, 30, 60 make three epochs, and a
    // return to an earlier time opens another one.
    if (!any || c.seconds_of_week != previous) {
      if (!any) entry.start = c.time;
      if (entry.epoch_count < std::numeric_limits<std::int32_t>::max()) ++entry.epoch_count;
    }
    any = true;
    previous = c.seconds_of_week;
    // This is the time of the last accepted line, not the largest time found.
    entry.end = c.time;
  }
  files_[file_count_++] = entry;
  Report(kFileAdded, name);
  return 0;
}

std::int32_t cPreciseClock::iLoadData() {
  ClearData();
  // Twelve counts of up to 2147483647 add up to more than 32 bits hold, hence the wider sum before
  // the range check.
  std::int64_t total = 0;
  for (std::int32_t i = 0; i < file_count_; ++i) total += files_[i].epoch_count;
  if (total == 0) return -1;
  if (total > std::numeric_limits<std::int32_t>::max()) {
    Report(kNoMemory);
    return -1;
  }
  // The trailing parentheses zero the records, so a satellite without a line stays marked as not
  // present. The nothrow form gives null instead of an exception.
  records_.reset(new (std::nothrow) ClockEpochRecord[static_cast<std::size_t>(total)]());
  if (records_ == nullptr) {
    Report(kNoMemory);
    return -1;
  }
  // By start, earliest first; entries exchanged whole, equal starts keep
  // their order.
  for (std::int32_t i = 1; i < file_count_; ++i)
    for (std::int32_t j = i; j > 0 && files_[j].start < files_[j - 1].start; --j) {
      // This also reorders what File(i) returns, so an index taken before a load may name another
      // file afterwards.
      const ClockFileEntry t = files_[j];
      files_[j] = files_[j - 1];
      files_[j - 1] = t;
    }
  // Runs on across files. Files that overlap in time are not merged, so the record times need not
  // rise over the whole array.
  std::int64_t filled = 0;
  char line[kClockLineSize];
  for (std::int32_t i = 0; i < file_count_; ++i) {
    const char* name = files_[i].file_name;
    FilePtr file(std::fopen(name, "r"));
    if (file == nullptr) {
      Report(kOpenError, name);
      return -1;
    }
    const ClockLayout* layout = nullptr;
    // The entry does not keep the layout, so the header is read again to find it and to bring the
    // file to its first data line.
    if (!CheckClockHeader(file.get(), name, &layout, message_text_, sizeof message_text_,
                          message_func_))
      return -1;
    // Starts afresh for each file, as in iAddFile, so a file that begins at the time the previous
    // one ended still gets a record of its own.
    bool any = false;
    double previous = 0.0;
    ClockEpochRecord* current = nullptr;
    for (;;) {
      const int length = ReadFileLine(file.get(), line, sizeof line);
      if (length < 0) break;
      ClockLine c{};
      if (!ReadClockLine(line, length, *layout, true, &c)) continue;
      // Must stay the same test as in iAddFile, since the array was sized by it. Lines skipped for
      // an unreadable clock can only lower the number of changes.
      if (!any || c.seconds_of_week != previous) {
        // An epoch beyond the counted ones (the file changed since it was
        // added) has no record: its lines are passed over.
        current = filled < total ? &records_[static_cast<std::size_t>(filled++)] : nullptr;
        if (current != nullptr) {
          current->time = c.time;
          current->year = c.year;
          current->month = c.month;
          current->day = c.day;
          current->hour = c.hour;
          current->minute = c.minute;
          current->seconds = c.seconds;
        }
      }
      any = true;
      previous = c.seconds_of_week;
      // The arrays are indexed by PRN, so this bound protects them. A line with another PRN has
      // still opened its epoch, and a repeated PRN within an epoch replaces the earlier value.
      if (current != nullptr && c.prn >= 1 && c.prn <= kMaxGpsPrn) {
        current->clock[c.prn] = c.clock;
        current->present[c.prn] = 1;
      }
    }
  }
  // Set only after all files are read; an earlier failure leaves the total at 0. It may be smaller
  // than the array.
  record_total_ = static_cast<std::int32_t>(filled);
  Report(kEpochsLoaded, record_total_);
  return 0;
}

std::int32_t cPreciseClock::iGetTimeRange(const char* name, std::int32_t* epoch_count,
                                          double* start, double* end) {
  // The first entry of that name is taken, and the outputs are written only when one is found.
  for (std::int32_t i = 0; i < file_count_; ++i) {
    if (std::strcmp(files_[i].file_name, name) != 0) continue;
    *epoch_count = files_[i].epoch_count;
    *start = files_[i].start;
    *end = files_[i].end;
    return 0;
  }
  Report(kNotFound, name);
  return -1;
}
