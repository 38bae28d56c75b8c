/*
 * Ticks come from the steady clock, so setting the system time does not move them; sleeps go to
 * the hook when one is set.
 */
#include "platform/ticks.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {

namespace {
std::atomic<SleepHookType> g_sleep_hook{nullptr};
}

std::uint32_t GetTickCount() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms) & 0xFFFFFFFFu);
}

void Sleep(std::uint32_t ms) {
  // Loaded once, so the pointer tested is the one called even if SetSleepHook runs meanwhile.
  if (SleepHookType hook = g_sleep_hook.load(); hook != nullptr) {
    hook(ms);
    return;
  }
  if (ms == 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SetSleepHook(SleepHookType hook) { g_sleep_hook.store(hook); }

}  // namespace platform
