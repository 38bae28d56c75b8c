/*
 * Reads a tagged text file of pressure, temperature, humidity and related values into an array of
 * records, in two passes over the same stream. The first pass counts the RECORD lines to size the
 * array; the second fills it through FillRecords. Records start from SetDefaultTropo, so a key the
 * file lacks keeps its default. A value that cannot be read or is out of range discards the whole
 * array and sets the last error, while an unknown key is only reported. On success the caller owns
 * the array and must release it with delete[].
 */
#include "gnss/tropo/tropo_file.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "gnss/core/last_error.h"
#include "gnss/text/cfg_line.h"
#include "platform/file_ptr.h"
#include "platform/number_text.h"
#include "platform/text_line.h"

namespace {

constexpr char kNoFile[] = "No tropospheric file %s, using default values";
constexpr char kNotTropoFile[] = "File %s is not a proper tropospheric file";
constexpr char kNoMemory[] = "Not enough memory";
constexpr char kAutoEstimate[] =
    "Tropospheric file %s has auto-estimation flag set, using default values";
constexpr char kUnknownKey[] = "Error: Unable decode %s in %s";
constexpr char kRecordHeader[] = "Tropospheric record for %s:";
constexpr char kRecordLine[] = "rec: %d, p=%.2lf, t=%.1lf, rh=%.1lf, h=%.1lf, gt=%.0lf";

constexpr char kFileTag[] = "$TROPO";
constexpr std::size_t kLineSize = 256;  // the splitter reads 255 characters

// Accepted surface values.
constexpr double kMinTemperature = -100.0;  // C
constexpr double kMaxTemperature = 100.0;   // C
constexpr double kMaxHumidity = 100.0;      // %

// The value as a finite number (C locale, leading number of the text).
bool ReadNumber(const char* text, double* value) {
  char* end = nullptr;
  const double v = platform::StrToDouble(text, &end);
  // An unchanged end pointer means no number was found. The finite test matters to the callers: a
  // NaN would slip through the temperature and humidity checks, whose comparisons would all be
  // false.
  if (end == text || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

bool ReadInteger(const char* text, long* value) {
  char* end = nullptr;
  const long v = platform::StrToLong(text, &end, 10);
  if (end == text) return false;
  *value = v;
  return true;
}

enum class Key {
  kRecord,
  kPressure,
  kTemp,
  kHumidity,
  kHeight,
  kGpsTime,
  kGradient,
  kAutoEst,
  kUnknown
};

// The match is exact and case sensitive; any other spelling becomes kUnknown.
Key KeyOf(const char* key) {
  struct Name {
    const char* text;
    Key key;
  };
  static constexpr Name kKeys[] = {{"RECORD", Key::kRecord},     {"PRESSURE", Key::kPressure},
                                   {"TEMP", Key::kTemp},         {"HUMIDITY", Key::kHumidity},
                                   {"HEIGHT", Key::kHeight},     {"GPSTIME", Key::kGpsTime},
                                   {"GRADIENT", Key::kGradient}, {"AUTOEST", Key::kAutoEst}};
  for (const Name& n : kKeys)
    if (std::strcmp(key, n.text) == 0) return n.key;
  return Key::kUnknown;
}

// The next line split into key and first value; false at the end of the file.
// *has_value is false for lines the splitter refuses or that carry no value.
// *value points into the caller's `buffer`, valid until the next call.
bool NextLine(std::FILE* file, char (&buffer)[kCfgLineBufferSize], char* key, const char** value,
              bool* has_value) {
  char line[kLineSize];
  if (!platform::ReadTextLine(file, line, sizeof line)) return false;
  char* values[kCfgMaxValues];
  const int n = SplitCfgLine(line, buffer, key, values);
  *has_value = n >= 1;
  *value = *has_value ? values[0] : nullptr;
  // A line without a value still returns true, so callers must test has_value and skip it, not end
  // their loop.
  return true;
}

enum class Outcome { kDone, kBadValue, kAutoEstimateSet };

// Second pass: the values of every line into the records.
Outcome FillRecords(std::FILE* file, const char* path, TropoRecord* records, std::int64_t count) {
  std::int64_t current = 0;
  bool any_value = false;
  char buffer[kCfgLineBufferSize];
  char key[kCfgKeySize];
  const char* value = nullptr;
  bool has_value = false;
  while (NextLine(file, buffer, key, &value, &has_value)) {
    if (!has_value) continue;
    // The count is at least 1 and current stays below it, so this reference is valid.
    TropoRecord& rec = records[current];
    double number = 0.0;
    const Key k = KeyOf(key);
    if (k == Key::kRecord) {
      // The first RECORD line stays on record 0 because no value has been read yet. With RECORD,
      // TEMP 20, RECORD, TEMP 15, the 20 goes to record 0 and the 15 to record 1. Only pressure,
      // temperature and humidity set any_value, and it is not reset afterwards. The bound keeps
      // the index in the array when values come before the first RECORD line.
      if (any_value && current + 1 < count) ++current;
      continue;
    }
    if (k == Key::kUnknown) {
      ReportMessage(-1.0, kUnknownKey, key, path);
      continue;
    }
    if (k == Key::kAutoEst) {
      long flag = 0;
      if (!ReadInteger(value, &flag)) return Outcome::kBadValue;
      // A non-zero flag ends the pass at once, and the caller drops the values already read.
      if (flag != 0) return Outcome::kAutoEstimateSet;
      continue;
    }
    if (!ReadNumber(value, &number)) return Outcome::kBadValue;
    switch (k) {
      case Key::kPressure:
        // Zero is refused as well as negative pressure.
        if (!(number > 0.0)) return Outcome::kBadValue;
        rec.pressure = number;
        any_value = true;
        break;
      case Key::kTemp:
        if (number < kMinTemperature || number > kMaxTemperature) return Outcome::kBadValue;
        rec.temperature = number;
        any_value = true;
        break;
      case Key::kHumidity:
        if (number < 0.0 || number > kMaxHumidity) return Outcome::kBadValue;
        rec.humidity = number;
        any_value = true;
        break;
      case Key::kHeight:
        rec.height = number;
        break;
      case Key::kGpsTime:
        rec.gps_time = number;
        break;
      case Key::kGradient:
        // A gradient holds from the current record to the last until a later line replaces it:
        // with three records, 1 given in the first and 2 in the second leave 1, 2, 2.
        for (std::int64_t i = current; i < count; ++i) records[i].gradient = number;
        break;
      default:
        break;
    }
  }
  return Outcome::kDone;
}

}  // namespace

TropoRecord* ReadTropoFile(const char* path, std::int32_t* count) {
  std::int32_t unused = 0;
  // The count is optional; pointing it at a local spares the later stores a null test.
  if (count == nullptr) count = &unused;
  *count = 0;
  std::FILE* file = path != nullptr ? std::fopen(path, "r") : nullptr;
  if (file == nullptr) {
    // A null path is reported as empty text, since %s must not receive a null pointer.
    SetLastError(kNoFile, path != nullptr ? path : "");
    return nullptr;
  }
  const platform::FilePtr closer(file);

  char line[kLineSize];
  // Only the start of the line is compared, so further text after the tag is accepted.
  if (!platform::ReadTextLine(file, line, sizeof line) ||
      std::strncmp(line, kFileTag, sizeof kFileTag - 1) != 0) {
    SetLastError(kNotTropoFile, path);
    return nullptr;
  }

  // First pass: the RECORD lines with a value give the number of records.
  std::int64_t records_in_file = 0;
  {
    char buffer[kCfgLineBufferSize];
    char key[kCfgKeySize];
    const char* value = nullptr;
    bool has_value = false;
    // This condition must stay the same as the one FillRecords uses for RECORD lines; counting
    // fewer here would make later records overwrite the last one.
    while (NextLine(file, buffer, key, &value, &has_value))
      if (has_value && std::strcmp(key, "RECORD") == 0) ++records_in_file;
  }
  // A file without RECORD lines still describes one record.
  if (records_in_file < 1) records_in_file = 1;
  // The count is returned as 32 bits, so a larger number could not be passed back.
  if (records_in_file > std::numeric_limits<std::int32_t>::max()) {
    SetLastError(kNoMemory);
    return nullptr;
  }
  // The nothrow form returns null on failure, which lets the shortage be reported through
  // SetLastError and not as an exception.
  TropoRecord* records = new (std::nothrow) TropoRecord[static_cast<std::size_t>(records_in_file)];
  if (records == nullptr) {
    SetLastError(kNoMemory);
    return nullptr;
  }
  for (std::int64_t i = 0; i < records_in_file; ++i) SetDefaultTropo(&records[i]);

  // This goes back to the very start, so FillRecords also reads the tag line, which the counting
  // pass had already gone past.
  std::rewind(file);
  const Outcome outcome = FillRecords(file, path, records, records_in_file);
  if (outcome != Outcome::kDone) {
    delete[] records;
    if (outcome == Outcome::kAutoEstimateSet)
      SetLastError(kAutoEstimate, path);
    else
      SetLastError(kNotTropoFile, path);
    return nullptr;
  }

  ReportMessage(-1.0, kRecordHeader, path);
  for (std::int64_t i = 0; i < records_in_file; ++i) {
    const TropoRecord& r = records[i];
    ReportMessage(-1.0, kRecordLine, static_cast<int>(i + 1), r.pressure, r.temperature, r.humidity,
                  r.height, r.gps_time);
  }
  // Only the first record's flag is cleared; the others keep what SetDefaultTropo left.
  records[0].flag = 0;
  *count = static_cast<std::int32_t>(records_in_file);
  return records;
}
