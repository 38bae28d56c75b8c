// The remote position of one epoch from double-differenced code together
// with the double-differenced carriers whose float ambiguities the filter
// already knows well: the seed of a filter restart and the leave-one-out
// solutions of the five-satellite check.
//
// Rows, for state-list entry i (entry 0 the base b), with the geometry of the
// code least squares (code_lsq.h):
//   code:    w = C_i - (P_mb - P_rb - P_mi + P_ri), C_i the computed double
//            difference rho_mb - rho_rb - rho_mi + rho_ri; plus gln_time_offset
//            for a GLONASS satellite while the time-offset state is on;
//   carrier: w = lambda Phi + C_i + A_i, Phi = (phi_mb l_b - phi_rb l_b -
//            phi_mi l_i + phi_ri l_i) / lambda in nominal cycles, l_j the
//            satellite's primary wavelength, A_i its float ambiguity term (m);
//            phi the L1 carrier (DUAL_FREQUENCY third value 0), the L1 carrier
//            with Phi + rel_iono_corr / lambda (1), or the iono-free carrier,
//            present at both stations for b and i (2);
// both with the design row u_ri - u_rb. Weights: the inverse of the code
// block (var_range diagonal, half elsewhere) beside the carrier block
// (var_phase + the ambiguity's variance diagonal, var_phase / 2 elsewhere).
//
// The four matrices are taken at start-up (alloc_ccl_matrices) and freed at
// close; a call allocates nothing.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// Results of CodeCarrierLsq (RunCodeCarrierLsq answers the same).
constexpr std::int32_t kCclConverged = 1;
constexpr std::int32_t kCclStep = 0;           // a step made, not converged
constexpr std::int32_t kCclSingular = -1;      // variance or normal matrix not invertible
constexpr std::int32_t kCclTooFew = -2;        // fewer than 3 observations
constexpr std::int32_t kCclSetupFailure = -3;  // no observation type, no matrices, no base

// Start-up: ARANGE, CLINV, CXAT and ACXAT. 0; or 1 with "Error: Not enough
// memory for ARANGE" (for CLINV, in CXAT, in ACXAT) in the last-error text.
std::int32_t alloc_ccl_matrices(LegacyContext& context);

// One iteration: rows formed at the remote's current position, leaving out
// exclude_prn (-1 none); code rows with use_code, carrier rows with
// use_carrier (never in code-only processing) for the entries that
// carrier_usable admits under amb_var_limit (m^2). The variance matrix is
// built on iteration 0 and reused by the later ones. The remote moves by the
// step unless a component is not finite. The outputs are set to 0; on
// convergence (every component of the step below 0.001 m, a non-finite one
// never is) they get the code and carrier residual RMS at the new position
// (m; sqrt(sum v^2 / (n - 3)) with n >= 4 rows of the kind, else
// sqrt(sum v^2)) and sigma = sqrt(trace of the inverted normal matrix) (m,
// 0 when the trace is not positive).
std::int32_t CodeCarrierLsq(LegacyContext& context, std::int32_t use_code, std::int32_t use_carrier,
                            double amb_var_limit, std::int32_t exclude_prn, std::int32_t iteration,
                            double* code_rms_out, double* carrier_rms_out, double* sigma_out);

// The outputs set to 0, then up to five iterations, stopping at the first
// result that is not kCclStep; kCclStep after five steps.
std::int32_t RunCodeCarrierLsq(LegacyContext& context, std::int32_t use_code,
                               std::int32_t use_carrier, double amb_var_limit,
                               std::int32_t exclude_prn, double* code_rms_out,
                               double* carrier_rms_out, double* sigma_out);

// Whether the carrier of double difference i (state-list entry i + 1) may
// enter: its ambiguity variance P[7 + i][7 + i] at most amb_var_limit, its
// channel status 0 and its slip count the same as in the saved channel table.
bool carrier_usable(LegacyContext& context, std::int32_t i, double amb_var_limit);

// The top-left (n_code + n_carrier) square of CLINV: the code block, the
// carrier block with carrier_variances on its diagonal, no cross terms;
// inverted in place. 0, or -1 when the inversion fails.
std::int32_t build_ccl_variance(LegacyContext& context, double** CLINV,
                                const double* carrier_variances, std::int32_t n_code,
                                std::int32_t n_carrier);

// Close: the four matrices freed and their references cleared.
void free_ccl_matrices(LegacyContext& context);
