#include "legacy/static/strips.h"

#include "gnss/core/last_error.h"

void free_strips(LegacyContext& context) { (void)context; }

std::int32_t read_strip_file(LegacyContext& context, const char* path, const char* base_name) {
  (void)context;
  (void)path;
  (void)base_name;
  SetLastErrorText(
      "read_strip_file: strip processing is not available yet in this build of the legacy engine");
  return kStripsNotAvailable;
}

std::int32_t in_strip(LegacyContext& context) {
  (void)context;
  SetLastErrorText(
      "in_strip: strip processing is not available yet in this build of the legacy engine");
  return 0;
}

std::int32_t process_strip(LegacyContext& context) {
  (void)context;
  SetLastErrorText(
      "process_strip: strip processing is not available yet in this build of the legacy engine");
  return kStripFailed;
}
