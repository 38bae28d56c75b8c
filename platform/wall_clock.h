// The wall clock behind every date and time text the engines write, settable
// so that tests see fixed texts.
#pragma once

#include <ctime>

namespace platform {

// Seconds since 1970 (UTC), from the system clock unless a test set one.
std::time_t WallClockNow();
// Local broken-down time of WallClockNow().
std::tm WallClockLocal();

// A test clock: nullptr restores the system clock.
using WallClockFuncType = std::time_t (*)();
void SetWallClock(WallClockFuncType clock);

}  // namespace platform
