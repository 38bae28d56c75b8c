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

// The KAR objects (engine/kar/kar.cpp), start-up step 15: each is reset,
// linked to the message sink, the data set, the filter and the two output
// files, given its settings and allocated; the KAR object buffers epochs
// and converts widelanes when L2 resolves ambiguities, the position-fix
// object works on single epochs. A failure's text goes into the last-error
// text, result 1.
std::int32_t SetUpKarObject(EngineContext& ctx, CKar& kar, std::int32_t mode,
                            std::int32_t conversionFlag, std::int32_t dualFlag,
                            std::int32_t limit) {
  const ProcSettings& s = ctx.settings;
  kar.Reset();
  kar.m_MessageFunc = WriteMessage;
  kar.data = &ctx.dataSet;
  kar.filter = &ctx.filter;
  kar.forwardFile = ctx.dataSet.solutionFile;
  kar.summaryFile = ctx.dataSet.summaryFile;
  kar.fixed = &ctx.fixed;
  kar.showTextFunc = ctx.config.ShowTextFunc;
  kar.resultFunc = ctx.config.ResultFunc;
  kar.settings.epochFilter = s.karEpochFilter;
  kar.settings.maxTime = s.karMaxTime;
  kar.settings.epochSize[0] = s.karEpochSize[0];
  kar.settings.epochSize[1] = s.karEpochSize[1];
  kar.settings.refine = s.karRefine;
  kar.settings.dataIntervalMs = s.dataIntervalMs;
  kar.settings.verbose = s.verbose;
  kar.settings.distWeight = s.karDistWeight;
  kar.settings.rmsKeepTol = s.karRmsKeepTol;
  kar.settings.covL2Scale = s.karCovL2Scale;
  kar.settings.covL2Offset = s.karCovL2Offset;
  kar.settings.karMode = s.karMode;
  kar.settings.doKarL1 = s.doKarL1;
  kar.settings.codeOnly = s.codeOnly;
  kar.settings.karStatic = s.karStatic;
  kar.settings.karDistance = s.karDistance;
  kar.settings.issueKarTime = s.issueKarTime;
  kar.settings.issueKarTimeValue = s.issueKarTimeValue;
  kar.settings.issueKarDop = s.issueKarDop;
  kar.settings.issueKarDopValue = s.issueKarDopValue;
  kar.settings.dopTol = s.dopTol;
  kar.settings.userKar = ctx.settings.userKar;
  kar.settings.userKarCount = s.userKarCount;
  kar.settings.fixedStatic = s.fixedStatic;
  kar.settings.l2Ambiguity = s.l2Ambiguity;
  kar.settings.datum = s.datum;
  kar.settings.initex = ctx.settings.initex;
  kar.settings.initexCount = s.initexCount;
  kar.settings.reverse = s.direction;
  kar.settings.startTime = s.startTime;
  kar.settings.exactInterval = s.karExactInterval;
  kar.settings.minTime[0] = s.karMinTime[0];
  kar.settings.minTime[1] = s.karMinTime[1];
  kar.settings.minAdd = s.karMinAdd;
  kar.settings.maxDop = s.karMaxDop;
  kar.settings.useDist = s.karUseDist;
  kar.settings.useDistValues[0] = s.karUseDistValues[0];
  kar.settings.useDistValues[1] = s.karUseDistValues[1];
  kar.settings.useFar = s.karUseFar;
  kar.settings.cube[0] = s.karCube[0];
  kar.settings.cube[1] = s.karCube[1];
  kar.settings.covL2 = s.karCovL2;
  kar.settings.fast = s.karFast[0];
  kar.settings.l2Noise[0] = s.karL2Noise[0];
  kar.settings.l2Noise[1] = s.karL2Noise[1];
  kar.settings.ionoDist = s.karIonoDist;
  kar.settings.ionoModel = s.ionoModel;
  KarSettings::Results& results = kar.settings.results;
  results.rmsTol = s.karRmsTol;
  results.relTol = s.karRelTol;
  results.sepTol = s.karSepTol;
  results.strictRel = s.karStrictTol[0];
  results.strictRms = s.karStrictTol[1];
  results.fastValues[0] = s.karFast[1];
  results.fastValues[1] = s.karFast[2];
  results.ionoPpmTol = s.ionoPpmTol;
  if (kar.Allocate(mode, conversionFlag, dualFlag, limit) != 0) {
    SetLastErrorText(kar.errorText);
    return 1;
  }
  return 0;
}
std::int32_t KarSetupOp(EngineContext& ctx) {
  // The L2 switch of ambiguity resolution.
  const std::int32_t l2 = ctx.settings.l2Ambiguity != 0 ? 1 : 0;
  if (SetUpKarObject(ctx, ctx.kar, kKarModeBuffered, l2, l2, kKarIntersectionLimit) != 0) return 1;
  if (SetUpKarObject(ctx, ctx.karFix, kKarModeSingleEpoch, 0, l2, kKarFixIntersectionLimit) != 0)
    return 1;
  // The position fix notifies through the library's copy of the host's
  // configuration, which lives as long as the run.
  ctx.karFix.hostConfig = &ctx.config;
  return 0;
}
// Baseline -1: KAR engaged on any baseline; an index outside the data set's
// baselines is not engaged.
std::int32_t KarIsActiveOp(EngineContext& ctx, std::int32_t baseline) {
  if (baseline == -1) return ctx.kar.IsActive(nullptr);
  const std::int32_t count = ctx.dataSet.baselineCount;
  if (baseline < 0 || baseline >= count || baseline >= kMaxBaselines) return 0;
  return ctx.kar.IsActive(&ctx.kar.baselines[baseline]);
}

// The road's KAR entry points (engine/kar/kar_engagement.cpp): a step this
// build lacks leaves the object's text in the last-error text and answers
// kOperationNotAvailable; a failed engagement test's text goes there too,
// for the road to log.
std::int32_t KarResult(const CKar& kar, std::int32_t r) {
  if (r == kKarNotBuilt) {
    SetLastErrorText(kar.errorText);
    return kOperationNotAvailable;
  }
  if (r != 0) SetLastErrorText(kar.errorText);
  return r;
}
std::int32_t KarCheckEngagementOp(EngineContext& ctx, std::int32_t lostFix) {
  return KarResult(ctx.kar, ctx.kar.CheckEngagement(nullptr, lostFix));
}
// The position fix logs its own texts; the road ignores its result.
std::int32_t EngagePositionFixOp(EngineContext& ctx) { return ctx.karFix.EngagePositionFix(); }
// Fixed-static positions: there are no sessions to apply without fixed
// static, nor in a run of static sessions only; sessions are not in this
// build.
std::int32_t FixedUpdatePositionOp(EngineContext& ctx) {
  if (ctx.settings.fixedStatic == 0 || ctx.config.runMode == TALVO_RUN_FIXED_STATIC_ONLY) return 0;
  SetLastErrorText(kNoFixed);
  return kOperationNotAvailable;
}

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

// Start-up least squares and prediction (engine/filter/lsq.cpp, predict.cpp):
// a failed start leaves the filter's text in the last-error text, which the
// start-up logs; the epoch road reads a failed prediction's text from the
// filter.
std::int32_t InitializeFromLsqOp(EngineContext& ctx, double* caRms) {
  const std::int32_t r = ctx.filter.InitializeFromLsq(caRms);
  if (r != 0) SetLastErrorText(ctx.filter.errorText);
  return r;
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
// filter_reset.cpp): a failed set-up's text goes into the last-error text,
// which the start-up logs; the epoch road reads it from the filter.
std::int32_t SetupEpochOp(EngineContext& ctx, std::int32_t requestedBase, std::int32_t report) {
  const std::int32_t r = ctx.filter.SetupEpoch(report, requestedBase);
  if (r != 0) SetLastErrorText(ctx.filter.errorText);
  return r;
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
std::int32_t ComputeDopsOp(EngineContext& ctx) {
  DopBlock block{};
  const std::int32_t r = ctx.filter.ComputeDops(block, nullptr);
  CDataSet& d = ctx.dataSet;
  d.dopCount = block.count;
  for (int k = 0; k < 4; ++k) d.dops[k] = block.dops[k];
  return r;
}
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
  ops.KarSetup = KarSetupOp;
  ops.StaticScan = NotAvailable<kNoStaticScan>;
  ops.SetupEpoch = SetupEpochOp;
  ops.InitializeFromLsq = InitializeFromLsqOp;
  ops.FixedProcessAll = NotAvailable<kNoFixed>;
  ops.FixedKinematicEpochs = NotAvailable<kNoFixed>;
  ops.FixedUpdatePosition = FixedUpdatePositionOp;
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
