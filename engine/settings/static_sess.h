// The static sessions of the remote, one record per STATICSESS line (the
// configuration reads the lines, engine/config/static_sess_lines.h), and the
// search for the session of a time span or a time.
#pragma once

#include <cstdint>

#include "engine/settings/fix_options.h"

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
