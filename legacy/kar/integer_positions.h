// Integer ambiguities and positions loaded into the float filter: one
// satellite's ambiguity in the form the ionospheric model needs, the best
// intersection of a search, given ambiguities at a known position, a direct
// observation of the remote position and a position reset that scales its
// covariance; and the antenna-position line of the log. States: position 0-2, velocity 3-5, the
// GLONASS time offset 6, the ambiguity of state-list entry k at 6 + k.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// Start-up: position_update's H (32 x 32) and R (3 x 3), zeroed. 0, or 1
// with "Error: Not enough memory" (nothing after the failure is taken).
std::int32_t alloc_position_update(LegacyContext& context);
void free_position_update(LegacyContext& context);

// Logs "  %s antenna position is %s, %s, %.3lf": the label, latitude and
// longitude (FormatDms of the degrees) and the ellipsoidal height (m) of the
// earth-centred point (x, y, z), m. The last-error text is left alone.
void print_position(LegacyContext& context, double x, double y, double z, const char* label);

// Loads satellite prn's integer ambiguity (double difference against base)
// into its channel record and into P+[7 + entry][7 + entry] (entry = list
// index - 1). The DD L1 and L2 carriers are formed again at the epoch time;
// L2 is available with dual frequency and all four L2 carriers beyond 0.001
// cycles. n1, n2: L1 and L2 integers (cycles); direct selects `value`
// (cycles) in place of n1; var: the ambiguity variance (m^2). By model:
//   iono-free: direct lambda value (also the channel's ambiguity variance);
//     no iono-free carrier: variance 1.0e10 and nothing else; use_l2:
//     c / (f1 - f2^2 / f1) (n1 - f2 / f1 n2) m; else lambda (L1 + n1 - IF);
//   relative, engaged: lambda n1 (direct lambda value) with a new reference
//     at the current carriers; with L2 and use_l2 (not direct) its offset is
//     minus the delay the integers imply (iono_from_amb), otherwise 0 and,
//     not direct, the variance at least 0.0004; the corrected carrier is
//     offset / lambda + L1 with L2, else L1 and not available;
//   otherwise lambda n1 (direct lambda value).
// With VERBOSE one "  Resetting PRN ..." line. var < 0.0001: the lock time
// 1000.0 s stamped now in the current and the saved channel record.
void set_integer_ambiguity(LegacyContext& context, std::int32_t prn, std::int32_t base,
                           std::int32_t entry, std::int32_t n1, std::int32_t n2,
                           std::int32_t use_l2, double var, std::int32_t direct, double value);

// Results of recalc_integer_positions.
constexpr std::int32_t kRecalcDone = 0;
constexpr std::int32_t kRecalcNoList = 1;  // the epoch's satellite list could not be formed

// The best intersection (first record of the candidate table; its integers
// follow the search's listed PRNs, 0 not resolved) loaded into the filter.
// The remote first goes to (*x, *y, *z) with its covariance scaled by ppm
// (set_remote_position_scaled); *x, *y, *z become the intersection's
// position and the DD_DOP history starts again. With `resolve` the
// position is solved again with the resolved integers at this epoch (an L1
// record at that position) into *x, *y, *z. Then the corrections are
// cleared, P+ keeps only its block 0-6, each list satellite's float
// ambiguity is its integer times the wavelength with variance amb_var (0
// and 1.0e10 when not resolved), and P = P+. kRecalcNoList (the filter's
// ambiguities untouched) when the satellite list cannot be formed.
std::int32_t recalc_integer_positions(LegacyContext& context, double* x, double* y, double* z,
                                      std::int32_t resolve, double amb_var, double ppm);

// The best intersection's integers of the count satellites prns loaded
// with variance amb_var (set_integer_ambiguity, L2 where use_l2 and the L2
// integer is resolved); every other ambiguity 1.0e10, P+ kept only in its
// block 0-6 before, P = P+ after; amb_var < 0.0001 marks the ambiguities
// fixed. *x, *y, *z become the intersection's position; with `resolve` and
// more than 3 of the satellites in this epoch's list (a widelane record
// with use_l2), the position is solved again with their L1 (and, until the
// first without one, L2) integers, reported ("Integer Position", with
// "Warning: High RMS in restoring position (RMS=%.3lf cycles)" above 0.1
// cycles, else only with VERBOSE) and applied with position_update (0.1
// m^2). A failed solution: "Warning: Re-calculating position failed" and
// the last-error text logged, ambiguities marked float. A PRN not in the
// state list stops the loading ("Error: Satellite %d not found, errors may
// occur", ambiguities marked float).
void restore_integer_position(LegacyContext& context, double* x, double* y, double* z,
                              std::int32_t resolve, double amb_var, std::int32_t count,
                              const std::int32_t* prns, std::int32_t use_l2);

// The remote at (x, y, z) with position variances 25.0 m^2 (P+ kept only in
// the velocity and time-offset block 3-6, ambiguities 1.0e10) and the float
// ambiguities of the count satellites prns set directly from values
// (cycles) with variance var; P = P+, and var < 0.0001 marks the
// ambiguities fixed. A PRN not in the state list stops the loading:
// "Error: Satellite %d not found, errors may occur" logged and the
// ambiguities marked float.
void set_given_ambiguities(LegacyContext& context, double x, double y, double z, double var,
                           std::int32_t count, const std::int32_t* prns, const double* values);

// The Kalman update of one observation of the remote position (x, y, z)
// (m) with variance var (m^2) on each axis, over the filter's states; only
// the position is corrected. Without the start-up's storage: "Error: Not
// enough memory" logged and no update.
void position_update(LegacyContext& context, double x, double y, double z, double var);

// The remote at (x, y, z), its covariance block P[0..2][0..2] scaled by s
// and copied into P+: with d the distance to the master (m), ppm >= 0 gives
// s = (d ppm 1e-6 / sigma_phase + 1)^2, ppm < 0 s = (|ppm| d 1e-6 +
// 0.005)^2 / trace; s = 1 when sigma_phase or the trace is not positive.
void set_remote_position_scaled(LegacyContext& context, double x, double y, double z, double ppm);
