// Troposphere files (.trp): measured surface meteorology of a station.
//
//   $TROPO                 <- first line (exact case)
//   PRESSURE = 1008.3      <- configuration lines: KEY = value  ; comment
//   TEMP     = 14.5
//   HUMIDITY = 71
//   HEIGHT   = 35.0
//   GPSTIME  = 345600
//   GRADIENT = 6.5         <- this record and every later one
//   RECORD   = 2           <- next record (after some PRESSURE/TEMP/HUMIDITY)
//   AUTOEST  = 0           <- non-zero: the file is not used
//
// Keys are upper-cased; lines without '=' or without a value are skipped.
#pragma once

#include <cstdint>

#include "gnss/tropo/tropo_record.h"

// Reads the file into a new array of *count records (at least one, each
// starting from the defaults; the first record's flag 0), which the caller
// frees with delete[]. Values are read independent of the locale and must
// be numbers: finite, pressure above 0 mbar, temperature between -100 and
// +100 C, humidity 0 to 100 %, AUTOEST an integer.
// Messages to the message hook (time -1.0): "Error: Unable decode %s in %s"
// for an unknown key (the line is skipped), then "Tropospheric record for %s:"
// and one "rec: ..." line per record.
// Result: the array, or null with *count 0 and the reason in the last-error
// text: "No tropospheric file %s, using default values" (cannot be opened),
// "File %s is not a proper tropospheric file" (no "$TROPO" first line, or a
// value that is not acceptable), "Not enough memory",
// "Tropospheric file %s has auto-estimation flag set, using default values".
TropoRecord* ReadTropoFile(const char* path, std::int32_t* count);
