// The static sessions of the remote, one STATICSESS line each:
//   STATICSESS = name antenna-height value start end time-kind use-mode
//                options-flag [options-block]
// (name with '*' for blanks; time kind 0 seconds of week, other full GPS
// seconds; use mode 0 off, 1 on, 2 automatic; options flag 0 when the line
// carries its own options block, the 46-character hex block of the 19-byte
// packed FixOptions), the count of such lines before a parse, and the
// search for the session of a time span or a time.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/config/fix_options.h"

constexpr int kStaticSessMinValues = 8;  // values of a STATICSESS line
constexpr int kStaticSessNameSize = 32;  // session name, terminating zero included

struct StaticSessRec {
  std::uint32_t valid;    // 1 once decoded
  double start;           // s, seconds of week or full GPS seconds (time kind)
  double end;             // s
  std::int32_t timeKind;  // 0 seconds of week, other full GPS seconds
  char name[kStaticSessNameSize];
  double antennaHeight;  // m
  std::int32_t value;    // third value, kept only
  std::int32_t useMode;  // 0 off, 1 on, 2 automatic (FIX_AUTO)
  std::int32_t optionsFlag;
  FixOptions options;  // the line's own block, else the options in force
};

// The number of lines of the text whose key is STATICSESS (any case) and
// that carry at least 8 values, the lines taken as the parser takes them.
int CountStaticSessLines(const char* text);
// The same for an open file, read from its start; the file is left at its
// start. 0 when nothing can be read.
int CountStaticSessFile(std::FILE* file);

// Decodes the values of one line into `record` (cleared first): the name
// ('*' and backquotes become blanks), antenna height, start and end as
// reals; session value, time kind, use mode and options flag as integers.
// The options come from a ninth value when the options flag is 0 and it
// decodes as a hex block of exactly 19 bytes (length, header length and
// checksum right), else from `in_force`. valid := 1.
// Result 0; 1 for fewer than 8 values (record untouched); 2 for a value that
// cannot be held: a name of more than 31 characters, an integer (or a real)
// beyond its type's range (record cleared).
int DecodeStaticSess(std::int32_t count, char** values, const FixOptions& in_force,
                     StaticSessRec* record);

// The session of the span [start, end] (s): with `full_times` 0 the span is
// in seconds of week and may cross the week end (end < start). Tried in
// turn: the first valid session whose start and end, both reduced to seconds
// of week, lie within `tolerance` of the span's; the session of the longest
// positive overlap (seconds of week when full_times is 0 or the session's
// time kind is 0, else full times; the first of equal lengths); the session
// that FindStaticSessAt finds at the span's middle. Null when none.
const StaticSessRec* FindStaticSess(double start, double end, std::int32_t full_times,
                                    std::int32_t count, const StaticSessRec* sessions,
                                    double tolerance);

// The first valid session that contains `t` within `tolerance` (s). With
// full_times 0 or a session of time kind 0, all three times are reduced to
// seconds of week and a session whose end is below its start runs across
// the week end (it holds start - tol <= t or t < end + tol); else
// start - tol <= t <= end + tol on full times. Null when none.
const StaticSessRec* FindStaticSessAt(double t, std::int32_t full_times, std::int32_t count,
                                      const StaticSessRec* sessions, double tolerance);
