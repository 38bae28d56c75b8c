// The float filter's storage and start values: at most 32 states (remote
// position 0-2 and velocity 3-5, m and m/s; the GLONASS-GPS time offset 6,
// m; one double-difference ambiguity per non-base satellite from 7, m).
// The filter keeps no state vector: the estimates live in the remote's
// station record, the context's time offset and the channel records.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

constexpr double kAmbiguityStartVariance = 1.0e10;  // m^2: an ambiguity known not at all
constexpr double kVelocityStartVariance = 10.001;   // m^2/s^2

// Start-up, before anything else of the filter: the measurement update
// forgets its previous call's continuous-satellite count and kinematic flag.
void reset_filter_flags(LegacyContext& context);

// P and P+ (32 x 32), R_code, R_pcode, R_phase, R_doppler (24 x 24), H_code,
// H_pcode, H_phase, H_doppler (24 x 32) and the two least-squares variance
// matrices (24 x 24), in this order, zeroed. 0; or 1 at the first failure
// with "Error: Not enough memory" (nothing later is allocated).
std::int32_t alloc_filter_matrices(LegacyContext& context);

// The work matrices F.P (32 x 32), P.Ht (32 x 24), H.P.Ht, S^-1
// (24 x 24), K (32 x 24), K.H (32 x 32) and the two 32 x 32 work matrices of
// choleski, zeroed. 0; or 1 at the first failure with "Error: Not enough
// memory".
std::int32_t alloc_gain_matrices(LegacyContext& context);

// R_code, R_phase, R_doppler and R_pcode from the four measurement
// variances: the variance on the diagonal, half of it everywhere else in
// all 24 x 24 entries (double differences share the base satellite).
void build_variance_matrices(LegacyContext& context);

// R_code alone the same way from `variance` (m^2).
void set_code_variance_matrix(LegacyContext& context, double variance);

// The start values from the options, in this order: the GLONASS time state
// (with GLONASS processing and GLN_TOFF on: offset value 1 m, variance
// value 2 squared, process noise value 3; otherwise all zero); P+ diagonal
// REMOTE_SD^2 for the position, 10.001 for the velocity, 1.0e10 for states
// 7-31; the process noise POS_DENSITY, VEL_DENSITY, BIAS_DENSITY; P = P+;
// the measurement variances RANGE_SD^2, PHASE_SD^2, PHASE_RATE_SD^2,
// PCODE_SD^2 (single-precision settings squared in double precision); the
// ambiguity reset variance 1.0e10. The matrices were zeroed by the reset.
void set_filter_start_values(LegacyContext& context);
