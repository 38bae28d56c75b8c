// The induced loss of lock, the filter restart, the static position kept
// for it and the state list's backup (residual_checks.h).
#include <algorithm>
#include <cmath>

#include "gnss/core/last_error.h"
#include "legacy/filter/code_carrier_lsq.h"
#include "legacy/filter/code_lsq.h"
#include "legacy/filter/message_log.h"
#include "legacy/filter/remote_check.h"
#include "legacy/filter/residual_checks.h"
#include "legacy/filter/sat_tables.h"
#include "legacy/filter/time_coord_helpers.h"

namespace {

// Messages of the restart.
constexpr const char* kLossOfLock =
    "Filter Reset. Inducing total loss of lock, can be disabled from advanced options";
constexpr const char* kUnknownType = "Internal Error: Unrecognized Type %d in LoadShotGun()";
constexpr const char* kRestarting = "Performing a Filter RESTART";
constexpr const char* kCodeAccuracy =
    "  Resolution at C/A code accuracy, can be disabled from advanced options";
constexpr const char* kRestartFailedText = "  Filter RESTART failed - Resetting  Position";
constexpr const char* kRestoring = "  Restoring last static position (STD=%.3lf m)";
constexpr const char* kCannotRestore =
    "  Cannot restore last static position. Reverting to C/A code accuracy";

constexpr double kRestartAmbLimit = 0.5;       // m^2: ambiguities whose carriers seed the restart
constexpr double kUnknownPosition = 10000.0;   // m^2: a position known to the code only
constexpr double kVelocityVariance = 1.0;      // (m/s)^2 after a restart
constexpr double kKeptOffsetLimit = 5.0;       // m: a larger time offset starts again
constexpr double kStaticAmbVariance = 1.0e10;  // m^2, the ambiguities of a restored position
constexpr int kFirstAmbiguityState = 7;
constexpr std::uint8_t kStatusNew = 1;

void CopyMatrix(double** from, double** to) {
  for (int i = 0; i < kMaxStates; ++i) std::copy_n(from[i], kMaxStates, to[i]);
}

void ZeroMatrix(double** m) { matrix_zero(m, kMaxStates, kMaxStates); }

// The list's satellites from entry `first` on (the base is entry 0).
template <typename Visit>
void ForListSats(LegacyContext& c, std::int32_t first, Visit visit) {
  const std::int32_t count = std::min(c.lists.state_count, kListEntries);
  for (std::int32_t k = first; k < count; ++k) visit(c.tables.channels[c.lists.dd_prn_list[k]]);
}

}  // namespace

void LoadShotGun(LegacyContext& context, std::int32_t type) {
  LegacyContext& c = context;
  if (type == kChecksRepaired) {
    if (c.settings.code_only != 0) filter_restart(c);
  } else if (type == kChecksRestart) {
    if (c.settings.shotgun == 0) return;
    ++c.lists.not_fixed;
    log_message(c, kLossOfLock);
    ForListSats(c, 0, [](channel_rec& ch) { ++ch.slip_count; });
    ++c.lists.disturbed_epochs;
    c.repair.restart_pending = 1;
  } else {
    log_format(c, kUnknownType, static_cast<int>(type));
  }
}

std::int32_t filter_restart(LegacyContext& context) {
  LegacyContext& c = context;
  filter_values& f = c.filter;
  double** post = c.matrices.P_post.get();
  log_message(c, kRestarting);
  ++c.lists.not_fixed;
  // A kinematic or code-only run restarts from the code solution.
  if (c.lists.kinematic != 0 || c.settings.code_only != 0) {
    log_message(c, kCodeAccuracy);
    const double offset_variance = post[6][6];
    ZeroMatrix(post);
    double code_rms = 0.0, carrier_rms = 0.0, sigma = 0.0;
    const std::int32_t r =
        RunCodeCarrierLsq(c, 1, 1, kRestartAmbLimit, -1, &code_rms, &carrier_rms, &sigma);
    // A solution without carrier rows (code only, every ambiguity just
    // reset) has RMS 0; a position variance of 0 would make the filter
    // ignore every later code row.
    const double seed = carrier_rms * carrier_rms;
    const double position = r == kCclConverged && seed > 0.0 ? seed : kUnknownPosition;
    for (int i = 0; i < 3; ++i) {
      post[i][i] = position;
      post[3 + i][3 + i] = kVelocityVariance;
    }
    if (std::fabs(f.gln_time_offset) <= kKeptOffsetLimit) {
      post[6][6] = offset_variance;
    } else {
      post[6][6] = f.gln_initial_var;
      f.gln_time_offset = f.gln_initial;
    }
    for (int i = kFirstAmbiguityState; i < kMaxStates; ++i) post[i][i] = f.amb_reset_var;
    if ((r == kCclStep || r == kCclSingular) && lsq_code_solution(c, 1) != kLsqSolved) {
      log_message(c, kRestartFailedText);
      reset_remote_position(c);
      return kRestartFailed;
    }
    CopyMatrix(post, c.matrices.P.get());
  } else {
    restore_static_position(c);
  }
  // Every list satellite's ambiguity starts again, loosely.
  const double reset = f.amb_reset_var;
  ForListSats(c, 1, [reset](channel_rec& ch) {
    ++ch.slip_count;
    ch.carried_amb_var = reset;
    ch.status = kStatusNew;
  });
  return kRestartDone;
}

void reset_remote_position(LegacyContext& context) {
  check_remote_position(context, 0.0);
  copy_lock_indicators(context);
  ++context.lists.not_fixed;
}

void save_static_position(LegacyContext& context) {
  static_position_save& save = context.repair.static_pos;
  if (context.lists.kinematic != 0) {
    save.kept = 0;
    return;
  }
  double** post = context.matrices.P_post.get();
  std::copy_n(context.remote.pos, 3, save.pos);
  for (int i = 0; i < 3; ++i) std::copy_n(post[i], 6, save.block[i]);
  save.kept = 1;
}

std::int32_t restore_static_position(LegacyContext& context) {
  LegacyContext& c = context;
  static_position_save& save = c.repair.static_pos;
  double** post = c.matrices.P_post.get();
  pos_rec& remote = c.remote;
  ZeroMatrix(post);
  for (int i = kFirstAmbiguityState; i < kMaxStates; ++i) post[i][i] = kStaticAmbVariance;
  // A kept position comes back; without one the code solution stands in.
  if (save.kept != 0) {
    const double trace = save.block[0][0] + save.block[1][1] + save.block[2][2];
    log_format(c, kRestoring, std::sqrt(trace));
    std::copy_n(save.pos, 3, remote.pos);
    // The kept rows and their transpose, so that P+ stays symmetric.
    for (int i = 0; i < 3; ++i) {
      std::copy_n(save.block[i], 6, post[i]);
      for (int j = 3; j < 6; ++j) post[j][i] = save.block[i][j];
    }
  } else {
    log_message(c, kCannotRestore);
    // The code solution scales its covariance by the variances it finds.
    for (int i = 0; i < 3; ++i) post[i][i] = kUnknownPosition;
    if (lsq_code_solution(c, 1) != kLsqSolved) log_message(c, GetLastErrorText());
  }
  // The velocity starts again at zero with a loose variance.
  for (int i = 0; i < 3; ++i) {
    remote.vel[i] = 0.0;
    post[3 + i][3 + i] += kVelocityVariance;
  }
  double latitude = 0.0, longitude = 0.0;
  ecef_to_geo(c, remote.pos[0], remote.pos[1], remote.pos[2], &latitude, &longitude,
              &remote.height);
  CopyMatrix(post, c.matrices.P.get());
  save.kept = 0;
  return 0;
}

void save_prn_list(LegacyContext& context) {
  repair_words& r = context.repair;
  std::copy(std::begin(context.lists.dd_prn_list), std::end(context.lists.dd_prn_list),
            std::begin(r.prn_backup));
  r.prn_backup_count = context.lists.state_count;
}

void restore_prn_list(LegacyContext& context) {
  const repair_words& r = context.repair;
  std::copy(std::begin(r.prn_backup), std::end(r.prn_backup),
            std::begin(context.lists.dd_prn_list));
  context.lists.state_count = r.prn_backup_count;
}

void remove_prn(LegacyContext& context, std::uint32_t prn) {
  epoch_lists& l = context.lists;
  const std::uint32_t* first = l.dd_prn_list;
  const std::uint32_t* end = first + std::clamp(l.state_count, 0, kListEntries);
  if (prn == 0 || std::find(first, end, prn) == end) return;
  const repair_words& r = context.repair;
  std::int32_t n = 0;
  for (std::int32_t k = 0; k < kListSize && r.prn_backup[k] != 0; ++k) {
    if (r.prn_backup[k] != prn) l.dd_prn_list[n++] = r.prn_backup[k];
  }
  std::fill(l.dd_prn_list + n, l.dd_prn_list + kListSize, 0u);
  --l.state_count;
}
