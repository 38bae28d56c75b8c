// The legacy float filter's epoch step: the remote velocity and position
// carried over the time step, the covariance prediction, and the
// measurement update of the epoch's double differences with its residuals.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// Results of filter_update.
constexpr std::int32_t kUpdateDone = 0;    // also after a failure the reset overcame
constexpr std::int32_t kUpdateFailed = 1;  // the last-error text says why

// The remote velocity from the Dopplers (USE_DOPPLER; on a failure the old
// velocity stays, "Velocity computation failed") and the remote position
// carried by v dt. The position is taken from the code solution instead
// when |v dt| > NAV_TOL, in code-only processing, with the remote exactly
// at the master or |dt| > 30 s (a remote 5000 km or more away from the
// master starts at the master; a failed solution keeps p0 + v dt). With
// MULTIPATH the code solution's RMS is kept for the update (also at dt = 0,
// when nothing else happens). dt in s, signed.
void calc_velocity(LegacyContext& context, double* dt);

// After the lock times: P = F P Ft + Q over num_states, F the identity with
// the position taking tau x velocity, tau = sign(dt) min(|dt|, 10 s); Q
// diagonal, min(|dt|, 10 s) x the process-noise density (with MULTIPATH the
// ambiguities' noise follows their lock time). dt = 0 changes nothing.
void filter_predict(LegacyContext& context, double dt);

// The epoch's measurement update: the carrier (ncont > 2, not code-only),
// Doppler (USE_DOPPLER, after a call with continuous satellites), P-code
// (three rows or more) and C/A code double differences of the state list
// but skip_prn (-1 none) through kalman_step, the corrections applied, the
// residuals into dd_resid_table and to ResidValueFunc, the end-of-epoch
// call last. kUpdateFailed with "Fatal Error: No base satellite" or
// kalman_step's text; kUpdateDone, without residuals after a reset.
std::int32_t filter_update(LegacyContext& context, std::int32_t ncont, std::int32_t skip_prn);
