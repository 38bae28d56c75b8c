// The float filter's residual checks and repairs after an epoch's solution
// was written: a bad C/A code found by leaving out one satellite at a time
// from a code solution, a bad carrier by resetting one ambiguity at a time
// and repeating the epoch's filter pass, and with five satellites a combined
// code and carrier test. Every repair first returns the filter to the mirror
// taken before the epoch's prediction (repair_mirror.h), then repeats the
// prediction and update; a failed repair leaves the filter as the mirror had
// it. When nothing can be repaired a total loss of lock is induced and the
// filter restarts at the next epoch; the last static position is kept for
// that restart.
//
// Tolerances: the carrier one is the solution writer's tolerance of the
// epoch (carrier_rms_tol_in_use), the code one RMS_TOL's second value.
// Reliability ratios pass only when they are not NaN (an infinite one, a
// best of 0 against a second above it, passes).
//
// residual_checks.cpp holds the checks; filter_restart.cpp the induced loss
// of lock, the restart, the static position and the PRN list backup.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// Results of CheckResiduals, the epoch's code when not kChecksPassed.
constexpr std::int32_t kChecksPassed = 0;    // clean, or repaired in place
constexpr std::int32_t kChecksInternal = 1;  // a check answered an unknown value
constexpr std::int32_t kChecksRestart = 5;   // loss of lock induced (restart next epoch)
constexpr std::int32_t kChecksRepaired = 8;  // see CheckResiduals

// Results of CheckCode (reject_bad_ca_code), CheckPhase
// (post_filter_analysis) and Check5Sats.
constexpr std::int32_t kRepairFixed = 0;          // also: Check5Sats did not converge
constexpr std::int32_t kRepairTryPhase = 1;       // code clean or unsure: try the carriers
constexpr std::int32_t kRepairLsqFailed = -2;     // CheckCode: a leave-one-out solution failed
constexpr std::int32_t kRepairSingular = -1;      // Check5Sats: a singular solution
constexpr std::int32_t kRepairNotFixed = 3;       // repaired, still bad residuals
constexpr std::int32_t kRepairUnreliable = 4;     // the culprit not clear enough
constexpr std::int32_t kRepairFewPhases = 5;      // CheckPhase: fewer than 5 continuous
constexpr std::int32_t kRepairNothingFound = 6;   // no culprit found
constexpr std::int32_t kRepairFewDd = 7;          // CheckCode: code + phase bad, few satellites
constexpr std::int32_t kRepairCombinedFixed = 8;  // Check5Sats repaired

// Results of filter_restart.
constexpr std::int32_t kRestartDone = 0;
constexpr std::int32_t kRestartFailed = 1;

// After the solution writer, with nsat the state count (base included),
// indicator the writer's result (0 clean, 1 carrier RMS, 2 C/A RMS above
// its tolerance), ncont the epoch's continuous satellites and dt the
// filter's time step (s). indicator 0: kChecksPassed, nothing touched.
// Otherwise, the state list kept and given back at the end:
//   nsat > 5: CheckCode; 0 passes; -2 resets the remote position
//   (reset_remote_position) and gives 8; 3 or 4 give 8; 7 gives 5; 1 runs
//   CheckPhase: 0 passes, 3, 4 or 5 give 5, 6 goes on to Check5Sats;
//   nsat < 5: 5;
//   nsat = 5 (or CheckPhase 6): Check5Sats; 8 passes; -1 resets the remote
//   position; otherwise 5.
// 5 and 8 go through LoadShotGun (8 restarts only in code-only processing).
// An unknown answer of CheckCode or CheckPhase logs "Internal Error: Unknown
// return value in CheckCode()" (CheckPhase()): kChecksInternal.
std::int32_t CheckResiduals(LegacyContext& context, std::int32_t nsat, std::int32_t indicator,
                            std::int32_t ncont, double dt);

// reject_bad_ca_code(dt): for every double difference the code solution
// (no covariance) with that satellite left out and its residual RMS, each
// position kept as a candidate; the best (smallest RMS) and the second;
// with every RMS below the code tolerance 1 ("No bad C/A code detected -
// Will Check Possible Phase Error"); reliability = second / best, below 4.0
// (or NaN) 4. Otherwise the mirror back, the remote at best's candidate,
// best's ambiguity reset (P and its channel's carried variance
// amb_reset_var, slip count + 1), prediction and update without best, and
// the writer again (sum 0): a clean writer 0 ("Fixed C/A code problem on PRN
// %d "); bad code residuals left 3; else 7 with fewer than 6 double
// differences, or best taken out of the state list (remove_prn) and 1. A
// failed solution: -2. Every result but 0 leaves the residual table and
// the filter as before (restore_mirror).
std::int32_t reject_bad_ca_code(LegacyContext& context, double dt);
std::int32_t CheckCode(LegacyContext& context, double dt);

// post_filter_analysis(ncont, dt): 5 with ncont < 5. Otherwise one trial per
// double difference k - 1 (list entry k): the mirror back, that ambiguity's
// P diagonal amb_reset_var, velocity, prediction and update (ncont), the
// carrier RMS without the satellite stored (store_phase_rms). The worst
// channel (find_worst_channel) is the trial of the smallest RMS; its
// reliability (phase_fix_reliability) the smallest other RMS over its own.
// No RMS above the carrier tolerance: 6. Reliability below 4.0 (or NaN, or
// exactly 4.0), the worst RMS at or above the tolerance or the worst
// satellite slip-marked: 4. Otherwise ("  Fixed phase error on PRN: %d
// Reliability: %.2lf") the mirror back, the worst ambiguity reset (P
// diagonal, slip count + 1; a relative-ionosphere reference re-based on the
// current carriers keeping the saved correction), velocity, prediction and
// update: 0, or 3 with residuals still at or above a tolerance. The results
// other than 0 leave the filter as the mirror had it.
std::int32_t post_filter_analysis(LegacyContext& context, std::int32_t ncont, double dt);
std::int32_t CheckPhase(LegacyContext& context, std::int32_t ncont, double dt);

// Unless code-only: the weighted (RMS_MODE NEW) or plain carrier RMS of the
// residual table without the entry of `prn`, into the carrier field of
// trial `trial`; the last trial index becomes `trial`.
void store_phase_rms(LegacyContext& context, std::int32_t trial, std::uint32_t prn);

// The trial of the smallest carrier RMS (the first of equals; trial 0 with
// fewer than 2 double differences); a slip-marked satellite's trial (status
// bit 2) first gets RMS 1.0 ("Cycle Slip on PRN: %d - Reset in Residual
// List").
std::int32_t find_worst_channel(LegacyContext& context);

// *reliability = the smallest carrier RMS of the other trials / worst's.
// kRepairNothingFound when no trial's RMS exceeds the carrier tolerance;
// else kRepairFixed when *reliability >= 4.0, kRepairUnreliable otherwise
// ("Attempting to fix phase -> Reliabilty (%s): %.2lf", Passed or Failed).
std::int32_t phase_fix_reliability(LegacyContext& context, std::int32_t worst, double* reliability);

// Check5Sats(dt): from the mirror, the code and carrier solution
// (RunCodeCarrierLsq, ambiguity variance limit 1.0 m^2) with each satellite
// left out; its not converging (0) or singular (-1) result is returned at
// once with the remote put back. Best = the smallest code + carrier RMS;
// second = the smallest sum other than best's; no code RMS at or above the
// code tolerance, or none at or above the carrier tolerance: 6; a zero sum
// or second, or second / best below 4.0: 4. Otherwise the mirror back, the
// remote at best's candidate, best's ambiguity reset as in CheckCode,
// prediction and update without best: 8, or 3 (the mirror and the remote
// back) with residuals at or above a tolerance. 3, 4 and 6 leave the remote
// as it came.
std::int32_t Check5Sats(LegacyContext& context, double dt);

// Residuals of the state list's double differences at or above their
// tolerance: carrier and code (count_bad_resid) or code alone
// (count_bad_code); signed comparisons, so that negative residuals never
// count.
std::int32_t count_bad_resid(const LegacyContext& context, const dd_resid_entry* table);
std::int32_t count_bad_code(const LegacyContext& context, const dd_resid_entry* table);

// type 5 with SHOTGUN on: not-fixed counter + 1, "Filter Reset. Inducing
// total loss of lock, can be disabled from advanced options", every list
// satellite's slip count + 1 (the base too), disturbed epochs + 1, restart
// pending. type 8: filter_restart in code-only processing. Other types:
// "Internal Error: Unrecognized Type %d in LoadShotGun()".
void LoadShotGun(LegacyContext& context, std::int32_t type);

// "Performing a Filter RESTART", not-fixed counter + 1. In a kinematic epoch
// or code-only processing the filter starts again at code accuracy from the
// code and carrier solution (ambiguity variance limit 0.5 m^2): P+ zeroed,
// position variances its carrier RMS squared when that is positive, else
// 10000.0 m^2; velocity 1.0; the time offset's variance kept while |offset|
// <= 5 m, else offset and variance back to their start values; ambiguities
// amb_reset_var; P = P+. A solution that did not converge or was singular
// falls back to the code solution, whose failure ends it ("  Filter RESTART
// failed - Resetting  Position", reset_remote_position): kRestartFailed. In
// a static epoch with carriers: restore_static_position. Then every non-base
// satellite: slip count + 1, carried variance amb_reset_var, status 1 (new):
// kRestartDone.
std::int32_t filter_restart(LegacyContext& context);

// check_remote_position(0.0) (the remote at the master, the filter reset),
// the lock indicators copied into the previous tables, not-fixed counter + 1.
void reset_remote_position(LegacyContext& context);

// End of every epoch: in a static one the remote position and P+ rows 0-2,
// columns 0-5 kept (and marked kept); in a kinematic one the mark cleared.
void save_static_position(LegacyContext& context);

// P+ zeroed with 1.0e10 on the ambiguity diagonal (states 7-31). A kept
// position ("  Restoring last static position (STD=%.3lf m)", the root of
// its three variances) comes back with its rows 0-2 x 0-5 and, transposed,
// rows 3-5 x 0-2, so that P+ stays symmetric. Without one ("  Cannot restore
// last static position. Reverting to C/A code accuracy") the position
// variances are seeded with 10000.0 m^2 and the code solution run (its
// failure text logged). Velocity 0, its variances + 1.0; the remote height
// renewed; P = P+; the mark cleared. Always 0.
std::int32_t restore_static_position(LegacyContext& context);

// The state list and its count kept, given back; remove_prn: when prn is in
// the list, the list rebuilt from the kept one without it (order kept) and
// the count lowered by one.
void save_prn_list(LegacyContext& context);
void restore_prn_list(LegacyContext& context);
void remove_prn(LegacyContext& context, std::uint32_t prn);
