// The double-difference code least squares' memory of its matrices.
#pragma once

#include "legacy/context/legacy_context.h"

// Start-up: the variance matrices and the correlation inverse count as not
// built (sizes 0).
void reset_lsq_state(LegacyContext& context);

// Results of the code least squares.
constexpr std::int32_t kLsqSolved = 0;
constexpr std::int32_t kLsqNotAvailable = -5;  // this build has no code solution

// The double-difference code solution of the remote position, leaving out
// exclude_prn (0 none); *rms = the residual RMS of the last iteration (m);
// update_cov non-zero updates the covariance. Not available yet: leaves that
// text and answers kLsqNotAvailable.
std::int32_t lsq_code_solution_rms(LegacyContext& context, std::int32_t update_cov,
                                   std::int32_t exclude_prn, double* rms);
