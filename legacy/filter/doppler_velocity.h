// The remote velocity from double-differenced Doppler measurements.
//
// Rows: double difference i of the state list (entry 0 the base b), at the
// remote predicted to X_r + v dt with the v given at the call: the Doppler
// double difference in nominal cycles per second D = (l_b D_mb - l_b D_rb -
// l_i D_mi + l_i D_ri) / l (each satellite's Doppler in its own wavelength
// l_j; l the nominal wavelength), the misclosure l D + (r_mb - r_rb - r_mi +
// r_ri) with the range rates r = u . (station velocity - satellite velocity)
// (the master's from its record, the remote's from v), and the design row
// u_ri - u_rb. Weighted as the code rows (legacy/filter/code_lsq.h) with the
// Doppler variance.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// One step on v (m/s, corrected in place). Clears dd_resid_table (all four
// fields) and writes D into each satellite's channel record; on convergence
// the Doppler field holds the residuals at the new v and *rms_out (when
// given) their RMS, sqrt(sum / (n - 3)) for n >= 4 rows, else sqrt(sum)
// (otherwise *rms_out = 0). kLsqStep, kLsqConverged, or kLsqFailure with
// "Fatal Error: No base satellite" or "Error: Inversion failure for LSQ-VEL
// Normal Matrix".
std::int32_t lsq_velocity(LegacyContext& context, double v[3], double dt, double* rms_out);

// Results of doppler_velocity.
constexpr std::int32_t kDopplerSolved = 0;
constexpr std::int32_t kDopplerInversionFailed = 1;  // also no base satellite
constexpr std::int32_t kDopplerNotConverged = 2;     // seven steps
constexpr std::int32_t kDopplerTolerance = 3;        // v holds the rejected solution

// The variance matrices prepared, then up to seven steps of lsq_velocity.
// kDopplerSolved; kDopplerInversionFailed ("Doppler Inversion failed at this
// epoch"); kDopplerNotConverged ("This epoch did not converge for Doppler");
// kDopplerTolerance when the RMS is above DOPPLER_TOL ("LSQ Doppler_RMS:
// %.2lf - Tolerance Failed").
std::int32_t doppler_velocity(LegacyContext& context, double v[3], double dt);
