#include "gnss/time/leap_seconds.h"

#include <array>

#include "gnss/core/constants.h"
#include "gnss/time/calendar.h"
#include "gnss/time/gps_time.h"

namespace {

struct LeapSecondChange {
  std::int32_t year;
  std::int32_t month;  // 1-12
  std::int32_t day;
  std::int32_t gpsMinusUtc;  // s, from this date 00:00 on
};

// GPS-UTC after each leap second since the GPS epoch (IERS Bulletin C; the
// offset was 0 s at the epoch 1980-01-06). No leap second has been announced
// after 2017-01-01, so 18 s holds from then on.
constexpr std::array<LeapSecondChange, 18> kLeapSecondTable = {{
    {1981, 7, 1, 1},
    {1982, 7, 1, 2},
    {1983, 7, 1, 3},
    {1985, 7, 1, 4},
    {1988, 1, 1, 5},
    {1990, 1, 1, 6},
    {1991, 1, 1, 7},
    {1992, 7, 1, 8},
    {1993, 7, 1, 9},
    {1994, 7, 1, 10},
    {1996, 1, 1, 11},
    {1997, 7, 1, 12},
    {1999, 1, 1, 13},
    {2006, 1, 1, 14},
    {2009, 1, 1, 15},
    {2012, 7, 1, 16},
    {2015, 7, 1, 17},
    {2017, 1, 1, 18},
}};

// Full GPS seconds of each change date at 00:00, computed once.
const std::array<double, kLeapSecondTable.size()>& ChangeTimes() {
  static const std::array<double, kLeapSecondTable.size()> times = [] {
    std::array<double, kLeapSecondTable.size()> t{};
    for (std::size_t i = 0; i < kLeapSecondTable.size(); ++i) {
      CalendarTime cal{};
      cal.day = kLeapSecondTable[i].day;
      cal.month = kLeapSecondTable[i].month - 1;
      cal.year = kLeapSecondTable[i].year - 1900;
      t[i] = static_cast<double>(CalendarToSeconds(cal) - kGpsEpochUnixSeconds);
    }
    return t;
  }();
  return times;
}

}  // namespace

std::int32_t GetLeapSeconds(double secondsOfWeek, std::int32_t week, double reference) {
  const double t = GpsSecondsNearRef(secondsOfWeek, week, reference);
  const auto& times = ChangeTimes();
  std::int32_t value = -1;
  for (std::size_t i = 0; i < times.size() && times[i] <= t; ++i) {
    value = kLeapSecondTable[i].gpsMinusUtc;
  }
  return value;
}
