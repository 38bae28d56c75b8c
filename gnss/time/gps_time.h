// GPS time: week numbers, seconds of week and full GPS seconds since the GPS
// epoch 1980-01-06 00:00:00, and folds across the week boundary.
//
// A week has 604800 s. A week number below 500 is an old ten-bit week and
// counts 1024 more; any other week is a full week number.
#pragma once

#include <cstdint>

// Full seconds = week 604800 + seconds of week (week rule applied).
double GpsSeconds(double secondsOfWeek, std::int32_t week);
// Seconds of week of full GPS seconds: t - 604800 trunc(t / 604800).
double SecondsOfWeek(double fullSeconds);
// Week of full GPS seconds: trunc(t / 604800) (0 for input that is not finite
// or outside the range of the week number).
std::int32_t GpsWeekOf(double fullSeconds);

// Full seconds of a second of week given with the week of a reference time
// (reference second of week): week rule; a reference of exactly 0.0 raises
// the week by one (it stands for the start of the following week); then,
// d = seconds of week - reference, d >= 300000 puts the time in the previous
// week and d <= -300000 in the next.
double GpsSecondsNearRef(double secondsOfWeek, std::int32_t week, double reference);

// The same rule on the week alone: week rule; + 1 for a reference of
// exactly 0.0; d = time - reference; |d| >= 300000 gives week - 1 for d >= 0,
// else week + 1.
std::int32_t AdjustGpsWeek(std::int32_t week, double reference, double time);

// d = t1 - t2 folded by one week: below -500000 + 604800, above 500000
// - 604800 (the limits themselves stay).
double TimeDiffWeekWrap(double t1, double t2);
