#include "legacy/static/fixed_widelanes.h"

#include "gnss/core/last_error.h"

std::int32_t convert_widelanes_fixed(LegacyContext& context) {
  (void)context;
  SetLastErrorText("convert_widelanes_fixed: not available yet in this build of the legacy engine");
  return 1;
}

void rank_by_float_distance(LegacyContext& context) { (void)context; }
