#include "legacy/kar/kar_control.h"

#include <algorithm>
#include <cmath>

#include "gnss/core/last_error.h"
#include "gnss/math/vec3.h"
#include "legacy/filter/message_log.h"
#include "legacy/filter/residual_checks.h"
#include "legacy/kar/kar_driver.h"
#include "legacy/kar/otf_search.h"

namespace {

// Reasons of an engagement and its refusals.
constexpr const char* kDoKarL1 = "DO_KAR_L1 command issued";
constexpr const char* kStaticStart = "KAR engaged at start of initial STATIC period";
constexpr const char* kDistanceDropped = "KAR engaged because distance became lower than tolerance";
constexpr const char* kLossOfLock = "KAR engaged due to total loss of lock";
constexpr const char* kPoorGeometry = "KAR engaged due to poor satellite geometry";
constexpr const char* kVeryPoorGeometry = "KAR engaged due to extremely poor satellite geometry";
constexpr const char* kTimeElapsed = "KAR engaged due to time elapsed";
constexpr const char* kUserRequest = "KAR engaged at user's request";
constexpr const char* kTooFar = "KAR cannot be engaged because base-remote separation is too large";
constexpr const char* kHighResiduals = "KAR not initialized on this epoch due to high residuals";
constexpr const char* kManualReset = "Inducing loss of lock for manual KAR engage";
// The driver's answers.
constexpr const char* kFewSatellites = "  KAR unsuccessful, less than 5 satellites";
constexpr const char* kNeedTime =
    "  KAR unsuccessful, not enough time has elapsed (need %.2lf minutes)";
constexpr const char* kSearchesFailed = "  KAR unsuccessful, ambiguity searhes failed";
constexpr const char* kTolerancesFailed = "  KAR unsuccessful, tolerances failed";
constexpr const char* kDopTooHigh = "  KAR unsuccessful, DD_DOP too high";
constexpr const char* kDeviationTooHigh =
    "  KAR unsuccessful, position standard deviation too high";
constexpr const char* kRestarting = "  KAR unsuccessful, too much time has elapsed, restarting...";
constexpr const char* kDistanceTooLong = "  KAR unsuccessful, distance too long";

constexpr std::int32_t kModeAutomatic = 2;
constexpr std::int32_t kModeRequests = 3;
constexpr std::int32_t kForward = 0;  // USERKAR directions
constexpr std::int32_t kReverse = 1;
constexpr std::int32_t kBoth = 2;
constexpr double kRequestWindow = 60.0;    // s a USERKAR request holds after its time
constexpr double kUnsetTime = -1.0e20;     // s: below it no engagement was seen yet
constexpr double kLossOfLockVar = 1.0e10;  // added to an ambiguity variance: a new ambiguity
constexpr double kWeekSeconds = 604800.0;
constexpr double kWeekFold = 300000.0;

// A time difference folded into the week.
double fold(double dt) {
  if (dt < -kWeekFold) return dt + kWeekSeconds;
  if (dt > kWeekFold) return dt - kWeekSeconds;
  return dt;
}

// The DD_DOP of the last written epoch crossed `limit` upwards from the one
// before.
bool dop_crossed(const solution_output_state& o, double limit) {
  return o.prev_dd_dop <= limit && limit < o.dd_dop;
}

// Counts of one epoch's engagement decision.
struct Engagement {
  std::int32_t engage = 0;     // e
  std::int32_t requested = 0;  // m: USERKAR entries among them
};

// Every unused USERKAR entry whose window holds the epoch (the 60 s after
// its time in the processing direction) engages and is used up.
void scan_requests(LegacyContext& c, double t, Engagement& e) {
  proc_settings& s = c.settings;
  const bool reverse = s.reverse != 0;
  const std::int32_t count = std::clamp(s.user_kar_count, 0, kLegacyMaxUserKar);
  for (std::int32_t i = 0; i < count; ++i) {
    user_kar_request& u = s.user_kar[i];
    if (u.used != 0) continue;
    const bool direction = u.direction == kBoth || u.direction == (reverse ? kReverse : kForward);
    const double dt = reverse ? fold(u.time - t) : fold(t - u.time);  // s past the request
    if (!direction || dt < 0.0 || dt >= kRequestWindow) continue;
    log_message(c, kUserRequest);
    ++e.engage;
    ++e.requested;
    ++u.used;
  }
}

void engage_with(LegacyContext& c, const char* text, Engagement& e) {
  log_message(c, text);
  e.engage = 1;
}

// The automatic triggers of an idle KAR, after the far flag and
// the loss-of-lock trigger were passed over.
void automatic_triggers(LegacyContext& c, double t, Engagement& e) {
  const proc_settings& s = c.settings;
  const solution_output_state& o = c.output;
  const bool geometry = c.lists.kinematic == 0 || s.kar_static != 0;
  if (geometry && s.issue_kar_dop.on != 0 && dop_crossed(o, s.issue_kar_dop.value)) {
    engage_with(c, kPoorGeometry, e);
  } else if (geometry && dop_crossed(o, s.dop_tol)) {
    engage_with(c, kVeryPoorGeometry, e);
  } else if (s.issue_kar_time.on != 0) {
    // With the time trigger on the request list is not consulted.
    if (std::fabs(fold(t - c.kar.last_time)) > s.issue_kar_time.value * 60.0) {
      engage_with(c, kTimeElapsed, e);
    }
  } else {
    scan_requests(c, t, e);
  }
}

// The engagement of this epoch: the first branch that applies decides.
Engagement decide(LegacyContext& c, std::int32_t ncont, std::int32_t nslipped, double t, double d) {
  const proc_settings& s = c.settings;
  kar_control_state& k = c.kar;
  const bool idle = k.state == kKarIdle;
  const bool automatic = s.kar_mode == kModeAutomatic;
  Engagement e;
  if (s.do_kar_l1 != 0 && idle && k.far == 0) {
    // While the far flag is set only the baseline's shortening engages,
    // DO_KAR_L1 included: otherwise it would engage at the epoch after a
    // veto, on the baseline the veto refused.
    engage_with(c, kDoKarL1, e);
  } else if (automatic && s.kar_static != 0 && c.lists.solutions_written == 0 &&
             s.fixed_static == 0 && s.quick_static == 0) {
    engage_with(c, kStaticStart, e);
  } else if (k.far != 0) {
    if (d < s.kar_distance) {
      engage_with(c, kDistanceDropped, e);
      k.far = 0;
    }
  } else if (s.kar_mode == kModeRequests) {
    if (idle) scan_requests(c, t, e);
  } else if (automatic && ncont < c.otf.kar_sat_threshold && nslipped > 0 &&
             (c.lists.kinematic == 0 || s.kar_static != 0)) {
    if (idle) log_message(c, kLossOfLock);
    e.engage = 1;
  } else if (automatic && idle) {
    automatic_triggers(c, t, e);
  }
  return e;
}

// KAR_MANUAL_RESET: every non-base satellite of the epoch loses lock, its
// ambiguity becoming new to the filter.
void induce_loss_of_lock(LegacyContext& c) {
  log_message(c, kManualReset);
  epoch_lists& l = c.lists;
  channel_rec* channels = c.tables.channels.get();
  double** P = c.matrices.P.get();
  const std::int32_t states = std::min(l.state_count, static_cast<std::int32_t>(kListEntries));
  for (std::int32_t i = 1; i < states; ++i) {
    const std::uint32_t prn = l.dd_prn_list[i];
    if (prn < kSatSlots) ++channels[prn].slip_count;
    if (6 + i < kMaxStates) P[6 + i][6 + i] += kLossOfLockVar;
  }
}

// The message of a driver result other than "more time"; null for none.
const char* driver_message(std::int32_t r) {
  switch (r) {
    case kKarFewSatellites:
      return kFewSatellites;
    case kKarSearchFailed:
      return kSearchesFailed;
    case kKarTestsFailed:
      return kTolerancesFailed;
    case kKarHighDop:
      return kDopTooHigh;
    case kKarHighDeviation:
      return kDeviationTooHigh;
    case kKarRestarted:
      return kRestarting;
    case kKarTooLong:
      return kDistanceTooLong;
    default:  // passed, not searched
      return nullptr;
  }
}

// The driver's result as the state and its message. Only a passed
// and applied KAR returns to idle.
std::int32_t run_driver(LegacyContext& c, std::int32_t dual) {
  const std::int32_t r = kar_driver(c, dual);
  if (r < 0) return kKarControlError;
  if (r == kKarPassed) c.kar.state = kKarIdle;
  if (r == kKarMoreTime) {
    log_format(c, kNeedTime, get_kar_need_minutes(c));
  } else if (const char* text = driver_message(r); text != nullptr) {
    log_message(c, text);
  }
  return kKarControlOk;
}

}  // namespace

void reset_kar_state(LegacyContext& context) {
  context.kar.state = kKarIdle;
  context.kar.far = 0;
  context.kar.last_time = kNoKarYet;
}

std::int32_t kar_control(LegacyContext& context, std::int32_t ncont, std::int32_t nslipped) {
  LegacyContext& c = context;
  const proc_settings& s = c.settings;
  kar_control_state& k = c.kar;
  if (s.kar_mode == 0 && s.do_kar_l1 == 0) return kKarControlOk;
  const double t = c.lists.epoch_time;
  if (k.last_time < kUnsetTime) k.last_time = t;

  // The engagement, and the veto of automatic ones beyond KAR_DISTANCE.
  const double d = EcefDistance(c.remote.pos, c.master.pos);  // m
  Engagement e = decide(c, ncont, nslipped, t, d);
  if (d > s.kar_distance && e.engage > 0 && k.far == 0 && e.requested == 0) {
    log_message(c, kTooFar);
    e.engage = 0;
    k.far = 1;
  }

  if (k.state == kKarIdle) {
    if (e.engage == 0) return kKarControlOk;
    if (count_bad_resid(c, c.dd_resid_table) > 0) {
      SetLastErrorText(kHighResiduals);
      log_message(c, kHighResiduals);
      return kKarControlOk;
    }
  }

  // An engaged KAR is not restarted by a new trigger: it keeps running.
  const std::int32_t dual = s.use_l2 != 0 ? 1 : 0;
  if (e.engage > 0) {
    if (s.kar_manual_reset != 0 && e.requested > 0) induce_loss_of_lock(c);
    k.last_time = t;
    if (k.state == kKarIdle) {
      const std::int32_t r = Init_rtp_otf(c, dual);
      if (r < 0) return kKarControlError;
      if (r > 0) {
        k.state = kKarWaiting;
        return kKarControlOk;
      }
      k.state = kKarEngaged;
      return run_driver(c, dual);
    }
  }

  // The driver does not run at the epoch that ends the wait.
  if (k.state == kKarWaiting) {
    const std::int32_t r = Init_rtp_otf(c, dual);
    if (r < 0) return kKarControlError;
    if (r == 0) k.state = kKarEngaged;
    return kKarControlOk;
  }
  return run_driver(c, dual);
}
