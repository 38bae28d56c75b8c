// Loading .epp files into the store: one file in add or replace mode, the
// two station files of a session, and the old six-line form.
#include <cstdio>
#include <memory>

#include "gnss/ephem/ephemeris_store.h"
#include "gnss/ephem/epp_common.h"
#include "gnss/text/line_read.h"
#include "gnss/text/scan_fields.h"

namespace {

// Messages of this file.
constexpr const char* kLoaded = "    Loaded %d unique GPS and %d unique GLONASS ephemerides";
constexpr const char* kAdded = "    Added %d GPS and %d GLONASS ephemerides";
constexpr const char* kVeryFewFrom = "  Very few GPS ephemerides loaded from '%s'";
constexpr const char* kVeryFew = "    Very few GPS ephemerides loaded";
constexpr const char* kBothFailed = "Failed to read either ephemeris file";
constexpr const char* kProcessingOld = "  Processing (old-style) ephemeris file '%s'";
constexpr const char* kPrematureEnd = "  Possible pre-mature end of ephemeris file";
constexpr const char* kDetectedOld = "    Detected %d GPS ephemerides";

// Fewer GPS records than this cannot give a position.
constexpr std::int32_t kMinGpsRecords = 4;

}  // namespace

int ScanGpsEphLine(int line, char* text, GpsEphRecord* r) {
  switch (line) {
    case 0:
      return ScanBlockFields(text, "%d %d %d %lf %d %d", &r->prn, &r->week, &r->el1_int1,
                             &r->el1_real, &r->el1_int2, &r->toc);
    case 1:
      return ScanBlockFields(text, "%d %d %lf %d %d", &r->week, &r->el1_int1, &r->el1_real,
                             &r->el1_int2, &r->toc);
    case 2:
      return ScanBlockFields(text, "%lf %lf %lf", &r->af2, &r->af1, &r->af0);
    case 3:
      return ScanBlockFields(text, "%d %lf %lf %lf", &r->iode, &r->crs, &r->delta_n, &r->m0);
    case 4:
      return ScanBlockFields(text, "%lf %lf %lf %lf", &r->cuc, &r->e, &r->cus, &r->sqrt_a);
    case 5:
      return ScanBlockFields(text, "%d %lf %lf %lf", &r->toe, &r->cic, &r->omega0, &r->cis);
    case 6:
      return ScanBlockFields(text, "%lf %lf %lf %lf %lf", &r->i0, &r->crc, &r->omega, &r->omega_dot,
                             &r->idot);
    // No table entry is 0, so an unknown line number can't pass for a complete line.
    default:
      return 0;
  }
}

// A null path or a file that won't open also counts as not being in record form. It therefore goes
// to ReadOldEpp, which sets the missing-file text.
std::int32_t CEphemeris::ReadEppFile(const char* path) {
  return IsEppRecordFile(path) != 0 ? ReadEppRecords(path) : ReadOldEpp(path);
}

// The minimum applies to the whole store, not to this file: adding 2 GPS records to 3 held gives 5
// and succeeds. When it fails, the records read stay stored.
std::int32_t CEphemeris::LoadEppFile(const char* path, std::int32_t replace) {
  if (replace != 0) {
    // Emptied before the file is opened, so a failed replace doesn't bring the former records
    // back.
    FreeGpsList();
    FreeGlonassList();
  }
  const std::int32_t gps_before = gps_count_;
  const std::int32_t gln_before = gln_count_;
  if (ReadEppFile(path) != 0) return 1;
  RepairWeekNumbers(nullptr, 1);
  if (replace != 0)
    Report(-1.0, kLoaded, gps_count_, gln_count_);
  else
    Report(-1.0, kAdded, gps_count_ - gps_before, gln_count_ - gln_before);
  if (gps_count_ < kMinGpsRecords) {
    SetText(kVeryFewFrom, path != nullptr ? path : "");
    return 1;
  }
  message_text_[0] = '\0';
  return 0;
}

std::int32_t CEphemeris::LoadStationEpp(const char* master_path, const char* remote_path) {
  FreeGpsList();
  FreeGlonassList();
  int failures = 0;
  for (const char* path : {master_path, remote_path}) {
    if (ReadEppFile(path) != 0) {
      // Sent now because the next read clears message_text_ as it starts.
      SendText(-1.0);
      ++failures;
    }
  }
  // One unreadable file is tolerated as long as the other brings enough GPS records.
  if (failures == 2) {
    SetText("%s", kBothFailed);
    return 1;
  }
  Report(-1.0, kLoaded, gps_count_, gln_count_);
  if (gps_count_ < kMinGpsRecords) {
    SetText("%s", kVeryFew);
    return 1;
  }
  message_text_[0] = '\0';
  return 0;
}

std::int32_t CEphemeris::ReadOldEpp(const char* path) {
  message_text_[0] = '\0';
  const char* name = path != nullptr ? path : "";
  EppFilePtr file = OpenEppFile(path);
  if (!file) {
    SetText(kEppMissingFile, name);
    return 1;
  }
  Report(-1.0, kProcessingOld, name);
  std::int32_t records = 0;
  char text[kFileLineSize];
  for (;;) {
    // Zeroed for each record, so no value carries over from the one before.
    GpsEphRecord r{};
    // A first line without any value ends the file.
    if (ReadFileLine(file.get(), text, sizeof text) < 0) break;
    const int first = ScanGpsEphLine(0, text, &r);
    if (first <= 0) break;
    bool complete = first == kGpsEphLineValues[0];
    for (int line = 2; complete && line <= kGpsEphLines; ++line)
      complete = ReadFileLine(file.get(), text, sizeof text) >= 0 &&
                 ScanGpsEphLine(line, text, &r) == kGpsEphLineValues[line];
    if (!complete) {
      // Only the partial record is dropped; earlier ones stay stored and the result is still 0.
      Report(-1.0, "%s", kPrematureEnd);
      break;
    }
    // Counted before storing, so the reported number can exceed the store's growth when duplicates
    // are passed over.
    ++records;
    if (AddGpsEph(r) == 1) return 1;
  }
  file.reset();
  ClearPrnCache(1);
  Report(-1.0, kDetectedOld, records);
  return 0;
}
