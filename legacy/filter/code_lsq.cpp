#include "legacy/filter/code_lsq.h"
#include "gnss/core/last_error.h"

void reset_lsq_state(LegacyContext& context) {
  context.lsq.built_size = 0;
  context.lsq.correlation_size = 0;
}

namespace {
constexpr const char* kNoCodeSolution =
    "lsq_code_solution_rms: the code solution is not available yet in this build of the legacy "
    "engine";
}  // namespace

std::int32_t lsq_code_solution_rms(LegacyContext& context, std::int32_t update_cov,
                                   std::int32_t exclude_prn, double* rms) {
  (void)context;
  (void)update_cov;
  (void)exclude_prn;
  (void)rms;
  SetLastErrorText(kNoCodeSolution);
  return kLsqNotAvailable;
}
