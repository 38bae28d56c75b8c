// CKalmanFilter: the float Kalman filter over all baselines of the run: the
// remote's position, velocity and GLONASS-GPS time offset and every
// baseline's double-difference ambiguities.
//
// State order: 0-2 remote position (m, earth-centred), 3-5 velocity (m/s),
// 6 GLONASS-GPS time offset (m), 7 on one ambiguity (m) per non-base
// satellite of each baseline, baselines in data-set order. The state values
// live where the engine reads them (the remote's position record, the
// baselines' DD slots); the filter holds their covariances.
//
// The members are declared in groups, each headed by the source that
// defines them; where a contract is longer than its note here, it heads the
// member's definition there. The state is the filter's own: others read it
// through const members and change it through named ones. Its coherent
// parts have headers of their own (repair_area.h, update_scratch.h,
// lsq_scratch.h, ambiguity_scratch.h, dd_correlation_cache.h,
// drift_history.h); filter_records.h holds the records others read.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/dataset/dd_slot.h"
#include "engine/dataset/sat_blocks.h"
#include "engine/dataset/state_info.h"
#include "engine/filter/ambiguity_scratch.h"
#include "engine/filter/dd_correlation_cache.h"
#include "engine/filter/drift_history.h"
#include "engine/filter/filter_records.h"
#include "engine/filter/filter_status.h"
#include "engine/filter/filter_tuning.h"
#include "engine/filter/lsq_scratch.h"
#include "engine/filter/meas_group.h"
#include "engine/filter/repair_area.h"
#include "engine/filter/sat_recompute_service.h"
#include "engine/filter/update_scratch.h"
#include "gnss/core/constants.h"
#include "gnss/core/failure_record.h"
#include "gnss/core/last_error.h"
#include "gnss/math/matrix.h"

struct BaselineData;
struct CDataSet;
struct GeodeticPoint;
struct ProcSettings;
struct StationData;

class CKalmanFilter {
 public:
  // --- The object, its life cycle and set-up, the end of an epoch (kalman_filter.cpp) ---
  // Reads `settings` and writes its reasons into `record`, both the run's.
  explicit CKalmanFilter(const ProcSettings& settings, FailureRecord& record);
  // Free.
  ~CKalmanFilter();
  CKalmanFilter(const CKalmanFilter&) = delete;
  CKalmanFilter& operator=(const CKalmanFilter&) = delete;
  // Clears the links, state, groups, noises, caches and the repair area.
  void Reset();
  // Links the data set and sets the state and ambiguity capacities.
  void SetData(CDataSet* data);
  // Sizes everything for the linked data set's capacities. 0 or 1.
  FilterStatus Allocate();
  // Releases everything Allocate built; harmless when repeated.
  void Free();
  // A-priori variances of the phase, C/A, P-code and Doppler groups.
  void SetMeasurementVariances(double phase, double ca, double pcode, double doppler);
  // The dynamics constraint's variance and the dynamics velocity noise.
  void SetDynamics(double variance, double velocityNoise);
  // Start covariance diagonal p, v, t, a on the state blocks; validity 1.
  void InitCovariance(double p, double v, double t, double a);
  // The time-offset estimate := the GLN_TOFF initial value (m).
  void StartTimeOffset();
  // The time-offset process noise each prediction adds (m^2).
  double TimeOffsetNoise() const;
  // Marks the cached DD correlation entries 2..23 empty.
  void ClearDDCorrelationCache();
  // Ends the epoch by its mode, handing the data set what it keeps of the
  // filter; a processed epoch's m_CxPlus becomes the next m_CxStart.
  void EndEpoch(CDataSet& dataSet, std::int32_t mode);
  // A printf-style message to the message sink with the epoch time.
  __attribute__((format(printf, 2, 3))) void LogText(const char* fmt, ...) const;
  // The position and fixed velocity process noises (1.0 each after Reset).
  void SetProcessNoise(double position, double velocity) {
    posNoise = position;
    velNoise = velocity;
  }
  // The message sink of every message of the filter (none: no messages).
  void SetMessageFunc(MessageHookType func) { m_MessageFunc = func; }
  // The .fwd/.rev solution file (not owned; null: none).
  void SetSolutionFile(std::FILE* file) { solutionFile = file; }
  // The failure record's text to the message sink with the epoch time.
  void SendFailureText() const;
  // Bit 8 (kCxUnrepaired): the road could not repair the epoch, or reset.
  void MarkUnrepaired() { validity |= kCxUnrepaired; }
  // The consecutive-failure counter as the road's scripted update leaves it.
  void SetFailureCount(std::int32_t count) { failures = count; }

  // --- What others read of the filter's state (defined here) ---
  CDataSet* DataSet() const { return data; }  // not owned
  std::int32_t StateCapacity() const { return stateCapacity; }
  std::int32_t AmbiguityCapacity() const { return ambCapacity; }
  const CMatrix& CxStart() const { return m_CxStart; }
  const CMatrix& CxMinus() const { return m_CxMinus; }
  const CMatrix& CxPlus() const { return m_CxPlus; }
  std::uint32_t Validity() const { return validity; }  // kCx... bits
  double TimeOffset() const { return timeOffset; }     // m, GLONASS-GPS estimate
  std::int32_t Failures() const { return failures; }   // consecutive failed updates
  // s, epoch time of the last filter reset (kNoResetYet before any).
  double LastResetTime() const { return repair.lastResetTime; }
  // Samples a drift history keeps (0 until the first drift read-out).
  std::int32_t DriftWindow() const { return drift.window; }
  // Groups of the last update.
  const CMeasGroup& CaGroup() const { return caGroup; }
  const CMeasGroup& PhaseGroup() const { return phaseGroup; }
  const CMeasGroup& DopplerGroup() const { return dopplerGroup; }
  const CMeasGroup& P2Group() const { return p2Group; }

  // --- Satellite sets of a baseline (sat_sets.cpp) ---
  // Satellites of the baseline above `mask` (rad) at both stations into `list`.
  std::int32_t GetSatsAboveMask(const BaselineData& baseline, double mask, std::int32_t leaveOut,
                                std::int32_t required, std::int32_t* list, std::int32_t report,
                                std::uint32_t withGlonass);
  // The largest and the mean number of satellites above ELEV_MASK.
  std::int32_t GetMaxSatsAboveMask();
  double GetMeanSatsAboveMask();

  // --- Slip flags (slip_flags.cpp) ---
  // Records a slip of `prn` on the baseline; with `mask` its ambiguity
  // variance grows by 1e10 m^2 in the covariances of the mask's bits.
  void FlagCycleSlip(BaselineData& baseline, std::int32_t prn, std::int32_t l1, std::uint32_t mask);
  // FlagCycleSlip on every baseline whose master or remote is `station`.
  void FlagCycleSlipOnStation(const StationData& station, std::int32_t prn, std::int32_t l1,
                              std::uint32_t mask);

  // --- State covariance, counts, loss of lock, ambiguity age (filter_support.cpp) ---
  // C[i][j] (or the correlation) of two states looked up by PRN, base and baseline.
  double GetStateCovariance(const CMatrix& cov, const StateInfo* info, std::int32_t prn1,
                            std::int32_t basePrn1, std::int32_t baseline1, std::int32_t prn2,
                            std::int32_t basePrn2, std::int32_t baseline2,
                            std::uint32_t correlation) const;
  // Union of the baselines' non-base PRNs into `list`; returns the count.
  std::int32_t GetAllPrns(std::int32_t* list, std::int32_t leaveOut,
                          std::uint32_t withGlonass) const;
  // Double differences of the epoch over the valid baselines.
  std::int32_t CountDDObservations() const;
  // Whether the baseline (null: every one) lost its fixed ambiguities.
  std::int32_t CheckFixedAmbiguities(const BaselineData* baseline) const;
  // 1 when the epoch needs three update passes (too few continuing
  // ambiguities, a start, a recent reset or young ambiguities), else 0.
  std::int32_t CheckLossOfLock(std::int32_t report);
  // Ages of the baseline's ambiguities (null: every baseline) at the epoch.
  void UpdateAmbiguityAge(BaselineData* baseline);

  // --- Double differences, relative ionosphere, station prediction (double_diffs.cpp) ---
  // Forms one DD slot of `prn` against `basePrn` from the current or previous blocks.
  void FormDoubleDiff(double time, const BaselineData& baseline, DDSlot& slot, std::int32_t prn,
                      std::int32_t basePrn, std::int32_t previous);
  // Every listed non-base satellite's current slot at `time` (not formed again).
  void FormDoubleDiffs(double time, BaselineData& baseline);
  // L1 ionospheric delay (m) of DDs with integers N1 and N2; 0.0 beyond 5.0 m.
  double ComputeL1IonoDelay(std::int32_t prn, double primaryDd, double l2Dd, double n1,
                            double n2) const;
  // Relative ionospheric corrections (m) of the baseline (null: every one).
  void UpdateRelativeIonoModel(BaselineData* baseline);
  // Moves `prn`'s relative ionospheric correction to `newBase` with its ambiguity.
  void RebaseIonoCorrection(BaselineData& baseline, std::int32_t prn, std::int32_t newBase);
  // Clears the correction flags of `prn`'s slots (negative: all; null: every baseline).
  void ResetIonoCorrection(BaselineData* baseline, std::int32_t prn);
  // Writes integers N1, N2 into `prn`'s slot in the ionospheric model's form.
  // 0, or 1 without L2 data; the report into `message`.
  FilterStatus RestorePrnAmbiguity(BaselineData& baseline, std::int32_t prn, std::int32_t basePrn,
                                   double n1, double n2, std::int32_t ambFlag,
                                   std::int32_t resetAge, char* message);
  // record := refPos + dt velocity at `time`. 0, or 1 beyond 180 s.
  FilterStatus PredictStationPos(StationPosRecord& record, double time, double refTime,
                                 const double refPos[3], const double velocity[3]) const;
  // m: 0.2442... with L2 as the primary frequency, else 0.1903...
  double PrimaryWavelength() const;
  // UpdateRelativeIonoModel of one baseline, whatever the model settings.
  void UpdateBaselineIono(BaselineData& baseline);

  // --- DD correlation and the groups' records (dd_correlation.cpp) ---
  // The cached weight matrices of n double differences (2..23), or null.
  DDCorrEntry* GetDDCorrelation(std::int32_t n);
  // Checks a group's rows and builds its records and covariance. 0 or 1.
  FilterStatus CheckObservationCount(const std::int32_t* list, CMeasGroup& group,
                                     std::int32_t cross);

  // --- Residual tests (residual_tests.cpp) ---
  // The group of one of the five observation bits; null for any other.
  CMeasGroup* GetGroup(std::uint32_t type);
  // Sets the group's failed flag from its RMS against `limit`.
  void TestGroupResiduals(std::uint32_t mask, CMeasGroup& group, double limit, std::int32_t report);
  // Tests every group of `mask` against its limit; CountGroups(mask, mask2).
  std::int32_t TestResiduals(std::uint32_t mask, std::uint32_t mask2, std::int32_t report);
  // Failed groups whose bit is in both masks.
  std::int32_t CountGroups(std::uint32_t mask, std::uint32_t mask2) const;

  // --- Range rows and the start-up least squares (lsq.cpp) ---
  // DD range rows of the listed satellites into `design`. 0 or 1.
  FilterStatus FormRangeRows(const BaselineData& baseline, const double* remotePos,
                             std::int32_t basePrn, std::int32_t count, const std::int32_t* prns,
                             const std::int32_t* positions, CMatrix& design, std::int32_t* row,
                             std::int32_t carrier, std::int32_t glonass, CVector& computed,
                             RowColumns* lists = nullptr, RowColumns* writes = nullptr);
  // DD range-rate rows of the listed satellites into `design`. 0 or 1.
  FilterStatus FormRangeRateRows(const BaselineData& baseline, std::int32_t posPartials,
                                 const double* remoteVel, std::int32_t basePrn, std::int32_t count,
                                 const std::int32_t* prns, CMatrix& design, std::int32_t* row,
                                 CVector& computed, RowColumns* lists = nullptr,
                                 RowColumns* writes = nullptr);
  // Code-only DD least squares of the remote's position. 0 or 1.
  FilterStatus CodeOnlyLSQ(std::uint8_t mask, const std::int32_t* list, double* rms, double* posOut,
                           CMatrix* covOut);
  // Doppler DD least squares of the remote's velocity. 0 or 1.
  FilterStatus DopplerLsq(std::uint8_t mask, const std::int32_t* list, double* rms, double* velOut,
                          CMatrix* covOut);
  // The filter's start from the code (and Doppler) least squares. 0 or 1.
  FilterStatus InitializeFromLsq(double* caRms);

  // --- DOP of a baseline (dop.cpp) ---
  // DOP of the baseline's satellites against the base PRN. 0 or 1.
  FilterStatus ComputeBaselineDop(const BaselineData& baseline, std::int32_t basePrn,
                                  std::int32_t leaveOut, std::int32_t maskFlag,
                                  std::int32_t correlated, double* dop, CMatrix* covOut);
  // The DOP of the listed satellites against the base PRN. 0 or 1.
  FilterStatus ComputeDop(const BaselineData& baseline, std::int32_t basePrn, std::int32_t count,
                          const std::int32_t* prns, std::int32_t correlated, double* dop,
                          CMatrix* covOut);

  // --- Prediction (predict.cpp) ---
  // Time update of the remote over the epoch (dt 0: static). 0 or 1.
  FilterStatus Predict(double dt, const std::int32_t* list);
  // m_CxMinus := F m_CxStart Ft + Q over `interval` (s).
  void PropagateCovariance(double interval, std::int32_t fromLsq, const CMatrix& codeCov,
                           const CMatrix& velCov, std::int32_t hasVelCov);

  // --- Base satellites (base_satellites.cpp) ---
  // Every baseline's base satellite, list and kinematic flag, then the
  // ambiguity states rebuilt. 0, or 1 with the reason in the failure record.
  FilterStatus SetupEpoch(std::int32_t report, std::int32_t forcedBase);
  // One baseline's base and list (BaseSelection).
  BaseSelection SelectBaseSatellite(BaselineData& baseline, std::int32_t report,
                                    std::int32_t forcedBase);
  // The baseline's base candidates, best first, into `list`; their number.
  std::int32_t RankBaseCandidates(BaselineData& baseline, std::int32_t* list, std::int32_t excluded,
                                  std::int32_t report);
  // Elevation rate (rad/s) of the satellite seen from the station.
  double ComputeSatElevRate(const SatComp& sat, const StationPosRecord& station, double latitude,
                            double longitude);

  // --- Ambiguity states (ambiguity_states.cpp) ---
  // Moves the baseline to the next base candidate after a base slip. 0 or 1.
  FilterStatus ChangeBase(BaselineData& baseline, std::int32_t report);
  // The epoch's ambiguity states and m_CxStart for their layout. 0 or 1.
  FilterStatus RebuildAmbiguityStates();
  // The epoch's state list into `info`; its number of states.
  std::int32_t FillStateInfo(StateInfo* info);
  // Baseline b's ambiguity covariance carried to the new base. 0 or 1.
  FilterStatus ConvertBaseChangeCovariance(std::int32_t b, std::int32_t n);
  // The steps of RebuildAmbiguityStates over the epoch's n states: the new
  // layout with the remote's block kept; the continuing ambiguities'
  // variances (marking in `convert` the baselines to convert to a new
  // base); the covariances within each baseline; those between baselines;
  // the ambiguities still against an old base freed. 0 or 1 where stated.
  void StartAmbiguityLayout(std::int32_t n);
  FilterStatus CarryAmbiguityVariances(std::int32_t n, bool* convert);
  FilterStatus CarryBaselineCovariances(std::int32_t n, const bool* convert);
  FilterStatus CarryCrossBaselineCovariances(std::int32_t n);
  void FreeOldBaseAmbiguities(std::int32_t n);

  // --- Filter reset requests (filter_reset.cpp) ---
  // Asks for a reset at the next epoch (once per epoch).
  void IssueReset(std::int32_t report);

  // --- Cycle slips (cycle_slips.cpp) ---
  // Slip checks and base changes of every baseline: 1 when none stays valid.
  FilterStatus ProcessSlipsAndBase(std::int32_t report, std::int32_t useL2);
  // One baseline: 1 when its base satellite slipped (or it has none), else 0.
  std::int32_t DetectCycleSlips(BaselineData& baseline, std::int32_t report, std::int32_t useL2,
                                std::int32_t kinematic);
  // The satellite tests of a static remote (SlipTestResult).
  SlipTestResult StaticSlipCheck(BaselineData& baseline, std::int32_t basePrn, std::int32_t prn,
                                 std::int32_t state, std::int32_t report, std::int32_t useL2,
                                 double* slipSize);
  SlipTestResult DualFrequencySlipTests(BaselineData& baseline, std::int32_t basePrn,
                                        std::int32_t prn, std::int32_t state, std::int32_t report,
                                        std::int32_t useL2, double* slipSize,
                                        std::uint32_t* baseHint);
  // The engine's recomputation of a satellite's previous-epoch blocks
  // (sat_recompute_service.h), installed at start-up.
  void SetSatRecompute(const SatRecomputeService& service) { satRecompute = service; }

  // --- Measurement update (measurement_update.cpp) ---
  // One update pass with `baseline` (-1: all) and `value` (> 0: a PRN left
  // out); UpdateEpoch's result.
  FilterStatus Update(std::uint32_t mask, std::int32_t baseline, std::int32_t value);
  // The update of the epoch with the mask and the per-baseline list. 0 or 1.
  FilterStatus UpdateEpoch(std::uint32_t mask, const std::int32_t* list);
  // Fresh values for the unconstrained ambiguities of the listed baselines.
  void EstimateNewAmbiguities(const std::int32_t* list);
  // The baseline's epoch list and its group rows. 0 or 1.
  FilterStatus FormObservations(BaselineData& baseline, std::int32_t leaveOut, std::uint32_t mask);
  // The remote's dynamics and height constraint rows.
  void FormConstraintRows(StationData& remote, std::uint32_t mask);
  // Each record's residual and the group's RMS at the updated state. 0 or 1.
  FilterStatus ComputeMisclosures(CMeasGroup& group);
  // Residual count and RMS of a constraint group.
  void FillConstraintGroup(CMeasGroup& group);
  // The height constraint's value (m) and its design row at `position`.
  void LocalVerticalRow(const double* position, double* value, CMatrix* design,
                        std::int32_t row) const;
  // value = up . v (m/s); up in columns 3-5 of the row.
  void LocalVerticalVelocityRow(const double* position, const double* velocity, double* value,
                                CMatrix* design, std::int32_t row) const;

  // --- Gain step (measurement_gain.cpp) ---
  // Cx(+) and the state from the groups' rows. 0, or 1 with nothing changed.
  FilterStatus ComputeGainAndUpdate(std::int32_t count, CMeasGroup* const* groups);

  // --- Read-outs (filter_readouts.cpp) ---
  // DOPs of the baseline, or the weighted mean over the baselines (ReadoutResult).
  ReadoutResult ComputeDops(DopBlock& block, const BaselineData* baseline);
  // ComputeDops of every baseline into the data set's DOP block.
  ReadoutResult ComputeDataSetDops();
  // Samples a drift history keeps for the data interval (5..32).
  void SetDriftWindow();
  // Least-squares straight line through x and y. 0 or 1.
  FilterStatus LinearRegression(const CVector& x, const CVector& y, double* slope,
                                double* intercept);
  // Ambiguity drift (m/min) of the baseline, or the weighted mean (ReadoutResult).
  ReadoutResult ComputeAmbiguityDrift(double* driftOut, const BaselineData* baseline);
  // Solution quality 1 (best) to 6 from the last update's RMS, the drift, the
  // DD DOP and the position sigma.
  std::int32_t ComputeQuality(double ambDrift, double ddDop) const;
  // Variance (m^2) of the time offset in the newest valid covariance.
  double GetTimeOffsetVariance() const;
  // The constraint summary of the last update.
  void GetConstraintInfo(ConstraintInfo& info) const;

  // --- Fixes from outside knowledge (ambiguity_update.cpp) ---
  // The baseline's fixed ambiguities put into the filter restarted from the
  // code solution (AmbiguityUpdateResult).
  AmbiguityUpdateResult ApplyAmbiguityUpdate(BaselineData& baseline, const double position[3],
                                             double ambVariance, std::int32_t basePrn,
                                             std::int32_t count, const std::int32_t* prns,
                                             const std::int32_t* l1, const std::int32_t* l2,
                                             const double* values);
  // The remote held at `position` with `sd` (m) on each axis: the filter
  // restarted, three passes, the residual tests. 0 or 1.
  FilterStatus PositionFix(const double position[3], double sd);
  // PositionFix at the geodetic point raised by heightOffset (m).
  FilterStatus ApplyPositionFix(const GeodeticPoint& point, double heightOffset, double sd);
  // The predicted covariance of a fix: m_CxMinus := m_CxStart, marked valid.
  void PredictFromStart();
  // m_CxMinus[state][state] := variance (m^2) when m_CxMinus holds the state.
  void SetPredictedVariance(std::int32_t state, double variance);
  // The time offset kept across a restart put back with its variance.
  void RestoreTimeOffset(double value, double variance);

  // --- Repair save area, resets, position check, measurement SDs (filter_repair.cpp) ---
  // The repair save area for the data set. 0 or 1.
  FilterStatus AllocateRepair();
  // Save pointers cleared (nothing freed), last reset time -1000.0.
  void ClearRepair();
  void FreeRepair();
  // Saves the epoch's state (remotes, time offset, DD slots, m_CxStart).
  void SaveRepair();
  // Puts back what SaveRepair kept; the epoch bits 8 and 16 stay.
  void RestoreRepair();
  // The requested reset in place of the prediction: the filter restarted
  // from the code solution. 0 or 1.
  FilterStatus PerformReset();
  // m_CxMinus = 10 m_CxStart of a reset epoch, marked valid.
  void SetResetPrediction();
  // Resets the listed satellites' ambiguities (null: every baseline).
  void ResetAmbiguities(BaselineData* baseline);
  // The first remote against a reference position: kPositionGood, or the
  // filter restarted (BadPosResult).
  BadPosResult CheckBadPos(double slopeLimit, double heightLimit, const double* refEcef,
                           const GeodeticPoint* refGeodetic);
  // Each valid baseline's measurement SD (m) from RMS_TOL and its length;
  // their mean the repair's phase tolerance.
  void SetBaselineSD();

  // --- Repair of bad measurements (repair_search.cpp) ---
  // The repair after the epoch's update over dt (s) (RepairResult).
  RepairResult RepairDataErrors(double dt);
  // The repair timer after an unrepaired epoch (RepairResult).
  RepairResult CheckRepairTime(std::int32_t caFailed, std::int32_t phaseFailed);
  // Re-runs the epoch without the rejected PRN or baseline. 0 or 1.
  FilterStatus RunRepair(std::uint32_t mask, double dt, std::int32_t rejectedPrn,
                         std::int32_t rejectedBaseline);
  // The per-baseline rejection list of a PRN or baseline.
  void MarkRejection(std::int32_t prn, std::int32_t baseline, std::int32_t* list) const;
  // Sorts the trials and judges the best; 1 when both tests pass.
  static std::int32_t TestRejection(std::int32_t* ids, double* values, std::int32_t count,
                                    double floor, double tolerance, double* reliability,
                                    std::int32_t* rmsPass, std::int32_t* reliabilityPass);
  // A baseline can be tried (two valid ones, more than four satellites each).
  std::int32_t BaselineTrialPossible() const;
  // A satellite can be tried: a valid baseline with six or more satellites.
  std::int32_t SatelliteTrialPossible() const;
  // C/A code fault search with the code-only least squares (FaultSearchResult).
  FaultSearchResult FixCA(std::int32_t* prn, std::int32_t* baseline, std::int32_t testAll,
                          std::int32_t report, double* posOut, CMatrix* covOut);
  // Carrier fault search with the filter (FaultSearchResult).
  FaultSearchResult FixPhase(double dt, std::int32_t* prn, std::int32_t* baseline,
                             std::int32_t report);
  // The epoch's processing mask (GetMeasurementMask of the settings).
  std::uint32_t RepairMask() const;
  // The epoch's Doppler use (USE_DOPPLER, off during a trial without it).
  bool UsesDoppler() const;
  // The saved state put back and predicted over dt (s). 0 or 1.
  FilterStatus RestartEpoch(double dt, const std::int32_t* list);
  // The epoch's own solution again after trials. 0 or 1.
  FilterStatus ResolveEpoch(std::uint32_t mask, double dt);
  // The PRN of the largest unchecked carrier residual beyond tolerance, or -1.
  std::int32_t UncheckedCarrierOutlier() const;
  // Restore, predict and update one epoch with the list. 0, or 1.
  FilterStatus RunTrial(std::uint32_t mask, double dt, const std::int32_t* list);

  // The run's settings block, the one source of every setting the filter reads.
  const ProcSettings& settings;
  FailureRecord& failure;  // the run's, not owned

 private:
  friend struct FilterTestAccess;  // tests/support/filter_test_access.h

  // InitCovariance with the start variances, cut to the active states
  // (kalman_filter.cpp).
  void RestartCovariance();
  // The least squares' normal inverse into the covariances of `mask` (lsq.cpp).
  void EmbedLsqCovariance(std::uint8_t mask, std::int32_t state, CMatrix* covOut);

  // --- The state and the links (kalman_filter.cpp sizes and clears them) ---
  std::uint32_t allocated;
  StateInfo* StateInfoArray;  // state capacity entries
  CMatrix m_CxStart;          // the covariance at the start of the epoch
  CMatrix m_CxMinus;          // the predicted covariance Cx(-)
  CMatrix m_CxPlus;           // the updated covariance Cx(+)
  std::uint32_t validity;     // kCx... bits
  MessageHookType m_MessageFunc;
  std::int32_t ambCapacity;
  std::int32_t stateCapacity;
  CDataSet* data;
  std::FILE* solutionFile;  // not owned
  double posNoise;          // position process noise
  double velNoise;          // fixed velocity process noise
  double dynVelNoise;       // dynamics velocity process noise (SetDynamics)
  double timeOffset;        // m, GLONASS-GPS time offset estimate

  // --- The last update (measurement_update.cpp, measurement_gain.cpp) ---
  std::uint32_t measMask;
  std::int32_t baselineReject[kMaxBaselines];
  double baselineWeight[kMaxBaselines];
  std::int32_t failures;  // consecutive failed updates
  CMeasGroup caGroup;
  CMeasGroup phaseGroup;
  CMeasGroup dopplerGroup;
  CMeasGroup p1Group;
  CMeasGroup p2Group;
  CMeasGroup dynamicGroup;
  CMeasGroup heightGroup;
  UpdateScratch upd;              // the update's work storage
  StationPosRecord prevRemote{};  // the remote's record at the previous epoch
  std::uint32_t heightConstraint;
  double heightLatitude;   // degrees
  double heightLongitude;  // degrees
  float heightHeight;      // m

  // --- Satellite sets (sat_sets.cpp) ---
  std::int32_t belowMaskReports[kPrnSlots];

  // --- Least squares, DOP and prediction (lsq.cpp, dop.cpp, predict.cpp) ---
  LsqScratch lsq;  // their work storage

  // --- DD correlation (dd_correlation.cpp) ---
  DDCorrelationCache ddCorr;  // the cached DD weight matrices

  // --- Ambiguity states (ambiguity_states.cpp) ---
  AmbiguityScratch amb;  // the state look-ups and base-change products

  // --- Cycle slips (cycle_slips.cpp) ---
  SatRecomputeService satRecompute{};

  // --- Read-outs (filter_readouts.cpp) ---
  DriftHistories drift;  // the ambiguity-drift histories

  // --- Repair (filter_repair.cpp, repair_search.cpp) ---
  RepairArea repair;
  float meanMeasSd = 0.0f;            // m, the phase tolerance of the repair
  std::uint32_t dopplerTrialOff = 0;  // 1 while a repair trial leaves the Doppler out
};
