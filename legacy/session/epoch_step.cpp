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

#include "gnss/core/last_error.h"
#include "interface/talvo.h"
#include "legacy/filter/base_sat.h"
#include "legacy/filter/cycle_slip.h"
#include "legacy/filter/epoch_reading.h"
#include "legacy/filter/filter_update.h"
#include "legacy/filter/kar_readouts.h"
#include "legacy/filter/message_log.h"
#include "legacy/filter/rel_iono.h"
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

// Step 3's end of the data.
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

// Step 8: satellites whose channel holds a fixed ambiguity take it with a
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

// Step 14's switch to kinematic processing after the fixed-static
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

// The epoch's steps, top to bottom.
std::int32_t step_epoch(LegacyContext& context, talvo_solution_struct* solution) {
  // 1.-2.
  if (context.run.startup_count == 0) {
    SetLastErrorText(kUseInitFirst);
    return TALVO_ERR_STATE;
  }
  zero_solution(context, solution);
  proc_settings& s = context.settings;
  legacy_run_words& run = context.run;
  epoch_lists& l = context.lists;
  const std::int32_t direction = s.reverse != 0 ? 1 : 0;

  // 3. The next common epoch.
  for (;;) {
    if (context.StopRequest() != 0) return TALVO_USER_QUIT;
    const std::int32_t r =
        read_next_epoch(context, run.working_start, run.nominal_interval, direction);
    if (r == kLineupEpoch) break;
    if (r == kLineupEnd) return end_of_data(context);
  }

  // 4. The end time before the epoch (the fixed-static solution does not
  // process the epoch at the end time).
  const double t = l.epoch_time;
  if (s.fixed_static != 0 && std::fabs(t - s.end_time) < kFixedEndWindow &&
      (s.reverse == 0 ? t >= s.end_time : t <= s.end_time && s.end_time != 0.0)) {
    if (const std::int32_t f = fixed_solution(context, 0); f != 0) return f;
    log_error(context, kEndTimeFixed);
    return TALVO_END_TIME;
  }
  if (past_end_time(s, t, false)) return end_time_reached(context);

  // 5.-6.
  ++l.epochs_processed;
  ++context.outcome.epochs;
  calc_sat_positions(context);
  set_pos_record(context, context.master, -1.0, nullptr, nullptr);

  // 7. The base satellite.
  const std::int32_t base = update_base_sat(context, &context.base.base_prn, 0, 0);
  if (base == kBaseReadError) return TALVO_ERR_BASE_READ;
  if (base == kBaseNone) ++run.no_base_epochs;
  if (base != kBaseChosen) {
    count_rejection(context, kRejectNoBase);
    keep_locks(context);
    return kSkipped;
  }
  if (run.no_base_epochs != 0) {
    log_format(context, kNoBaseFor, run.no_base_epochs);
    ++l.not_fixed;
    run.no_base_epochs = 0;
  }

  // 8.-9.
  if (l.static_time == 0.0f && run.pass_word == 1) hold_fixed_ambiguities(context);
  if (l.state_count < kMinSats) {
    ++l.disturbed_epochs;
    ++run.few_sat_epochs;
    ++l.not_fixed;
    count_rejection(context, kRejectFewSats);
    keep_locks(context);
    return kFewSats;
  }
  if (run.few_sat_epochs != 0) {
    log_format(context, kFewSatsFor, run.few_sat_epochs, kMinSats);
    run.few_sat_epochs = 0;
  }

  // 10. A slip of the base satellite skips the epoch and moves the base.
  const std::int32_t remote_kinematic = context.remote_rvx.IsKinematic() != 0 ? 1 : 0;
  if (l.static_time != 0.0f && s.code_only == 0 && (s.strip == 0 || in_strip(context) != 0)) {
    const std::int32_t check_l2 =
        s.iono_model != 0 || (s.use_l2 != 0 && get_kar_state(context) != 0) ? 1 : 0;
    if (dd_cycle_slip(context, 0, 0, check_l2, remote_kinematic) != kSlipNoBaseSlip) {
      log_format(context, kBaseSlip, l.dd_prn_list[0]);
      context.base.base_prn = static_cast<std::int32_t>(l.dd_prn_list[0]);
      count_rejection(context, kRejectBaseSlip);
      keep_locks(context);
      return kSkipped;
    }
  }

  // 11.
  fill_solution_header(context);

  std::int32_t ncont = l.state_count - 1;
  std::int32_t nslipped = 0;
  double step = 0.0;  // the time step the filter predicts over
  if (s.strip != 0) {
    // 12. Strips: the strip solution alone, then the remote check.
    l.kinematic = 1;
    const std::int32_t strip = process_strip(context);
    if (strip == kStripFailed) return TALVO_ERR_STRIP;
    if (strip == kStripNoSolution) {
      count_rejection(context, kRejectOutsideStrip);
      end_epoch_state(context);
      return kOutsideStrip;
    }
  } else {
    const double dt = fold_week(t - l.prev_epoch_time);
    if (remote_kinematic == 0 && s.code_only_kinematic == 0) {
      // 13. A static epoch.
      if (dt == 0.0 && l.static_time != 0.0f) {
        log_message(context, kZeroDifference);
        count_rejection(context, kRejectZeroStep);
        keep_locks(context);
        return kZeroStep;
      }
      l.kinematic = 0;
      const double interval = std::max(std::fabs(s.interval[0]), std::fabs(s.interval[1]));
      if (run.prev_kinematic == 0 && l.kinematic_reads != 0) {
        if (s.occupation != 0) {
          enter_static_occupation(context);
        } else {
          log_message(context, kAllRejected);
        }
        step = std::copysign(kStaticStep, dt);
      } else if (run.prev_kinematic != 0 && s.occupation != 0) {
        enter_static_occupation(context);
        step = std::copysign(kStaticStep, dt);
      } else if (run.prev_kinematic != 0 && std::fabs(dt) > 2.0 * interval) {
        log_message(context, kTooManyMissing);
        step = std::copysign(kStaticStep, dt);
      } else {
        l.last_static_time = t;
        ++l.static_epochs;
      }
    } else {
      // 14. A kinematic epoch; the first after the fixed-static solution
      // only prepares kinematic processing.
      if (s.fixed_static != 0 && run.prev_kinematic == 0) {
        if (const std::int32_t f = fixed_solution(context, 1); f != 0) return f;
        start_kinematic_after_fixed(context);
        return TALVO_OK;
      }
      l.kinematic = 1;
      if (dt == 0.0 && l.static_time != 0.0f) {
        log_message(context, kZeroDifference);
        count_rejection(context, kRejectZeroStep);
        keep_locks(context);
        return kZeroStep;
      }
      step = std::fabs(dt) > kLongGap ? run.nominal_interval : dt;
      if (l.static_time == 0.0f && s.code_only == 0) step = 0.0;
    }
    // 15.
    run.prev_kinematic = l.kinematic;

    // 16. Continuity: in a kinematic carrier epoch the satellites whose
    // slip counter did not grow.
    if (l.kinematic != 0 && s.code_only == 0) {
      const channel_rec* channels = context.tables.channels.get();
      const channel_rec* saved = context.tables.saved_channels.get();
      ncont = 0;
      for (int i = 1; i < l.state_count; ++i) {
        const std::uint32_t prn = l.dd_prn_list[i];
        if (channels[prn].slip_count > saved[prn].slip_count) {
          ++nslipped;
        } else {
          ++ncont;
        }
      }
      if (ncont < kMinContinuous) {
        log_message(context, kFewGood);
        ++l.disturbed_epochs;
        ++l.not_fixed;
      }
    }

    // 17. A restart the residual checks asked for at the previous epoch.
    if (context.repair.restart_pending != 0) {
      if (s.shotgun != 0) {
        ++l.not_fixed;
        if (filter_restart(context) != kRestartDone) {
          count_rejection(context, kRejectRestart);
          keep_locks(context);
          return kRestarted;
        }
        context.repair.restart_pending = 0;
        ncont = 0;
        nslipped = l.state_count - 1;
      } else {
        log_message(context, kResetDisabled);
      }
    }

    // 18. The filter pass.
    if (s.iono_model == kIonoRelative) update_rel_iono(context);
    save_mirror(context);
    calc_velocity(context, &step);
    filter_predict(context, step);
    if (solution != nullptr) fill_state_record(context, &solution->predictedState);
    position_fix(context, t);
    const bool repeat = l.kinematic != 0 && ncont < kMinSats;
    const std::int32_t updates = repeat ? kRepeatedUpdates : 1;
    const std::int32_t used = repeat && l.static_time == 0.0f ? kMinSats : ncont;
    for (std::int32_t u = 0; u < updates; ++u) {
      if (context.epoch_seam.filter_update(context, used, kNoSkippedPrn) != 0) {
        return TALVO_ERR_FILTER;
      }
    }
    if (solution != nullptr) fill_state_record(context, &solution->updatedState);
  }

  // 19.
  if (context.epoch_seam.check_remote_position(context, kRemoteLimit) != 0) {
    count_rejection(context, kRejectRestart);
    keep_locks(context);
    ++l.not_fixed;
    return kRestarted;
  }

  // 20. KAR.
  if (s.strip == 0) {
    if (context.epoch_seam.kar_control(context, ncont, nslipped) < 0) return TALVO_ERR_KAR;
  }

  // 21. The solution.
  ++l.solutions_written;
  const std::int32_t written = write_solution(context, run.pass_word != 2 ? 1 : 0);
  if (written == kOutputWriteFailed) return TALVO_ERR_WRITE;

  // 22. The residual checks.
  if (s.strip == 0) {
    if (l.kinematic != 0 && context.output.dd_dop > s.ff_dop_tol) ++l.not_fixed;
    const std::int32_t checked = CheckResiduals(context, l.state_count, written, ncont, step);
    if (checked == kChecksRestart || checked == kChecksRepaired) return checked;
    context.repair.residual_check_state = 0;
    write_iono_row(context);
  }

  // 23.
  if (s.quick_static != 0) {
    const std::int32_t q = quick_static_pass(context, &run.pass_word, &run.qs_started,
                                             &run.qs_finished, &run.qs_skipped, run.working_start);
    if (q == kQuickPassRewound) return kQuickRewound;
    if (q == kQuickPassFailed) return TALVO_ERR_QUICK_STATIC;
  }

  // 24.-25.
  end_epoch_state(context);
  save_static_position(context);
  if (past_end_time(s, t, true)) return end_time_reached(context);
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
