/*
 * Writes one baseline's residuals as two comma-separated text files, phase and code, that share
 * one table of PRN entries. Open builds the table from the raw file's observation counts, and it
 * fixes the columns of the header and of the rows that follow. AddValue fills the current row in
 * whatever order the satellites come, and WriteValues writes that row and empties it, so an
 * epoch's values must be added before the write. Close gives up the files and the table and is
 * also the way out when a file can't be opened.
 */
#include "engine/dataset/sat_resid.h"

#include <cstring>
#include <new>

#include "engine/dataset/data_set_log.h"
#include "gnss/core/constants.h"
#include "gnss/core/error_text.h"
#include "gnss/rvx/rvx_class.h"
#include "gnss/text/path_text.h"
#include "platform/number_format.h"

namespace {

// Record formats and messages of the residual files.
constexpr const char* kExtension = ".%c%c%d";
constexpr const char* kHeaderLine = "$SATRESID %s %s TALVO32 Ver%.2lf\n";
constexpr const char* kColumnsStart = "Time,Week";
constexpr const char* kColumn = ",%d";
constexpr const char* kRowStart = "%.2lf,%d";
constexpr const char* kPhaseValue = ",%.4lf";
constexpr const char* kCodeValue = ",%.2lf";
constexpr const char* kNoValue = ",0";
constexpr const char* kOpenFailed = "Unable to open satellite residual file %s on baseline # %d";
constexpr const char* kWriting = "Writing individual %s residuals on %s to %s";
constexpr const char* kMissingPrn = "MissingPRNinAddValue";

constexpr double kFileVersion = 7.0;  // the engine's file version
constexpr std::size_t kPathSize = 256;
constexpr std::size_t kFieldSize = 48;

}  // namespace

// Overwrites the pointers without looking at them, so it fits a new object or one whose files and
// table were just released. log_ is left alone, so messages still reach the log after a Close.
void CSatResid::Reset() {
  phaseFile = nullptr;
  codeFile = nullptr;
  index = 0;
  name[0] = '\0';
  direction = 0;
  entryCount = 0;
  entries = nullptr;
}

// A second call finds null pointers and does nothing more, which the destructor relies on after an
// earlier Close.
void CSatResid::Close() {
  if (phaseFile != nullptr) std::fclose(phaseFile);
  if (codeFile != nullptr) std::fclose(codeFile);
  delete[] entries;
  Reset();
}

CSatResid::OpenResult CSatResid::Open(const char* baseName, const RvxClass& reader,
                                      std::int32_t dir, std::int32_t baselineIndex,
                                      const char* baselineName) {
  index = baselineIndex;
  direction = dir;
  FormatErrorText(name, "%s", baselineName != nullptr ? baselineName : "");
  // Blanks separate the fields of the header line, so a name holding one would read as two fields.
  for (char* c = name; *c != '\0'; ++c)
    if (*c == ' ') *c = '_';

  if (reader.scanned == 0) return kNoEntries;
  // The first pass counts so that the table gets its exact size; the second fills it in ascending
  // PRN order, which becomes the column order. With observations of PRN 3 and 12 only, count is 2
  // and the header reads "Time,Week,3,12".
  std::int32_t count = 0;
  for (int prn = 1; prn <= kMaxPrn; ++prn)
    if (reader.prn_counts[prn] != 0) ++count;
  if (count == 0) return kNoEntries;
  delete[] entries;
  // Zeroed before the allocation, so that a failure leaves a count matching the null table and the
  // loops over the entries run zero times.
  entryCount = 0;
  entries = new (std::nothrow) SatResidEntry[static_cast<std::size_t>(count)]();
  if (entries == nullptr) return kNoEntries;
  for (int prn = 1; prn <= kMaxPrn; ++prn) {
    if (reader.prn_counts[prn] == 0) continue;
    entries[entryCount].prn = prn;
    entries[entryCount].obsCount = reader.prn_counts[prn];
    ++entryCount;
  }
  if (OpenFile(baseName, 0) != 0) return kNotCreated;
  // If this one fails, the phase file opened just before is closed too, because OpenFile closes
  // the whole object.
  if (OpenFile(baseName, 1) != 0) return kNotCreated;
  return kOpened;
}

int CSatResid::OpenFile(const char* baseName, std::int32_t code) {
  char extension[16];
  // A forward phase file of index 0 gets ".fl1", a reverse code file of index 2 gets ".rc3".
  std::snprintf(extension, sizeof extension, kExtension, direction > 0 ? 'f' : 'r',
                code != 0 ? 'c' : 'l', index + 1);
  char path[kPathSize];
  std::FILE* file = nullptr;
  // A base name too long for the name field opens nothing: the name would
  // otherwise be cut into another file's name.
  if (std::snprintf(path, sizeof path, "%s", baseName != nullptr ? baseName : "") <
          static_cast<int>(sizeof path) &&
      ChangeExtension(path, sizeof path, extension) == 0) {
    file = std::fopen(path, "w");
  }
  char text[kLastErrorSize];
  if (file == nullptr) {
    // Must be formatted before Close, whose Reset sets index to 0 and would make the message name
    // baseline 1.
    FormatErrorText(text, kOpenFailed, path, index + 1);
    if (log_ != nullptr) log_->Log(text);
    Close();
    return 1;
  }
  FormatErrorText(text, kWriting, code != 0 ? "C/A Code" : "Carrier Phase", name, path);
  if (log_ != nullptr) log_->Log(text);
  (code != 0 ? codeFile : phaseFile) = file;

  char field[kSatResidNameSize + kFieldSize];
  platform::FormatNumbers(field, sizeof field, kHeaderLine, code != 0 ? "Code" : "Phase", name,
                          kFileVersion);
  std::fputs(field, file);
  std::fputs(kColumnsStart, file);
  for (std::int32_t i = 0; i < entryCount; ++i) {
    std::snprintf(field, sizeof field, kColumn, entries[i].prn);
    std::fputs(field, file);
  }
  std::fputc('\n', file);
  return 0;
}

// The pointer leads into the entry table and is valid only until Close or the next Open frees it.
SatResidEntry* CSatResid::FindPrn(std::int32_t prn) {
  for (std::int32_t i = 0; i < entryCount; ++i)
    if (entries[i].prn == prn) return &entries[i];
  return nullptr;
}

void CSatResid::AddValue(std::int32_t prn, std::int32_t code, double value) {
  SatResidEntry* entry = FindPrn(prn);
  if (entry == nullptr) {
    if (log_ != nullptr) log_->Log(kMissingPrn);
    return;
  }
  // One counter serves both kinds: a PRN given only a phase value counts as filled in the code row
  // too and shows 0.00 there, not the bare 0. A second value of the same kind replaces the first.
  ++entry->valueCount;
  (code != 0 ? entry->code : entry->phase) = value;
}

void CSatResid::ClearValues() {
  for (std::int32_t i = 0; i < entryCount; ++i) {
    entries[i].valueCount = 0;
    entries[i].phase = 0.0;
    entries[i].code = 0.0;
  }
}

// Each entry yields exactly one column, filled or not, which keeps the row aligned with the
// header. Time 345600, week 2200, a phase of 0.0123 and then an empty PRN give
// "345600.00,2200,0.0123,0".
void CSatResid::WriteRow(std::FILE* file, std::int32_t code, double time, std::int32_t week) {
  char field[kFieldSize];
  platform::FormatNumbers(field, sizeof field, kRowStart, time, week);
  std::fputs(field, file);
  for (std::int32_t i = 0; i < entryCount; ++i) {
    const SatResidEntry& e = entries[i];
    if (e.valueCount == 0) {
      std::fputs(kNoValue, file);
      continue;
    }
    platform::FormatNumbers(field, sizeof field, code != 0 ? kCodeValue : kPhaseValue,
                            code != 0 ? e.code : e.phase);
    std::fputs(field, file);
  }
  std::fputc('\n', file);
}

void CSatResid::WriteValues(double time, std::int32_t week) {
  if (entryCount == 0) return;
  if (codeFile != nullptr) WriteRow(codeFile, 1, time, week);
  if (phaseFile != nullptr) WriteRow(phaseFile, 0, time, week);
  // Every row starts empty: a satellite that leaves shows 0 from the next
  // row on instead of repeating its last residual.
  ClearValues();
}
