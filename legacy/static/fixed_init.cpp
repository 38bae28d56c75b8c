#include "legacy/static/fixed_init.h"

#include "gnss/core/last_error.h"

void free_fixed_solution(LegacyContext& context) { (void)context; }

std::int32_t init_fixed_solution(LegacyContext& context, double start, double end) {
  (void)context;
  (void)start;
  (void)end;
  SetLastErrorText(
      "init_fixed_solution: fixed static is not available yet in this build of the legacy engine");
  return 1;
}
