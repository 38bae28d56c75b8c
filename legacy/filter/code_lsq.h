// The double-difference code least squares of the remote position, the
// double-difference variance matrices it shares with the Doppler velocity,
// the transfer of its position covariance into the filter's, and the
// residual RMS of one residual field.
//
// Rows: double difference i of the state list (entry 0 the base b) gives the
// misclosure (rho_mb - rho_rb - rho_mi + rho_ri) - (P_mb - P_rb - P_mi +
// P_ri), computed minus observed code, and the design row u_ri - u_rb, u the
// unit vector from the satellite towards the remote. A station's ranges use
// its own satellite table. With all n = count - 1 rows formed they are
// weighted by the cached inverse of the n x n pattern (sigma^2 diagonal,
// sigma^2 / 2 elsewhere); with k < n rows (a PRN left out, an entry of PRN 0)
// by the inverse of their own k x k pattern, (2 / sigma^2)(I - 11t/(k + 1)).
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// Start-up: the variance matrices and the correlation inverse count as not
// built (sizes 0).
void reset_lsq_state(LegacyContext& context);

// Start-up: the 24 x 24 correlation inverse of the residual RMS. 0; or 1
// with "Error: Not enough memory".
std::int32_t alloc_lsq_matrices(LegacyContext& context);

// Results of lsq_position and lsq_velocity.
constexpr std::int32_t kLsqStep = 0;       // a step made, not yet below 0.001 in every component
constexpr std::int32_t kLsqConverged = 1;  // every component of the step below 0.001
constexpr std::int32_t kLsqFailure = 3;    // no base satellite or a singular normal matrix

// Results of the iterating drivers.
constexpr std::int32_t kLsqSolved = 0;
constexpr std::int32_t kLsqInversionFailed = 1;
constexpr std::int32_t kLsqNotConverged = 2;  // seven steps

// The convergence limit of every step component (m, m/s); a non-finite
// component never converges and is not applied.
constexpr double kLsqConvergence = 0.001;

// The top-left n x n blocks of both least-squares variance matrices:
// var_range (var_doppler) on the diagonal, half of it elsewhere.
void build_dd_variance_matrices(LegacyContext& context, std::int32_t n);

// Both blocks inverted in place, the code matrix first. 0; or 3 at the first
// failure, with "Error: Inversion failure for Variance Matrix" in the
// last-error text and the log.
std::int32_t invert_dd_variance_matrices(LegacyContext& context, std::int32_t n);

// The variance matrices built and inverted for the state list's count - 1
// when they were last built for another size (the inversion's result is not
// examined).
void prepare_dd_variance_matrices(LegacyContext& context);

// One step of the remote position from the code double differences, leaving
// out exclude_prn (-1 none). Clears dd_resid_table and fills its code field
// with the residuals at the new position; *rms_out (when given) = their
// dd_residual_rms (weighted with RMS_MODE NEW); update_cov non-zero moves the
// position covariance (N^-1) into P and P+ with set_position_covariance.
// The rows overwrite H_code; P.Ht and H.P.Ht hold the product and normal
// matrices. kLsqStep, kLsqConverged, or kLsqFailure with "Fatal Error: No
// base satellite" or "Error: Inversion failure for LSQ Normal Matrix".
std::int32_t lsq_position(LegacyContext& context, std::int32_t update_cov, std::int32_t exclude_prn,
                          double* rms_out);

// The code solution of filter restarts and recoveries: the variance matrices
// prepared; a remote more than 1.0e7 m from the master moved onto it
// ("Setting Remote->Master Coords for bl: %.3lf "); up to seven steps of
// lsq_position with no PRN left out; on convergence the remote record
// stamped (set_pos_record). kLsqSolved; kLsqInversionFailed ("Inversion
// failed at this epoch"); kLsqNotConverged ("This epoch did not converge ").
// The remote stays where the last step left it.
std::int32_t lsq_code_solution(LegacyContext& context, std::int32_t update_cov);

// The same without the stamp, leaving out exclude_prn (-1 none), with
// *rms_out the residual RMS of the last step.
std::int32_t lsq_code_solution_rms(LegacyContext& context, std::int32_t update_cov,
                                   std::int32_t exclude_prn, double* rms_out);

// The 3 x 3 Ninv into P[0..2][0..2] of the 32 x 32 P; each position row r
// and column r with the velocity (3-5) and ambiguity (7-31) states scaled by
// Ninv[r][r] / the old P[r][r], or set to 0 when the old variance is not
// positive. The time-offset state 6 and the other blocks keep their values.
void set_position_covariance(double** Ninv, double** P);

// The inverse of the n x n correlation pattern (1 diagonal, 0.5 elsewhere),
// cached per n. 0; or 1 (no matrix, n outside 0 .. 24, or the inversion
// failed: nothing cached).
std::int32_t dd_correlation_inverse(LegacyContext& context, std::int32_t n);

// RMS of one field of n residual entries, by selector 0 carrier (field 0),
// 1 code (field 2), 2 Doppler (field 1), 3 P code (field 3): s = v.v, or
// weighted v^T C^-1 v with the correlation inverse; sqrt(s / (n - 3)) for
// n >= 4, else sqrt(s). -1.0 for another selector, n outside 0 .. 24, or no
// correlation inverse.
double dd_residual_rms(LegacyContext& context, const dd_resid_entry* entries, std::int32_t n,
                       std::int32_t weighted, std::int32_t selector);

// What the code and the Doppler least squares share.
//
// A state-list PRN that takes part: not 0 (empty) and within the tables.
inline bool lsq_list_prn(std::uint32_t prn) {
  return prn != 0 && prn < static_cast<std::uint32_t>(kSatSlots);
}
//
// The distance (m) between two earth-centred points.
double lsq_range(const double a[3], const double b[3]);
//
// The design row of a double difference at the remote xr: u_ri - u_rb, u the
// unit vector from a satellite towards xr; rho_ri, rho_rb the ranges (m).
void lsq_design_row(const double xr[3], const double sat_i[3], double rho_ri, const double sat_b[3],
                    double rho_rb, double row[3]);
//
// The start of a step: H (24 x 32), P.Ht, H.P.Ht, the step vectors, the
// per-entry store and the whole dd_resid_table cleared. False (and "Fatal
// Error: No base satellite" logged) when the state list has no base.
bool start_lsq_step(LegacyContext& context, row_matrix& H);

// The weighted step on x from the k rows in A and misclosures w: T = At W
// (3 x k, into P.Ht) with W the top-left block of `inverse` when all n rows
// were formed (k = n), else the inverse of the k x k pattern of `variance`;
// N = T A (3 x 3, into H.P.Ht) inverted in place; x := x - N^-1 T w unless
// a component is not finite. kLsqConverged when every component is below
// kLsqConvergence, else kLsqStep; kLsqFailure with `failure_text` in the
// last-error text and the log when N cannot be inverted.
std::int32_t dd_lsq_step(LegacyContext& context, double** A, std::int32_t k, std::int32_t n,
                         double** inverse, double variance, double x[3], const char* failure_text);
