#include "legacy/filter/residual_files.h"

#include "gnss/core/last_error.h"

void close_residual_files(LegacyContext& context) { (void)context; }

std::int32_t open_residual_files(LegacyContext& context, const char* base_name) {
  (void)context;
  (void)base_name;
  SetLastErrorText(
      "open_residual_files: the residual files are not available yet in this build of the legacy "
      "engine");
  return kResidualsNotAvailable;
}
