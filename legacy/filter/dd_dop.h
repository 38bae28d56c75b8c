// DD_DOP, the DOPs and the solution quality, with the storage they keep: the
// per-satellite drift history and the work matrices, all taken at start-up.
//
// DD_DOP is the trace (no root) of (At C^-1 A)^-1, A the position columns of
// the epoch's code double-difference rows (H_code) and C the double
// differences' correlation pattern (1 on the diagonal, 0.5 elsewhere); PDOP,
// HDOP and VDOP come from (At A)^-1. The quality (1 best .. 6) grades the
// carrier RMS, the drift of the float ambiguities over the last minute, the
// code RMS, DD_DOP and the filter's position sigma.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// Start-up, with `interval` the larger INTERVAL value (s, before a reverse
// run negates it; 0 read as 1.0): the history zeroed; the 24 x 24
// correlation matrix (1.0 on the diagonal, 0.5 elsewhere), filled and
// inverted once to show it can be; the 3 x 24 product, 3 x 3 normal and
// 2 x 2 line-fit matrices; the drift window trunc(60 / interval + 1)
// limited to 5 .. 32; the remembered base satellite 99 (none). 0; or 1 with
// "Error: Not enough memory" or "Error: Unable to invert Cl matrix".
std::int32_t alloc_dd_dop(LegacyContext& context, double interval);

// Frees the history and the four matrices.
void free_dd_dop(LegacyContext& context);

// The line y = slope x + intercept through n points (x s, y m) by least
// squares: [Sxx Sx; Sx n] [slope; intercept] = [Sxy; Sy] with the 2 x 2
// matrix inverted in the line-fit matrix. 0; 1 when that matrix cannot be
// inverted (the outputs untouched); 2 without the matrix ("Error: Not enough
// memory" in the last-error text).
std::int32_t line_fit(LegacyContext& context, std::int32_t n, const double* x, const double* y,
                      double* slope, double* intercept);

// The next solution_quality restarts every satellite's drift history (last
// epoch time 1000000.0).
void reset_dd_dop_history(LegacyContext& context);

// The quality 1 .. 6 of the epoch, with latitude and longitude (rad) of the
// remote and the epoch's carrier and code residual RMS (m, single
// precision). Outputs: DD_DOP, the ambiguity drift S1 x S2 (S1 the sum of
// each used satellite's larger |slope| (m/s) over its standard deviation
// (m), S2 the sum of those deviations), PDOP, HDOP, VDOP.
//
// Drift (code-only processing: quality 3, histories cleared): each list
// satellite's float ambiguity joins its history (a slip restarts it, the
// window keeps the newest samples); one with three calls or a deviation of
// at most 0.01 m and two samples is fitted over all its samples and over
// the newest four. A gap above 60 s or a new base restarts every history
// and leaves the drift out this epoch; a satellite whose variance is not
// positive stays out of the drift. A failed fit of the newest four makes
// the quality 6 with drift 0; the DOP part still runs and the history is
// stamped. A failed inversion gives DD_DOP 100.0 and DOPs 0 (the
// correlation's failure logs "Error: Unable to invert Cl matrix for dd_dop
// computation"). The limits are the class limits of the carrier RMS (0.05,
// 0.1, 0.25, 1.0 m), the drift (0.003, 0.05), the code RMS (0.75, 1.5, 3.0,
// 25.0 m), DD_DOP (4.5) and the position sigma (0.15, 1.0, 2.0, 5.0,
// 15.0 m); a value equal to a limit stays in the lower class.
std::int32_t solution_quality(LegacyContext& context, double latitude, double longitude,
                              float carrier_rms, float code_rms, double* dd_dop_out,
                              double* drift_out, double* pdop_out, double* hdop_out,
                              double* vdop_out);
