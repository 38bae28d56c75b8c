// Tick counts and sleeps (the Windows GetTickCount and Sleep services).
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds of a monotonic clock, wrapping at 2^32 like GetTickCount.
std::uint32_t GetTickCount();

// Milliseconds from `earlier` to `later`, correct across one wrap.
constexpr std::uint32_t TickDiff(std::uint32_t later, std::uint32_t earlier) {
  return later - earlier;  // unsigned arithmetic is modulo 2^32
}

// Sleeps `ms` milliseconds; 0 yields the processor. Every sleep of the
// engines goes through here so that tests can shorten it.
void Sleep(std::uint32_t ms);

// Replaces the sleeping itself (nullptr restores the real one). The hook gets
// the requested milliseconds.
using SleepHookType = void (*)(std::uint32_t ms);
void SetSleepHook(SleepHookType hook);

}  // namespace platform
