#include "gnss/time/gps_time.h"

#include <cmath>

#include "gnss/core/constants.h"
#include "gnss/time/week_rule.h"

double GpsSeconds(double secondsOfWeek, std::int32_t week) {
  return secondsOfWeek + ApplyWeekRule(week) * kSecondsPerWeek;
}

// Divided, not multiplied by 1/604800: the product can fall a hair below a
// whole week and give 604800 s of the previous week for an exact boundary.
double SecondsOfWeek(double fullSeconds) {
  return fullSeconds - kSecondsPerWeek * std::trunc(fullSeconds / kSecondsPerWeek);
}

std::int32_t GpsWeekOf(double fullSeconds) { return TruncToInt32(fullSeconds / kSecondsPerWeek); }

double GpsSecondsNearRef(double secondsOfWeek, std::int32_t week, double reference) {
  double w = ApplyWeekRule(week);
  if (reference == 0.0) w += 1.0;
  const double d = secondsOfWeek - reference;
  if (d >= kWeekFoldNearRef) {
    w -= 1.0;
  } else if (d <= -kWeekFoldNearRef) {
    w += 1.0;
  }
  return secondsOfWeek + w * kSecondsPerWeek;
}

std::int32_t AdjustGpsWeek(std::int32_t week, double reference, double time) {
  // The ten-bit rule comes first, as in GpsSecondsNearRef: applied last it
  // would turn week 499 (from 500 and a fold) into 1523.
  std::int64_t w = ApplyWeekRule(week);  // 64-bit: a nonsense week must not overflow
  if (reference == 0.0) ++w;
  const double d = time - reference;
  if (std::fabs(d) >= kWeekFoldNearRef) w += d >= 0.0 ? -1 : 1;
  return static_cast<std::int32_t>(w);
}

double TimeDiffWeekWrap(double t1, double t2) {
  const double d = t1 - t2;
  if (d < -kWeekFoldDiff) return d + kSecondsPerWeek;
  if (d > kWeekFoldDiff) return d - kSecondsPerWeek;
  return d;
}
