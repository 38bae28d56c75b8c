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

void report_fixed_solution(LegacyContext& context, const fixed_solution_rec* record,
                           const char* label) {
  (void)context;
  (void)record;
  (void)label;
}

std::int32_t compare_fixed_solutions(LegacyContext& context, const fixed_solution_rec* continuous,
                                     const fixed_solution_rec* multi) {
  (void)context;
  (void)continuous;
  (void)multi;
  return -1;
}

std::int32_t fixed_static_tests(LegacyContext& context, std::int32_t dual,
                                const fixed_solution_rec* record) {
  (void)context;
  (void)dual;
  (void)record;
  SetLastErrorText("fixed_static_tests: not available yet in this build of the legacy engine");
  return 1;
}
