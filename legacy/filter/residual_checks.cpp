/*
 * Decides what becomes of an epoch whose residuals were flagged. CheckResiduals picks the path
 * from the satellite count and the answer of each check, and hands what cannot be mended to
 * LoadShotGun. The checks share the live context: they solve or filter in place, read the outcome
 * from the remote record and the residual table, and go back to the mirror between attempts, so
 * save_mirror must have run before the epoch's prediction. One index rule ties the tables
 * together: list entry k, with the base at 0, is double difference k - 1 and ambiguity state 6 +
 * k.
 */
#include "legacy/filter/residual_checks.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "legacy/filter/code_carrier_lsq.h"
#include "legacy/filter/code_lsq.h"
#include "legacy/filter/filter_update.h"
#include "legacy/filter/message_log.h"
#include "legacy/filter/repair_mirror.h"
#include "legacy/filter/solution_output.h"

namespace {

// Messages of the checks.
constexpr const char* kUnknownCode = "Internal Error: Unknown return value in CheckCode()";
constexpr const char* kUnknownPhase = "Internal Error: Unknown return value in CheckPhase()";
constexpr const char* kUnknown5Sats = "Internal Error: Unknown return value in Check5Sats()";
constexpr const char* kCodeLsqFailed = "LSQ failed in C/A error rejection";
constexpr const char* kNoBadCode = "No bad C/A code detected - Will Check Possible Phase Error";
constexpr const char* kNoSecondCode =
    "Internal error: No two C/A codes. Cannot compute reliability";
constexpr const char* kFoundBadCode = "Found bad C/A code measurement on PRN %d, Reliability %.2lf";
constexpr const char* kPoorCode = "Poor C/A code reliability - Did not fix code problem";
constexpr const char* kFixedCode = "Fixed C/A code problem on PRN %d ";
constexpr const char* kCodeNotFixed = "Residual Check: Could Not Fix Bad Code Measurement(s)";
constexpr const char* kCodePhaseNotFixed =
    "Residual Check: Could Not Fix Bad Code + Phase Measurement(s)";
constexpr const char* kFewPhases =
    "Not enough good phase measurements to perform post-filtering analysis";
constexpr const char* kSlipInList = "Cycle Slip on PRN: %d - Reset in Residual List";
constexpr const char* kWorstChannel = "Worst Channel: %d  PRN: %d ";
constexpr const char* kAttemptPhase = "Attempting to fix phase -> Reliabilty (%s): %.2lf";
constexpr const char* kPassed = "Passed";
constexpr const char* kFailed = "Failed";
constexpr const char* kBadCodeNoPhase =
    "Found no bad phase but found bad unfixable code measurements - resetting filter";
constexpr const char* kNothingBad = "Found no bad phase or code measurements - resetting filter";
constexpr const char* kPhaseNotFixed = "WARNING: Could Not Fix Bad Phase Residual on PRN(S) ";
constexpr const char* kFixedPhase = "  Fixed phase error on PRN: %d  Reliability: %.2lf";
constexpr const char* kKeepIono = "Resetting phase but keeping iono. correction on PRN %d";
constexpr const char* kPhaseStillBad =
    "Residual check Failed: Could Not Fix Bad Phase Measurement(s)";
constexpr const char* kCombinedNothing = "Combined Soln: Unable to Detect Bad Code or Phase";
constexpr const char* kCombinedZero =
    "Combined Soln: Rel Failed->Unable to Fix Bad Phase/Code Measurements";
constexpr const char* kCombinedPoor =
    "Combined Soln: Rel Failed: %.2lf Unable to Fix Bad Phase/Code Measurements";
constexpr const char* kCombinedPassed = "Combined Soln: Rel Passed: %.2lf Omitting PRN: %d";
constexpr const char* kCombinedStillBad =
    "Combined Soln: Residual check Failed: Could Not Fix Bad Phase Measurement(s)";

constexpr double kMinReliability = 4.0;        // second best over best
constexpr double kNoSum = 999999.9;            // m: the start of the combined RMS search
constexpr double kCombinedAmbLimit = 1.0;      // m^2: ambiguities whose carriers the check uses
// Given to filter_update in place of the epoch's own count by the two repairs that leave a
// satellite out.
constexpr std::int32_t kRepairUpdateSats = 4;  // continuous satellites of a repair's update
constexpr std::int32_t kMinPhaseSats = 5;      // continuous satellites the carrier trials need
constexpr std::int32_t kMinCodeDd = 6;         // double differences to leave one out again
constexpr std::uint8_t kSlipMark = 2;          // status bit of a slipped satellite
constexpr std::int32_t kRmsModeNew = 1;
constexpr std::int32_t kCarrierSelector = 0;
constexpr int kCarrierField = 0, kCodeField = 2;  // of dd_resid_entry

// The state list's double differences.
std::int32_t DdCount(const LegacyContext& c) {
  // Entry 0 is the base, so a list of 6 gives 5 double differences. The clamp turns an empty list
  // into 0 instead of -1 and keeps k - 1 inside arrays of kListEntries.
  return std::clamp(c.lists.state_count - 1, 0, kListEntries - 1);
}

double CarrierTol(const LegacyContext& c) {
  return static_cast<double>(c.settings.carrier_rms_tol_in_use);
}
double CodeTol(const LegacyContext& c) { return static_cast<double>(c.settings.code_rms_tol); }

// A ratio passes only when it is a number at or above the limit.
bool Reliable(double reliability) { return reliability >= kMinReliability; }

// List entry k's ambiguity reset for a repair that leaves its satellite
// out: P diagonal and the channel's carried variance, a new slip count.
void ResetLeftOut(LegacyContext& c, std::int32_t k) {
  // Must follow restore_mirror, which would otherwise overwrite both the variance in P and the
  // channel record with its slip count.
  const double reset = c.filter.amb_reset_var;
  // Entry 1 is state 7 and entry 25 is state 31, the last of 32; later entries have no row in P
  // and are skipped.
  if (6 + k < kMaxStates) c.matrices.P[6 + k][6 + k] = reset;
  channel_rec& ch = c.tables.channels[c.lists.dd_prn_list[k]];
  ch.carried_amb_var = reset;
  ++ch.slip_count;
}

// The epoch's filter pass again from the mirror's state.
void RepeatPass(LegacyContext& c, std::int32_t ncont, double dt) {
  // calc_velocity takes its step by pointer; the local copy keeps dt as given for the prediction.
  double step = dt;
  calc_velocity(c, &step);
  filter_predict(c, dt);
  // The -1 stands where the other repairs pass a PRN, so no satellite is left out of this update.
  filter_update(c, ncont, -1);
}

}  // namespace

std::int32_t CheckResiduals(LegacyContext& context, std::int32_t nsat, std::int32_t indicator,
                            std::int32_t ncont, double dt) {
  LegacyContext& c = context;
  // Returns before the list is saved, so a clean epoch has nothing to give back. Each return
  // further down restores the list first, because CheckCode may have taken a satellite out of it.
  if (indicator == 0) return kChecksPassed;
  save_prn_list(c);
  std::int32_t action = 0;
  bool position_reset = false;
  // Set here for exactly five satellites, and again below when the carrier trials find nothing.
  bool combined = nsat == 5;
  // More than five satellites: look for one bad code first.
  if (nsat > 5) {
    const std::int32_t code = CheckCode(c, dt);
    if (code == kRepairFixed) {
      restore_prn_list(c);
      return kChecksPassed;
    } else if (code == kRepairLsqFailed) {
      action = kChecksRepaired;
      position_reset = true;
    } else if (code == kRepairNotFixed || code == kRepairUnreliable) {
      action = kChecksRepaired;
    } else if (code == kRepairFewDd) {
      action = kChecksRestart;
    } else if (code == kRepairTryPhase) {
      // The list may be one satellite shorter by now, if CheckCode removed its suspect before
      // asking for the carrier trials.
      const std::int32_t phase = CheckPhase(c, ncont, dt);
      if (phase == kRepairFixed) {
        restore_prn_list(c);
        return kChecksPassed;
      } else if (phase == kRepairNotFixed || phase == kRepairUnreliable ||
                 phase == kRepairFewPhases) {
        action = kChecksRestart;
      } else if (phase == kRepairNothingFound) {
        // Check5Sats takes its number of trials from the list and not from nsat, so it also works
        // with more than five satellites.
        combined = true;
      } else {
        log_message(c, kUnknownPhase);
        restore_prn_list(c);
        return kChecksInternal;
      }
    } else {
      log_message(c, kUnknownCode);
      restore_prn_list(c);
      return kChecksInternal;
    }
  }
  // Without the five-satellite check the verdict stands.
  if (!combined) {
    // Fewer than five satellites have skipped both searches, so action is still 0 here and the
    // restart is the only outcome.
    if (nsat < 5) action = kChecksRestart;
    if (position_reset) reset_remote_position(c);
    if (action != 0) LoadShotGun(c, action);
    restore_prn_list(c);
    return action;
  }
  // Exactly five satellites: code and carrier are judged together.
  const std::int32_t r = Check5Sats(c, dt);
  if (r == kRepairCombinedFixed) {
    restore_prn_list(c);
    return kChecksPassed;
  }
  // kRepairFixed is no success in this place: it is the 0 of a solution that did not converge, and
  // it goes on to the restart like the other failures.
  if (r == kRepairSingular) {
    position_reset = true;
  } else if (r != kRepairFixed && r != kRepairNotFixed && r != kRepairUnreliable &&
             r != kRepairNothingFound) {
    // Only logged; an unknown answer of this check still ends in the restart below and not in
    // kChecksInternal.
    log_message(c, kUnknown5Sats);
  }
  if (position_reset) reset_remote_position(c);
  LoadShotGun(c, kChecksRestart);
  restore_prn_list(c);
  return kChecksRestart;
}

std::int32_t CheckCode(LegacyContext& context, double dt) {
  return reject_bad_ca_code(context, dt);
}

std::int32_t reject_bad_ca_code(LegacyContext& context, double dt) {
  LegacyContext& c = context;
  const epoch_lists& l = c.lists;
  dd_resid_entry kept_table[kListEntries];
  // The trials work on the live context, so the residual table and the remote are set aside first.
  std::copy(std::begin(c.dd_resid_table), std::end(c.dd_resid_table), std::begin(kept_table));
  const pos_rec kept_remote = c.remote;
  // Runs on each answer but kRepairFixed. restore_mirror comes after it and sets the remote once
  // more, so the lasting effect is on the residual table, which the mirror does not hold.
  const auto restore = [&] {
    std::copy(std::begin(kept_table), std::end(kept_table), std::begin(c.dd_resid_table));
    c.remote = kept_remote;
  };
  // One code solution per satellite left out.
  const std::int32_t n = DdCount(c);
  // Both arrays count from 0 while the list counts satellites from 1: rms[2] and candidate[2]
  // belong to list entry 3.
  double rms[kListEntries] = {};
  pos_rec candidate[kListEntries];
  for (std::int32_t k = 1; k <= n; ++k) {
    const auto prn = static_cast<std::int32_t>(l.dd_prn_list[k]);
    if (lsq_code_solution_rms(c, 0, prn, &rms[k - 1]) != kLsqSolved) {
      restore();
      log_message(c, kCodeLsqFailed);
      restore_mirror(c);
      return kRepairLsqFailed;
    }
    // Each solution leaves its position in the live remote, where the next one replaces it, so it
    // is copied out at once.
    candidate[k - 1] = c.remote;
  }
  // The best leave-one-out solution and the count of bad ones.
  std::int32_t best = -1, second = -1, bad = 0;
  for (std::int32_t j = 0; j < n; ++j) {
    // Equal values keep the earlier trial. A NaN in rms[0] stays best, because comparisons with it
    // are false; the ratio is then NaN too and Reliable refuses it.
    if (best < 0 || rms[j] < rms[best]) best = j;
    // With one bad code, each solution that still contains it should be poor and only the one
    // without it good. No poor solution at all therefore means no bad code to look for.
    if (rms[j] >= CodeTol(c)) ++bad;
  }
  for (std::int32_t j = 0; j < n; ++j) {
    // The best is skipped by index, so a trial with the same RMS becomes second and the ratio is
    // 1.0, which fails. With a single double difference second stays -1.
    if (j != best && (second < 0 || rms[j] < rms[second])) second = j;
  }
  if (bad == 0 || second < 0) {
    restore();
    log_message(c, bad == 0 ? kNoBadCode : kNoSecondCode);
    restore_mirror(c);
    return kRepairTryPhase;
  }
  // The satellite whose removal helps most, if clearly better than the next.
  const std::int32_t k = best + 1;
  const std::uint32_t best_prn = l.dd_prn_list[k];
  // A best RMS of 0.5 m and a second of 3.0 m give 6.0, which passes; a second of 1.5 m gives 3.0,
  // which does not.
  const double reliability = rms[second] / rms[best];
  // Written before the ratio is judged, so the message also appears for a suspect that is then
  // refused.
  log_format(c, kFoundBadCode, static_cast<int>(best_prn), reliability);
  if (!Reliable(reliability)) {
    restore();
    log_message(c, kPoorCode);
    restore_mirror(c);
    return kRepairUnreliable;
  }
  // The epoch again without the culprit, from its code position.
  restore_mirror(c);
  // The order matters: restore_mirror sets the remote as well and would wipe out the candidate if
  // it came later.
  c.remote = candidate[best];
  ResetLeftOut(c, k);
  filter_predict(c, dt);
  filter_update(c, kRepairUpdateSats, static_cast<std::int32_t>(best_prn));
  // The writer judges the repeated pass by the same kind of indicator that started the checks.
  const std::int32_t indicator = write_solution(c, 0);
  if (indicator == kOutputClean) {
    log_format(c, kFixedCode, static_cast<int>(best_prn));
    return kRepairFixed;
  }
  // Not clean yet: with bad code left there is no mend; else the phase is
  // tried without this satellite.
  const std::int32_t bad_code = count_bad_code(c, c.dd_resid_table);
  // Only after the count above, which needs the residuals of the repeated pass; this puts the
  // earlier table back.
  restore();
  if (bad_code > 0) {
    log_message(c, kCodeNotFixed);
    restore_mirror(c);
    return kRepairNotFixed;
  }
  log_message(c, kCodePhaseNotFixed);
  restore_mirror(c);
  // The suspect is still in the list here: n = 6 leaves five double differences for the carrier
  // trials, while n = 5 ends the search.
  if (n < kMinCodeDd) return kRepairFewDd;
  // Rebuilds the list from the copy made by save_prn_list, so CheckResiduals must have taken that
  // copy before. The shorter list holds until restore_prn_list.
  remove_prn(c, best_prn);
  return kRepairTryPhase;
}

std::int32_t CheckPhase(LegacyContext& context, std::int32_t ncont, double dt) {
  return post_filter_analysis(context, ncont, dt);
}

std::int32_t post_filter_analysis(LegacyContext& context, std::int32_t ncont, double dt) {
  LegacyContext& c = context;
  const epoch_lists& l = c.lists;
  // Returns without touching the filter. When called from CheckResiduals the mirror is already
  // back, since CheckCode restores it on both paths that answer kRepairTryPhase.
  if (ncont < kMinPhaseSats) {
    log_message(c, kFewPhases);
    return kRepairFewPhases;
  }
  // One trial per ambiguity reset.
  const std::int32_t n = DdCount(c);
  for (std::int32_t k = 1; k <= n; ++k) {
    // Also takes back the reset of the trial before, so that exactly one ambiguity is reset at a
    // time.
    restore_mirror(c);
    // The changed variance lets the update estimate this ambiguity anew. If it carried the error,
    // the carrier residuals of the other satellites should drop.
    if (6 + k < kMaxStates) c.matrices.P[6 + k][6 + k] = c.filter.amb_reset_var;
    RepeatPass(c, ncont, dt);
    store_phase_rms(c, k - 1, l.dd_prn_list[k]);
  }
  // Has to run before phase_fix_reliability, because it overwrites the RMS of slip-marked
  // satellites in the table that the ratio is formed from.
  const std::int32_t worst = find_worst_channel(c);
  double reliability = 0.0;
  const std::int32_t verdict = phase_fix_reliability(c, worst, &reliability);
  const post_filter_entry* table = c.repair.post_filter.entries;
  if (verdict == kRepairNothingFound) {
    bool bad_code = false;
    for (std::int32_t j = 0; j < n; ++j) bad_code = bad_code || table[j].code_rms > CodeTol(c);
    log_message(c, bad_code ? kBadCodeNoPhase : kNothingBad);
    restore_mirror(c);
    return kRepairNothingFound;
  }
  // A slip already marked, or an unclear winner, is left alone.
  const std::uint32_t prn = l.dd_prn_list[worst + 1];
  channel_rec& ch = c.tables.channels[prn];
  const bool marked = (ch.status & kSlipMark) != 0;
  // The winner has the smallest RMS of the trials, so at or above the tolerance even the best
  // single reset would leave the carriers bad.
  if (verdict == kRepairUnreliable || table[worst].carrier_rms >= CarrierTol(c) || marked ||
      !(reliability > kMinReliability)) {
    log_message(c, kPhaseNotFixed);
    restore_mirror(c);
    return kRepairUnreliable;
  }
  log_format(c, kFixedPhase, static_cast<int>(prn), reliability);
  // The filter still holds the state of the last trial, whichever satellite that was, so the
  // chosen reset is applied to a fresh copy.
  restore_mirror(c);
  const std::int32_t k = worst + 1;
  if (6 + k < kMaxStates) c.matrices.P[6 + k][6 + k] = c.filter.amb_reset_var;
  channel_rec& fixed = c.tables.channels[prn];
  // Raised once, for the chosen satellite alone; the trials above reset only the variance in P.
  ++fixed.slip_count;
  if (c.settings.iono_model == kIonoRelative && fixed.rel_iono_active != 0) {
    // A new reference at the current carriers that carries the correction
    // reached so far, so that the reset does not restart the ionosphere.
    fixed.dd_phase_ref = fixed.dd_phase;
    fixed.dd_l2_phase_ref = fixed.dd_l2_phase;
    fixed.sd_iono_ref = c.tables.saved_channels[prn].rel_iono_corr;
    log_format(c, kKeepIono, static_cast<int>(prn));
  }
  RepeatPass(c, ncont, dt);
  // Counts code as well as carrier residuals, so a bad code left over also makes the carrier
  // repair fail.
  if (count_bad_resid(c, c.dd_resid_table) > 0) {
    log_message(c, kPhaseStillBad);
    restore_mirror(c);
    return kRepairNotFixed;
  }
  return kRepairFixed;
}

void store_phase_rms(LegacyContext& context, std::int32_t trial, std::uint32_t prn) {
  LegacyContext& c = context;
  // Set before the code-only return, so the trial index is recorded even when its RMS entry is
  // left untouched.
  c.repair.last_trial = trial;
  if (c.settings.code_only != 0) return;
  dd_resid_entry others[kListEntries];
  std::int32_t m = 0;
  const std::int32_t n = DdCount(c);
  for (std::int32_t j = 0; j < n; ++j) {
    // The satellite whose ambiguity was just reset is left out, since the new ambiguity can absorb
    // its error and its own residual tells little. With n = 5, four entries remain in others.
    if (c.lists.dd_prn_list[j + 1] != prn) others[m++] = c.dd_resid_table[j];
  }
  const std::int32_t weighted = c.settings.rms_mode == kRmsModeNew ? 1 : 0;
  c.repair.post_filter.entries[trial].carrier_rms =
      dd_residual_rms(c, others, m, weighted, kCarrierSelector);
}

std::int32_t find_worst_channel(LegacyContext& context) {
  LegacyContext& c = context;
  const std::int32_t n = DdCount(c);
  // With 0 or 1 double differences there is nothing to compare, and the slip marks are not looked
  // at either.
  if (n < 2) return 0;
  post_filter_entry* table = c.repair.post_filter.entries;
  std::int32_t worst = 0;
  for (std::int32_t j = 0; j < n; ++j) {
    const std::uint32_t prn = c.lists.dd_prn_list[j + 1];
    if ((c.tables.channels[prn].status & kSlipMark) != 0) {
      // Stored in the table and not just used here, so the value also enters the ratio of
      // phase_fix_reliability. Any trial with an RMS below 1.0 is preferred to a marked one.
      table[j].carrier_rms = 1.0;
      log_format(c, kSlipInList, static_cast<int>(prn));
    }
    // Worst means the satellite whose reset helped most, hence the smallest RMS: 0.08, 0.01 and
    // 0.06 give trial 1, which is list entry 2.
    if (table[j].carrier_rms < table[worst].carrier_rms) worst = j;
  }
  if (c.settings.verbose != 0) {
    log_format(c, kWorstChannel, static_cast<int>(worst),
               static_cast<int>(c.lists.dd_prn_list[worst + 1]));
  }
  return worst;
}

std::int32_t phase_fix_reliability(LegacyContext& context, std::int32_t worst,
                                   double* reliability) {
  LegacyContext& c = context;
  const post_filter_entry* table = c.repair.post_filter.entries;
  const std::int32_t n = DdCount(c);
  // Stays infinite when worst is the only trial. With RMS values 0.08, 0.01 and 0.06 and worst = 1
  // it ends at 0.06, and the ratio is 6.0.
  double other = std::numeric_limits<double>::infinity();
  bool above = false;
  for (std::int32_t j = 0; j < n; ++j) {
    // A NaN among the other trials loses this comparison and leaves the minimum as it was.
    if (j != worst) other = std::min(other, table[j].carrier_rms);
    above = above || table[j].carrier_rms > CarrierTol(c);
  }
  *reliability = other / table[worst].carrier_rms;
  // Tested after *reliability was written, so the caller gets the ratio with each answer. If no
  // trial exceeds the tolerance, no single satellite stands out as the cause.
  if (!above) return kRepairNothingFound;
  const bool passed = Reliable(*reliability);
  log_format(c, kAttemptPhase, passed ? kPassed : kFailed, *reliability);
  return passed ? kRepairFixed : kRepairUnreliable;
}

std::int32_t Check5Sats(LegacyContext& context, double dt) {
  LegacyContext& c = context;
  const epoch_lists& l = c.lists;
  // Taken before restore_mirror, which replaces the remote, so that a failed check can hand back
  // the position it was given.
  const pos_rec kept_remote = c.remote;
  restore_mirror(c);
  // One solution per satellite left out, scored on code and carrier RMS.
  const std::int32_t n = DdCount(c);
  double sum[kListEntries] = {};
  pos_rec candidate[kListEntries];
  std::int32_t above_code = 0, above_carrier = 0, best = -1;
  double best_sum = kNoSum;
  for (std::int32_t k = 1; k <= n; ++k) {
    double code_rms = 0.0, carrier_rms = 0.0, sigma = 0.0;
    const auto prn = static_cast<std::int32_t>(l.dd_prn_list[k]);
    const std::int32_t r =
        RunCodeCarrierLsq(c, 1, 1, kCombinedAmbLimit, prn, &code_rms, &carrier_rms, &sigma);
    // The solver's code goes out unchanged; CheckResiduals reads it as kRepairFixed (0, not
    // converged) or kRepairSingular (-1).
    if (r == kCclStep || r == kCclSingular) {
      c.remote = kept_remote;
      return r;
    }
    if (code_rms >= CodeTol(c)) ++above_code;
    // The code RMS against the carrier tolerance, as the check always had it.
    if (code_rms >= CarrierTol(c)) ++above_carrier;
    sum[k - 1] = code_rms + carrier_rms;
    // A NaN sum, or one not below kNoSum, is never chosen. If that holds for each trial, best
    // stays -1 and the answer is kRepairNothingFound.
    if (sum[k - 1] < best_sum) {
      best_sum = sum[k - 1];
      best = k - 1;
    }
    candidate[k - 1] = c.remote;
  }
  if (above_code == 0 || above_carrier == 0 || best < 0 || best >= kListEntries) {
    log_message(c, kCombinedNothing);
    c.remote = kept_remote;
    return kRepairNothingFound;
  }
  // The best must stand clearly ahead of the second.
  double second = kNoSum;
  for (std::int32_t j = 0; j < n; ++j) {
    if (sum[j] != best_sum) second = std::min(second, sum[j]);
  }
  // Keeps a zero out of the division below. A best of 0 is refused here, whereas in
  // reject_bad_ca_code the infinite ratio it gives passes.
  if (second == 0.0 || best_sum == 0.0) {
    log_message(c, kCombinedZero);
    c.remote = kept_remote;
    return kRepairUnreliable;
  }
  // Sums of 0.3 for the best and 1.5 for the second give 5.0 and pass; 0.9 for the second gives
  // 3.0 and fails.
  const double reliability = second / best_sum;
  if (!Reliable(reliability)) {
    log_format(c, kCombinedPoor, reliability);
    c.remote = kept_remote;
    return kRepairUnreliable;
  }
  const std::int32_t k = best + 1;
  const std::uint32_t best_prn = l.dd_prn_list[k];
  log_format(c, kCombinedPassed, reliability, static_cast<int>(best_prn));
  // Clears what the trials left behind. The candidate position and the reset have to follow, as
  // this call overwrites the remote, P and the channel records.
  restore_mirror(c);
  c.remote = candidate[best];
  ResetLeftOut(c, k);
  filter_predict(c, dt);
  filter_update(c, kRepairUpdateSats, static_cast<std::int32_t>(best_prn));
  // A success needs its own code here, because 0 already stands for a solution that did not
  // converge.
  if (count_bad_resid(c, c.dd_resid_table) == 0) return kRepairCombinedFixed;
  log_message(c, kCombinedStillBad);
  restore_mirror(c);
  // After restore_mirror, which has just set the remote to the mirrored one.
  c.remote = kept_remote;
  return kRepairNotFixed;
}

std::int32_t count_bad_code(const LegacyContext& context, const dd_resid_entry* table) {
  const std::int32_t n = DdCount(context);
  std::int32_t count = 0;
  // Each true comparison adds 1. A residual equal to the tolerance counts as bad; a NaN compares
  // false and is not counted.
  for (std::int32_t j = 0; j < n; ++j) count += table[j].field[kCodeField] >= CodeTol(context);
  return count;
}

std::int32_t count_bad_resid(const LegacyContext& context, const dd_resid_entry* table) {
  const std::int32_t n = DdCount(context);
  // A double difference with both code and carrier bad counts twice, so the result can reach 2n;
  // the callers here only ask whether it is 0.
  std::int32_t count = count_bad_code(context, table);
  for (std::int32_t j = 0; j < n; ++j) {
    count += table[j].field[kCarrierField] >= CarrierTol(context);
  }
  return count;
}
