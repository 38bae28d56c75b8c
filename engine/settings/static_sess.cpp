/*
 * Picks the static session that best fits a time span, or the one that holds a single time, from
 * an array the caller owns; the answer points into that array. FindStaticSess goes from strict to
 * loose: matching ends first, then the longest overlap, then a lookup of the span's middle through
 * FindStaticSessAt. Records with valid 0 are passed over. Nothing is kept between calls, and a
 * null array or a count of 0 gives null.
 */
#include "engine/settings/static_sess.h"

#include <cmath>

#include "gnss/core/constants.h"
#include "gnss/time/gps_time.h"
#include "gnss/time/time_range.h"

const StaticSessRec* FindStaticSess(double start, double end, std::int32_t full_times,
                                    std::int32_t count, const StaticSessRec* sessions,
                                    double tolerance) {
  if (sessions == nullptr) return nullptr;
  double middle = (start + end) / 2.0;
  if (end < start && full_times == 0) {
    // A span across the week end in seconds of week: its middle on the circle.
    middle = (start + end + kSecondsPerWeek) / 2.0;
    // From 604700 to 500 the sum with one week added halves to 605000, which comes down to 200;
    // from 604000 to 200 it gives 604500 and stays.
    if (middle > kSecondsPerWeek) middle -= kSecondsPerWeek;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    const StaticSessRec& s = sessions[i];
    if (s.valid != 0 && std::fabs(SecondsOfWeek(s.start) - SecondsOfWeek(start)) <= tolerance &&
        std::fabs(SecondsOfWeek(s.end) - SecondsOfWeek(end)) <= tolerance)
      return &s;
  }
  const StaticSessRec* best = nullptr;
  double best_length = 0.0;
  for (std::int32_t i = 0; i < count; ++i) {
    const StaticSessRec& s = sessions[i];
    if (s.valid == 0) continue;
    const std::int32_t full = (full_times != 0 && s.timeKind != 0) ? 1 : 0;
    double from = 0.0;
    double to = 0.0;
    if (IntervalOverlap(start, end, s.start, s.end, full, &from, &to) == 0) continue;
    const double length = TimeDiffWeekWrap(to, from);
    if (length > best_length) {
      best_length = length;
      best = &s;
    }
  }
  if (best != nullptr) return best;
  return FindStaticSessAt(middle, full_times, count, sessions, tolerance);
}

const StaticSessRec* FindStaticSessAt(double t, std::int32_t full_times, std::int32_t count,
                                      const StaticSessRec* sessions, double tolerance) {
  if (sessions == nullptr) return nullptr;
  for (std::int32_t i = 0; i < count; ++i) {
    const StaticSessRec& s = sessions[i];
    if (s.valid == 0) continue;
    if (full_times == 0 || s.timeKind == 0) {
      const double ts = SecondsOfWeek(t);
      const double from = SecondsOfWeek(s.start);
      const double to = SecondsOfWeek(s.end);
      // With tolerance 1 and a session from 604000 to 200, the times 604500 and 100 each meet just
      // one of the two bounds, so the wrapped case joins them with "or".
      const bool inside = to < from ? (from - tolerance <= ts || ts < to + tolerance)
                                    : (from - tolerance <= ts && ts <= to + tolerance);
      if (inside) return &s;
    } else if (s.start - tolerance <= t && t <= s.end + tolerance) {
      return &s;
    }
  }
  return nullptr;
}
