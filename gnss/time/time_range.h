// Time ranges and interval overlaps, on the circle of the week when asked.
#pragma once

#include <cstdint>

// 1 when t lies in [start, end], else 0. A non-zero swap flag exchanges start
// and end first (whatever their order). With the no-wrap flag the range is
// plain; without it a range with start >= end wraps over the week and holds
// t >= start or t <= end.
std::int32_t IsTimeInRange(double t, double start, double end, std::int32_t swap,
                           std::int32_t noWrap);

// 1 when [aStart, aEnd] and [bStart, bEnd] overlap (touching ends count),
// with the overlap written to the outputs that are not null; else 0.
// fullTimes non-zero: plain intervals of full seconds. Zero: the four values
// are reduced to seconds of week first; an interval whose start is above its
// end wraps over the week boundary and is accepted only with its start at
// least 400000 and its end at most 200000; an interval whose start equals its
// end overlaps nothing.
std::int32_t IntervalOverlap(double aStart, double aEnd, double bStart, double bEnd,
                             std::int32_t fullTimes, double* overlapStart, double* overlapEnd);
