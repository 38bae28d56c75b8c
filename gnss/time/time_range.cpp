/*
 * Tests whether a time lies in a range and finds the overlap of two ranges, on a plain time line
 * or on the circle of the week. For week times IntervalOverlap reduces the ends with
 * SecondsOfWeek, refuses empty and implausible wrapping intervals, and hands a mixed pair to
 * PlainAgainstWrapping with the plain one first. No state is kept between calls.
 */
#include "gnss/time/time_range.h"

#include <algorithm>

#include "gnss/time/gps_time.h"

namespace {

// A week-wrapping interval is believed only when it starts late in the week
// and ends early in the next, s of week.
constexpr double kWrapStartMin = 400000.0;
constexpr double kWrapEndMax = 200000.0;

struct Interval {
  double start;
  double end;
};

// A plain interval p against a week-wrapping interval w (both accepted).
std::int32_t PlainAgainstWrapping(Interval p, Interval w, Interval* out) {
  if (p.end < w.start && w.end < p.start) return 0;  // p lies in w's gap
  // With w = [450000, 100000], p = [500000, 550000] starts after w's end and meets its late part;
  // p = [50000, 200000] meets the early part and gives [50000, 100000].
  if (w.end <= p.start) {
    if (!(p.end > w.start)) return 0;
    *out = {std::max(p.start, w.start), p.end};
  } else {
    *out = {p.start, std::min(p.end, w.end)};
  }
  return 1;
}

}  // namespace

std::int32_t IsTimeInRange(double t, double start, double end, std::int32_t swap,
                           std::int32_t noWrap) {
  if (swap != 0) std::swap(start, end);
  if (noWrap != 0 || start < end) return start <= t && t <= end ? 1 : 0;
  // Equal ends also land here and accept every t that is a number.
  return t >= start || t <= end ? 1 : 0;
}

std::int32_t IntervalOverlap(double aStart, double aEnd, double bStart, double bEnd,
                             std::int32_t fullTimes, double* overlapStart, double* overlapEnd) {
  Interval a{aStart, aEnd};
  Interval b{bStart, bEnd};
  Interval out{0.0, 0.0};
  std::int32_t result = 0;
  if (fullTimes != 0) {
    result = a.start <= b.end && b.start <= a.end ? 1 : 0;
    out = {std::max(a.start, b.start), std::min(a.end, b.end)};
  } else {
    a = {SecondsOfWeek(a.start), SecondsOfWeek(a.end)};
    b = {SecondsOfWeek(b.start), SecondsOfWeek(b.end)};
    // An interval of exactly one week also collapses here: 0 to 604800 reduces to 0 and 0.
    if (a.start == a.end || b.start == b.end) return 0;
    const bool aWraps = a.start > a.end;
    const bool bWraps = b.start > b.end;
    if (aWraps && !(a.start >= kWrapStartMin && a.end <= kWrapEndMax)) return 0;
    if (bWraps && !(b.start >= kWrapStartMin && b.end <= kWrapEndMax)) return 0;
    if (!aWraps && !bWraps) {
      result = a.start <= b.end && b.start <= a.end ? 1 : 0;
      out = {std::max(a.start, b.start), std::min(a.end, b.end)};
    } else if (aWraps && bWraps) {
      // Both hold the week boundary, so they must overlap.
      result = 1;
      out = {std::max(a.start, b.start), std::min(a.end, b.end)};
    } else if (bWraps) {
      result = PlainAgainstWrapping(a, b, &out);
    } else {
      result = PlainAgainstWrapping(b, a, &out);
    }
  }
  // Without an overlap, out may have its start above its end, so the caller's values are left
  // untouched.
  if (result == 1) {
    if (overlapStart != nullptr) *overlapStart = out.start;
    if (overlapEnd != nullptr) *overlapEnd = out.end;
  }
  return result;
}
