#include "legacy/static/fixed_init.h"

#include "gnss/core/last_error.h"

void free_fixed_solution(LegacyContext& context) { (void)context; }

std::int32_t init_fixed_solution(LegacyContext& context, double start, double end) {
  (void)context;
  (void)start;
  (void)end;
  SetLastErrorText(
      "init_fixed_solution: fixed static is not available yet in this build of the legacy engine");
  return kFixedNotAvailable;
}

std::int32_t calc_fixed_solution(LegacyContext& context, std::int32_t dual,
                                 std::int32_t kinematic_start) {
  (void)context;
  (void)dual;
  (void)kinematic_start;
  SetLastErrorText(
      "calc_fixed_solution: fixed static is not available yet in this build of the legacy engine");
  return kFixedSolutionFailed;
}
