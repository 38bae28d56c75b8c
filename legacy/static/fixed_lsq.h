// The fixed-static solution's sequential least squares: its records'
// matrices and the per-epoch updates of the continuous solution.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// Frees, clears and sets up `record` for rows x unknowns with phase
// variance v (m^2), the candidates' right-hand sides cleared. 0; 1 with
// the reason in the last-error text.
std::int32_t init_fixed_lsq(LegacyContext& context, fixed_solution_rec* record, std::int32_t rows,
                            std::int32_t unknowns, double v);
void free_fixed_lsq(fixed_solution_rec* record);

// The weight of k double-difference rows into the record's pattern matrix:
// the inverse of the k x k pattern (v on the diagonal, v/2 elsewhere), the
// rest of the M x M block zero. False when it cannot be inverted.
bool invert_dd_pattern(fixed_solution_rec* record, std::int32_t k);

// One used static epoch into the continuous solution's normal equations and
// every candidate's right-hand side (model: the L2 noise model of a
// dual-frequency solution, else 0). 0; 1 with the reason.
std::int32_t fixed_seq_update(LegacyContext& context, std::int32_t model);
// One epoch of the RMS pass: every candidate's squared residuals. 0; 1.
std::int32_t fixed_rms_update(LegacyContext& context, std::int32_t model);
