#include "legacy/filter/summary_file.h"

#include "gnss/core/last_error.h"

void sum_return_status(LegacyContext& context, std::int32_t status, const char* text) {
  (void)context;
  (void)status;
  (void)text;
}

void close_summary(LegacyContext& context) { (void)context; }

void free_summary(LegacyContext& context) { (void)context; }

std::int32_t open_summary(LegacyContext& context, const char* name, float a, float b) {
  (void)context;
  (void)name;
  (void)a;
  (void)b;
  SetLastErrorText(
      "open_summary: the summary file is not available yet in this build of the legacy engine");
  return kSummaryNotAvailable;
}
