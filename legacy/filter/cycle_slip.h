// Cycle slips of the double-difference carriers: the epoch's slip test of
// every state satellite against the base, the move of carried ambiguities
// to a new base, the continuous lock time of every ambiguity and the resets
// on entering a static occupation.
//
// Double differences are remote minus master of the satellite less remote
// minus master of the base, each carrier scaled by its satellite's own
// wavelength and counted in cycles of the nominal one (L1 0.190293672798 m,
// or L2 with L2 as primary frequency; L2 carriers in L2 cycles). The
// ambiguity of state-list entry i >= 1 is filter state 6 + i of the working
// covariance P; resetting it zeroes its row and column
// (clear_ambiguity_covariance) and puts the start variance 1.0e10 on its
// diagonal.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// Results of dd_cycle_slip.
constexpr std::int32_t kSlipNoBaseSlip = 0;
constexpr std::int32_t kSlipOnBase = 1;  // the base slipped (or there is none): skip the epoch

// Results of rebase_ambiguity.
constexpr std::int32_t kRebaseDone = 0;
constexpr std::int32_t kRebaseNoBase = 1;     // the saved record has no base
constexpr std::int32_t kRebaseOtherBase = 2;  // satellite and new base were on different bases
constexpr std::int32_t kRebaseOtherTime = 3;  // their saved double differences differ in time

// The epoch's slip test of every state-list satellite against the base
// (entry 0), comparing the current channel records with the saved ones of
// the previous epoch. Flags: repair lets the FINE test repair near-integer
// slips and applies the accumulated repairs; quiet keeps the messages back;
// l2_test adds the L2 tests; kinematic is the remote epoch's kinematic bit
// (the tolerance CYCLE_TOL grows 30 times). Per satellite, in order:
//   the DD L1, Doppler, L2 (all four L2 phases present) and iono-free phases
//   (iono-free model) formed and stamped with the epoch time and the base;
//   the FINE prediction DPH (fine_slip_predict); histories shifted;
//   status 4 is carried by rebase_ambiguity (failing: the diagonal 1.0e10,
//   slip counter + 1), other statuses than 0 and 4 are not tested;
//   a gap above 300 s resets ("Resetting bias on PRN: %d");
//   FINE (static after static, STATIC_CYCLE_TEST TREND, |dt| < 46 s, GPS):
//   |DPH| > TREND_CYCLE_TOL is repaired by the nearest integer when repair
//   is set and it lies within 0.035 cycles of one, else a slip;
//   otherwise DOPPLER (CYCLE_TEST DOPPLER or BOTH): the carrier against the
//   mean DD Doppler over dt, and the iono-free carrier likewise;
//   L2 against the Doppler and the geometry-free change (L2_SLIP_TOL);
//   LOCKTIME (CYCLE_TEST LOCKTIME or BOTH, no FINE event): a lock indicator
//   that fell (rose in reverse) at either station.
// A slipped satellite is reset, gets status 2 and slip counter + 1 (L2
// counter for iono-free slips). When the slip list agrees pairwise
// (|a - b| < 25 or |a / (b + 0.001) - 1| < 0.001 for more than 75 % of the
// pairs) over all satellites, or the base's own lock indicator fell, the
// slip is the base's: every state satellite gets back its carried variance
// and the status and slip counter it had when the call began (L2 counters
// stay), the repairs of the call are taken back, and the result is
// kSlipOnBase. Without a base: "Fatal Error: No base satellite in cycle slip
// detector" in the last-error text, kSlipOnBase.
std::int32_t dd_cycle_slip(LegacyContext& context, std::int32_t repair, std::int32_t quiet,
                           std::int32_t l2_test, std::int32_t kinematic);

// Carries the ambiguity of `prn` (state-list entry state_index >= 1) to the
// new base new_base: the saved double differences of the satellite
// (L1, Doppler, L2, iono-free) are formed again against new_base from the
// previous epoch's measurements, the float ambiguity becomes the saved one
// of the satellite less the saved one of new_base, the relative-ionosphere
// reference moves to the recomputed values with the correction difference
// as its offset, and the diagonal becomes the sum of both carried variances
// (1.0e10 after taking off an accumulated repair). kRebaseNoBase,
// kRebaseOtherBase ("Resetting ambiguity state on PRN %d due to new base
// satellite", VERBOSE, unless quiet), kRebaseOtherTime, or kRebaseDone.
std::int32_t rebase_ambiguity(LegacyContext& context, std::uint32_t prn, std::uint32_t new_base,
                              std::int32_t state_index, std::int32_t quiet);

// Zeroes the first 24 entries of the row and the column of the state of
// `prn` in P (nothing when the PRN is not in the state list).
void clear_ambiguity_covariance(LegacyContext& context, std::uint32_t prn);

// The FINE prediction of a static satellite: with dt = current - saved DD
// time (kept for the FINE message) and R, M the remote and master positions,
//   d_rho = DD range now - DD range with the satellite positions of the
//           last test (both from R and M),
//   e1 = l1 (DD L1 - (saved DD L1 - accumulated repair)) + d_rho     (m),
// *l1 = -e1 / l1 (cycles) when |dt| < 46 s, |dt| equals the step of the test
// times and the base is the saved one; with L2 in use likewise *l2 from
// e2 = l2 (DD L2 - saved DD L2) + d_rho. Each FINE accumulator grows by its
// e when 0.05 < |e| < 10 m and is cleared at 10 m. Otherwise both 0. The
// satellite positions of base and satellite are kept in their current
// records for the next test. 0.
std::int32_t fine_slip_predict(LegacyContext& context, std::uint32_t base_prn, std::uint32_t prn,
                               const double remote[3], channel_rec& current,
                               const channel_rec& saved, double* l1, double* l2);

// Occupation mode turned a kinematic stretch into a static one: "Entering
// STATIC via Occupation Mode"; every state satellite whose lock time is
// shorter than the time since the last static epoch (604800 s when there
// was none) gets slip counter + 1, 1.0e10 more on its diagonal and
// "Resetting bias on PRN %d".
void enter_static_occupation(LegacyContext& context);

// The lock time (s) of every state satellite, stamped with the epoch time:
// a non-base satellite whose slip counter is the saved one adds the time
// since its saved stamp (a step of 0 keeps it, 45 s or more restarts it at
// 0); the base and a satellite that slipped restart at 0. With the remote
// held fixed before the first processed epoch every lock time is 255.
void update_lock_times(LegacyContext& context);
