#include "engine/session/engine_operations.h"

#include "engine/session/engine_context.h"
#include "gnss/core/last_error.h"

namespace {

// Texts of the operations this build does not have yet.
constexpr char kNoStaticScan[] =
    "Fixed static processing is not available yet: this build cannot scan for static sessions";
constexpr char kNoFixed[] =
    "Fixed static processing is not available yet: this build cannot solve static sessions";
constexpr char kNoFilter[] =
    "Epoch processing is not available yet: this build has no filter processing";

// One stand-in per text and signature: the text into the last-error text.
template <const char* Text, typename... Args>
std::int32_t NotAvailable(EngineContext&, Args...) {
  SetLastErrorText(Text);
  return kOperationNotAvailable;
}

// KAR (engine/kar/kar.cpp, kar_engagement.cpp, kar_fix.cpp).
std::int32_t KarIsActiveOp(EngineContext& ctx, std::int32_t baseline) {
  return ctx.kar.IsActiveAt(baseline);
}
std::int32_t KarCheckEngagementOp(EngineContext& ctx, std::int32_t lostFix) {
  return ctx.kar.CheckEngagement(nullptr, lostFix);
}
std::int32_t EngagePositionFixOp(EngineContext& ctx) { return ctx.karFix.EngagePositionFix(); }

// Filter support (engine/filter/filter_support.cpp): the epoch checks of
// loss of lock and of the fixed ambiguities of all baselines.
std::int32_t CheckLossOfLockOp(EngineContext& ctx, std::int32_t report) {
  return ctx.filter.CheckLossOfLock(report);
}
std::int32_t CheckFixedAmbiguitiesOp(EngineContext& ctx) {
  return ctx.filter.CheckFixedAmbiguities(nullptr);
}

// Double differences (engine/filter/double_diffs.cpp): one baseline's DDs
// formed again (an index outside the data set forms none) and the relative
// ionospheric model of every baseline.
std::int32_t FormDoubleDiffsOp(EngineContext& ctx, std::int32_t baseline, double time) {
  CDataSet& d = ctx.dataSet;
  if (d.baselines != nullptr && baseline >= 0 && baseline < d.baselineCount)
    ctx.filter.FormDoubleDiffs(time, d.baselines[baseline]);
  return 0;
}
std::int32_t UpdateRelativeIonoModelOp(EngineContext& ctx) {
  ctx.filter.UpdateRelativeIonoModel(nullptr);
  return 0;
}

// Cycle slips (engine/filter/cycle_slips.cpp): every baseline's slip checks
// and base changes; 1 when no baseline is left valid.
std::int32_t ProcessSlipsAndBaseOp(EngineContext& ctx, std::int32_t report, std::int32_t useL2) {
  return ctx.filter.ProcessSlipsAndBase(report, useL2);
}

// Start-up least squares and prediction (engine/filter/lsq.cpp, predict.cpp).
std::int32_t InitializeFromLsqOp(EngineContext& ctx, double* caRms) {
  return ctx.filter.InitializeFromLsq(caRms);
}
std::int32_t PredictOp(EngineContext& ctx, double dt) { return ctx.filter.Predict(dt, nullptr); }

// Repair and reset (engine/filter/filter_repair.cpp, repair_search.cpp): the
// road reads a failed reset's text from the filter; the position check
// measures against the first master.
std::int32_t SaveRepairOp(EngineContext& ctx) {
  ctx.filter.SaveRepair();
  return 0;
}
std::int32_t RestoreRepairOp(EngineContext& ctx) {
  ctx.filter.RestoreRepair();
  return 0;
}
std::int32_t PerformResetOp(EngineContext& ctx) { return ctx.filter.PerformReset(); }
std::int32_t SetBaselineSDOp(EngineContext& ctx) {
  ctx.filter.SetBaselineSD();
  return 0;
}
std::int32_t RepairDataErrorsOp(EngineContext& ctx, double dt) {
  return ctx.filter.RepairDataErrors(dt);
}
std::int32_t CheckBadPosOp(EngineContext& ctx, double slopeLimit, double heightLimit) {
  return ctx.filter.CheckBadPos(slopeLimit, heightLimit, nullptr, nullptr);
}

// Base satellites and reset requests (engine/filter/base_satellites.cpp,
// filter_reset.cpp).
std::int32_t SetupEpochOp(EngineContext& ctx, std::int32_t requestedBase, std::int32_t report) {
  return ctx.filter.SetupEpoch(report, requestedBase);
}
std::int32_t IssueResetOp(EngineContext& ctx, std::int32_t report) {
  ctx.filter.IssueReset(report);
  return 0;
}

// Measurement update (engine/filter/measurement_update.cpp): one pass over
// every baseline, nothing left out; the road reads a failed pass's text and
// the failure count from the filter.
std::int32_t UpdateOp(EngineContext& ctx, std::uint32_t mask) {
  return ctx.filter.Update(mask, -1, -1);
}

// Solution read-outs (engine/filter/filter_readouts.cpp): the epoch's DOP
// block of every baseline into the data set (cleared when it fails), and
// the drift, quality, time-offset variance and constraint summary that the
// solution writers read.
std::int32_t ComputeDopsOp(EngineContext& ctx) { return ctx.filter.ComputeDataSetDops(); }
std::int32_t GetConstraintInfoOp(EngineContext& ctx, ConstraintInfo* info) {
  if (info != nullptr) ctx.filter.GetConstraintInfo(*info);
  return 0;
}
std::int32_t ComputeAmbiguityDriftOp(EngineContext& ctx, double* drift) {
  return ctx.filter.ComputeAmbiguityDrift(drift, nullptr);
}
std::int32_t ComputeQualityOp(EngineContext& ctx, double drift, double ddDop,
                              std::int32_t* quality) {
  const std::int32_t q = ctx.filter.ComputeQuality(drift, ddDop);
  if (quality != nullptr) *quality = q;
  return 0;
}
std::int32_t GetTimeOffsetVarianceOp(EngineContext& ctx, double* variance) {
  const double v = ctx.filter.GetTimeOffsetVariance();
  if (variance != nullptr) *variance = v;
  return 0;
}

}  // namespace

EngineOperations DefaultEngineOperations() {
  EngineOperations ops{};
  ops.StaticScan = NotAvailable<kNoStaticScan>;
  ops.SetupEpoch = SetupEpochOp;
  ops.InitializeFromLsq = InitializeFromLsqOp;
  ops.FixedProcessAll = NotAvailable<kNoFixed>;
  ops.FixedKinematicEpochs = NotAvailable<kNoFixed>;
  ops.FixedUpdatePosition = NotAvailable<kNoFixed>;
  ops.KarIsActive = KarIsActiveOp;
  ops.KarCheckEngagement = KarCheckEngagementOp;
  ops.EngagePositionFix = EngagePositionFixOp;
  ops.ProcessSlipsAndBase = ProcessSlipsAndBaseOp;
  ops.FormDoubleDiffs = FormDoubleDiffsOp;
  ops.UpdateRelativeIonoModel = UpdateRelativeIonoModelOp;
  ops.SaveRepair = SaveRepairOp;
  ops.RestoreRepair = RestoreRepairOp;
  ops.IssueReset = IssueResetOp;
  ops.PerformReset = PerformResetOp;
  ops.Predict = PredictOp;
  ops.SetBaselineSD = SetBaselineSDOp;
  ops.CheckLossOfLock = CheckLossOfLockOp;
  ops.Update = UpdateOp;
  ops.RepairDataErrors = RepairDataErrorsOp;
  ops.CheckBadPos = CheckBadPosOp;
  ops.ComputeDops = ComputeDopsOp;
  ops.CheckFixedAmbiguities = CheckFixedAmbiguitiesOp;
  ops.GetConstraintInfo = GetConstraintInfoOp;
  ops.ComputeAmbiguityDrift = ComputeAmbiguityDriftOp;
  ops.ComputeQuality = ComputeQualityOp;
  ops.GetTimeOffsetVariance = GetTimeOffsetVarianceOp;
  return ops;
}
