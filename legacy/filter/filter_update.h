// The legacy float filter's epoch step: the remote velocity and position
// carried over the time step, the covariance prediction, and the
// measurement update of the epoch's double differences with its residuals.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// Results of filter_update.
constexpr std::int32_t kUpdateDone = 0;    // also after a failure the reset overcame
constexpr std::int32_t kUpdateFailed = 1;  // the last-error text says why

// A satellite's primary and second carrier frequencies (Hz): those of its
// GLONASS record in the master's measurement table, else GPS L1 and L2 (L2
// for both with L2MAIN).
void sat_frequencies(const LegacyContext& context, std::uint32_t prn, double* primary,
                     double* second);

// The epoch's double-difference carriers of `prn` against `base` (remote
// minus master, satellite minus base, each phase scaled by its satellite's
// wavelength) into ch: L1 in nominal cycles, L2 in L2 cycles. The DD time
// is the caller's.
void form_dd_carriers(const LegacyContext& context, std::uint32_t base, std::uint32_t prn,
                      channel_rec& ch);

// The iono-free double-difference carrier (nominal cycles) and its flag:
// formed (flag 1) when all four measurement records carry an iono-free
// carrier, else the flag 0 and the carrier left as it was.
void form_dd_iono_free(const LegacyContext& context, std::uint32_t base, std::uint32_t prn,
                       channel_rec& ch);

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
