// The epoch road (ProcessEpoch): the fixed-static sessions once per run,
// the line-up of the next common epoch, the filter through that epoch, the
// solution and its records, and the end of the epoch in the data set. The
// order of the steps is the order in which the filter needs its inputs: the
// satellites before the baselines, the transitions before the slips, the
// prediction before the update, the update before its repair and checks.
#include <cmath>

#include "engine/context/message_sink.h"
#include "engine/context/run_release.h"
#include "engine/context/scripted_results.h"
#include "engine/dataset/end_epoch.h"
#include "engine/epoch/epoch_lineup.h"
#include "engine/epoch/sat_compute.h"
#include "engine/filter/filter_tuning.h"
#include "engine/filter/measurement_mask.h"
#include "engine/output/solution.h"
#include "engine/output/summary_records.h"
#include "engine/session/engine_lifecycle.h"
#include "engine/session/epoch_road.h"
#include "engine/session/session_tuning.h"
#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/time/gps_time.h"
#include "session_common/output_checks.h"
#include "session_common/session_texts.h"

namespace {

// Texts of the road.
constexpr const char* kSolvingStatic = "Solving for fixed static solution(s)";
constexpr const char* kSolvingStaticThenKinematic =
    "Solving for fixed static solution(s), kinematic processing will follow";
constexpr const char* kHalted = "Processing halted at user's request";
constexpr const char* kStartingKinematic = "Starting in KINEMATIC mode";
constexpr const char* kShortEpochs = "%d epochs of less than four satellites encountered";
constexpr const char* kEnteringKinematic = "Entering KINEMATIC mode";
constexpr const char* kNoBaseSatellite =
    "Unable to locate base satellite for any baselines--issuing filter reset";
constexpr const char* kTooManyFailures =
    "Fatal Error: Kalman filter failed too many times in a row (%d)--program stopped";
constexpr const char* kFilterFailed = "Kalman filter failed--filter reset will be issued";
constexpr const char* kCouldNotRepair = "  Could not repair--skipping this epoch";
constexpr const char* kSkippedBadMeasurements =
    "This epoch was skipped due to unfixable bad measurements";
constexpr const char* kShotgunOff = "SHOTGUN=OFF not supported yet";
constexpr const char* kUnableToCorrect = "  Unable to correct bad GPS data--issuing filter reset";
constexpr const char* kResetFailed = "  Reset on this epoch failed";

// A step's outcome that lets the road go on (every code the road returns is
// far from it).
constexpr std::int32_t kGoOn = 0x7fffffff;

// Arguments of the filter's operations.
constexpr std::int32_t kReportOn = 1;
constexpr std::int32_t kReportOff = 0;
constexpr std::int32_t kNoForcedBase = 0;
constexpr std::int32_t kSlipOnL2 = 0;                          // FlagCycleSlip: L1 off
constexpr std::uint32_t kSlipStartCovariance = kCxStartValid;  // FlagCycleSlip: m_CxStart only

}  // namespace

double PredictionInterval(double epochTime, double prevEpochTime, double dataInterval) {
  double step = epochTime - prevEpochTime;
  if (step > kWeekFoldNearRef) step -= kSecondsPerWeek;
  if (step < -kWeekFoldNearRef) step += kSecondsPerWeek;
  if (step == 0.0 || std::fabs(step) > kMaxEpochStep) step = kGapStepIntervals * dataInterval;
  return step;
}

std::int32_t SlipAndBaseSwitch(std::uint32_t ionoModel, std::uint32_t l2Ambiguity,
                               std::int32_t karActive) {
  if (ionoModel != 0) return 1;
  return l2Ambiguity != 0 && karActive != 0 ? 1 : 0;
}

namespace {

class EpochRoad {
 public:
  explicit EpochRoad(EngineContext& ctx) : ctx_(ctx), data_(ctx.dataSet) {}

  std::int32_t Run(talvo_solution_struct* solution);

 private:
  // Steps in the order of the road; each returns kGoOn or the call's code.
  std::int32_t SolveFixedStatic();
  std::int32_t LineUp();
  void LogStartingMode();
  std::int32_t CountSatellites();
  std::int32_t SetUpBaselines();
  std::int32_t Transitions();
  std::int32_t StartStaticPeriod();
  double TimeStep();
  std::int32_t PredictOrReset(double dt);
  std::int32_t PositionFixes();
  std::int32_t MeasurementUpdate();
  std::int32_t Repair(double dt);
  std::int32_t CheckPosition();
  std::int32_t Dops();
  std::int32_t KarEngagement();
  void WriteSolution();

  // The epoch ended in `mode` and the call's `code`.
  std::int32_t End(std::int32_t mode, std::int32_t code);
  // The failure record's reason to the filter's message function at the
  // epoch time.
  void FilterMessage() const;
  // The message sink with the epoch time.
  void EpochMessage(const char* text) const;
  // A scripted result of a test in place of an operation's (0: none, the
  // operation runs); a failure's text goes into the failure record.
  std::int32_t Scripted(std::int32_t ScriptedResults::*result) const {
    if (ctx_.scripted == nullptr || ctx_.scripted->*result == 0) return 0;
    if (ctx_.scripted->text != nullptr) ctx_.failure.SetText(ctx_.scripted->text);
    return ctx_.scripted->*result;
  }

  StationData& Remote() const { return data_.remotes[0]; }
  // A resting remote: its current epoch static and no kinematic epoch read
  // since its last ended static epoch.
  bool StaticOccupation() const { return Remote().kinematic == 0 && Remote().kinematicCount == 0; }

  EngineContext& ctx_;
  CDataSet& data_;
  bool writeFailed_ = false;
  std::int32_t result_ = TALVO_OK;
};

std::int32_t EpochRoad::End(std::int32_t mode, std::int32_t code) {
  ctx_.filter.EndEpoch(data_, mode);
  return code;
}

void EpochRoad::FilterMessage() const { ctx_.filter.SendFailureText(); }

void EpochRoad::EpochMessage(const char* text) const {
  WriteContextMessage(ctx_, data_.epochTime, text);
}

// Every pending static session solved through the legacy engine. The
// pending flag stays until they are solved, so a later call tries again.
std::int32_t EpochRoad::SolveFixedStatic() {
  const bool staticOnly =
      ctx_.fixed.kinematicEpochs == 0 || ctx_.config.runMode == TALVO_RUN_FIXED_STATIC_ONLY;
  LogText(ctx_, staticOnly ? kSolvingStatic : kSolvingStaticThenKinematic);
  const std::int32_t solved = ctx_.fixed.ProcessAll();
  ctx_.DeliverFailure();
  if (solved < 0) return ctx_.FailCall(TALVO_USER_QUIT);
  if (solved > 0) return ctx_.FailCall(TALVO_ERR_FIXED_STATIC);
  ctx_.fixedStaticPending = 0;
  if (staticOnly) return TALVO_END_TIME;
  data_.epochsProcessed = 0;
  return kGoOn;
}

// The next common epoch, the stop counter read before every round.
std::int32_t EpochRoad::LineUp() {
  for (;;) {
    if (ctx_.StopRequest() != 0) {
      ctx_.failure.SetText(kHalted);
      ctx_.FailCall(TALVO_USER_QUIT);
      LogText(ctx_, ctx_.failure.text);
      WriteStaticRecord(ctx_);
      return TALVO_USER_QUIT;
    }
    const LineUpResult lineUp = LineUpEpoch(ctx_, kConfiguredInterval, 0);
    if (lineUp == kLineUpEnd) {
      WriteStaticRecord(ctx_);
      return TALVO_END_OF_FILE;
    }
    if (lineUp == kLineUpCommon) {
      return kGoOn;
    }
  }
}

// The first common epoch of the run names the mode it starts in.
void EpochRoad::LogStartingMode() {
  if (ctx_.firstEpochSeen != 0) return;
  ctx_.firstEpochSeen = 1;
  if (Remote().kinematic != 0) {
    LogText(ctx_, kStartingKinematic);
  } else {
    LogStaticMode(ctx_, ctx_.settings.occupationMode, 1);
  }
}

// Three position coordinates and a clock need four satellites on
// some baseline; a run of shorter epochs is reported once it ends.
std::int32_t EpochRoad::CountSatellites() {
  if (ctx_.filter.GetMaxSatsAboveMask() < kMinEpochSatellites) {
    ++data_.shortEpochs;
    return End(kEpochDropped, TALVO_FEW_SATELLITES);
  }
  if (data_.shortEpochs != 0) {
    SetLastError(kShortEpochs, data_.shortEpochs);
    LogLastError(ctx_);
    data_.shortEpochs = 0;
  }
  return kGoOn;
}

// The epoch's baselines set up; a failure resets the filter and drops the
// epoch.
std::int32_t EpochRoad::SetUpBaselines() {
  std::int32_t setup = Scripted(&ScriptedResults::setup);
  if (setup == 0) setup = ctx_.filter.SetupEpoch(kReportOn, kNoForcedBase);
  if (setup == kFilterOk) return kGoOn;
  ctx_.FailCall(TALVO_SKIPPED_RESET);
  FilterMessage();
  ctx_.filter.IssueReset(kReportOn);
  return End(kEpochDropped, TALVO_SKIPPED_RESET);
}

// A new static period. In occupation mode every
// ambiguity of the new occupation is freed in the start covariance (the
// antenna was moved between occupations) and the double differences are
// formed again on the freed states.
std::int32_t EpochRoad::StartStaticPeriod() {
  if (data_.epochsProcessed != 0) WriteStaticRecord(ctx_);
  LogStaticMode(ctx_, ctx_.settings.occupationMode, 0);
  if (ctx_.settings.occupationMode == 0 || data_.epochsProcessed == 0) return kGoOn;
  for (std::int32_t i = 0; i < data_.baselineCount; ++i) {
    BaselineData& baseline = data_.baselines[i];
    if (baseline.valid == 0) continue;
    for (std::int32_t k = 1; k < baseline.satCount && k < kMaxChannels; ++k)
      ctx_.filter.FlagCycleSlip(baseline, baseline.prns[k], kSlipOnL2, kSlipStartCovariance);
    ctx_.filter.FormDoubleDiffs(data_.epochTime, baseline);
  }
  return kGoOn;
}

// The static and kinematic transitions of the first remote. The
// first two cases take the epoch as the start of a new period and leave its
// slips and base satellites alone.
std::int32_t EpochRoad::Transitions() {
  const std::int32_t slipsAndBase = SlipAndBaseSwitch(
      ctx_.settings.ionoModel, ctx_.settings.l2Ambiguity, ctx_.kar.IsActive(nullptr));

  const StationData& remote = Remote();
  // In reverse processing the step is negative and never splits.
  const bool split =
      ctx_.settings.splitSs != 0 &&
      TimeDiffWeekWrap(data_.epochTime, data_.prevEpochTime) > ctx_.settings.splitSsTime;
  if ((remote.kinematic == 0 && remote.kinematicCount != 0) || split) return StartStaticPeriod();
  if (remote.kinematic != 0 && remote.kinematicPrev == 0 && data_.epochsProcessed != 0) {
    WriteStaticRecord(ctx_);
    LogText(ctx_, kEnteringKinematic);
    return kGoOn;
  }
  std::int32_t slips = Scripted(&ScriptedResults::slips);
  if (slips == 0) slips = ctx_.filter.ProcessSlipsAndBase(kReportOn, slipsAndBase);
  if (slips == kFilterOk) return kGoOn;
  LogText(ctx_, kNoBaseSatellite);
  ctx_.filter.IssueReset(kReportOff);
  return End(kEpochDropped, TALVO_SKIPPED_RESET);
}

// The prediction interval. A resting remote has no dynamics; a
// moving one that lost its fixed ambiguities counts a restart.
double EpochRoad::TimeStep() {
  if (StaticOccupation()) return 0.0;
  const double dt =
      PredictionInterval(data_.epochTime, data_.prevEpochTime, ctx_.settings.dataInterval);
  if (dt != 0.0 && ctx_.filter.CheckFixedAmbiguities(nullptr) != 0) ++data_.restartCount;
  return dt;
}

// A requested reset replaces the prediction. Either failing leaves
// no prediction for the update: the epoch is dropped (its covariance is not
// kept), and a failed prediction asks for a reset at the next epoch.
std::int32_t EpochRoad::PredictOrReset(double dt) {
  const bool reset = data_.resetPending != 0;
  std::int32_t done = Scripted(reset ? &ScriptedResults::reset : &ScriptedResults::predict);
  if (done == 0) done = reset ? ctx_.filter.PerformReset() : ctx_.filter.Predict(dt, nullptr);
  if (done == kFilterOk) return kGoOn;
  FilterMessage();
  if (!reset) ctx_.filter.IssueReset(kReportOn);
  return End(kEpochDropped, TALVO_FILTER_RESTARTED);
}

// Due position fixes, due fixed-static positions and the
// baselines' measurement standard deviations.
std::int32_t EpochRoad::PositionFixes() {
  if (ctx_.scripted != nullptr && ctx_.scripted->engagePositionFix != nullptr) {
    ctx_.scripted->engagePositionFix(ctx_);
  } else {
    ctx_.karFix.EngagePositionFix();
  }
  // Sessions are solved only with fixed static, and their positions are
  // applied only when kinematic processing follows them.
  if (ctx_.settings.fixedStatic != 0 && ctx_.config.runMode != TALVO_RUN_FIXED_STATIC_ONLY)
    ctx_.fixed.UpdatePosition();
  ctx_.filter.SetBaselineSD();
  return kGoOn;
}

// One update pass, or three after a loss of lock (the new
// ambiguities need the iterations to settle). A failed pass leaves the
// epoch open.
std::int32_t EpochRoad::MeasurementUpdate() {
  const ProcSettings& s = ctx_.settings;
  const std::uint32_t mask =
      GetMeasurementMask(s.useDoppler, s.codeOnly, s.usePCode, s.dynamics[0]);
  const int passes = ctx_.filter.CheckLossOfLock(kReportOff) != 0 ? kLossOfLockUpdatePasses : 1;
  for (int pass = 0; pass < passes; ++pass) {
    std::int32_t update = Scripted(&ScriptedResults::update);
    if (update != 0) {
      ctx_.filter.SetFailureCount(ctx_.scripted->failuresAfterUpdate);
    } else {
      // Every baseline, nothing left out.
      update = ctx_.filter.Update(mask, -1, -1);
    }
    if (update == kFilterOk) continue;
    if (ctx_.filter.Failures() > kMaxFilterFailures) {
      ctx_.failure.Format(kTooManyFailures, ctx_.filter.Failures());
      return ctx_.FailCall(TALVO_ERR_FILTER);
    }
    FilterMessage();
    ctx_.failure.SetText(kFilterFailed);
    ctx_.FailCall(TALVO_FILTER_RESTARTED);
    LogText(ctx_, ctx_.failure.text);
    ctx_.filter.IssueReset(kReportOn);
    return TALVO_FILTER_RESTARTED;
  }
  return kGoOn;
}

// The repair of data errors. An epoch the repair cannot finish is skipped
// with the filter restored; errors it cannot correct reset the filter, and
// without the shotgun setting the epoch is dropped with a mode error.
std::int32_t EpochRoad::Repair(double dt) {
  std::int32_t repair = Scripted(&ScriptedResults::repair);
  if (repair == 0) repair = ctx_.filter.RepairDataErrors(dt);
  if (repair == kRepairPassed || repair == kRepaired) return kGoOn;
  if (repair == kRepairSkip) {
    EpochMessage(kCouldNotRepair);
    ctx_.filter.MarkUnrepaired();
    ctx_.filter.RestoreRepair();
    ctx_.filter.EndEpoch(data_, kEpochSkipped);
    ctx_.failure.SetText(kSkippedBadMeasurements);
    return ctx_.FailCall(TALVO_FILTER_RESTARTED);
  }
  ctx_.filter.RestoreRepair();
  ctx_.filter.MarkUnrepaired();
  if (ctx_.settings.shotgun == 0) {
    FilterMessage();
    ctx_.filter.IssueReset(kReportOn);
    ctx_.failure.SetText(kShotgunOff);
    return End(kEpochDropped, ctx_.FailCall(TALVO_ERR_MODE));
  }
  if (ctx_.settings.verbose != 0) FilterMessage();
  EpochMessage(kUnableToCorrect);
  ctx_.filter.IssueReset(kReportOff);
  return End(kEpochProcessed, TALVO_FILTER_RESTARTED);
}

// The filter position against a code-only solution; limits far
// beyond any baseline the engine takes, so that only a diverged filter trips
// them.
std::int32_t EpochRoad::CheckPosition() {
  std::int32_t check = Scripted(&ScriptedResults::badPos);
  if (check == 0)
    check = ctx_.filter.CheckBadPos(kBadPosSlopeLimit, kBadPosHeightLimit, nullptr, nullptr);
  if (check == kPositionGood) return kGoOn;
  ctx_.filter.MarkUnrepaired();
  if (check == kBadPosReset) {
    result_ = TALVO_RESET_SOLUTION;
    return kGoOn;
  }
  ctx_.filter.EndEpoch(data_, kEpochDropped);
  LogText(ctx_, kResetFailed);
  return TALVO_ERR_MODE;
}

// A poor geometry on a moving remote counts as a restart.
std::int32_t EpochRoad::Dops() {
  std::int32_t dops = Scripted(&ScriptedResults::dops);
  if (dops == 0) dops = ctx_.filter.ComputeDataSetDops();
  if (dops != kReadoutDone) {
    FilterMessage();
    return kGoOn;
  }
  data_.ddDop = data_.dops[0];
  if (data_.ddDop > ctx_.settings.ffDopTol && Remote().kinematic != 0) ++data_.restartCount;
  return kGoOn;
}

// The engagement test's failure is reported; the road goes on,
// unless the engagement asked for a filter reset (a user's request with
// RESET, a failed restore). The request moved the remote's position record
// to the first master, so the epoch holds no position of the remote to
// give: it is processed, but answers as not solved, with no solution, no
// record and no static share.
std::int32_t EpochRoad::KarEngagement() {
  const std::int32_t lostFix = ctx_.filter.CheckFixedAmbiguities(nullptr);
  std::int32_t engage = Scripted(&ScriptedResults::engagement);
  if (engage == 0) {
    engage = ctx_.scripted != nullptr && ctx_.scripted->checkEngagement != nullptr
                 ? ctx_.scripted->checkEngagement(ctx_, lostFix)
                 : ctx_.kar.CheckEngagement(nullptr, lostFix, ctx_.fixed.CoverAt(data_.epochTime));
  }
  if (engage != kKarOk) {
    ctx_.DeliverFailure();
    EpochMessage(ctx_.failure.text);
  }
  if (data_.resetPending != 0) return End(kEpochProcessed, TALVO_FILTER_RESTARTED);
  return kGoOn;
}

// The structure to the host, the "Out {" record, the
// static accumulator. A refusal of either writer is logged and the epoch
// still ends; a solution file that cannot be written ends the call once the
// epoch is ended.
void EpochRoad::WriteSolution() {
  if (FillSolution(ctx_, nullptr) == 0) {
    ConstraintInfo constraints{};
    ctx_.filter.GetConstraintInfo(constraints);
    const std::int32_t record = WriteOutRecord(ctx_, nullptr, &constraints);
    if (record == kOutRecordWriteFailed) writeFailed_ = true;
    if (record != 0) LogLastError(ctx_);
  } else {
    LogLastError(ctx_);
  }
  if (StaticOccupation()) AccumulateStatic(ctx_, ctx_.solution);
}

std::int32_t EpochRoad::Run(talvo_solution_struct* solution) {
  if (!ctx_.IsRunning()) {
    ctx_.failure.SetText(kUseInitFirst);
    return ctx_.FailCall(TALVO_ERR_STATE);
  }
  SetSolution(ctx_, solution, ctx_.config.SolutionFunc);

  std::int32_t step = kGoOn;
  if (ctx_.fixedStaticPending != 0 && (step = SolveFixedStatic()) != kGoOn) return step;
  if ((step = LineUp()) != kGoOn) return step;
  LogStartingMode();
  ComputeAllSatInfo(ctx_);
  if ((step = CountSatellites()) != kGoOn) return step;
  if ((step = SetUpBaselines()) != kGoOn) return step;
  if ((step = Transitions()) != kGoOn) return step;
  // The relative ionosphere model brought to this epoch, and the filter saved
  // for a repair that has to go back to it.
  if (ctx_.settings.ionoModel == kCfgIonoRelative) ctx_.filter.UpdateRelativeIonoModel(nullptr);
  ctx_.filter.SaveRepair();
  const double dt = TimeStep();
  if ((step = PredictOrReset(dt)) != kGoOn) return step;
  if ((step = PositionFixes()) != kGoOn) return step;
  if ((step = MeasurementUpdate()) != kGoOn) return step;
  if ((step = Repair(dt)) != kGoOn) return step;
  if ((step = CheckPosition()) != kGoOn) return step;
  if ((step = Dops()) != kGoOn) return step;
  if ((step = KarEngagement()) != kGoOn) return step;
  WriteSolution();
  ctx_.filter.EndEpoch(data_, kEpochProcessed);
  return writeFailed_ ? TALVO_ERR_WRITE : result_;
}

}  // namespace

std::int32_t ProcessEpoch(EngineContext& context, talvo_solution_struct* solution) {
  EpochRoad road(context);
  const std::int32_t result = road.Run(solution);
  // What the epoch wrote goes out to the log and the summary now, so that a
  // device that refuses it ends the run at this epoch.
  if (!WriteFailureTakesOver(result)) return result;
  const std::int32_t written = FlushTextOutputs(context);
  return written != TALVO_OK ? written : result;
}
