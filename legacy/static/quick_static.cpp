#include "legacy/static/quick_static.h"

#include "gnss/core/last_error.h"

std::int32_t find_quick_static_times(LegacyContext& context, double interval, double first_time) {
  (void)context;
  (void)interval;
  (void)first_time;
  SetLastErrorText(
      "find_quick_static_times: quick static is not available yet in this build of the legacy "
      "engine");
  return kQuickNotAvailable;
}

std::int32_t quick_static_pass(LegacyContext& context, std::uint32_t* pass, std::uint32_t* started,
                               std::uint32_t* finished, std::uint32_t* skipped, double start) {
  (void)context;
  (void)pass;
  (void)started;
  (void)finished;
  (void)skipped;
  (void)start;
  SetLastErrorText(
      "quick_static_pass: quick static is not available yet in this build of the legacy engine");
  return kQuickPassFailed;
}
