/*
 * Free functions that take the engine context and that InstallScript puts into an EngineOperations
 * table. They share one global Script: a test sets its result fields before a run, the functions
 * return them, and many write their arguments or call counts back for the test to check
 * afterwards. Some also change the context: SetupEpoch fills the baselines, IssueReset and
 * PerformReset drive resetPending, and Update leaves a covariance and, given a truth, the first
 * remote's position.
 */
#include "tests/engine/session/road_script.h"

#include <cmath>
#include <cstdio>

#include "engine/filter/kalman_filter.h"
#include "gnss/core/last_error.h"

namespace road_test {

// Global because the operations get only the context and their own arguments. Nothing here clears
// the counters, so they add up from run to run until a test assigns a new Script.
Script g_script;

namespace {

constexpr double kSolvedVariance = 1e-4;  // m^2 on every state: 1 cm standard deviation

std::int32_t Ok(EngineContext&) { return 0; }

// Every baseline whose stations both hold the epoch is valid, with its
// satellites above the mask (the first as base) and its ambiguity states
// after the remote's, 24 a baseline.
std::int32_t SetupEpoch(EngineContext& ctx, std::int32_t base, std::int32_t report) {
  ++g_script.setups;
  g_script.setupArgs[0] = base;
  g_script.setupArgs[1] = report;
  CDataSet& data = ctx.dataSet;
  for (std::int32_t i = 0; i < data.baselineCount; ++i) {
    BaselineData& b = data.baselines[i];
    b.valid = b.master->epochPresent != 0 && b.remote->epochPresent != 0 ? 1u : 0u;
    // A baseline left out here keeps the satellites, counts and state index of its last valid
    // epoch; only its valid flag changes.
    if (b.valid == 0) continue;
    b.satCount =
        ctx.filter.GetSatsAboveMask(b, ctx.filter.elevMask, 0, 0, b.prns, 0, ctx.filter.useGlonass);
    // The offset uses the baseline's index and not the number of valid ones, so its states stay in
    // place when another baseline drops out: baseline 2 starts 48 after kStatesPerRemote. One
    // block of remote states is allowed for, whatever the number of remotes.
    b.firstAmbState = kStatesPerRemote + i * kAmbiguitiesPerBaseline;
    b.usedCount = b.satCount;
    for (std::int32_t k = 0; k < b.satCount; ++k) b.usedPrns[k] = b.prns[k];
  }
  return g_script.setup;
}
std::int32_t Slips(EngineContext&, std::int32_t report, std::int32_t useL2) {
  ++g_script.slipsCalls;
  g_script.slipsArgs[0] = report;
  g_script.slipsArgs[1] = useL2;
  return g_script.slips;
}
std::int32_t FormDoubleDiffs(EngineContext& ctx, std::int32_t baseline, double time) {
  ++g_script.formDdCalls;
  g_script.formDdTime = time;
  // Only baseline 0 is sampled. The index comes from SetupEpoch, which must have run before, and
  // the diagonal element is read as it stands at this call.
  if (baseline == 0) {
    const std::int32_t state = ctx.dataSet.baselines[0].firstAmbState;
    g_script.formDdVariance = ctx.filter.m_CxStart(state, state);
  }
  return 0;
}
std::int32_t Restore(EngineContext&) {
  ++g_script.restores;
  return 0;
}
std::int32_t IssueReset(EngineContext& ctx, std::int32_t report) {
  ++g_script.resets[report != 0 ? 1 : 0];
  // Requests are counted, so two before the reset leave 2. PerformReset sets the count to 0 at
  // once, but only when its scripted result is 0; otherwise the reset stays pending.
  ++ctx.dataSet.resetPending;
  return 0;
}
std::int32_t PerformReset(EngineContext& ctx) {
  if (g_script.reset == 0) ctx.dataSet.resetPending = 0;
  return g_script.reset;
}
std::int32_t Predict(EngineContext&, double dt) {
  g_script.lastDt = dt;
  return g_script.predict;
}
std::int32_t LossOfLock(EngineContext&, std::int32_t report) {
  g_script.lossReport = report;
  return g_script.lossOfLock;
}

// The remote at its true place of the epoch (its antenna reference point),
// and a valid a-posteriori covariance of small variances.
std::int32_t Update(EngineContext& ctx, std::uint32_t mask) {
  ++g_script.updates;
  g_script.updateMask = mask;
  CKalmanFilter& filter = ctx.filter;
  // A scripted failure returns before the position, the covariance and its validity are touched,
  // so they stay as the earlier steps left them.
  if (g_script.update != 0) {
    filter.failures = g_script.failuresAfterUpdate;
    return g_script.update;
  }
  filter.failures = 0;
  if (g_script.truth != nullptr) {
    const double at = (ctx.dataSet.epochTime - g_script.firstEpoch) / g_script.interval;
    // Rounded, because the division can fall just short of a whole number: 0.3 s at an interval of
    // 0.1 s gives 2.9999999999999996, which a plain cast would turn into epoch 2 instead of 3.
    // Outside the truth the position is left alone, but the covariance below is still written.
    const std::int64_t epoch = static_cast<std::int64_t>(std::llround(at));
    if (epoch >= 0 && epoch < g_script.truthCount) {
      const TruthPosition& t = g_script.truth[epoch];
      StationPosRecord& pos = *ctx.dataSet.remotes[0].pos;
      for (int k = 0; k < 3; ++k) {
        pos.ecef[k] = t.ecef[k];
        pos.velocity[k] = 0.0;
      }
      pos.latitude = t.latitude;
      pos.longitude = t.longitude;
      pos.height = static_cast<float>(t.height);
      pos.time = ctx.dataSet.epochTime;
      pos.positionSet = 1;
    }
  }
  const std::int32_t n = filter.m_CxPlus.Rows() < filter.m_CxPlus.Cols() ? filter.m_CxPlus.Rows()
                                                                         : filter.m_CxPlus.Cols();
  // Only the diagonal is written; the other elements keep what they held.
  for (std::int32_t i = 0; i < n; ++i) filter.m_CxPlus(i, i) = kSolvedVariance;
  filter.validity = kCxStartValid | kCxMinusValid | kCxPlusValid;
  return 0;
}
std::int32_t Repair(EngineContext&, double) { return g_script.repair; }
std::int32_t BadPos(EngineContext&, double slope, double height) {
  g_script.badPosLimits[0] = slope;
  g_script.badPosLimits[1] = height;
  return g_script.badPos;
}
std::int32_t Dops(EngineContext& ctx) {
  // Written even when the scripted result is a failure. Only the first value comes from the
  // script.
  ctx.dataSet.dops[0] = g_script.ddDop;
  ctx.dataSet.dops[1] = 1.5;
  ctx.dataSet.dops[2] = 1.0;
  ctx.dataSet.dops[3] = 1.2;
  return g_script.dops;
}
std::int32_t LostFix(EngineContext&) { return g_script.lostFix; }
std::int32_t KarActive(EngineContext&, std::int32_t) { return g_script.karActive; }
std::int32_t KarEngagement(EngineContext& ctx, std::int32_t) {
  if (g_script.kar != 0)
    std::snprintf(ctx.kar.errorText, sizeof ctx.kar.errorText, "%s", "scripted KAR failure");
  return g_script.kar;
}
std::int32_t FixedAll(EngineContext&) {
  ++g_script.fixedCalls;
  return g_script.fixedSolved;
}
std::int32_t FixedKinematic(EngineContext&) { return g_script.fixedKinematic; }
std::int32_t Constraints(EngineContext&, ConstraintInfo* info) {
  *info = ConstraintInfo{};
  return 0;
}
// This and the three functions after it give the same value at each call and always succeed; the
// script has no field for them.
std::int32_t Drift(EngineContext&, double* drift) {
  *drift = 0.001;
  return 0;
}
std::int32_t Quality(EngineContext&, double, double, std::int32_t* quality) {
  *quality = 1;
  return 0;
}
std::int32_t TimeOffsetVariance(EngineContext&, double* variance) {
  *variance = 0.01;
  return 0;
}
std::int32_t StartFromLsq(EngineContext&, double* caRms) {
  *caRms = 1.0;
  return 0;
}

}  // namespace

// Must run on the table the engine will use. The entries set to Ok succeed and leave no trace in
// the script, so a test cannot tell from it whether they were called.
void InstallScript(EngineOperations& ops) {
  ops.SetupEpoch = SetupEpoch;
  ops.InitializeFromLsq = StartFromLsq;
  ops.FixedProcessAll = FixedAll;
  ops.FixedKinematicEpochs = FixedKinematic;
  ops.FixedUpdatePosition = Ok;
  ops.KarIsActive = KarActive;
  ops.KarCheckEngagement = KarEngagement;
  ops.EngagePositionFix = Ok;
  ops.ProcessSlipsAndBase = Slips;
  ops.FormDoubleDiffs = FormDoubleDiffs;
  ops.UpdateRelativeIonoModel = Ok;
  ops.SaveRepair = Ok;
  ops.RestoreRepair = Restore;
  ops.IssueReset = IssueReset;
  ops.PerformReset = PerformReset;
  ops.Predict = Predict;
  ops.SetBaselineSD = Ok;
  ops.CheckLossOfLock = LossOfLock;
  ops.Update = Update;
  ops.RepairDataErrors = Repair;
  ops.CheckBadPos = BadPos;
  ops.ComputeDops = Dops;
  ops.CheckFixedAmbiguities = LostFix;
  ops.GetConstraintInfo = Constraints;
  ops.ComputeAmbiguityDrift = Drift;
  ops.ComputeQuality = Quality;
  ops.GetTimeOffsetVariance = TimeOffsetVariance;
}

}  // namespace road_test
