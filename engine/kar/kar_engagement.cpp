// The KAR object's per-epoch entry points on the epoch road: the engagement
// test, which also drives every engaged baseline through the driver, and the
// shortest baseline.
#include <cmath>

#include "engine/dataset/data_set.h"
#include "engine/filter/kalman_filter.h"
#include "engine/kar/kar.h"
#include "engine/settings/cfg_options.h"
#include "engine/settings/proc_settings.h"
#include "gnss/core/error_text.h"
#include "gnss/math/vec3.h"
#include "gnss/time/gps_time.h"

namespace {

// Texts of the engagement test.
constexpr const char* kAllocFailed =
    "Internal error: Allocation did not succeed, KAR cannot process "
    "(AllocSucceed:%d,Allocxyz:%d,AllocDataArray:%d)";
constexpr const char* kDoKarL1 = "*** DO_KAR_L1 command issued";
constexpr const char* kAtStartUp = "*** KAR engaged at start-up";
constexpr const char* kAtStaticStart = "*** KAR engaged at start of initial STATIC period";
constexpr const char* kDistanceDropped =
    "*** KAR now engaged because distance became lower than tolerance";
constexpr const char* kResidualsAcceptable =
    "*** KAR now engaged because residuals became acceptable";
constexpr const char* kFilterReset = "*** KAR enaged due to occurance of filter reset";
constexpr const char* kLossOfLock = "*** KAR engaged due to total loss of lock";
constexpr const char* kPoorGeometry = "*** KAR engaged due to poor satellite geometry";
constexpr const char* kVeryPoorGeometry =
    "*** KAR engaged due to extremely poor satellite geometry";
constexpr const char* kOnTime = "*** KAR engaged on time";
constexpr const char* kUserRequest = "*** KAR engaged at user's request";
constexpr const char* kUserReset = "$$$ Issuing filter reset at user's request";
constexpr const char* kTooFar =
    "Note: KAR cannot be engaged at this distance (%.1lf km) on baseline %s";
constexpr const char* kHighResiduals =
    "Note: KAR not initialized on this epoch due to high residuals";
constexpr const char* kEngagedOn =
    "  KAR engaged on baseline %s at distance of %.1lf km and PosAccuracy of %.3lf m";
constexpr const char* kTooFewNow = "*** Too few satellites right now, KAR will be engaged soon";
constexpr const char* kOffInterval = "*** not on interval, KAR will engage soon";
constexpr const char* kStartingOver =
    "*** KAR starting over on baseline %s due to some previous failure";
constexpr const char* kNowEngaging =
    "*** KAR now engaging as there are enough satellites (and on proper interval)";

constexpr std::uint32_t kKarAutomatic = 2;  // KAR mode: automatic KAR
constexpr std::uint32_t kKarUserOnly = 3;   // KAR mode: user requests only
// USERKAR directions.
constexpr std::int32_t kUserKarForward = 0;
constexpr std::int32_t kUserKarReverse = 1;
constexpr std::int32_t kUserKarBoth = 2;
constexpr double kUserKarWindow = 60.0;  // s after (before, in reverse) its time a request holds

void Send(const CKar& kar, const char* text) { kar.SendText(text); }

// Root of the sum of the remote's three position variances in Cx(+) (m); 0
// without them.
double PositionSigma(const CKalmanFilter* filter, const BaselineData& b) {
  if (filter == nullptr) return 0.0;
  const CMatrix& cx = filter->CxPlus();
  const std::int32_t s0 = b.remoteFirstState;
  if (s0 < 0 || s0 + 2 >= cx.Rows() || s0 + 2 >= cx.Cols()) return 0.0;
  const double v = cx(s0, s0) + cx(s0 + 1, s0 + 1) + cx(s0 + 2, s0 + 2);
  return std::sqrt(v > 0.0 ? v : 0.0);
}

// A completed fixed-static session covers now, when fixed static is on.
bool Covered(const CKar& kar, const FixedSessionCover& cover) {
  return kar.settings.fixedStatic != 0 && cover.covered;
}

// The previous DD_DOP not above `limit` and the current one above it.
bool Crossed(const CDataSet& data, double limit) {
  return data.prevDdDop <= limit && data.ddDop > limit;
}

// Every USERKAR entry not used yet that fits the direction and lies within
// 60 s after its time (before it in reverse): sent, used, and its reset
// requested. Returns how many fired.
std::int32_t UserRequests(CKar& kar, CKalmanFilter* filter, double now) {
  const ProcSettings& s = kar.settings;
  const bool reverse = s.direction != 0;
  const std::int32_t count = s.userKarCount < kCfgMaxUserKar ? s.userKarCount : kCfgMaxUserKar;
  std::int32_t fired = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    UserKarEntry& u = kar.userRequests[i];
    if (u.zero != 0) continue;
    if (u.direction != kUserKarBoth && u.direction != (reverse ? kUserKarReverse : kUserKarForward))
      continue;
    double dt = TimeDiffWeekWrap(now, u.time);
    if (reverse) dt = -dt;
    if (!(dt >= 0.0 && dt < kUserKarWindow)) continue;
    Send(kar, kUserRequest);
    ++fired;
    ++u.zero;
    if (u.reset != 0) {
      Send(kar, kUserReset);
      if (filter != nullptr) filter->IssueReset(0);
    }
  }
  return fired;
}

// StartBuffer at the remote's current position.
KarStartResult StartAttempt(CKar& kar, const BaselineData& b) {
  return kar.StartBuffer(b.index, kar.settings.l2Ambiguity != 0 ? 1 : 0, b.remote->pos->ecef);
}

}  // namespace

// The engagement test of one baseline (see CKar::CheckEngagement).
KarStatus CKar::EngageBaseline(BaselineData& baseline, std::int32_t lostFix,
                               const FixedSessionCover& cover) {
  const CDataSet& epochData = *data;
  const ProcSettings& s = settings;
  if (baseline.index < 0 || baseline.index >= kMaxBaselines || baseline.master == nullptr ||
      baseline.remote == nullptr)
    return kKarOk;
  KarBaseline& block = baselines[baseline.index];
  if (block.baseline == nullptr) return kKarOk;
  const double now = epochData.epochTime;
  if (block.seen == 0) {
    block.seen = 1;
    block.engageOnTimeRef = now;
  }
  const bool automatic = s.karMode == kKarAutomatic;
  const bool kinematic = baseline.kinematic != 0;
  const bool karStatic = s.karStatic != 0;
  const bool idle = block.state == kKarIdle;
  const bool phaseFailed = filter != nullptr && filter->PhaseGroup().failed != 0;
  const bool resetNow = filter != nullptr && filter->LastResetTime() == now;
  const double d = EcefDistance(baseline.master->pos->ecef, baseline.remote->pos->ecef);  // m

  // The first reason that applies engages (a completed fixed-static session
  // may veto the two reasons it covers); only when none applies are the
  // user's requests examined.
  std::int32_t engage = 0;
  std::int32_t requests = 0;
  const char* text = nullptr;
  bool decided = true;
  if (s.doKarL1 != 0 && idle) {
    text = kDoKarL1;
  } else if (automatic && karStatic && epochData.epochsProcessed == 0) {
    if (kinematic) {
      text = kAtStartUp;
    } else if (!Covered(*this, cover)) {
      text = kAtStaticStart;
    }
  } else if (block.distanceWait != 0 && d < s.karDistance) {
    text = kDistanceDropped;
    block.distanceWait = 0;
  } else if (block.residualWait != 0 && !phaseFailed) {
    text = kResidualsAcceptable;
    block.residualWait = 0;
  } else if (resetNow && automatic) {
    // A static remote back on a solved session gets that position again
    // (up to three times) in place of a search.
    if (kinematic || !Covered(*this, cover) || !cover.mayReapply) text = kFilterReset;
  } else if (lostFix != 0 && automatic && (kinematic || karStatic)) {
    if (idle) {
      text = kLossOfLock;
    } else {
      engage = 1;
    }
  } else if (lostFix != 0 && s.karMode < kKarAutomatic) {
    // DO_KAR_L1 alone: nothing more to examine.
  } else if (automatic && idle) {
    if (kinematic || karStatic) {
      if (s.issueKarDop != 0 && Crossed(epochData, s.issueKarDopValue)) {
        text = kPoorGeometry;
      } else if (Crossed(epochData, s.dopTol)) {
        text = kVeryPoorGeometry;
      }
    }
    if (text == nullptr && s.issueKarTime != 0 &&
        std::fabs(TimeDiffWeekWrap(now, block.engageOnTimeRef)) >
            s.issueKarTimeValue * kSecondsPerMinute)
      text = kOnTime;
    decided = text != nullptr;
  } else {
    decided = false;
  }
  if (text != nullptr) {
    engage = 1;
    Send(*this, text);
  }
  if (!decided && (automatic || s.karMode == kKarUserOnly) && idle) {
    requests = UserRequests(*this, filter, now);
    engage += requests;
  }

  // The refusals: too far (unless the user asked), high residuals.
  char line[kLastErrorSize];
  if (d > s.karDistance && engage != 0 && block.distanceWait == 0 && requests == 0) {
    FormatErrorText(line, kTooFar, d / kMetresPerKilometre, baseline.name);
    Send(*this, line);
    block.distanceWait = 1;
    return kKarOk;
  }
  if (phaseFailed && idle && engage != 0) {
    Send(*this, kHighResiduals);
    block.residualWait = 1;
    return kKarOk;
  }

  // An idle baseline starts its buffer; the driver runs from the next epoch.
  if (idle && engage != 0) {
    if (epochData.baselineCount > 1) {
      FormatErrorText(line, kEngagedOn, baseline.name, d / kMetresPerKilometre,
                      PositionSigma(filter, baseline));
      Send(*this, line);
    }
    block.engageOnTimeRef = now;
    const KarStartResult r = StartAttempt(*this, baseline);
    if (r == kKarBufferFailed) {
      block.state = kKarStartFailed;
      return kKarError;
    }
    if (r == kKarTooFewToStart) {
      Send(*this, kTooFewNow);
      block.state = kKarWaitingToStart;
    } else if (r == kKarOffInterval) {
      Send(*this, kOffInterval);
      block.state = kKarWaitingToStart;
    } else {
      block.state = kKarEngaged;
    }
    return kKarOk;
  }
  if (block.state < 0) {
    if (block.state == kKarStartFailed) {
      FormatErrorText(line, kStartingOver, baseline.name);
      Send(*this, line);
    }
    const KarStartResult r = StartAttempt(*this, baseline);
    if (r == kKarBufferFailed) return kKarError;
    if (r != kKarBufferStarted) return kKarOk;
    Send(*this, kNowEngaging);
    block.state = kKarEngaged;
    return kKarOk;
  }
  if (block.state == kKarIdle) return kKarOk;
  const KarEpochResult r = ProcessKarEpoch(baseline.index, baseline.remote->pos->ecef);
  if (r == kKarEpochFailed) {
    Send(*this, failure.text);
    block.state = kKarWaitingToStart;
  } else if (r == kKarEpochRestored) {
    block.state = kKarIdle;
  }
  return kKarOk;
}

// The engagement test of one baseline, or of every baseline of the data
// set in order when `baseline` is null (the first answer 1 ends the call).
// `lostFix` is set when the baselines have lost their fixed ambiguities;
// `cover` tells of the completed fixed-static session at this epoch.
// With KAR mode 0 and DO_KAR_L1 off, or in code-only processing, there is
// nothing to engage: 0 at once. An unallocated object: 1 with "Internal
// error: Allocation did not succeed, KAR cannot process
// (AllocSucceed:%d,Allocxyz:%d,AllocDataArray:%d)" (allocated flag,
// intersection limit, epoch capacity). Otherwise per baseline the first
// engagement reason that applies (DO_KAR_L1, start-up with KAR_STATIC,
// the distance and residual waits, a filter reset at this epoch, loss of
// lock, the two DD_DOP crossings, ISSUE_KAR_TIME; then every fitting
// USERKAR entry), the refusals for distance and residuals (waits set, 0),
// the start of an idle baseline's buffer (StartBuffer: state 1, -1 or,
// failing, -2 and 1), the restart of a waiting one and the driver of an
// engaged one (ProcessKarEpoch: 0 back to idle, negative -1 with its text
// sent). 0, or 1 with the reason in the failure record.
KarStatus CKar::CheckEngagement(BaselineData* baseline, std::int32_t lostFix,
                                const FixedSessionCover& cover) {
  if ((settings.karMode == 0 && settings.doKarL1 == 0) || settings.codeOnly != 0) return kKarOk;
  if (allocated == 0 || intersectionLimit == 0 || epochCapacity == 0 || data == nullptr) {
    failure.Format(kAllocFailed, allocated, intersectionLimit, epochCapacity);
    return kKarError;
  }
  if (baseline != nullptr) return EngageBaseline(*baseline, lostFix, cover);
  const std::int32_t blocks = BaselineBlocks();
  for (std::int32_t i = 0; i < blocks; ++i)
    if (EngageBaseline(data->baselines[i], lostFix, cover) != 0) return kKarError;
  return kKarOk;
}

KarBaseline* CKar::FindShortestBaseline() {
  const std::int32_t blocks = BaselineBlocks();
  KarBaseline* shortest = nullptr;
  double best = 0.0;
  for (std::int32_t i = 0; i < blocks; ++i) {
    KarBaseline& block = baselines[i];
    const BaselineData* b = block.baseline;
    if (b == nullptr || b->master == nullptr || b->remote == nullptr) continue;
    const double d = EcefDistance(b->master->pos->ecef, b->remote->pos->ecef);  // m
    // Strictly shorter: the first of equal baselines stays.
    if (shortest == nullptr || d < best) {
      shortest = &block;
      best = d;
    }
  }
  return shortest;
}
