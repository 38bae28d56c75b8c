// cIonexFile: opening, header and map index.
#include <cmath>
#include <cstring>
#include <new>

#include "gnss/core/constants.h"
#include "gnss/core/error_text.h"
#include "gnss/ionex/ionex_file.h"
#include "gnss/text/column_field.h"
#include "gnss/text/line_read.h"
#include "gnss/time/calendar.h"
#include "gnss/time/gps_time.h"
#include "gnss/time/week_rule.h"

namespace {

// Turns an IONEX file on disk into a checked grid description and a list of file offsets, so that
// single maps can be fetched later without another scan. SetFileName must come before iOpen, which
// clears the old state, has iReadHeader fill the header members, sizes the index and cache from
// them and lets iIndexMaps fill the index. The allocation depends on CheckGrid, run at the end of
// the header, which sets the row and column counts. The steps share the open file handle and one
// message text, which iOpen passes on through Report when it fails.
constexpr char kOpenError[] = "Error opening file %s";
constexpr char kMissingRecords[] = "Error reading IONEX header missing records";
constexpr char kFirstEpochError[] = "Error reading IONEX header record EPOCH OF FIRST MAP";
constexpr char kLastEpochError[] = "Error reading IONEX header record EPOCH OF LAST MAP";
constexpr char kIntervalError[] = "Error reading IONEX header record INTERVAL";
constexpr char kMapCountError[] = "Error reading IONEX header record # OF MAPS IN FILE";
constexpr char kBaseRadiusError[] = "Error reading IONEX header record BASE RADIUS";
constexpr char kDimensionError[] = "Error reading IONEX header record MAP DIMENSION";
constexpr char kThreeDimensions[] = "Error 3 dimension IONEX files are not supported.";
constexpr char kHeightError[] = "Error reading IONEX header record HGT1 / HGT2 / DHGT";
constexpr char kLatitudeError[] = "Error reading IONEX header record LAT1 / LAT2 / DLAT";
constexpr char kLongitudeError[] = "Error reading IONEX header record LON1 / LON2 / DLON";
constexpr char kExponentError[] = "Error reading IONEX header record EXPONENT";
constexpr char kNoMemory[] = "Error allocating memory for IONEX maps of %s";

constexpr char kVersionLabel[] = "IONEX VERSION / TYPE";
constexpr char kFirstEpochLabel[] = "EPOCH OF FIRST MAP";
constexpr char kLastEpochLabel[] = "EPOCH OF LAST MAP";
constexpr char kIntervalLabel[] = "INTERVAL";
constexpr char kMapCountLabel[] = "# OF MAPS IN FILE";
constexpr char kBaseRadiusLabel[] = "BASE RADIUS";
constexpr char kDimensionLabel[] = "MAP DIMENSION";
constexpr char kHeightLabel[] = "HGT1 / HGT2 / DHGT";
constexpr char kLatitudeLabel[] = "LAT1 / LAT2 / DLAT";
constexpr char kLongitudeLabel[] = "LON1 / LON2 / DLON";
constexpr char kExponentLabel[] = "EXPONENT";
constexpr char kEndLabel[] = "END OF HEADER";
constexpr char kCurrentMapLabel[] = "EPOCH OF CURRENT MAP";

constexpr int kLabelColumn = 60;  // 0-based column where a record's label begins

// Marks of the header records; all of them make a complete header.
constexpr int kMarkVersion = 1;
constexpr int kMarkFirstEpoch = 2;
constexpr int kMarkLastEpoch = 4;
constexpr int kMarkInterval = 8;
constexpr int kMarkMapCount = 16;
constexpr int kMarkBaseRadius = 32;
constexpr int kMarkHeight = 64;
constexpr int kMarkLatitude = 128;
constexpr int kMarkLongitude = 256;
constexpr int kMarkExponent = 512;
constexpr int kMarkEnd = 1024;
// The sum of the eleven marks, 1 + 2 + 4 up to 1024. MAP DIMENSION has no mark, so a header
// without that record still counts as complete.
constexpr int kAllMarks = 2047;

constexpr std::int32_t kUnsupportedDimension = 3;

// 1 when the line is a record with this label.
bool HasLabel(const char* line, int length, const char* label) {
  // The length is tested first so that the comparison never starts beyond the end of a short line.
  // Only the label's own characters are compared, so trailing blanks don't matter.
  return length > kLabelColumn && std::strncmp(line + kLabelColumn, label, std::strlen(label)) == 0;
}

// An epoch in the columns of the epoch records (1-based: year 1-6, month
// 7-12, day 13-18, hour 19-24, minute 25-30, second 31-36), converted to the
// full GPS week and seconds of week.
bool ReadEpoch(const char* line, std::int32_t fields[5], double* second, std::int32_t* week,
               double* seconds_of_week) {
  // Parsing goes into locals, so a bad field leaves the caller's values untouched.
  std::int32_t f[5] = {};
  double s = 0.0;
  // Field i lies in 0-based columns 6i to 6i + 5; the day (i = 2) is in 12 to 17.
  for (int i = 0; i < 5; ++i)
    if (GetColumnInt(6 * i, 6 * i + 5, line, &f[i]) == 0) return false;
  if (GetColumnDouble(30, 35, line, &s) == 0 || !std::isfinite(s)) return false;
  std::int32_t w = 0;
  double sow = 0.0;
  // The call takes the time of day before month, day and year, while f keeps the file's order with
  // the year first.
  CalendarToGps(f[3], f[4], s, f[1], f[2], f[0], &w, &sow);
  for (int i = 0; i < 5; ++i) fields[i] = f[i];
  *second = s;
  *week = ApplyWeekRule(w);
  *seconds_of_week = sow;
  return true;
}

// Three reals in 1-based columns 3-8, 9-14 and 15-20, all finite.
bool ReadTriple(const char* line, double* a, double* b, double* c) {
  // The chain stops at the first field that fails, so the outputs may already be partly
  // overwritten when this returns false.
  return GetColumnDouble(2, 7, line, a) == 1 && GetColumnDouble(8, 13, line, b) == 1 &&
         GetColumnDouble(14, 19, line, c) == 1 && std::isfinite(*a) && std::isfinite(*b) &&
         std::isfinite(*c);
}

// The number of grid lines from `from` to `to` in steps of `step`:
// trunc((to - from) / step) + 1. false for a zero step, a step against the
// direction of the grid, or more lines than any sound grid has.
bool GridLines(double from, double to, double step, std::int32_t* lines) {
  // The product is negative when the step points away from the end value. From 87.5 to -87.5 in
  // steps of -2.5 it is +437.5 and passes, and the quotient 70 then gives 71 lines.
  if (step == 0.0 || (to - from) * step < 0.0) return false;
  const double q = std::trunc((to - from) / step);
  // Written as a negation so that a NaN quotient is refused too. The upper bound also keeps the
  // cast to 32 bits in range.
  if (!(q >= 0.0 && q < static_cast<double>(kIonexMaxGridPoints))) return false;
  *lines = static_cast<std::int32_t>(q) + 1;
  return true;
}

}  // namespace

cIonexFile::cIonexFile() : message_func_(nullptr) {
  file_ = nullptr;
  ClearState();
  message_text_[0] = '\0';
  file_name_[0] = '\0';
}

cIonexFile::~cIonexFile() {
  if (file_ != nullptr) std::fclose(file_);
}

// Leaves the file handle, the name and the message text alone: iOpen calls this just before it
// opens the stored name, and callers must close the file themselves.
void cIonexFile::ClearState() {
  request_counter_ = 0;
  for (CacheSlot& slot : cache_) {
    slot.values.reset();
    slot.epoch = 0.0;
    // The stamp -1 marks the slot as free, so GetCacheSlot hands it out before it evicts any map.
    slot.stamp = -1;
    slot.filled = false;
  }
  first_seconds_ = last_seconds_ = 0.0;
  first_week_ = last_week_ = 0;
  for (int i = 0; i < 5; ++i) first_fields_[i] = last_fields_[i] = 0;
  first_second_ = last_second_ = 0.0;
  interval_ = exponent_ = map_count_ = 0;
  scale_ = 1.0;
  hgt1_ = hgt2_ = dhgt_ = 0.0;
  lat1_ = lat2_ = dlat_ = 0.0;
  lon1_ = lon2_ = dlon_ = 0.0;
  rows_ = columns_ = 0;
  base_radius_ = 0.0;
  index_.reset();
  indexed_maps_ = 0;
  row_read_.reset();
}

void cIonexFile::Reset() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  ClearState();
  message_text_[0] = '\0';
  file_name_[0] = '\0';
}

std::int32_t cIonexFile::SetFileName(const char* name) {
  // The limit counts the terminating zero: 255 characters fill the buffer exactly.
  if (std::strlen(name) >= kIonexNameSize) {
    // Dropping the earlier name makes a later iOpen fail instead of opening the previous file
    // again.
    file_name_[0] = '\0';
    FormatErrorText(message_text_, kOpenError, name);
    return -1;
  }
  std::memcpy(file_name_, name, std::strlen(name) + 1);
  return 0;
}

void cIonexFile::Report() {
  if (message_func_ != nullptr) message_func_(-1.0, message_text_);
}

double cIonexFile::FirstMapTime() const { return GpsSeconds(first_seconds_, first_week_); }
double cIonexFile::LastMapTime() const { return GpsSeconds(last_seconds_, last_week_); }

const IonexMapEntry* cIonexFile::IndexEntry(std::int32_t i) const {
  // Bounded by the entries filled, not by the header's map count, since the array can be longer
  // than the number of maps found. The pointer is valid until the next iOpen or Reset frees the
  // index.
  if (i < 0 || i >= indexed_maps_) return nullptr;
  return &index_[static_cast<std::size_t>(i)];
}

std::int32_t cIonexFile::iOpen() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  ClearState();
  // An empty name skips fopen and takes the same error path as a file that can't be opened.
  if (file_name_[0] != '\0') file_ = std::fopen(file_name_, "r");
  if (file_ == nullptr) {
    FormatErrorText(message_text_, kOpenError, file_name_);
    Report();
    return -1;
  }
  // A failed header leaves the file open and the values read so far in place; the next iOpen,
  // Reset or the destructor closes it.
  if (iReadHeader() != 0) {
    Report();
    return -1;
  }
  const auto maps = static_cast<std::size_t>(map_count_);
  // CheckGrid has limited this to 10^6 points, so the four slots take at most 32 MB. A grid of 71
  // rows and 73 columns needs 5183 values per slot.
  const auto points = static_cast<std::size_t>(rows_) * static_cast<std::size_t>(columns_);
  index_.reset(new (std::nothrow) IonexMapEntry[maps]());
  row_read_.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(rows_)]());
  bool allocated = index_ != nullptr && row_read_ != nullptr;
  for (CacheSlot& slot : cache_) {
    // After one failed allocation the remaining slots are not tried.
    if (allocated) slot.values.reset(new (std::nothrow) double[points]());
    allocated = allocated && slot.values != nullptr;
  }
  if (!allocated) {
    // Frees whatever was allocated and sets the counts back to 0, so no grid size remains without
    // its storage.
    ClearState();
    FormatErrorText(message_text_, kNoMemory, file_name_);
    Report();
    return -1;
  }
  indexed_maps_ = 0;
  return iIndexMaps();
}

// Runs once all records are in, because the record order in the header is not fixed here. The
// first check that fails sets the text; a grid with too many points in total is reported under the
// longitude record.
bool cIonexFile::CheckGrid() {
  if (map_count_ < 1 || map_count_ > kIonexMaxMaps) {
    FormatErrorText(message_text_, "%s", kMapCountError);
    return false;
  }
  if (exponent_ < -kIonexMaxExponent || exponent_ > kIonexMaxExponent) {
    FormatErrorText(message_text_, "%s", kExponentError);
    return false;
  }
  // With EXPONENT -1 the scale is 0.1, so a stored 123 stands for 12.3 TECU.
  scale_ = std::pow(10.0, exponent_);
  if (!GridLines(lat1_, lat2_, dlat_, &rows_)) {
    FormatErrorText(message_text_, "%s", kLatitudeError);
    return false;
  }
  // Both counts are below 10^6, so the product fits 64 bits.
  if (!GridLines(lon1_, lon2_, dlon_, &columns_) ||
      static_cast<std::int64_t>(rows_) * columns_ > kIonexMaxGridPoints) {
    FormatErrorText(message_text_, "%s", kLongitudeError);
    return false;
  }
  return true;
}

// Needs an open file. Records are accepted in any order up to END OF HEADER, lines with other
// labels are passed over, and a repeated record overwrites the earlier values.
std::int32_t cIonexFile::iReadHeader() {
  std::rewind(file_);
  char line[kFileLineSize];
  int marks = 0;
  // A failing record ends the read with its text.
  auto fail = [this](const char* text) {
    FormatErrorText(message_text_, "%s", text);
    return -1;
  };
  for (;;) {
    const int length = ReadFileLine(file_, line, sizeof line);
    // The file ended before END OF HEADER.
    if (length < 0) return fail(kMissingRecords);
    if (length <= kLabelColumn) continue;
    if (HasLabel(line, length, kVersionLabel)) {
      marks |= kMarkVersion;
    } else if (HasLabel(line, length, kFirstEpochLabel)) {
      if (!ReadEpoch(line, first_fields_, &first_second_, &first_week_, &first_seconds_))
        return fail(kFirstEpochError);
      marks |= kMarkFirstEpoch;
    } else if (HasLabel(line, length, kLastEpochLabel)) {
      if (!ReadEpoch(line, last_fields_, &last_second_, &last_week_, &last_seconds_))
        return fail(kLastEpochError);
      marks |= kMarkLastEpoch;
    } else if (HasLabel(line, length, kIntervalLabel)) {
      if (GetColumnInt(0, 5, line, &interval_) == 0) return fail(kIntervalError);
      marks |= kMarkInterval;
    } else if (HasLabel(line, length, kMapCountLabel)) {
      if (GetColumnInt(0, 5, line, &map_count_) == 0) return fail(kMapCountError);
      marks |= kMarkMapCount;
    } else if (HasLabel(line, length, kBaseRadiusLabel)) {
      double radius = 0.0;
      if (GetColumnDouble(0, 7, line, &radius) == 0 || !std::isfinite(radius))
        return fail(kBaseRadiusError);
      base_radius_ = radius * kMetresPerKilometre;
      marks |= kMarkBaseRadius;
    } else if (HasLabel(line, length, kDimensionLabel)) {
      std::int32_t dimension = 0;
      if (GetColumnInt(0, 5, line, &dimension) == 0) return fail(kDimensionError);
      // Only the value 3 is refused; any other dimension is accepted without being stored.
      if (dimension == kUnsupportedDimension) return fail(kThreeDimensions);
    } else if (HasLabel(line, length, kHeightLabel)) {
      double h1 = 0.0, h2 = 0.0, dh = 0.0;
      if (!ReadTriple(line, &h1, &h2, &dh)) return fail(kHeightError);
      hgt1_ = h1 * kMetresPerKilometre;
      hgt2_ = h2 * kMetresPerKilometre;
      dhgt_ = dh * kMetresPerKilometre;
      marks |= kMarkHeight;
    } else if (HasLabel(line, length, kLatitudeLabel)) {
      // Degrees are kept as read, so the members are filled directly, unlike the heights, which
      // pass through locals to become metres.
      if (!ReadTriple(line, &lat1_, &lat2_, &dlat_)) return fail(kLatitudeError);
      marks |= kMarkLatitude;
    } else if (HasLabel(line, length, kLongitudeLabel)) {
      if (!ReadTriple(line, &lon1_, &lon2_, &dlon_)) return fail(kLongitudeError);
      marks |= kMarkLongitude;
    } else if (HasLabel(line, length, kExponentLabel)) {
      if (GetColumnInt(0, 5, line, &exponent_) == 0) return fail(kExponentError);
      marks |= kMarkExponent;
    } else if (HasLabel(line, length, kEndLabel)) {
      marks |= kMarkEnd;
      // A header without INTERVAL, for example, ends with 2047 - 8 = 2039 and is refused.
      if (marks != kAllMarks) return fail(kMissingRecords);
      // CheckGrid has already set its own text, so its failure does not go through fail.
      return CheckGrid() ? 0 : -1;
    }
  }
}

// Finding fewer maps than the header announces is no failure: the result is still 0, indexed_maps_
// holds the real number, and iGetMaps refuses to work with fewer than two.
std::int32_t cIonexFile::iIndexMaps() {
  std::rewind(file_);
  char line[kFileLineSize];
  while (indexed_maps_ < map_count_) {
    const int length = ReadFileLine(file_, line, sizeof line);
    if (length < 0) break;
    if (!HasLabel(line, length, kCurrentMapLabel)) continue;
    IonexMapEntry entry{};
    std::int32_t fields[5] = {};
    // A map whose epoch can't be read gets no entry, so its neighbours become adjacent in the
    // index.
    if (!ReadEpoch(line, fields, &entry.second, &entry.week, &entry.seconds)) continue;
    entry.year = fields[0];
    entry.month = fields[1];
    entry.day = fields[2];
    entry.hour = fields[3];
    entry.minute = fields[4];
    entry.slot = -1;
    // Taken after the epoch line has been read, so iReadTecMap can seek here and start with the
    // map's rows.
    entry.position = std::ftell(file_);
    if (entry.position < 0) break;
    // The loop condition keeps this subscript below map_count_, the size iOpen allocated.
    index_[static_cast<std::size_t>(indexed_maps_++)] = entry;
  }
  return 0;
}
