/*
 * Turns ALT_FILE values into entries of a fixed array, writes entries back as such lines and
 * counts them by type. The type number indexes the type words, the display names and the scanner
 * kinds alike, so these tables must keep one order. Parsing settles the type and state, then hands
 * over to AddAltFile, which builds the entry aside and stores it only once its name is accepted; a
 * refused file thus leaves the table unchanged.
 */
#include "gnss/corr/alt_file_table.h"

#include <cstdio>
#include <cstring>

#include "gnss/core/error_text.h"
#include "gnss/corr/scan.h"
#include "gnss/text/name_text.h"

namespace {

constexpr char kTableFull[] = "Too many alternate files, no more can be added";
constexpr char kInvalidUsage[] = "Invalid usage of command %s";
constexpr char kTooMany[] = "Too many alternate files, only %d permitted";
constexpr char kInvalidType[] = "Invalid type (%s) for alternate file %s";
constexpr char kCommandLine[] = "ALT_FILE = %s %s %s\n";

constexpr char kCommand[] = "ALT_FILE";
constexpr char kNameWhat[] = "Alternate file name";
constexpr char kEnable[] = "ENABLE";
constexpr char kDisable[] = "DISABLE";
constexpr char kOff[] = "OFF";
constexpr int kMinValues = 3;

// Type words and display names, by type.
constexpr const char* kTypeWords[] = {"EPP", "SP3", "CLK", "ION"};
constexpr const char* kTypeNames[] = {"EPP/broadcast", "Precise Ephemeris", "Precise Clock",
                                      "IONEX Model"};
constexpr char kUnknownTypeName[] = "Unknown";
constexpr std::int32_t kTypeCount = 4;
// The scanner's kind of each type.
constexpr std::int32_t kScanKinds[] = {kScanEpp, kScanSp3, kScanClock, kScanIonex};

bool IsKnownType(std::int32_t type) { return type >= 0 && type < kTypeCount; }

}  // namespace

void ClearAltFiles(AltFileTable* table) { *table = AltFileTable{}; }

void CopyAltFiles(AltFileTable* destination, const AltFileTable* source) { *destination = *source; }

std::int32_t AddAltFile(AltFileTable* table, const char* file_name, std::int32_t type,
                        std::int32_t enabled, std::int32_t probe) {
  if (table->count >= kMaxAltFiles) {
    SetLastError("%s", kTableFull);
    return 1;
  }
  AltFileEntry entry{};
  if (CopyIdentifier(entry.file_name, sizeof entry.file_name, file_name, kNameWhat) != 0) return 1;
  entry.type = type;
  entry.enabled = enabled;
  // The probe's outcome is not tested: a file whose time span cannot be read is still added, with
  // time_range_valid at 0.
  if (probe != 0) ProbeAltFileTimeRange(&entry);
  table->entries[table->count++] = entry;
  return 0;
}

std::int32_t ParseAltFileCommand(std::int32_t count, char** values, AltFileTable* table,
                                 std::int32_t probe) {
  if (count < kMinValues) {
    SetLastError(kInvalidUsage, kCommand);
    return 1;
  }
  // AddAltFile tests this too; testing here first gives the message that states the limit, and
  // leaves the caller's values undecoded.
  if (table->count >= kMaxAltFiles) {
    SetLastError(kTooMany, kMaxAltFiles);
    return 1;
  }
  // Done before the type is looked up, so that the invalid-type message shows the name with its
  // blanks.
  DecodeSpaces(values[0]);
  std::int32_t type = -1;
  // Stops at the first matching word; type stays -1 when none matches.
  for (std::int32_t t = 0; t < kTypeCount && type < 0; ++t)
    if (EqualNoCase(values[1], kTypeWords[t]) != 0) type = t;
  if (type < 0) {
    SetLastError(kInvalidType, values[1], values[0]);
    return 1;
  }
  const bool disabled = EqualNoCase(values[2], kDisable) != 0 || EqualNoCase(values[2], kOff) != 0;
  return AddAltFile(table, values[0], type, disabled ? 0 : 1, probe);
}

void WriteAltFileCommand(char* text, std::size_t size, const AltFileEntry& entry) {
  if (size == 0) return;
  text[0] = '\0';
  if (!IsKnownType(entry.type)) return;
  char name[kAltFileNameSize];
  std::size_t i = 0;
  // The bound i + 1 keeps the last byte for the zero. A name "my file.sp3" becomes "my*file.sp3",
  // which stays one word on the line and is decoded again when parsed.
  for (; i + 1 < sizeof name && entry.file_name[i] != '\0'; ++i)
    name[i] = entry.file_name[i] == ' ' ? '*' : entry.file_name[i];
  name[i] = '\0';
  FormatErrorText(text, size, kCommandLine, name, kTypeWords[entry.type],
                  entry.enabled != 0 ? kEnable : kDisable);
}

void ProbeAltFileTimeRange(AltFileEntry* entry) {
  // Cleared first, so that an early return leaves no span from an earlier probe; the scanner fills
  // locals, which reach the entry only on success.
  entry->time_range_valid = 0;
  entry->start = 0.0;
  entry->end = 0.0;
  if (!IsKnownType(entry->type)) return;
  cScan scan;
  double start = 0.0, end = 0.0;
  if (scan.iGetTimeRange(entry->file_name, kScanKinds[entry->type], &start, &end) != 0) return;
  entry->start = start;
  entry->end = end;
  entry->time_range_valid = 1;
}

std::int32_t CountAltFiles(const AltFileTable* table, std::int32_t type,
                           std::int32_t enabled_only) {
  std::int32_t n = 0;
  // The second bound keeps the loop inside the array even if count were above 12.
  for (std::int32_t i = 0; i < table->count && i < kMaxAltFiles; ++i) {
    const AltFileEntry& e = table->entries[i];
    if (e.type == type && (enabled_only == 0 || e.enabled != 0)) ++n;
  }
  return n;
}

const char* GetAltFileTypeName(std::int32_t type) {
  return IsKnownType(type) ? kTypeNames[type] : kUnknownTypeName;
}
