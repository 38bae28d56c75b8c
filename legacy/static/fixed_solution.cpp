#include "legacy/static/fixed_solution.h"

#include "gnss/core/last_error.h"

std::int32_t calc_fixed_solution(LegacyContext& context, std::int32_t dual,
                                 std::int32_t kinematic_start) {
  (void)context;
  (void)dual;
  (void)kinematic_start;
  SetLastErrorText(
      "calc_fixed_solution: the fixed-static solution is not available yet in this build of the "
      "legacy engine");
  return kFixedNotAvailable;
}
