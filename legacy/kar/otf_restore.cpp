#include "legacy/kar/otf_restore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "legacy/filter/base_sat.h"
#include "legacy/filter/epoch_reading.h"
#include "legacy/filter/filter_update.h"
#include "legacy/filter/message_log.h"
#include "legacy/filter/sat_positions.h"
#include "legacy/filter/time_coord_helpers.h"
#include "legacy/kar/integer_positions.h"

namespace {

constexpr const char* kOneMinute = "Error: Cannot restore otf solunion with only 1 min of data";
constexpr const char* kMisMatch = "Error: Satellite mis-match in otf restore";
constexpr const char* kPrematureEnd = "Error: Pre-mature end of file in restore otf solution";
constexpr const char* kNoBase = "Error: No base satellite.  Cannot restore otf";
constexpr const char* kBaseChange = "Error: Unallowed base change during KAR";
constexpr const char* kBaseFailed = "Error: Base satellite selection failed in restore otf";
constexpr const char* kNewestLost = "Error: Newest epoch not found again in restore otf";
constexpr const char* kSeekFailed = "Error: Unable to move the raw files in restore otf";
constexpr const char* kApproximate = "Approximate Restore";
constexpr const char* kRestoring = "  Restoring KAR using PRNs: %d, ";
constexpr const char* kRestoringPrn = "%d, ";

constexpr std::int32_t kKarAutomatic = 2;  // KAR mode
constexpr std::int32_t kRelaxedMinSats = 4;
constexpr double kRelaxedAmbVariance = 0.1;  // m^2, a solution of 4 satellites
constexpr double kFixedAmbVariance = 1.0e-7;
constexpr double kStartPosVariance = 4.0;   // m^2
constexpr double kStartVelVariance = 25.0;  // m^2/s^2
constexpr double kUnknownAmbVariance = 1.0e10;
constexpr int kTimeOffsetState = 6;
constexpr std::int32_t kUpdates = 4;
constexpr std::int32_t kNoSkippedPrn = -1;
constexpr std::int32_t kQuiet = 1;
constexpr std::uint8_t kStatusContinuing = 0;
constexpr std::uint8_t kStatusNew = 1;
constexpr int kPrnLineSize = 256;  // 24 PRNs of at most 4 characters each and the head

// What the newest epoch was before the files moved.
struct newest_state {
  std::int64_t master_file = 0;
  std::int64_t remote_file = 0;
  double epoch_time = 0.0;
  double prev_epoch_time = 0.0;
  double master_time = 0.0;
  double remote_time = 0.0;
  double pos[3] = {};
  double vel[3] = {};
  double height = 0.0;
};

// A time difference folded into the week.
double fold(double dt) {
  if (dt < -300000.0) return dt + 604800.0;
  if (dt > 300000.0) return dt - 604800.0;
  return dt;
}

const otf_list_rec* find_entry(const otf_epoch_rec& rec, std::int32_t prn) {
  const std::int32_t n = std::min(rec.num_sats, static_cast<std::int32_t>(kListEntries));
  for (std::int32_t i = 1; i < n; ++i) {
    if (rec.sats[i].prn == prn) return &rec.sats[i];
  }
  return nullptr;
}

// The epoch times cleared and the next common epoch read from where
// the files stand. kLineupEpoch or kLineupEnd.
std::int32_t read_again(LegacyContext& c) {
  epoch_lists& l = c.lists;
  const legacy_run_words& run = c.run;
  l.epoch_time = run.working_start;
  l.prev_epoch_time = run.working_start;
  l.master_time = 0.0;
  l.remote_time = 0.0;
  const std::int32_t direction = c.settings.reverse != 0 ? 1 : 0;
  std::int32_t r = kLineupAgain;
  while (r == kLineupAgain)
    r = read_next_epoch(c, run.working_start, run.nominal_interval, direction);
  return r;
}

// Satellites and base satellite of the epoch just read, which must
// still be `base`. 0, or 1 with the reason in the last-error text.
std::int32_t satellites_and_base(LegacyContext& c, std::int32_t base, std::int32_t quiet) {
  calc_sat_positions(c);
  const std::int32_t r = update_base_sat(c, &c.base.base_prn, quiet, 0);
  if (r == kBaseNone) {
    SetLastErrorText(kNoBase);
    return 1;
  }
  if (r != kBaseChosen) {
    // A read error leaves the reader's text.
    if (r != kBaseReadError) SetLastErrorText(kBaseFailed);
    return 1;
  }
  if (static_cast<std::int32_t>(c.lists.dd_prn_list[0]) != base) {
    SetLastErrorText(kBaseChange);
    return 1;
  }
  return 0;
}

// The files back to E, the epoch after it read again, the remote
// carried there from E, its satellites and base, which must still be
// `base`. 0, or 1 with the reason logged and in the last-error text.
std::int32_t move_back(LegacyContext& c, const otf_epoch_rec& E, std::int32_t base) {
  // The seek logs its own reason.
  if (seek_epoch_pos(c, E.master_file_pos, E.remote_file_pos) != 0) {
    SetLastErrorText(kSeekFailed);
    return 1;
  }
  restore_epoch_positions(c, &E);
  if (read_again(c) != kLineupEpoch) {
    SetLastErrorText(kPrematureEnd);
    log_message(c, kPrematureEnd);
    return 1;
  }
  pos_rec& remote = c.remote;
  const double dt = fold(c.lists.epoch_time - E.time);
  for (int k = 0; k < 3; ++k) {
    remote.pos[k] = E.remote_pos[k] + dt * E.remote_vel[k];
    remote.vel[k] = E.remote_vel[k];
  }
  double latitude = 0.0, longitude = 0.0;
  ecef_to_geo(c, remote.pos[0], remote.pos[1], remote.pos[2], &latitude, &longitude,
              &remote.height);
  if (satellites_and_base(c, base, 0) != 0) {
    char reason[kLastErrorSize];
    std::snprintf(reason, sizeof reason, "%s", GetLastErrorText());
    log_message(c, reason);
    return 1;
  }
  return 0;
}

// The newest epoch R read again: the files back to the record before it,
// read forward (in the processing direction) up to R's time, which must
// leave the files at their kept positions; then the kept state and R's
// satellites and base. 0, or 1 with the reason in the last-error text.
std::int32_t put_back(LegacyContext& c, const otf_epoch_rec& before, const otf_epoch_rec& newest,
                      const newest_state& kept) {
  // The seek logs its own reason.
  if (seek_epoch_pos(c, before.master_file_pos, before.remote_file_pos) != 0) {
    SetLastErrorText(kSeekFailed);
    return 1;
  }
  restore_epoch_positions(c, &newest);
  epoch_lists& l = c.lists;
  const bool reverse = c.settings.reverse != 0;
  for (;;) {
    if (read_again(c) != kLineupEpoch) {
      SetLastErrorText(kPrematureEnd);
      return 1;
    }
    const double ahead = fold(kept.epoch_time - l.epoch_time);
    if (ahead == 0.0) break;
    if (reverse ? ahead > 0.0 : ahead < 0.0) {
      SetLastErrorText(kNewestLost);
      return 1;
    }
  }
  // Read again, R leaves the files where it left them before.
  std::int64_t master = 0, remote_file = 0;
  tell_epoch_pos(c, &master, &remote_file);
  if (master != kept.master_file || remote_file != kept.remote_file) {
    SetLastErrorText(kNewestLost);
    return 1;
  }
  l.epoch_time = kept.epoch_time;
  l.prev_epoch_time = kept.prev_epoch_time;
  l.master_time = kept.master_time;
  l.remote_time = kept.remote_time;
  pos_rec& remote = c.remote;
  std::copy(kept.pos, kept.pos + 3, remote.pos);
  std::copy(kept.vel, kept.vel + 3, remote.vel);
  remote.height = kept.height;
  return satellites_and_base(c, newest.sats[0].prn, kQuiet);
}

// The working covariance started again, the block of the states
// in use copied into the current covariance.
void restart_covariance(LegacyContext& c) {
  double** P = c.matrices.P.get();
  double** P_post = c.matrices.P_post.get();
  const double offset_var = P[kTimeOffsetState][kTimeOffsetState];
  for (int i = 0; i < kMaxStates; ++i) std::fill(P[i], P[i] + kMaxStates, 0.0);
  for (int i = 0; i < 3; ++i) {
    P[i][i] = kStartPosVariance;
    P[3 + i][3 + i] = kStartVelVariance;
  }
  P[kTimeOffsetState][kTimeOffsetState] = c.settings.glonass != 0 ? offset_var : 0.0;
  for (int i = kTimeOffsetState + 1; i < kMaxStates; ++i) P[i][i] = kUnknownAmbVariance;
  const int n = std::clamp(c.filter.num_states, 0, kMaxStates);
  for (int i = 0; i < n; ++i) std::copy(P[i], P[i] + n, P_post[i]);
}

}  // namespace

std::int32_t restore_otf(LegacyContext& context, std::int32_t nsol, const std::int32_t* list,
                         qs_intersection* best, std::int32_t dual, std::int32_t minsats,
                         std::int32_t maxback) {
  LegacyContext& c = context;
  const proc_settings& s = c.settings;
  const kar_buffer_state& b = c.kar_buffer;
  const otf_epoch_rec* records = c.kar_store.records.get();

  if (records == nullptr || b.count < 2 || b.count > c.kar_store.allocated) {
    SetLastErrorText(kOneMinute);
    return kRestoreError;
  }

  // Whether the L2 slip words must agree too, and whether both
  // frequencies' integers are restored.
  const bool iono_free = s.iono_model == kIonoFree;
  const bool relative = s.iono_model == kIonoRelative && c.run.rel_iono_engaged != 0;
  const bool iono_flag = dual != 0 && s.l2_noise == kL2NoiseIono && (iono_free || relative);
  const bool compare_l2 = iono_free || iono_flag;

  // The walk back.
  const otf_epoch_rec& R = records[b.count - 1];
  const std::int32_t B = R.sats[0].prn;
  const std::int32_t n_sol =
      list != nullptr ? std::clamp(nsol, 0, static_cast<std::int32_t>(kListEntries)) : 0;
  std::int32_t common[kListEntries] = {};
  std::int32_t common_count = 0;
  std::int32_t earliest = -1;
  std::int32_t back = 0;
  for (std::int32_t i = b.count - 2; i >= 0; --i) {
    const otf_epoch_rec& Q = records[i];
    if (Q.sats[0].prn != B) break;
    if (s.kar_mode == kKarAutomatic && s.issue_kar_dop.on != 0 &&
        Q.dd_dop > s.issue_kar_dop.value) {
      break;
    }
    std::int32_t joined[kListEntries];
    std::int32_t n = 0;
    for (std::int32_t k = 0; k < n_sol; ++k) {
      const std::int32_t prn = list[k];
      const otf_list_rec* r = find_entry(R, prn);
      if (r == nullptr) {
        SetLastErrorText(kMisMatch);
        return kRestoreError;
      }
      const otf_list_rec* q = find_entry(Q, prn);
      if (q == nullptr || q->slip_count != r->slip_count || prn < 1 || prn > kMaxGpsPrn) continue;
      if (compare_l2 && q->l2_slip_count != r->l2_slip_count) continue;
      joined[n++] = prn;
    }
    if (n + 1 < minsats) break;
    ++back;
    if (maxback > 0 && back >= maxback) break;
    earliest = i;
    common_count = n;
    std::copy(joined, joined + n, common);
  }

  // The driver applies the solution here instead: over the float
  // covariance its integers would keep the position tied to the float
  // ambiguities it replaces, so the covariance starts again first.
  if (earliest < 0) {
    restart_covariance(c);
    return kRestoreNotPossible;
  }

  // The newest epoch's state, for putting the engine back.
  epoch_lists& l = c.lists;
  pos_rec& remote = c.remote;
  newest_state kept;
  tell_epoch_pos(c, &kept.master_file, &kept.remote_file);
  kept.epoch_time = l.epoch_time;
  kept.prev_epoch_time = l.prev_epoch_time;
  kept.master_time = l.master_time;
  kept.remote_time = l.remote_time;
  std::copy(remote.pos, remote.pos + 3, kept.pos);
  std::copy(remote.vel, remote.vel + 3, kept.vel);
  kept.height = remote.height;

  // A failure on the way puts the engine back at the newest epoch.
  if (move_back(c, records[earliest], B) != 0) {
    if (put_back(c, records[b.count - 2], R, kept) != 0) return kRestoreError;
    restart_covariance(c);
    return kRestoreNotPossible;
  }

  if (best != nullptr) std::copy(remote.pos, remote.pos + 3, best->pos);
  if (s.verbose != 0) print_position(c, remote.pos[0], remote.pos[1], remote.pos[2], kApproximate);

  // The filter starts again at the restored position, the integers of the
  // satellites common to the walk held in it.
  restart_covariance(c);
  const double amb_var = minsats == kRelaxedMinSats ? kRelaxedAmbVariance : kFixedAmbVariance;
  restore_integer_position(c, &remote.pos[0], &remote.pos[1], &remote.pos[2], 1, amb_var,
                           common_count, common, iono_flag ? 1 : 0);

  // Only the common satellites continue; every other one starts anew.
  channel_rec* channels = c.tables.channels.get();
  for (std::int32_t i = 1; i < l.state_count && i < kListEntries; ++i) {
    const std::uint32_t prn = l.dd_prn_list[i];
    if (prn < static_cast<std::uint32_t>(kSatSlots)) channels[prn].status = kStatusNew;
  }
  for (std::int32_t i = 0; i < common_count; ++i) {
    if (common[i] >= 1 && common[i] < kSatSlots) channels[common[i]].status = kStatusContinuing;
  }
  // A satellite that starts anew here keeps no relative-ionosphere
  // reference of the newest epoch: taken after a later slip, it would
  // correct this epoch's carriers by that slip's geometry-free jump.
  for (std::int32_t i = 1; i < l.state_count && i < kListEntries; ++i) {
    const std::uint32_t prn = l.dd_prn_list[i];
    if (prn >= static_cast<std::uint32_t>(kSatSlots) || channels[prn].status != kStatusNew)
      continue;
    channels[prn].rel_iono_active = 0;
    channels[prn].rel_iono_corr = 0.0;
  }

  // The log names the base and the restored satellites.
  char line[kPrnLineSize];
  int used = std::snprintf(line, sizeof line, kRestoring, B);
  for (std::int32_t i = 0; i < common_count && used > 0 && used < kPrnLineSize; ++i) {
    used += std::snprintf(line + used, sizeof line - static_cast<std::size_t>(used), kRestoringPrn,
                          common[i]);
  }
  // The last ", " goes.
  if (used >= 2 && used < kPrnLineSize) line[used - 2] = '\0';
  log_message(c, line);

  // A failed update leaves the filter unusable: an error, as at any
  // epoch.
  if (filter_update(c, kUpdates, kNoSkippedPrn) != kUpdateDone) return kRestoreError;
  return kRestoreDone;
}
