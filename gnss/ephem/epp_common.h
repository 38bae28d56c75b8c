// What the two .epp readers share: the six value lines of a GPS record (the
// keyword form's El1: .. El6: entries and the old form's bare lines), the
// missing-file text and the file closer.
#pragma once

#include <cstdio>
#include <memory>

#include "gnss/ephem/ephemeris_records.h"
#include "platform/file_ptr.h"

constexpr const char* kEppMissingFile = "Missing ephemeris file '%s'";

constexpr int kGpsEphLines = 6;
// Values of each line: [0] the old form's first line (PRN and the El1
// values), [1] .. [6] the El1: .. El6: entries.
constexpr int kGpsEphLineValues[kGpsEphLines + 1] = {6, 5, 3, 4, 4, 4, 5};

// Scans line `line` (0 .. 6 as above) of blank-separated values from the
// text (cut in place) into the record's fields. Result: values converted.
int ScanGpsEphLine(int line, char* text, GpsEphRecord* r);

using EppFilePtr = platform::FilePtr;

// Opens the file for reading; null for a null path.
inline EppFilePtr OpenEppFile(const char* path) {
  return EppFilePtr(path != nullptr ? std::fopen(path, "rb") : nullptr);
}
