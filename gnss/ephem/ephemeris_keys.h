// Reference times and time keys of the store's nodes, and the conversion of
// times to whole seconds that never meets an undefined conversion.
#pragma once

#include <cmath>
#include <cstdint>

#include "gnss/ephem/ephemeris_records.h"
#include "gnss/ephem/ephemeris_store.h"
#include "gnss/time/gps_time.h"
#include "gnss/time/week_rule.h"

// Times beyond this many seconds are nonsense (a week number far above any
// i32 week gives less): they are never turned into whole seconds, so that
// the differences of whole seconds cannot overflow.
constexpr double kWholeSecondsLimit = 1e16;  // s

// trunc(seconds) into *out; false for a value that is not finite or beyond
// kWholeSecondsLimit.
inline bool ToWholeSeconds(double seconds, std::int64_t* out) {
  if (!(std::fabs(seconds) < kWholeSecondsLimit)) return false;
  *out = static_cast<std::int64_t>(std::trunc(seconds));
  return true;
}

// A whole-second count as an i32, saturated at the i32 limits.
inline std::int32_t SaturateToInt32(std::int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

// GPS: reference TOE - 3600 s (saturated for a nonsense TOE).
inline std::int32_t GpsNodeRefTime(const GpsEphRecord& r) {
  return SaturateToInt32(static_cast<std::int64_t>(r.toe) - kGpsRefTimeLead);
}

// GPS: trunc(GpsSecondsNearRef(TOE - 3600, week, TOE)). Any i32 week and TOE
// give a value far inside kWholeSecondsLimit.
inline std::int64_t GpsNodeKey(const GpsEphRecord& r) {
  const double ref = static_cast<double>(r.toe) - kGpsRefTimeLead;
  std::int64_t key = 0;
  ToWholeSeconds(GpsSecondsNearRef(ref, r.week, static_cast<double>(r.toe)), &key);
  return key;
}

// GLONASS: the integer part of the GPS reference time (0 for one that does
// not fit an i32; the reader stores only finite times).
inline std::int32_t GlnNodeRefTime(const GlnEphRecord& r) { return TruncToInt32(r.gps_ref_time); }

// GLONASS: trunc(GpsSecondsNearRef(reference, last GPS week, last GPS TOE)).
inline std::int64_t GlnNodeKey(std::int32_t ref_time, std::int32_t week, std::int32_t toe) {
  std::int64_t key = 0;
  ToWholeSeconds(GpsSecondsNearRef(ref_time, week, static_cast<double>(toe)), &key);
  return key;
}
