// GPS-UTC leap seconds.
#pragma once

#include <cstdint>

// GPS-UTC in whole seconds at the time given by its second of week, the
// week of a reference time and that reference (GpsSecondsNearRef): the value
// of the last change at or before it, from the published table (1 s from
// 1981-07-01 through 18 s from 2017-01-01 on); -1 before 1981-07-01.
std::int32_t GetLeapSeconds(double secondsOfWeek, std::int32_t week, double reference);
