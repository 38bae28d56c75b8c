/*
 * Both readings go through WallClockNow, so a clock given to SetWallClock also decides the local
 * time.
 */
#include "platform/wall_clock.h"

namespace platform {

namespace {
WallClockFuncType g_clock = nullptr;
}

std::time_t WallClockNow() { return g_clock != nullptr ? g_clock() : std::time(nullptr); }

std::tm WallClockLocal() {
  const std::time_t now = WallClockNow();
  std::tm out{};
  localtime_r(&now, &out);
  return out;
}

void SetWallClock(WallClockFuncType clock) { g_clock = clock; }

}  // namespace platform
