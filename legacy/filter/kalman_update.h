// The Kalman update of the legacy float filter: the gain and the covariance
// and state corrections of a measurement update, their application to the
// estimated quantities, and the recovery from a failed inversion.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// One group of double-difference measurements: design matrix H (rows x
// cols, at most 24 x 32), measurement covariance R (rows x rows) and
// misclosure w (rows, computed minus observed). Groups are independent:
// their covariances are the blocks of a block-diagonal total covariance.
struct kalman_group {
  double** H;
  double** R;
  const double* w;
  std::int32_t rows;
  std::int32_t cols;
};

// Results of kalman_step.
constexpr std::int32_t kKalmanUpdated = 0;
constexpr std::int32_t kKalmanFailed = 1;  // the last-error text says why (none: nothing to update)
constexpr std::int32_t kKalmanReset = 2;   // the filter was reset and re-seeded by the code

// Start-up: no failing epoch yet.
void reset_kalman_failures(LegacyContext& context);

// Start-up: the work storage of kalman_step. 0, or 1 with "Error: Not
// enough memory".
std::int32_t alloc_kalman_work(LegacyContext& context);
void free_kalman_work(LegacyContext& context);

// The measurement update of all groups at once over the first n states (n
// the largest column count): K = P Ht (H P Ht + R)^-1, P+ = (I - K H) P
// with its diagonal made non-negative and its upper triangle copied into
// the lower one, P = P+, state_corr[0..n) = K w (overwritten). R is block
// diagonal, so the groups are taken one after the other, each on the
// covariance and corrections that the earlier ones left; a failure leaves P,
// P+ and state_corr untouched. A failed inversion (or a non-finite inverse
// or correction) in an epoch of no earlier failure logs two lines and counts
// a failing epoch; the eleventh ends with "Too many resets due to Kalman
// Filter failures.  Try other direction". Otherwise the remote is put at the
// master with the filter reset (check_remote_position 0.0), the residual
// table cleared and the code solution run: kKalmanReset, or kKalmanFailed
// with "Unable to recover from Kalman Filter failure.  Try other direction".
// No group, rows or states: kKalmanFailed without a text; a group beyond the
// storage: kKalmanFailed with "Error: tobs error".
std::int32_t kalman_step(LegacyContext& context, std::int32_t ngroups, const kalman_group* groups);

// kalman_gain_update; the title is not used.
std::int32_t kalman_update(LegacyContext& context, double** H, double** R, const double* w,
                           std::int32_t nobs, std::int32_t nstates, const char* title);

// One group (nobs <= 24 rows, nstates <= 32) in the filter's gain work
// matrices: K = P Ht S^-1 with S = H P Ht + R, P+ = (I - K H) P made
// symmetric (upper triangle), P = P+ over num_states, state_corr += K w.
// An inversion with a negative diagonal: "Error: Not enough memory in
// choleski 1 - nobs  %d " (logged), 1. A small diagonal or pivot (or a
// non-finite inverse or correction): "Error: Division by zero in normal
// matrix 1" logged, nothing changed, 0. A negative pivot: "Error: Can't sqrt
// a neg. number in normal matrix 1" logged, S listed in the solution file
// when it is open, nothing changed, 0. Otherwise 0.
std::int32_t kalman_gain_update(LegacyContext& context, double** H, double** R, const double* w,
                                std::int32_t nobs, std::int32_t nstates);

// Subtracts state_corr from the remote position (then stamps the remote
// record, saving the position and the velocity before its correction),
// from the remote velocity, the GLONASS time offset (when a state) and each
// list satellite's float ambiguity (whose status and flags become 0 and base
// the current base), then clears all 32 entries.
void apply_state_corrections(LegacyContext& context);
