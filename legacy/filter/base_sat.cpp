#include "legacy/filter/base_sat.h"
#include "gnss/core/last_error.h"

void reset_first_base_message(LegacyContext& context) { context.base.first_message = 0; }

namespace {
constexpr const char* kNoBaseChoice =
    "update_base_sat: choosing the base satellite is not available yet in this build of the "
    "legacy engine";
}  // namespace

std::int32_t update_base_sat(LegacyContext& context, std::int32_t* slipped_base, std::int32_t quiet,
                             std::int32_t margin) {
  (void)context;
  (void)slipped_base;
  (void)quiet;
  (void)margin;
  SetLastErrorText(kNoBaseChoice);
  return kBaseNotAvailable;
}
