// The INITEX command: a known remote position (or the ambiguities it
// implies) to apply at the start, the end, a time, a named station or a
// static session of a run. Both engines decode it with DecodeInitex.
//
//   INITEX = kind time method direction window stddev value7 latitude
//            longitude height [station | session]
#pragma once

#include <cstdint>

constexpr int kInitexMinValues = 10;    // values of every INITEX line
constexpr int kInitexStationSize = 32;  // station name, terminating zero included

struct InitexEntry {
  std::int32_t kind;         // 0 START, 1 END, 2 TIME, 3 STATION, 4 STATIC
  double time;               // s, second value
  double window;             // s, fifth value: how long after its time the entry stays due
  double standardDeviation;  // m, sixth value
  double value3;             // seventh value (the current engine stores it only)
  double latitude;           // degrees, eighth value
  double longitude;          // degrees, ninth value
  float height;              // m, tenth value
  std::int32_t method;       // 0 OFF/AUTO, 1 AMB/ON1, 2 ON/SNAP, 3 POS
  std::int32_t direction;    // 1 FORWARD, 2 REVERSE, 3 BOTH
  char stationName[kInitexStationSize];  // eleventh value of a STATION line
  std::int32_t sessionNumber;            // eleventh value of a STATIC line, from 0
  std::int32_t appliedCount;             // 0 when decoded; counted by the position fix
  double appliedTime;                    // -1.0 when decoded; epoch of the last application
};

// Decodes the values of one INITEX line into `entry` (cleared first, applied
// time -1.0). In this order: time (entry 2), method word (3), direction word
// FORWARD 1, REVERSE 2, BOTH 3 (4), window, standard deviation, value 7,
// latitude, longitude (5-9), height as f32 (10); then the kind word: START
// (kind 0, direction forced to 1), END (1, direction 2), TIME (2), STATION
// (3, station name from value 11) or STATIC (4, integer session number from
// value 11). Words are compared without regard to case; a number must begin
// its value (decimal only) and fit its type.
// Result 0, or 1 with one of these in the library's last-error text:
//   "Not enough entries for INITEX command %s"        fewer than 10 values, or
//                                                     no eleventh for STATION/STATIC
//   "Error decoding entry %d in INITEX command '%s'"  a value that does not decode
//                                                     (a station name of more than 31
//                                                     characters included)
//   "Unknown entry '%s' for the INITEX command"       another kind word
// The %s of the first two is the kind word.
int DecodeInitex(std::int32_t count, char** values, InitexEntry* entry);

// The height that the legacy engine's position fix uses: it reads the
// seventh value as the ellipsoidal height (m) and adds the tenth, the
// antenna height, to it.
double InitexLegacyHeight(const InitexEntry& entry);
