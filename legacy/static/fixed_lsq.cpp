#include "legacy/static/fixed_lsq.h"

#include "gnss/core/last_error.h"

std::int32_t init_fixed_lsq(LegacyContext& context, fixed_solution_rec* record, std::int32_t rows,
                            std::int32_t unknowns, double v) {
  (void)context;
  (void)record;
  (void)rows;
  (void)unknowns;
  (void)v;
  SetLastErrorText("init_fixed_lsq: not available yet in this build of the legacy engine");
  return 1;
}

void free_fixed_lsq(fixed_solution_rec* record) { (void)record; }

std::int32_t fixed_seq_update(LegacyContext& context, std::int32_t model) {
  (void)context;
  (void)model;
  SetLastErrorText("fixed_seq_update: not available yet in this build of the legacy engine");
  return 1;
}

std::int32_t fixed_rms_update(LegacyContext& context, std::int32_t model) {
  (void)context;
  (void)model;
  SetLastErrorText("fixed_rms_update: not available yet in this build of the legacy engine");
  return 1;
}
