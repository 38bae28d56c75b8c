// One station's position and receiver clock from its own code ranges, and
// the master check built on it: the epoch of a moving master that carries
// no position is processed only when the master's single-point solution
// succeeds.
//
// Observation model of satellite j (a PRN of the station's tables):
//   computed C = |X - Xj| + c dt (c dt the receiver clock term, m);
//   observed O = P + 299792458.0 x dt_sv (P the code range, m; dt_sv the
//   satellite clock offset, s, from the satellite computations);
//   misclosure w = C - O; design row ((X - Xj) / |X - Xj|, 1).
// Lists of PRNs hold at most 24 entries; the rejected list ends at its
// first zero. PRNs outside 1-71 form no row.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// Results of single_point_lsq.
constexpr std::int32_t kPointSolved = 0;
constexpr std::int32_t kPointNoMemory = 1;  // no design/normal matrix, or choleski's work matrices
constexpr std::int32_t kPointNoConvergence = 2;
constexpr std::int32_t kPointSingular = 3;
constexpr std::int32_t kPointFewSats = 4;

// worst_code_residual: no residual above the threshold.
constexpr std::int32_t kNoWorstPrn = -1;

// Results of reject_worst_satellite.
constexpr std::int32_t kRejectClean = 0;      // nothing above the threshold
constexpr std::int32_t kRejectExcluded = -1;  // one satellite left out, the rest pass
constexpr std::int32_t kRejectBadData = 60;   // no single exclusion clears the residuals
constexpr std::int32_t kRejectNoMemory = 61;  // a trial solution had no memory

// Results of single_point_check.
constexpr std::int32_t kPointCheckPassed = 0;
constexpr std::int32_t kPointCheckFailed = 1;

// Start-up: the design matrix A (24 x 4) and the normal matrix N (4 x 4),
// zeroed. 0; or 1 with "Error: Not enough memory" (nothing more taken).
std::int32_t alloc_single_point(LegacyContext& context);

// Close: frees both matrices.
void free_single_point(LegacyContext& context);

// Least squares of (X, Y, Z, clk) in m from the first n entries of `prns`
// that are not in `rejected`, iterated in place from the given position
// with the clock restarted at 0: N = At A, inverted by choleski, dx = N^-1
// At w, the estimate lowered by dx; converged when every |dx_i| < 0.001 m
// (a non-finite step never converges). Results, each with its text in the
// last-error text:
//   kPointSolved;
//   kPointNoMemory "Error: Not enough memory" (matrices not allocated) or
//     "Error: Not enough memory in choleski";
//   kPointNoConvergence "Error: Solution did not converge" after 7 steps;
//   kPointSingular "Error: Division by zero in normal matrix" or
//     "Error: Can't sqrt a neg. number in normal matrix";
//   kPointFewSats "Error: Not enough satellites, need at least 4" (n < 1,
//     or fewer than 4 rows).
// Nothing is logged.
std::int32_t single_point_lsq(LegacyContext& context, std::int32_t n, const std::uint32_t* prns,
                              const std::uint32_t* rejected, const pos_rec* sat_table,
                              const sat_meas_rec* meas_table, double* X, double* Y, double* Z,
                              double* clk);

// Among the first n entries of `prns` not in `rejected`, the PRN whose |w|
// at the estimate (X, Y, Z, clk; m) is the largest of those strictly above
// `threshold` (m); *worst_out that |w| (m). kNoWorstPrn and 0.0 when none
// is above.
std::int32_t worst_code_residual(LegacyContext& context, std::int32_t n, const std::uint32_t* prns,
                                 const sat_meas_rec* meas_table, const std::uint32_t* rejected,
                                 const pos_rec* sat_table, double threshold, double X, double Y,
                                 double Z, double clk, double* worst_out);

// Fault exclusion of at most one satellite at the estimate (X, Y, Z, clk):
//   kRejectClean when nothing is above `threshold` (m);
//   kRejectBadData when fewer than 6 PRNs are not rejected;
//   else each PRN not rejected, in list order, is added to a copy of the
//   rejected list and single_point_lsq runs with it from the position the
//   previous trial left: the first trial that solves and leaves nothing
//   above the threshold gives kRejectExcluded (the estimate is its
//   solution); a trial without memory gives kRejectNoMemory; when none
//   passes, kRejectBadData. `rejected` itself is not changed.
std::int32_t reject_worst_satellite(LegacyContext& context, std::int32_t n,
                                    const std::uint32_t* prns, const sat_meas_rec* meas_table,
                                    const std::uint32_t* rejected, const pos_rec* sat_table,
                                    double threshold, double* X, double* Y, double* Z, double* clk);

// The master's single-point check: every entry of the master's PRN list
// counts, those with |code| < 100.0 m (no code) are rejected; the solution
// starts from the master record's position, then reject_worst_satellite
// with 500.0 m. The estimate lives in working copies: the master record is
// not changed. kPointCheckPassed; or kPointCheckFailed with
// "Error: Not enough satellites for single point solution" (too few
// satellites), "Error: Could not calculate single point position, bad
// data" (the residuals cannot be cleared) or the solver's text in the
// last-error text.
std::int32_t single_point_check(LegacyContext& context);
