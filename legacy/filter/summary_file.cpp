#include "legacy/filter/summary_file.h"

void sum_return_status(LegacyContext& context, std::int32_t status, const char* text) {
  (void)context;
  (void)status;
  (void)text;
}

void close_summary(LegacyContext& context) { (void)context; }

void free_summary(LegacyContext& context) { (void)context; }
