// The epoch step (run_epoch): one call of ProcessNextEpoch or one round of
// ProcessAllEpochs, read top to bottom: line-up and end of the data, end
// time, satellites, base satellite, static start, satellite count, base
// slip test, the static or kinematic time step, continuity, a pending
// restart, the filter pass, the remote check, KAR, the solution, the
// residual checks, quick static and the epoch's end; then what the epoch
// wrote is flushed to the message log and the summary.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "gnss/core/last_error.h"
#include "interface/talvo.h"
#include "legacy/filter/base_sat.h"
#include "legacy/filter/cycle_slip.h"
#include "legacy/filter/epoch_reading.h"
#include "legacy/filter/filter_update.h"
#include "legacy/filter/kar_readouts.h"
#include "legacy/filter/message_log.h"
#include "legacy/filter/rel_iono.h"
#include "legacy/filter/remote_check.h"
#include "legacy/filter/repair_mirror.h"
#include "legacy/filter/residual_checks.h"
#include "legacy/filter/residual_files.h"
#include "legacy/filter/sat_positions.h"
#include "legacy/filter/sat_tables.h"
#include "legacy/filter/solution_output.h"
#include "legacy/filter/summary_file.h"
#include "legacy/kar/kar_control.h"
#include "legacy/kar/position_fix.h"
#include "legacy/session/legacy_lifecycle.h"
#include "legacy/static/fixed_solution.h"
#include "legacy/static/quick_static.h"
#include "legacy/static/strips.h"
#include "session_common/output_checks.h"
#include "session_common/session_texts.h"

namespace {

// Result codes of an epoch beyond the interface's.
constexpr std::int32_t kSkipped = 1;       // no usable base, or the base slipped
constexpr std::int32_t kFewSats = 2;       // fewer than four satellites
constexpr std::int32_t kOutsideStrip = 3;  // strip processing: not in a strip
constexpr std::int32_t kZeroStep = 4;      // same time as the previous epoch
constexpr std::int32_t kRestarted = 6;     // restarted or reset: no solution
constexpr std::int32_t kQuickRewound = 10;

constexpr const char* kQuickEndOfFile = "Warning: Pre-mature end of file in quick static";
constexpr const char* kEndOfData = "Reached end of data";
constexpr const char* kEndTimeFixed = "End time reached";
constexpr const char* kEndTime = "End time reached ";
constexpr const char* kNoBaseFor = "Warning: No suitable base satellite for %d epochs";
constexpr const char* kFewSatsFor = "Warning: %d epochs with less than %d satellites encountered";
constexpr const char* kBaseSlip = "Warning: Cycle slip detected on base satellite %d";
constexpr const char* kZeroDifference = "Warning: Zero epoch difference detected";
constexpr const char* kAllRejected = "All KINEMATIC epochs rejected, setting up for STATIC mode";
constexpr const char* kTooManyMissing =
    "Too many KINEMATIC epochs missing, setting up for STATIC mode";
constexpr const char* kFewGood = "Warning: Epoch with less than 4 good satellites (Cycle slips)";
constexpr const char* kResetDisabled =
    "Warning: Data errors detected on previous epoch--Filter reset disabled";

constexpr std::int32_t kMinSats = 4;
constexpr std::int32_t kMinContinuous = 3;
constexpr std::int32_t kRepeatedUpdates = 5;  // kinematic epoch with few continuous satellites
constexpr std::int32_t kNoSkippedPrn = -1;
constexpr double kHeldVariance = 1e-10;
constexpr double kStaticStep = 60.0;  // s, a static start after kinematic epochs
constexpr double kLongGap = 2000.0;   // s: a longer kinematic gap predicts one interval
constexpr double kFixedEndWindow = 300000.0;
constexpr double kEndWindow = 100000.0;
constexpr double kWeekSeconds = 604800.0;
constexpr double kWeekFold = 500000.0;
constexpr double kRemoteLimit = 1.0e7;  // m

// Copies the lock indicators of the epoch into the previous-epoch tables:
// a skipped epoch leaves the next slip test comparing with the last epoch
// that had data.
void keep_locks(LegacyContext& c) {
  sat_tables& t = c.tables;
  for (std::size_t q = 0; q < kSatSlots; ++q) {
    t.prev_master_meas[q].lock = t.master_meas[q].lock;
    t.prev_remote_meas[q].lock = t.remote_meas[q].lock;
  }
}

// An epoch that gives no solution, counted under its reason for the close.
void count_rejection(LegacyContext& c, epoch_reject_reason why) { ++c.outcome.rejected[why]; }

// The last-error text logged as well.
void log_error(LegacyContext& c, const char* text) {
  SetLastErrorText(text);
  log_message(c, text);
}

// The fixed-static solution with the dual-frequency setting, again on single
// frequency when asked. 0; the epoch's result code with the text logged.
std::int32_t fixed_solution(LegacyContext& c, std::int32_t kinematic_start) {
  std::int32_t r = calc_fixed_solution(c, c.settings.use_l2, kinematic_start);
  if (r == kFixedRetrySingle) r = calc_fixed_solution(c, 0, kinematic_start);
  if (r == 0) return 0;
  log_message(c, GetLastErrorText());
  return TALVO_ERR_FIXED_STATIC;
}

// A time difference folded into the week.
double fold_week(double dt) {
  if (dt < -kWeekFold) return dt + kWeekSeconds;
  if (dt > kWeekFold) return dt - kWeekSeconds;
  return dt;
}

// The end of the data: the quick-static pass cannot finish, the
// fixed-static solution is formed, the float run closes its summary.
std::int32_t end_of_data(LegacyContext& c) {
  const proc_settings& s = c.settings;
  if (s.quick_static != 0 && c.run.pass_word == 1) {
    log_error(c, kQuickEndOfFile);
    sum_final_float(c);
    return TALVO_ERR_QUICK_STATIC;
  }
  if (s.fixed_static != 0) {
    if (const std::int32_t f = fixed_solution(c, 0); f != 0) return f;
  } else {
    sum_final_float(c);
  }
  log_error(c, kEndOfData);
  return TALVO_END_OF_FILE;
}

// The end time E reached by epoch time t: `processed` after the epoch's
// work (the epoch at E itself was processed), else before it.
bool past_end_time(const proc_settings& s, double t, bool processed) {
  const double e = s.end_time;
  if (std::fabs(t - e) >= kEndWindow) return false;
  if (s.reverse == 0) return processed ? t >= e : t > e;
  return e != 0.0 && (processed ? t <= e : t < e);
}

std::int32_t end_time_reached(LegacyContext& c) {
  log_error(c, kEndTime);
  if (c.settings.fixed_static == 0) sum_final_float(c);
  return TALVO_END_TIME;
}

// Satellites whose channel holds a fixed ambiguity take it with a
// tight variance at the first epoch of a static start.
void hold_fixed_ambiguities(LegacyContext& c) {
  epoch_lists& l = c.lists;
  channel_rec* channels = c.tables.channels.get();
  for (std::uint32_t q = 0; q < kSatSlots; ++q) {
    channel_rec& ch = channels[q];
    if (ch.fixed_held == 0) continue;
    ch.float_amb = ch.fixed_value;
    ch.status = 0;
    for (int i = 1; i < l.state_count; ++i) {
      if (l.dd_prn_list[i] == q) {
        c.matrices.P[6 + i][6 + i] = kHeldVariance;
      }
    }
  }
}

// The switch to kinematic processing after the fixed-static
// solution: every channel new, its slip counters back from the saved table.
void start_kinematic_after_fixed(LegacyContext& c) {
  c.settings.fixed_static = 0;
  epoch_lists& l = c.lists;
  std::fill(std::begin(l.prev_dd_prn_list), std::end(l.prev_dd_prn_list), 0u);
  l.prev_dd_prn_list[0] = l.dd_prn_list[0];
  channel_rec* channels = c.tables.channels.get();
  const channel_rec* saved = c.tables.saved_channels.get();
  for (int q = 0; q < kSatSlots; ++q) {
    channel_rec& ch = channels[q];
    ch.status = 1;
    ch.slip_count = saved[q].slip_count;
    ch.l2_slip_count = saved[q].l2_slip_count;
    ch.fine_repair = 0.0;
    ch.tested_epochs = 0;
    ch.float_amb = 0.0;
  }
  c.run.pass_word = 3;
}

// A step's answer that the epoch goes on to its next step (no result code
// of an epoch has this value).
constexpr std::int32_t kGoOn = std::numeric_limits<std::int32_t>::min();

// What the steps of an epoch hand on: its time, the satellites whose
// carrier stayed continuous, those that slipped, and the time step the
// filter predicts over.
struct epoch_counts {
  double t = 0.0;
  std::int32_t ncont = 0;
  std::int32_t nslipped = 0;
  double step = 0.0;
};

// The scripted result of a test standing in for this call of a step
// (legacy_context.h: LegacyScriptedResults); true with it in `result`.
bool scripted(LegacyContext& c, scripted_call LegacyScriptedResults::*which, std::int32_t* result) {
  if (c.scripted == nullptr) return false;
  scripted_call& s = c.scripted->*which;
  if (++s.calls != s.at) return false;
  *result = s.result;
  return true;
}

// Reads up to the next epoch common to both stations; a stop asked by the
// host ends the run here, the end of the data closes it.
std::int32_t line_up_epoch(LegacyContext& c) {
  const std::int32_t direction = c.settings.reverse != 0 ? 1 : 0;
  for (;;) {
    if (c.StopRequest() != 0) return TALVO_USER_QUIT;
    const std::int32_t r =
        read_next_epoch(c, c.run.working_start, c.run.nominal_interval, direction);
    if (r == kLineupEpoch) return kGoOn;
    if (r == kLineupEnd) return end_of_data(c);
  }
}

// The end time before the epoch's work: the fixed-static solution is formed
// without the epoch at the end time, the float run stops past it.
std::int32_t end_time_before(LegacyContext& c) {
  const proc_settings& s = c.settings;
  const double t = c.lists.epoch_time;
  if (s.fixed_static != 0 && std::fabs(t - s.end_time) < kFixedEndWindow &&
      (s.reverse == 0 ? t >= s.end_time : t <= s.end_time && s.end_time != 0.0)) {
    if (const std::int32_t f = fixed_solution(c, 0); f != 0) return f;
    log_error(c, kEndTimeFixed);
    return TALVO_END_TIME;
  }
  if (past_end_time(s, t, false)) return end_time_reached(c);
  return kGoOn;
}

// The base satellite of the epoch; an epoch without one is skipped, and the
// run of such epochs is reported at the next epoch that has one.
std::int32_t choose_base(LegacyContext& c) {
  legacy_run_words& run = c.run;
  const std::int32_t base = update_base_sat(c, &c.base.base_prn, 0, 0);
  if (base == kBaseReadError) return TALVO_ERR_BASE_READ;
  if (base == kBaseNone) ++run.no_base_epochs;
  if (base != kBaseChosen) {
    count_rejection(c, kRejectNoBase);
    keep_locks(c);
    return kSkipped;
  }
  if (run.no_base_epochs != 0) {
    log_format(c, kNoBaseFor, run.no_base_epochs);
    ++c.lists.not_fixed;
    run.no_base_epochs = 0;
  }
  return kGoOn;
}

// Fixed ambiguities held at a static start, then at least four satellites:
// fewer skip the epoch, and their run is reported once there are enough.
std::int32_t enough_satellites(LegacyContext& c) {
  epoch_lists& l = c.lists;
  legacy_run_words& run = c.run;
  if (l.static_time == 0.0f && run.pass_word == 1) hold_fixed_ambiguities(c);
  if (l.state_count < kMinSats) {
    ++l.disturbed_epochs;
    ++run.few_sat_epochs;
    ++l.not_fixed;
    count_rejection(c, kRejectFewSats);
    keep_locks(c);
    return kFewSats;
  }
  if (run.few_sat_epochs != 0) {
    log_format(c, kFewSatsFor, run.few_sat_epochs, kMinSats);
    run.few_sat_epochs = 0;
  }
  return kGoOn;
}

// A slip of the base satellite skips the epoch and moves the base to the
// satellite the slip test names; L2 is tested too when the ionosphere model
// or dual-frequency KAR needs it.
std::int32_t base_slip(LegacyContext& c, std::int32_t remote_kinematic) {
  const proc_settings& s = c.settings;
  epoch_lists& l = c.lists;
  if (l.static_time == 0.0f || s.code_only != 0 || (s.strip != 0 && in_strip(c) == 0)) {
    return kGoOn;
  }
  const std::int32_t check_l2 =
      s.iono_model != 0 || (s.use_l2 != 0 && get_kar_state(c) != 0) ? 1 : 0;
  if (dd_cycle_slip(c, 0, 0, check_l2, remote_kinematic) == kSlipNoBaseSlip) return kGoOn;
  log_format(c, kBaseSlip, l.dd_prn_list[0]);
  c.base.base_prn = static_cast<std::int32_t>(l.dd_prn_list[0]);
  count_rejection(c, kRejectBaseSlip);
  keep_locks(c);
  return kSkipped;
}

// Strip processing: the strip solution takes the place of the filter; an
// epoch outside every strip gives none.
std::int32_t strip_epoch(LegacyContext& c) {
  c.lists.kinematic = 1;
  const std::int32_t strip = process_strip(c);
  if (strip == kStripFailed) return TALVO_ERR_STRIP;
  if (strip == kStripNoSolution) {
    count_rejection(c, kRejectOutsideStrip);
    end_epoch_state(c);
    return kOutsideStrip;
  }
  return kGoOn;
}

// An epoch at the time of the previous one is skipped (no time to predict
// over), except the first epoch of the data.
std::int32_t zero_step(LegacyContext& c, double dt) {
  if (dt != 0.0 || c.lists.static_time == 0.0f) return kGoOn;
  log_message(c, kZeroDifference);
  count_rejection(c, kRejectZeroStep);
  keep_locks(c);
  return kZeroStep;
}

// A static epoch: after kinematic epochs (or with occupations) the filter
// starts a static occupation and predicts over a minute; otherwise the
// static time goes on with no prediction step.
std::int32_t static_step(LegacyContext& c, double t, double dt, double* step) {
  const proc_settings& s = c.settings;
  epoch_lists& l = c.lists;
  const legacy_run_words& run = c.run;
  if (const std::int32_t z = zero_step(c, dt); z != kGoOn) return z;
  l.kinematic = 0;
  const double interval = std::max(std::fabs(s.interval[0]), std::fabs(s.interval[1]));
  if (run.prev_kinematic == 0 && l.kinematic_reads != 0) {
    if (s.occupation != 0) {
      enter_static_occupation(c);
    } else {
      log_message(c, kAllRejected);
    }
    *step = std::copysign(kStaticStep, dt);
  } else if (run.prev_kinematic != 0 && s.occupation != 0) {
    enter_static_occupation(c);
    *step = std::copysign(kStaticStep, dt);
  } else if (run.prev_kinematic != 0 && std::fabs(dt) > 2.0 * interval) {
    log_message(c, kTooManyMissing);
    *step = std::copysign(kStaticStep, dt);
  } else {
    l.last_static_time = t;
    ++l.static_epochs;
  }
  return kGoOn;
}

// A kinematic epoch predicts over the time since the previous one (one
// interval after a long gap, none at the first carrier epoch). The first
// kinematic epoch after the fixed-static solution forms that solution and
// only prepares kinematic processing.
std::int32_t kinematic_step(LegacyContext& c, double dt, double* step) {
  const proc_settings& s = c.settings;
  if (s.fixed_static != 0 && c.run.prev_kinematic == 0) {
    if (const std::int32_t f = fixed_solution(c, 1); f != 0) return f;
    start_kinematic_after_fixed(c);
    return TALVO_OK;
  }
  c.lists.kinematic = 1;
  if (const std::int32_t z = zero_step(c, dt); z != kGoOn) return z;
  *step = std::fabs(dt) > kLongGap ? c.run.nominal_interval : dt;
  if (c.lists.static_time == 0.0f && s.code_only == 0) *step = 0.0;
  return kGoOn;
}

// Continuity: in a kinematic carrier epoch, the satellites whose slip
// counter did not grow since the last saved table; with fewer than three
// the epoch counts as disturbed.
void count_continuity(LegacyContext& c, epoch_counts& e) {
  epoch_lists& l = c.lists;
  if (l.kinematic == 0 || c.settings.code_only != 0) return;
  const channel_rec* channels = c.tables.channels.get();
  const channel_rec* saved = c.tables.saved_channels.get();
  e.ncont = 0;
  for (int i = 1; i < l.state_count; ++i) {
    const std::uint32_t prn = l.dd_prn_list[i];
    if (channels[prn].slip_count > saved[prn].slip_count) {
      ++e.nslipped;
    } else {
      ++e.ncont;
    }
  }
  if (e.ncont < kMinContinuous) {
    log_message(c, kFewGood);
    ++l.disturbed_epochs;
    ++l.not_fixed;
  }
}

// A restart the residual checks asked for at the previous epoch: with
// SHOTGUN the filter restarts (every satellite then counts as slipped),
// without it the restart is only reported.
std::int32_t pending_restart(LegacyContext& c, epoch_counts& e) {
  if (c.repair.restart_pending == 0) return kGoOn;
  if (c.settings.shotgun == 0) {
    log_message(c, kResetDisabled);
    return kGoOn;
  }
  ++c.lists.not_fixed;
  if (filter_restart(c) != kRestartDone) {
    count_rejection(c, kRejectRestart);
    keep_locks(c);
    return kRestarted;
  }
  c.repair.restart_pending = 0;
  e.ncont = 0;
  e.nslipped = c.lists.state_count - 1;
  return kGoOn;
}

// The filter pass: the relative ionosphere, the repair mirror, the velocity
// and the prediction, a position fix due at this epoch, then the update;
// a kinematic epoch with few continuous satellites repeats the update so
// that the filter settles on the new ambiguities.
std::int32_t filter_pass(LegacyContext& c, talvo_solution_struct* solution, epoch_counts& e) {
  const epoch_lists& l = c.lists;
  if (c.settings.iono_model == kIonoRelative) update_rel_iono(c);
  save_mirror(c);
  calc_velocity(c, &e.step);
  filter_predict(c, e.step);
  if (solution != nullptr) fill_state_record(c, &solution->predictedState);
  position_fix(c, e.t);
  const bool repeat = l.kinematic != 0 && e.ncont < kMinSats;
  const std::int32_t updates = repeat ? kRepeatedUpdates : 1;
  const std::int32_t used = repeat && l.static_time == 0.0f ? kMinSats : e.ncont;
  for (std::int32_t u = 0; u < updates; ++u) {
    std::int32_t r = 0;
    if (!scripted(c, &LegacyScriptedResults::filter_update, &r)) {
      r = filter_update(c, used, kNoSkippedPrn);
    }
    if (r != 0) return TALVO_ERR_FILTER;
  }
  if (solution != nullptr) fill_state_record(c, &solution->updatedState);
  return kGoOn;
}

// The filter steps of an epoch outside strip processing: its time step,
// continuity, a pending restart and the filter pass.
std::int32_t filter_epoch(LegacyContext& c, talvo_solution_struct* solution,
                          std::int32_t remote_kinematic, epoch_counts& e) {
  const proc_settings& s = c.settings;
  epoch_lists& l = c.lists;
  const double dt = fold_week(e.t - l.prev_epoch_time);
  const std::int32_t timed = remote_kinematic == 0 && s.code_only_kinematic == 0
                                 ? static_step(c, e.t, dt, &e.step)
                                 : kinematic_step(c, dt, &e.step);
  if (timed != kGoOn) return timed;
  c.run.prev_kinematic = l.kinematic;
  count_continuity(c, e);
  if (const std::int32_t r = pending_restart(c, e); r != kGoOn) return r;
  return filter_pass(c, solution, e);
}

// A remote position the filter moved implausibly far resets the filter and
// gives no solution at this epoch.
std::int32_t remote_check(LegacyContext& c) {
  std::int32_t r = 0;
  if (!scripted(c, &LegacyScriptedResults::remote_check, &r)) {
    r = check_remote_position(c, kRemoteLimit);
  }
  if (r == 0) return kGoOn;
  count_rejection(c, kRejectRestart);
  keep_locks(c);
  ++c.lists.not_fixed;
  return kRestarted;
}

// KAR's turn at the epoch (not in strip processing).
std::int32_t kar_step(LegacyContext& c, const epoch_counts& e) {
  if (c.settings.strip != 0) return kGoOn;
  std::int32_t r = 0;
  if (!scripted(c, &LegacyScriptedResults::kar_control, &r)) {
    r = kar_control(c, e.ncont, e.nslipped);
  }
  return r < 0 ? TALVO_ERR_KAR : kGoOn;
}

// The epoch's solution, then the residual checks on it (not in strip
// processing): a check that restarts or repairs ends the epoch with its
// code; otherwise the ionosphere row is written.
std::int32_t solution_and_checks(LegacyContext& c, const epoch_counts& e) {
  const proc_settings& s = c.settings;
  epoch_lists& l = c.lists;
  ++l.solutions_written;
  const std::int32_t written = write_solution(c, c.run.pass_word != 2 ? 1 : 0);
  if (written == kOutputWriteFailed) return TALVO_ERR_WRITE;
  if (s.strip != 0) return kGoOn;
  if (l.kinematic != 0 && c.output.dd_dop > s.ff_dop_tol) ++l.not_fixed;
  const std::int32_t checked = CheckResiduals(c, l.state_count, written, e.ncont, e.step);
  if (checked == kChecksRestart || checked == kChecksRepaired) return checked;
  c.repair.residual_check_state = 0;
  write_iono_row(c);
  return kGoOn;
}

// Quick static's turn: its pass may rewind the data for the second pass.
std::int32_t quick_static_step(LegacyContext& c) {
  if (c.settings.quick_static == 0) return kGoOn;
  legacy_run_words& run = c.run;
  const std::int32_t q = quick_static_pass(c, &run.pass_word, &run.qs_started, &run.qs_finished,
                                           &run.qs_skipped, run.working_start);
  if (q == kQuickPassRewound) return kQuickRewound;
  if (q == kQuickPassFailed) return TALVO_ERR_QUICK_STATIC;
  return kGoOn;
}

// The epoch's steps, top to bottom; each either hands on to the next or
// ends the epoch with its result code.
std::int32_t step_epoch(LegacyContext& context, talvo_solution_struct* solution) {
  LegacyContext& c = context;
  if (c.run.startup_count == 0) {
    SetLastErrorText(kUseInitFirst);
    return TALVO_ERR_STATE;
  }
  zero_solution(c, solution);
  std::int32_t r = line_up_epoch(c);
  if (r == kGoOn) r = end_time_before(c);
  if (r != kGoOn) return r;
  epoch_counts e;
  e.t = c.lists.epoch_time;

  // The epoch is taken: satellite positions and the master's record.
  ++c.lists.epochs_processed;
  ++c.outcome.epochs;
  calc_sat_positions(c);
  set_pos_record(c, c.master, -1.0, nullptr, nullptr);

  r = choose_base(c);
  if (r == kGoOn) r = enough_satellites(c);
  const std::int32_t remote_kinematic = c.remote_rvx.IsKinematic() != 0 ? 1 : 0;
  if (r == kGoOn) r = base_slip(c, remote_kinematic);
  if (r != kGoOn) return r;
  fill_solution_header(c);

  e.ncont = c.lists.state_count - 1;
  r = c.settings.strip != 0 ? strip_epoch(c) : filter_epoch(c, solution, remote_kinematic, e);
  if (r == kGoOn) r = remote_check(c);
  if (r == kGoOn) r = kar_step(c, e);
  if (r == kGoOn) r = solution_and_checks(c, e);
  if (r == kGoOn) r = quick_static_step(c);
  if (r != kGoOn) return r;

  end_epoch_state(c);
  save_static_position(c);
  if (past_end_time(c.settings, e.t, true)) return end_time_reached(c);
  return TALVO_OK;
}

}  // namespace

std::int32_t run_epoch(LegacyContext& context, talvo_solution_struct* solution) {
  const std::int32_t result = step_epoch(context, solution);
  // What the epoch wrote goes out to the log and the summary now, so that a
  // device that refuses it ends the run at this epoch.
  if (!WriteFailureTakesOver(result)) return result;
  const std::int32_t written = flush_text_outputs(context);
  return written != TALVO_OK ? written : result;
}
