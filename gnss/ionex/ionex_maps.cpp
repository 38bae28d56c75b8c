// cIonexFile: map requests, the four-slot cache, reading a map, grid values
// and cells.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "gnss/core/error_text.h"
#include "gnss/ionex/ionex_file.h"
#include "gnss/text/column_field.h"
#include "gnss/text/line_read.h"
#include "gnss/time/gps_time.h"
#include "platform/number_text.h"

namespace {

constexpr char kOutOfRange[] = "IONEX Epoch out of file time range";
constexpr char kNoValue[] = "Not able to locate value in IONEX map.";
constexpr char kNoMeasurement[] = "No measurement available \"9999\" IONEX map.";

constexpr char kEndOfMapLabel[] = "END OF TEC MAP";
constexpr char kRowLabel[] = "LAT/LON1/LON2/DLON/H";
constexpr int kLabelColumn = 60;  // 0-based column where a record's label begins

bool HasLabel(const char* line, int length, const char* label) {
  return length > kLabelColumn && std::strncmp(line + kLabelColumn, label, std::strlen(label)) == 0;
}

// A grid line computed from the grid's edge (edge - k step) gives back k
// only to rounding when the step is no binary fraction (0.1 degrees gives
// 2.9999999999999964 for 9.7): a ratio this close to a whole number is that
// number, else trunc would file it one row or column too low.
constexpr double kGridLineTolerance = 1e-6;  // grid steps

// trunc(v) as a grid index: truncation towards zero; values below the i32
// range (and NaN) give -1, values above it the i32 maximum, both outside
// every grid.
std::int32_t TruncIndex(double v) {
  if (!(v > -2147483648.0)) return -1;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  const double nearest = std::round(v);
  if (std::fabs(v - nearest) < kGridLineTolerance) v = nearest;
  return static_cast<std::int32_t>(v);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::int32_t cIonexFile::LatIndex(double latitude) const {
  return TruncIndex((lat1_ - latitude) / -dlat_);
}

std::int32_t cIonexFile::LonIndex(double longitude) const {
  return TruncIndex((lon1_ - longitude) / -dlon_);
}

std::int32_t cIonexFile::GetCacheSlot() const {
  std::int32_t best = 0;
  for (std::int32_t i = 0; i < kIonexCacheSlots; ++i) {
    if (cache_[i].stamp == -1) return i;
    if (cache_[i].stamp < cache_[best].stamp) best = i;
  }
  return best;
}

std::int32_t cIonexFile::FindSlot(double time) const {
  for (std::int32_t i = 0; i < kIonexCacheSlots; ++i)
    if (cache_[i].stamp != -1 && cache_[i].filled && cache_[i].epoch == time) return i;
  return -1;
}

std::int32_t cIonexFile::iGetMaps(double time, IonexMapEntry* first, IonexMapEntry* second) {
  ++request_counter_;
  if (!(time >= FirstMapTime() && time <= LastMapTime())) {
    FormatErrorText(message_text_, "%s", kOutOfRange);
    return -1;
  }
  if (indexed_maps_ < 2) return -1;
  std::int32_t pair = -1;
  for (std::int32_t i = 0; i + 1 < indexed_maps_ && pair < 0; ++i) {
    const IonexMapEntry& a = index_[static_cast<std::size_t>(i)];
    const IonexMapEntry& b = index_[static_cast<std::size_t>(i) + 1];
    if (GpsSeconds(a.seconds, a.week) <= time && time <= GpsSeconds(b.seconds, b.week)) pair = i;
  }
  if (pair < 0) return -1;
  *first = index_[static_cast<std::size_t>(pair)];
  *second = index_[static_cast<std::size_t>(pair) + 1];
  IonexMapEntry* maps[2] = {first, second};
  // Maps already cached are stamped first, so that a map read next never
  // takes the slot of the other map of this request.
  for (IonexMapEntry* map : maps) {
    map->slot = FindSlot(GpsSeconds(map->seconds, map->week));
    if (map->slot >= 0) cache_[map->slot].stamp = request_counter_;
  }
  for (IonexMapEntry* map : maps) {
    if (map->slot >= 0) continue;
    // Two maps of the same epoch share the slot the first one was read into.
    map->slot = FindSlot(GpsSeconds(map->seconds, map->week));
    if (map->slot >= 0) continue;
    map->slot = GetCacheSlot();
    cache_[map->slot].stamp = request_counter_;
    if (iReadTecMap(*map) != 0) {
      FormatErrorText(message_text_, "%s", kNoValue);
      return -1;
    }
  }
  return 0;
}

bool cIonexFile::ReadRowValues(double* row, char* line, bool* pending) {
  std::int32_t filled = 0;
  while (filled < columns_) {
    const int length = ReadFileLine(file_, line, kFileLineSize);
    if (length < 0) return false;
    if (HasLabel(line, length, kEndOfMapLabel) || HasLabel(line, length, kRowLabel)) {
      *pending = true;
      return false;
    }
    char* p = line;
    while (filled < columns_) {
      while (IsBlank(*p)) ++p;
      if (*p == '\0') break;
      char* end = nullptr;
      const double v = platform::StrToDouble(p, &end);
      if (end == p || !(*end == '\0' || IsBlank(*end)) || !std::isfinite(v)) {
        *pending = true;
        return false;
      }
      row[filled++] = v;
      p = end;
    }
  }
  return true;
}

std::int32_t cIonexFile::iReadTecMap(const IonexMapEntry& entry) {
  // Entries of the index itself hold no slot (-1); only iGetMaps links one.
  if (entry.slot < 0 || entry.slot >= kIonexCacheSlots) return -1;
  CacheSlot& slot = cache_[entry.slot];
  slot.epoch = GpsSeconds(entry.seconds, entry.week);
  slot.filled = false;
  // A map that is not read whole leaves its slot free and empty.
  auto fail = [&slot]() {
    slot.stamp = -1;
    return -1;
  };
  if (file_ == nullptr || slot.values == nullptr) return fail();
  if (std::fseek(file_, entry.position, SEEK_SET) != 0) return fail();
  std::memset(row_read_.get(), 0, static_cast<std::size_t>(rows_));
  char line[kFileLineSize];
  bool pending = false;
  for (;;) {
    int length = 0;
    if (pending) {
      length = static_cast<int>(std::strlen(line));
      pending = false;
    } else {
      length = ReadFileLine(file_, line, sizeof line);
      if (length < 0) break;
    }
    if (HasLabel(line, length, kEndOfMapLabel)) break;
    if (!HasLabel(line, length, kRowLabel)) continue;
    double latitude = 0.0;
    if (GetColumnDouble(2, 7, line, &latitude) == 0) continue;
    const std::int32_t row = LatIndex(latitude);
    if (row < 0 || row >= rows_) continue;
    double* values =
        slot.values.get() + static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_);
    row_read_[static_cast<std::size_t>(row)] = ReadRowValues(values, line, &pending) ? 1 : 0;
  }
  for (std::int32_t r = 0; r < rows_; ++r)
    if (row_read_[static_cast<std::size_t>(r)] == 0) return fail();
  slot.filled = true;
  return 0;
}

double cIonexFile::GetGridValue(const IonexMapEntry& entry, double latitude, double longitude) {
  const std::int32_t row = LatIndex(latitude);
  const std::int32_t column = LonIndex(longitude);
  const bool held = entry.slot >= 0 && entry.slot < kIonexCacheSlots && cache_[entry.slot].filled &&
                    cache_[entry.slot].epoch == GpsSeconds(entry.seconds, entry.week);
  if (!held || row < 0 || row >= rows_ || column < 0 || column >= columns_) {
    FormatErrorText(message_text_, "%s", kNoValue);
    return -1.0;
  }
  const double value =
      cache_[entry.slot].values[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
                                static_cast<std::size_t>(column)];
  if (value == kIonexNoValue) {
    FormatErrorText(message_text_, "%s", kNoMeasurement);
    return -1.0;
  }
  return value * scale_;
}

std::int32_t cIonexFile::GetGridCell(double latitude, double longitude, IonexGridCell* cell) const {
  // The cell is counted from the northern and the western grid edge.
  const double lat_edge = dlat_ < 0.0 ? lat1_ : lat2_;
  const double lon_edge = dlon_ > 0.0 ? lon1_ : lon2_;
  const double lat_step = std::fabs(dlat_);
  const double lon_step = std::fabs(dlon_);
  const double a = (lat_edge - latitude) / lat_step;
  const double b = (lon_edge - longitude) / lon_step;
  cell->north = lat_edge - std::trunc(a) * lat_step;
  cell->south = lat_edge - std::trunc(a + 1.0) * lat_step;
  cell->west = lon_edge - std::trunc(b) * lon_step;
  cell->east = lon_edge - std::trunc(b - 1.0) * lon_step;
  return 0;
}
