#include "gnss/core/last_error.h"
#include "legacy/static/fixed_solution.h"

std::int32_t fixed_first_pass(LegacyContext& context, std::int32_t dual) {
  (void)context;
  (void)dual;
  SetLastErrorText("fixed_first_pass: not available yet in this build of the legacy engine");
  return 1;
}

std::int32_t fixed_rms_pass(LegacyContext& context, std::int32_t dual) {
  (void)context;
  (void)dual;
  SetLastErrorText("fixed_rms_pass: not available yet in this build of the legacy engine");
  return 1;
}

std::int32_t rewind_static_data(LegacyContext& context, const static_data_set* set) {
  (void)context;
  (void)set;
  SetLastErrorText("rewind_static_data: not available yet in this build of the legacy engine");
  return 1;
}

std::int32_t remove_duplicate_intersections(LegacyContext& context) {
  (void)context;
  SetLastErrorText(
      "remove_duplicate_intersections: not available yet in this build of the legacy engine");
  return 1;
}

std::int32_t fixed_cube_search(LegacyContext& context, std::int32_t dual) {
  (void)context;
  (void)dual;
  SetLastErrorText("fixed_cube_search: not available yet in this build of the legacy engine");
  return 1;
}
