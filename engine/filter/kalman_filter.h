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
// defines it. The filter's state is its own: others read it through const
// members and change it only through named ones. Coherent parts of it have
// headers of their own: the repair save area (repair_area.h), the update's
// and the least squares' work storage (update_scratch.h, lsq_scratch.h),
// the ambiguity states' look-ups (ambiguity_scratch.h), the DD correlation
// cache (dd_correlation_cache.h), the drift histories (drift_history.h)
// and the records others read (filter_records.h).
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
  // Every matrix built empty, then Reset. The filter reads every setting
  // from `settings`, the run's settings block, and writes its reasons into
  // `record`, the run's failure record; both outlive it.
  explicit CKalmanFilter(const ProcSettings& settings, FailureRecord& record);
  // Free.
  ~CKalmanFilter();
  CKalmanFilter(const CKalmanFilter&) = delete;
  CKalmanFilter& operator=(const CKalmanFilter&) = delete;
  // Clears the data set link, validity bits, masks, per-baseline values,
  // failure counter, drift histories and capacities; the seven groups to
  // their bits, names and default variances (C/A 7.0, phase 0.02, Doppler
  // 1.0, P1 and P2 2.0, dynamics and height 1.0); process noises 1.0, 1.0,
  // 1.0; time offset 0.0; the DD correlation cache and the repair area
  // cleared; the solution file forgotten (not closed). The settings link
  // stays.
  void Reset();
  // Links the data set: state capacity 7 x remotes + 24 x baselines,
  // ambiguity capacity 24 x baselines.
  void SetData(CDataSet* data);
  // Sizes the covariances (state capacity squared), the groups, the
  // least-squares matrices, the state-information array and the repair area.
  // 0, or 1 with the reason in the failure record:
  //   "Data pointer not set! (or zero master or remotes)--%x %d %d"
  //   "Not enough memory allocating covariance matrices"
  //   "Not enough memory allocating LSQ matrices"
  //   "Failure to allocate state info array"
  //   or the group's or repair area's own text.
  FilterStatus Allocate();
  // Releases everything Allocate built; harmless when repeated.
  void Free();
  // A-priori variances of the phase, C/A, P-code (P1 and P2) and Doppler
  // groups (m^2, (m/s)^2).
  void SetMeasurementVariances(double phase, double ca, double pcode, double doppler);
  // The dynamics constraint's variance and the dynamics velocity noise.
  void SetDynamics(double variance, double velocityNoise);
  // Start covariance: restart counter 1; m_CxStart resized to the state
  // capacity squared and made diagonal with p on 0-2, v on 3-5, t on 6 and
  // a on every state from 7; m_CxMinus and m_CxPlus zeroed; validity bits
  // exactly kCxStartValid.
  void InitCovariance(double p, double v, double t, double a);
  // The time-offset estimate := the GLN_TOFF initial value of the settings
  // (m; 0.0 unless the offset state is on): at start-up and at every reset
  // of the filter.
  void StartTimeOffset();
  // The time-offset process noise that each prediction adds (m^2; the
  // settings' GLN_TOFF value, 0.0 unless the offset state is on).
  double TimeOffsetNoise() const;
  // Marks the cached DD correlation entries 2..23 empty.
  void ClearDDCorrelationCache();
  // Ends the epoch by its mode (EndEpochMode; EndEpoch of the data set,
  // engine/dataset/end_epoch.h) with what it keeps of the filter: the state
  // information, the validity bits and a covariance, for a processed epoch
  // m_CxPlus when valid, else m_CxMinus, else m_CxStart, for a skipped
  // epoch m_CxStart. Then a processed epoch's m_CxPlus becomes the next
  // epoch's m_CxStart. Allocates nothing.
  void EndEpoch(CDataSet& dataSet, std::int32_t mode);
  // A printf-style message to m_MessageFunc (none without one) with the data
  // set's epoch time (-1.0 without a data set), cut at 512 bytes.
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
  // The failure record's text to the message sink with the data set's
  // epoch time; nothing without a data set or a sink.
  void SendFailureText() const;
  // Raises bit 8 (kCxUnrepaired): the epoch road could not repair the
  // epoch's data or the position check reset the filter.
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
  // Satellites of the baseline above `mask` (rad; a negative mask takes
  // every satellite) at both stations, in the master's list order, into
  // `list` (24 entries): a `required` PRN above 0 must be listed at both
  // stations (else 0) and is itself left out, as is `leaveOut`; GLONASS
  // PRNs (above 32) only `withGlonass`. With `report` and verbose logging,
  // a remote satellite below the mask is reported once per run ("Prn %d is
  // below mask angle of %.1lf degrees"). Returns the count.
  std::int32_t GetSatsAboveMask(const BaselineData& baseline, double mask, std::int32_t leaveOut,
                                std::int32_t required, std::int32_t* list, std::int32_t report,
                                std::uint32_t withGlonass);
  // Over the baselines whose master and remote both hold the epoch, the
  // satellites above the configured mask (ELEV_MASK, GLONASS use): the largest
  // count (0 without such a baseline) and the mean (0.0 without).
  std::int32_t GetMaxSatsAboveMask();
  double GetMeanSatsAboveMask();

  // --- Slip flags (slip_flags.cpp) ---
  // Records a slip of `prn` on the baseline: l1 non-zero raises the L1 slip
  // count and clears the fixed age, else the L2 slip count is raised. When
  // `mask` is non-zero and the PRN is a non-base satellite of the baseline,
  // 1e10 m^2 is added to its ambiguity variance in m_CxStart (bit 1),
  // m_CxMinus (bit 2) and m_CxPlus (bit 4).
  void FlagCycleSlip(BaselineData& baseline, std::int32_t prn, std::int32_t l1, std::uint32_t mask);
  // FlagCycleSlip on every baseline whose master or remote is `station`.
  void FlagCycleSlipOnStation(const StationData& station, std::int32_t prn, std::int32_t l1,
                              std::uint32_t mask);

  // --- State covariance, PRN union, DD count, continuing ambiguities, loss
  // of lock and ambiguity age (filter_support.cpp) ---
  // C[i][j] of the first state (prn1, basePrn1, baseline1; see FindState)
  // and the second, asked for when prn2 or baseline2 is 0 or more (else
  // C[i][i]); the states are those of `info` that the matrix holds (only the
  // data set's active ones). First state missing: 1e10 m^2 (an unconstrained
  // ambiguity) without a second state, else 0.0; second missing: 0.0. With
  // `correlation`: C[i][j] / sqrt(C[i][i] C[j][j]) (1.0 for i = j), 0.0 when
  // either variance is not positive.
  double GetStateCovariance(const CMatrix& cov, const StateInfo* info, std::int32_t prn1,
                            std::int32_t basePrn1, std::int32_t baseline1, std::int32_t prn2,
                            std::int32_t basePrn2, std::int32_t baseline2,
                            std::uint32_t correlation) const;
  // Union, in first-seen order, of the non-base PRNs of every baseline with
  // at least two satellites (GetBaselinePrns with `leaveOut` and
  // `withGlonass`) into `list` (up to 72 entries). Returns the count.
  std::int32_t GetAllPrns(std::int32_t* list, std::int32_t leaveOut,
                          std::uint32_t withGlonass) const;
  // Double differences of the epoch: satellites - 1 summed over the valid
  // baselines.
  std::int32_t CountDDObservations() const;
  // One baseline: 0 when at least 3 of its ambiguities continue (an
  // unchanged L1 slip count and a last-epoch ambiguity value; in
  // ionosphere-free mode an unchanged L2 slip count too), else the
  // baseline's kinematic flag (also with fewer than two satellites). Null:
  // 1 when every valid baseline gives 1 (also without one), else 0.
  std::int32_t CheckFixedAmbiguities(const BaselineData* baseline) const;
  // 1 when the epoch needs three update passes, else 0. The average number
  // of continuing ambiguities per valid baseline (integer) below 3 raises
  // the data set's loss-of-lock count. Static remote: 1 when it has had
  // kinematic epochs and the average is below 3. Kinematic remote: 1 when
  // the average is below 3, before the first processed epoch, within 4 data
  // intervals of the last filter reset or with an ambiguity at most 3 data
  // intervals old; with `report` a processed run logs "Epoch with less than
  // 4 good satellites--loss of lock" for an average below 3.
  std::int32_t CheckLossOfLock(std::int32_t report);
  // For each satellite of the baseline (null: every baseline) the age stamp
  // := epoch time; a continuing non-base satellite's age := its last age +
  // |dt| (dt since the last stamp, folded by a week) when |dt| < 45 s;
  // every other satellite's age 0.
  void UpdateAmbiguityAge(BaselineData* baseline);

  // --- Double differences, relative ionospheric model, ambiguity restore
  // and station prediction (double_diffs.cpp) ---
  // Slot `slot` (current or last-epoch) of `prn` against `basePrn` formed
  // from the current SatObs blocks (previous 0) or the previous ones at
  // `time` (s of week): both formation times, DD formed 1; code and P code
  // DD (m); carrier and Doppler DD scaled per satellite to metres and
  // stored in cycles (cycles/s) of the primary wavelength; L2 DD in GPS L2
  // cycles, valid when all four L2 carriers exceed 0.01 cycles; the
  // ionospheric term of the ionosphere-free or relative model.
  void FormDoubleDiff(double time, const BaselineData& baseline, DDSlot& slot, std::int32_t prn,
                      std::int32_t basePrn, std::int32_t previous);
  // Every listed non-base satellite's current slot at `time`, except a slot
  // whose two formation times both equal it; nothing below two satellites.
  void FormDoubleDiffs(double time, BaselineData& baseline);
  // L1 delay (m) of the DDs with integers N1 (primary cycles) and N2 (GPS
  // L2 cycles): (0.2442 m (L2 + N2) - lp (primary + N1)) f2^2 / (f1^2 -
  // f2^2) with the PRN's frequencies; 0.0 beyond 5.0 m.
  double ComputeL1IonoDelay(std::int32_t prn, double primaryDd, double l2Dd, double n1,
                            double n2) const;
  // Relative ionospheric corrections (m) of the baseline, null: every
  // baseline; only with the relative model in dual-frequency processing.
  // The model engages once the baseline is at least IONO_DIST long.
  void UpdateRelativeIonoModel(BaselineData* baseline);
  // The relative ionospheric correction of `prn` moved to `newBase` with
  // its ambiguity, so that the two stay against one base: in both slots the
  // correction and its base value become C(prn) - C(newBase) of the last
  // epoch (m), active; references from the last slot (already formed
  // against `newBase`) when it has L2, else from the current one, else left
  // for the first epoch with L2 to take. Only while the relative model is
  // engaged on the baseline; nothing otherwise.
  void RebaseIonoCorrection(BaselineData& baseline, std::int32_t prn, std::int32_t newBase);
  // Correction-active and ionospheric-term flags cleared in both arrays:
  // `prn`'s slot, every slot for a negative PRN; null: every baseline.
  void ResetIonoCorrection(BaselineData* baseline, std::int32_t prn);
  // Integer ambiguities N1, N2 written into `prn`'s slot against `basePrn`
  // in the form of the ionospheric model; the report into `message` (512
  // bytes; null: the last-error text), logged with VERBOSE. 0, or 1 with
  // "  Could not restore Prn %d as there is no L2 data at this epoch".
  FilterStatus RestorePrnAmbiguity(BaselineData& baseline, std::int32_t prn, std::int32_t basePrn,
                                   double n1, double n2, std::int32_t ambFlag,
                                   std::int32_t resetAge, char* message);
  // record := refPos + dt velocity at `time` (dt = time - refTime folded by
  // a week), its geodetic position in the processing datum. 0, or 1 with the
  // record unchanged when |dt| exceeds 180 s.
  FilterStatus PredictStationPos(StationPosRecord& record, double time, double refTime,
                                 const double refPos[3], const double velocity[3]) const;
  // m: 0.2442... with L2 as the primary frequency, else 0.1903...
  double PrimaryWavelength() const;
  // UpdateRelativeIonoModel of one baseline, whatever the model settings.
  void UpdateBaselineIono(BaselineData& baseline);

  // --- DD correlation and the groups' records (dd_correlation.cpp) ---
  // The cached weight matrices of n double differences (2..23): built on
  // first use from the C/A and Doppler group variances (each the inverse of
  // the variance on the diagonal and half of it off it) and kept until
  // ClearDDCorrelationCache; null outside 2..23, when an inversion fails or
  // without storage.
  DDCorrEntry* GetDDCorrelation(std::int32_t n);
  // After an epoch's rows are formed: checks the group's row count against
  // the baselines' epoch counts (baselines with a negative `list` value are
  // left out; a null list leaves none out), builds one record per used row
  // and the true-count square covariance (s_i^2; 0.5 s_i s_j within a
  // baseline; with `cross`, across baselines +-0.5 s_i s_j for the same
  // pair, +-0.25 s_i s_j for one common satellite, + when the satellite
  // plays the same role in both records, else 0). 0, or 1 with
  // "Internal error: Invalid number of observations (NumObs=%d, TestObs=%d)"
  // or "Internal Error: Mismatch in Index vs. NumTrueObs".
  FilterStatus CheckObservationCount(const std::int32_t* list, CMeasGroup& group,
                                     std::int32_t cross);

  // --- Residual tests (residual_tests.cpp) ---
  // The group of MEAS_CA, MEAS_PHASE, MEAS_DOPPLER, MEAS_P1 or MEAS_P2; null
  // for any other bit.
  CMeasGroup* GetGroup(std::uint32_t type);
  // Failed flag := RMS > limit (strictly, a non-finite RMS failing too) for
  // a group in `mask` with records, else 0; with `report` a failure with a
  // worst record is described in the failure record and sent to the
  // message sink with the epoch time.
  void TestGroupResiduals(std::uint32_t mask, CMeasGroup& group, double limit, std::int32_t report);
  // Tests C/A, P1 and P2 and carrier against their RMS_TOL values, Doppler
  // (5.0 m/s, or NSD_DOPPLER x its SD when above 0.1) and, with mask
  // bit 256, the height constraint (4 SD, at least 0.1 m);
  // CountGroups(mask, mask2).
  std::int32_t TestResiduals(std::uint32_t mask, std::uint32_t mask2, std::int32_t report);
  // Failed groups among C/A, P1, P2, carrier, Doppler and the height
  // constraint whose bit is in both masks (never the dynamics constraint).
  std::int32_t CountGroups(std::uint32_t mask, std::uint32_t mask2) const;

  // --- Range rows and the start-up least squares (lsq.cpp) ---
  // The double-differenced range rows of the listed satellites against the
  // base PRN: columns remote first state + 0..2 get u(r, p) - u(r, b); with
  // `glonass` a PRN above 32 gets 1.0 in the time-offset column; with
  // `carrier` and `positions` the satellite's ambiguity column (first
  // ambiguity state + its list position) gets 1.0. computed[i] is the DD
  // range (m) of satellite i at `remotePos` (null: the remote's record);
  // *row advances per row and the design ends with *row rows. 0, or 1 with
  // "Allocation did not succeed in filter class construction--not enough
  // memory", "Ground position not set in a-matrix formation", "Obs size
  // overrun in a-matrix formation" or "Missing satellite position for
  // PRN--Cannot form A matrix".
  FilterStatus FormRangeRows(const BaselineData& baseline, const double* remotePos,
                             std::int32_t basePrn, std::int32_t count, const std::int32_t* prns,
                             const std::int32_t* positions, CMatrix& design, std::int32_t* row,
                             std::int32_t carrier, std::int32_t glonass, CVector& computed);
  // The same for the DD range rate (m/s) at `remoteVel` (null: the record's):
  // velocity columns (first state + 3 with `posPartials`, else + 0) get
  // u(r, p) - u(r, b); with `posPartials` the position columns get the
  // derivative of the remote's two link rates. Also "A-matrix too small for
  // range-rate matrix formation".
  FilterStatus FormRangeRateRows(const BaselineData& baseline, std::int32_t posPartials,
                                 const double* remoteVel, std::int32_t basePrn, std::int32_t count,
                                 const std::int32_t* prns, CMatrix& design, std::int32_t* row,
                                 CVector& computed);
  // Code-only DD least squares of the remote's position over the valid
  // baselines (list: per baseline, negative leaves it out, positive leaves
  // that PRN out; GPS satellites only). RMS (m) over rows - 3 (at least 1);
  // result into posOut or the remote's record; the 3 x 3 normal inverse
  // (m^2) embedded at state 0 of m_CxStart / m_CxMinus / m_CxPlus for mask
  // bits 1 / 2 / 4 and copied to covOut. 0 or 1 (texts in lsq.cpp).
  FilterStatus CodeOnlyLSQ(std::uint8_t mask, const std::int32_t* list, double* rms, double* posOut,
                           CMatrix* covOut);
  // Doppler DD least squares of the remote's velocity (m/s), GLONASS per
  // the setting; the normal inverse at state 3. 0 or 1.
  FilterStatus DopplerLsq(std::uint8_t mask, const std::int32_t* list, double* rms, double* velOut,
                          CMatrix* covOut);
  // The filter's start from the code (and Doppler) least squares; *caRms
  // gets the C/A RMS (m). 0 or 1.
  FilterStatus InitializeFromLsq(double* caRms);

  // --- DOP of a baseline (dop.cpp) ---
  // DOP of the baseline's satellites (above the mask with maskFlag) against
  // the base PRN, leaveOut excluded. 0, or 1 with "Less than 4 observations,
  // cannot compute DOP for baseline %s" or ComputeDop's text.
  FilterStatus ComputeBaselineDop(const BaselineData& baseline, std::int32_t basePrn,
                                  std::int32_t leaveOut, std::int32_t maskFlag,
                                  std::int32_t correlated, double* dop, CMatrix* covOut);
  // trace((At Cl A)^-1) with Cl the DD unit weight (correlated), or
  // n / (n + 1) trace((At A)^-1); the unscaled inverse into covOut. 0 or 1.
  FilterStatus ComputeDop(const BaselineData& baseline, std::int32_t basePrn, std::int32_t count,
                          const std::int32_t* prns, std::int32_t correlated, double* dop,
                          CMatrix* covOut);

  // --- Prediction (predict.cpp) ---
  // Time update of the remote over the epoch (dt 0: static). 0 or 1.
  FilterStatus Predict(double dt, const std::int32_t* list);
  // m_CxMinus := F m_CxStart Ft + Q over interval (s); with fromLsq the
  // position block takes codeCov (and the velocity block velCov with
  // hasVelCov) in place of the transition; the time-offset variance gains
  // TimeOffsetNoise() once, whatever the interval (none at interval 0).
  void PropagateCovariance(double interval, std::int32_t fromLsq, const CMatrix& codeCov,
                           const CMatrix& velCov, std::int32_t hasVelCov);

  // --- Base satellites (base_satellites.cpp) ---
  // Every baseline's base satellite, satellite list and kinematic flag for
  // the epoch, then the ambiguity states rebuilt; forcedBase above 0 asks
  // for that base. 0, or 1 with the reason in the failure record.
  FilterStatus SetupEpoch(std::int32_t report, std::int32_t forcedBase);
  // One baseline's base and list: 0 set, 1 no satellite besides the base,
  // 2 no base found, 3 a station has no data at the epoch.
  BaseSelection SelectBaseSatellite(BaselineData& baseline, std::int32_t report,
                                    std::int32_t forcedBase);
  // Base candidates of the baseline ranked by points, best first, into
  // `list` (24 entries), `excluded` left out. Returns their number.
  std::int32_t RankBaseCandidates(BaselineData& baseline, std::int32_t* list, std::int32_t excluded,
                                  std::int32_t report);
  // Elevation rate (rad/s) of the satellite seen from the station.
  double ComputeSatElevRate(const SatComp& sat, const StationPosRecord& station, double latitude,
                            double longitude);

  // --- Ambiguity states (ambiguity_states.cpp) ---
  // Moves the baseline to the best base candidate other than its base
  // after a base slip: the listed ambiguities held against the old base are
  // re-referred (N(s) -= N(new base); relative ionospheric corrections
  // carried when running, else reset), others reset (+1e10 m^2); the old
  // base takes the new base's place and state, reset; m_CxStart's rows of
  // the baseline become those of T = B m_CxStart Bt (kept with states 0-6
  // and the baseline's ambiguities, 0 with other baselines'), T's diagonal
  // the saved ambiguity variances; activeStates := FillStateInfo. 0, or 1
  // with "No new base satellite found for baseline %s" or "New base %d not
  // found in prn list %s" (nothing changed) in the failure record.
  FilterStatus ChangeBase(BaselineData& baseline, std::int32_t report);
  // The epoch's ambiguity states (FillStateInfo; activeStates := their
  // number) and m_CxStart for the new layout: the remote's block kept
  // (symmetric from its upper triangle), continuing ambiguities with their
  // last-epoch variances and correlations (rho sqrt(Cii Cjj)), the others
  // 1e10 m^2; a baseline whose ambiguities are against the previous base
  // converted through T = B Ckept Bt; validity kCxStartValid alone. 0, or 1
  // with the reason in the failure record.
  FilterStatus RebuildAmbiguityStates();
  // The state list of the epoch into `info` (state capacity entries): 0-2
  // position, 3-5 velocity, 6 time offset, then one ambiguity per listed
  // satellite of each baseline with a list, baselines in data-set order
  // (baseline = array index, base PRN = the baseline's base). Its number of
  // states; 0 and "NULL StateInfoArray in FillStateInfo()" to the message
  // sink without an array.
  std::int32_t FillStateInfo(StateInfo* info);
  // The covariance of baseline b's ambiguities converted from the previous
  // base to the new one, T = B Ckept Bt (n states now). 0, or 1 with the
  // reason in the failure record.
  FilterStatus ConvertBaseChangeCovariance(std::int32_t b, std::int32_t n);

  // --- Filter reset requests (filter_reset.cpp) ---
  // Asks for a reset at the next epoch (once per epoch); the first remote
  // takes the first master's position.
  void IssueReset(std::int32_t report);

  // --- Cycle slips (cycle_slips.cpp) ---
  // Slip checks and base changes of every baseline: 1 when no baseline is
  // left valid, else 0.
  FilterStatus ProcessSlipsAndBase(std::int32_t report, std::int32_t useL2);
  // One baseline: 1 when its base satellite slipped (or it has none), else 0.
  std::int32_t DetectCycleSlips(BaselineData& baseline, std::int32_t report, std::int32_t useL2,
                                std::int32_t kinematic);
  // The satellite tests: 0 no slip, 1 error (the reason in the failure
  // record), 2 not tested, 3 carrier slip, 4 remote lock-time drop or
  // inserted slip, 5 master lock-time drop.
  SlipTestResult StaticSlipCheck(BaselineData& baseline, std::int32_t basePrn, std::int32_t prn,
                                 std::int32_t state, std::int32_t report, std::int32_t useL2,
                                 double* slipSize);
  SlipTestResult DualFrequencySlipTests(BaselineData& baseline, std::int32_t basePrn,
                                        std::int32_t prn, std::int32_t state, std::int32_t report,
                                        std::int32_t useL2, double* slipSize,
                                        std::uint32_t* baseHint);
  // Recomputes one satellite of a station on its previous-epoch blocks
  // with the current ephemeris (the engine's satellite computations; the
  // filter library cannot reach them itself). 0, or 1 with the reason in
  // the last-error text. Null: the recomputation fails.
  using SatRecomputeHook = std::int32_t (*)(void* owner, StationData& station, std::int32_t prn);
  // The recomputation's hook and its owner (null: none).
  void SetSatRecompute(SatRecomputeHook hook, void* owner) {
    recomputePrevSat = hook;
    recomputeOwner = owner;
  }

  // --- Measurement update (measurement_update.cpp) ---
  // One pass over the baselines with `baseline` (-1: all) and `value`: each
  // included baseline gets value (> 0: a PRN left out, else 0), every
  // other one -1 (left out). The result of UpdateEpoch.
  FilterStatus Update(std::uint32_t mask, std::int32_t baseline, std::int32_t value);
  // The update of the epoch with the MeasType mask and the per-baseline
  // list (negative: left out, positive: that PRN left out; null: none):
  // new ambiguities estimated, the groups' rows formed and checked, the
  // gain step over carrier, Doppler, C/A, P1, P2, dynamics and height, then
  // every record's residual and each group's RMS at the updated state.
  // 0; 1 with the reason in the failure record (a failed gain step also
  // raises `failures`; a success clears it).
  FilterStatus UpdateEpoch(std::uint32_t mask, const std::int32_t* list);
  // For each valid baseline kept by the list with two or more satellites:
  // a non-base satellite (not the list's PRN) whose ambiguity state has a
  // predicted variance of 9e9 m^2 or more gets -(lambda carrier + DD range)
  // at the predicted position when that differs from its ambiguity value
  // by more than 50 m (age 0, L1 slip count + 1, "Prn %d on baseline %s
  // estimated new ambiguity to be %.1lf cycles" with VERBOSE).
  void EstimateNewAmbiguities(const std::int32_t* list);
  // The baseline's epoch list (its non-base PRNs without `leaveOut`,
  // GLONASS only with GLONASS processing) and its rows of the C/A (bit 1),
  // carrier (bit 2), Doppler (bit 4) and P2 (bit 16) groups: misclosure
  // (m, m/s) = computed - observed, use flag, the group's variance. An
  // invalid baseline gets an empty list. 0, or 1 with the row builder's
  // text.
  FilterStatus FormObservations(BaselineData& baseline, std::int32_t leaveOut, std::uint32_t mask);
  // The remote's constraint rows: dynamics (bit 128; 0 < |T| < 3 data
  // intervals, T = corrected epoch time - previous time, previous position
  // set) x_prev + T v - x against -1 on the position and T on the velocity;
  // height (bit 256, height constraint on) LocalVerticalRow and
  // LocalVerticalVelocityRow.
  void FormConstraintRows(StationData& remote, std::uint32_t mask);
  // Each record's residual at the updated state (C/A, P2, carrier,
  // Doppler), the C/A and carrier residuals into the baseline's residual
  // files when open; RMS = sqrt(sum / max(records - 3, 1)), overall and per
  // baseline. 0, or 1 with "Internal error: No Iono-free carrier meas for
  // PRN %d" or "Internal error: Invalid mask".
  FilterStatus ComputeMisclosures(CMeasGroup& group);
  // Residual count and RMS of a constraint group: none for the dynamics;
  // the height's two values at the updated state.
  void FillConstraintGroup(CMeasGroup& group);
  // Height constraint of the reference point (heightLatitude,
  // heightLongitude, heightHeight): value = up . (x - P0) - up . (P1 - P0)
  // with P0, P1 the point at height 0 and at its height (processing datum)
  // and up its ellipsoid normal; with a design, row `row` gets up in
  // columns 0-2.
  void LocalVerticalRow(const double* position, double* value, CMatrix* design,
                        std::int32_t row) const;
  // value = up . v (m/s); up in columns 3-5 of the row.
  void LocalVerticalVelocityRow(const double* position, const double* velocity, double* value,
                                CMatrix* design, std::int32_t row) const;

  // --- Gain step (measurement_gain.cpp) ---
  // Cx(+) = (I - K A) Cx(-) (made symmetric) and x := x - K w over the
  // groups' used rows, the observation covariance block diagonal by group;
  // the state written back (remote record, time offset with GLONASS, each
  // listed satellite's ambiguity, base mark 0, ambiguity base, status 0,
  // lock rejections 0). 0, or 1 with "Only one remote supported by KF",
  // "Internal error: m_CxMinus not available", "InternalError: TotalObs
  // mixup in KF", "Failure inverting Matrix in KF" or "Matrix/vector
  // mulitplication failure (XPlus)" (a non-finite misclosure or correction);
  // on failure nothing of the state, m_CxPlus or the validity changes.
  FilterStatus ComputeGainAndUpdate(std::int32_t count, CMeasGroup* const* groups);

  // --- Read-outs (filter_readouts.cpp) ---
  // DOPs into `block` (zeroed first) for the baseline, or with null the
  // mean over the baselines that the last update kept (non-negative
  // rejection value) with a non-zero weight, weighted by baselineWeight.
  // One baseline: DD DOP = ComputeBaselineDop (correlated, no mask, the
  // last update's rejection value as the PRN to leave out); PDOP, HDOP,
  // VDOP = roots of the east, north and up variances of the uncorrelated
  // (At A)^-1 rotated at the remote's latitude and longitude; count 1. 0; 1 the
  // baseline is not valid or was left out; -1 with "Kalman filter not
  // successful--Dop cannot be computed" (no valid m_CxPlus), "No baselines
  // could be used for DOP computation" or the DOP's own text.
  ReadoutResult ComputeDops(DopBlock& block, const BaselineData* baseline);
  // The epoch's DOP block of every baseline into the data set's block (the
  // zeroed block of a failure too). ComputeDops' result.
  ReadoutResult ComputeDataSetDops();
  // Samples a drift history keeps: trunc(60 s / |INTERVAL|) + 1 within
  // 5..32 (1 s: 32, 5 s: 13, 15 s: 5).
  void SetDriftWindow();
  // Straight-line fit y = slope x + intercept by least squares over equal,
  // non-zero lengths of x and y. 0, or 1 with "invalid vector lengths,
  // cannot perform linear regression" or "Failure to invert normal--could
  // not perform regression" (all x equal).
  FilterStatus LinearRegression(const CVector& x, const CVector& y, double* slope,
                                double* intercept);
  // Ambiguity drift (m/min) of the baseline, or with null the weighted mean
  // over the baselines as for ComputeDops: each non-base satellite's
  // history of float ambiguities over the drift window, the slope of its
  // straight-line fit weighted by 1 / sigma (sigma the root of its m_CxPlus
  // variance; a satellite without a positive variance is not used). A gap
  // above 60 s, another base or time running against the processing
  // direction restarts every history (0 with drift 0). 0; 1 the baseline is
  // not valid or was left out, or "Could not compute ambiguity drift for
  // baseline %s" (no satellite with two samples); -1 with "Kalman filter not
  // successful--Ambiguity drift cannot be computed" or "No baselines could
  // be used for amgiguity drift".
  ReadoutResult ComputeAmbiguityDrift(double* driftOut, const BaselineData* baseline);
  // Solution quality 1 (best) to 6 from the last update's phase and C/A
  // RMS, the drift (m/min; negative: not available), the DD DOP and the
  // root of the position variances' sum in m_CxPlus; never 1 while the
  // data set's restart counter is non-zero.
  std::int32_t ComputeQuality(double ambDrift, double ddDop) const;
  // Variance (m^2) of the GLONASS-GPS time offset: from m_CxPlus, else
  // m_CxMinus, else m_CxStart, the first that is valid; 1e6 without any.
  double GetTimeOffsetVariance() const;
  // The constraint summary of the last update.
  void GetConstraintInfo(ConstraintInfo& info) const;

  // --- Fixes from outside knowledge (ambiguity_update.cpp) ---
  // The baseline's fixed ambiguities: the filter started again from the
  // code solution at `position` (m, earth-centred) with the time offset and
  // its variance kept, each listed PRN's ambiguity restored from its L1
  // integer (with L2 integers the two-frequency restore), or without
  // integers from `values`, its predicted variance := ambVariance (m^2);
  // three update passes, then the residual tests. 0 (restart counter 0);
  // 1 the residual tests failed; 2 the filter is not usable: "Unallowed base
  // change in KAR restore" (basePrn is not the baseline's), "Invalid usage
  // of ApplyAmbiguityUpdate()" (neither integers nor values, or a list of
  // more than 23 or negative), the start's or the update's failure.
  AmbiguityUpdateResult ApplyAmbiguityUpdate(BaselineData& baseline, const double position[3],
                                             double ambVariance, std::int32_t basePrn,
                                             std::int32_t count, const std::int32_t* prns,
                                             const std::int32_t* l1, const std::int32_t* l2,
                                             const double* values);
  // The remote held at `position` (m, earth-centred) with `sd` (m) on each
  // axis: the filter started again from the code solution, the position
  // and its diagonal covariance put in its place, three update passes, the
  // residual tests. 0, or 1 with the start's text and " (position fix)",
  // "Internal error: CxStart not set in Position fix e", the update's text
  // or a failed residual test.
  FilterStatus PositionFix(const double position[3], double sd);
  // PositionFix at the geodetic point (degrees, m) raised by heightOffset
  // (m, kept single precision) in the processing datum.
  FilterStatus ApplyPositionFix(const GeodeticPoint& point, double heightOffset, double sd);
  // The predicted covariance of a fix: m_CxMinus := m_CxStart, marked valid.
  void PredictFromStart();
  // m_CxMinus[state][state] := variance (m^2) when m_CxMinus holds the state.
  void SetPredictedVariance(std::int32_t state, double variance);
  // The GLONASS-GPS time offset kept across a restart put back: estimate :=
  // value (m), its m_CxMinus variance := variance (m^2) when held.
  void RestoreTimeOffset(double value, double variance);

  // --- Repair save area, resets, position check and measurement SDs
  // (filter_repair.cpp) ---
  // Repair save area for the current numbers of remotes, baselines and
  // states: 0, or 1 with "Failure to allocate Filter Repair
  // arrays/matrices"; clears the repair timer.
  FilterStatus AllocateRepair();
  // Save pointers cleared (nothing freed), last reset time -1000.0.
  void ClearRepair();
  void FreeRepair();
  // Saves the records of the remotes that hold the epoch, the time-offset
  // estimate, the DD slots of the valid baselines and m_CxStart (without a
  // valid one "Internal error: Cx missing for SaveRepair() function" is
  // logged and no covariance is kept).
  void SaveRepair();
  // Puts back what SaveRepair kept; the covariance bits become
  // kCxStartValid alone when the covariance was kept (0 otherwise), the
  // epoch bits 8 and 16 stay.
  void RestoreRepair();
  // The requested reset in place of the prediction: start covariance,
  // code-only start, every ambiguity reset, m_CxMinus = 10 m_CxStart,
  // pending count 0, restart count + 1, last reset time := epoch time; the
  // reset state is then saved for the epoch's repair (SaveRepair), whose
  // trials start from it without a prediction. 0, or 1 with
  // "PerformReset() does not handle more than one remote" or "Error: Could
  // not apply filter reset due to code-only least squares solution
  // failure--epoch skipped".
  FilterStatus PerformReset();
  // The predicted covariance of a reset epoch: m_CxMinus = 10 m_CxStart,
  // marked valid.
  void SetResetPrediction();
  // Every listed satellite of the baseline (null: every baseline): L1 slip
  // count + 1, ambiguity 0.0, saved ambiguity variance 1e10 m^2, relative
  // ionospheric correction 0.0 and inactive in both arrays, fixed age 0.0.
  void ResetAmbiguities(BaselineData* baseline);
  // The first remote against the reference (null: the first master's
  // record): slope distance and height difference (single precision) below
  // both limits (m) give 0; else the filter is re-initialised from the code
  // solution: 1, or 2 when that fails (a reset is then requested).
  BadPosResult CheckBadPos(double slopeLimit, double heightLimit, const double* refEcef,
                           const GeodeticPoint* refGeodetic);
  // Each valid baseline's measurement SD (m): RMS_TOL phase value + ppm
  // value x length x 1e-6 (ppm term halved with an ionospheric model and a
  // static remote); their mean into meanMeasSd (the phase value without a
  // valid baseline).
  void SetBaselineSD();

  // --- Repair of bad measurements (repair_search.cpp) ---
  // After the epoch's update over dt (s): 0 the residuals pass (or nothing
  // was found while neither code nor phase failed), 1 repaired, -1 a reset
  // is needed, -2 the epoch is to be skipped. Ending with 0 after a trial
  // re-runs the epoch's own prediction and update from the saved state.
  RepairResult RepairDataErrors(double dt);
  // The repair timer after an unrepaired epoch: 0 (neither group failed,
  // timer cleared), -2 skip (the timer started or still within its
  // SKIP_NOREPAIR limit), -1 reset (limit 0, limit passed or the other kind
  // of failure; timer cleared).
  RepairResult CheckRepairTime(std::int32_t caFailed, std::int32_t phaseFailed);
  // Re-runs the epoch from the saved state without the rejected PRN (above
  // 0, baseline -1) or baseline (0 or more, PRN -1): 0 repaired (bit 16,
  // the rejected ambiguities freed), 1 not (the reason in the failure record).
  FilterStatus RunRepair(std::uint32_t mask, double dt, std::int32_t rejectedPrn,
                         std::int32_t rejectedBaseline);
  // Per-baseline rejection list: for a baseline (0 or more) every valid
  // baseline 0 and the others and the rejected one -1; else `prn` on every
  // baseline.
  void MarkRejection(std::int32_t prn, std::int32_t baseline, std::int32_t* list) const;
  // Sorts the trials ascending by value (ids with them) and judges the best:
  // only above `floor` the RMS test (best below `tolerance`) and the
  // reliability test (second / best above 4.0) can pass; *reliability gets
  // second / best, or -1.0 when not formed. 1 when both pass.
  static std::int32_t TestRejection(std::int32_t* ids, double* values, std::int32_t count,
                                    double floor, double tolerance, double* reliability,
                                    std::int32_t* rmsPass, std::int32_t* reliabilityPass);
  // A baseline can be tried: at least two valid baselines, every one with
  // more than four satellites (base included).
  std::int32_t BaselineTrialPossible() const;
  // A satellite can be tried: a valid baseline with six or more satellites.
  std::int32_t SatelliteTrialPossible() const;
  // C/A code fault search with the code-only least squares from the saved
  // remote position: 0 a rejection found (*prn or *baseline, the other -1),
  // 1 the code is fine, 2 nothing to reject, 3 too few satellites, -1 a
  // solution failed. posOut (3) and covOut (3 x 3) receive the solution
  // without the rejection when both are given.
  FaultSearchResult FixCA(std::int32_t* prn, std::int32_t* baseline, std::int32_t testAll,
                          std::int32_t report, double* posOut, CMatrix* covOut);
  // Carrier fault search with the filter (each trial from the saved state
  // over dt): 0 a rejection found, 2 none, 3 too few satellites, -1 a trial
  // failed.
  FaultSearchResult FixPhase(double dt, std::int32_t* prn, std::int32_t* baseline,
                             std::int32_t report);
  // The epoch's processing mask (GetMeasurementMask of the settings: Doppler
  // use, code only, P code, the dynamics constraint).
  std::uint32_t RepairMask() const;
  // The epoch's Doppler use: USE_DOPPLER of the processing mode, off while
  // a repair trial runs without the Doppler measurements.
  bool UsesDoppler() const;
  // The saved state put back and predicted over dt (s) with the list (null:
  // none); a save of this epoch's reset is not predicted again, it takes the
  // reset's predicted covariance. 0, or 1 with the prediction's text.
  FilterStatus RestartEpoch(double dt, const std::int32_t* list);
  // The epoch's own solution again after trials: the saved state put back,
  // predicted over dt (s) and updated with the mask as the road does (three
  // passes on a loss of lock). 0, or 1 when a step failed.
  FilterStatus ResolveEpoch(std::uint32_t mask, double dt);
  // The satellite whose carrier no slip test of a moving remote can check
  // (dual-frequency processing, no L2 DD at this epoch) with the largest
  // carrier residual of the last update beyond the repair's phase
  // tolerance (meanMeasSd, m), on any kinematic baseline: its PRN, or -1.
  std::int32_t UncheckedCarrierOutlier() const;
  // Restore, predict and update one epoch with the list. 0, or 1.
  FilterStatus RunTrial(std::uint32_t mask, double dt, const std::int32_t* list);

  // The run's settings block: the one source of every setting the filter
  // reads, built when the configuration is applied.
  const ProcSettings& settings;
  FailureRecord& failure;  // the run's, not owned

 private:
  friend struct FilterTestAccess;  // tests/support/filter_test_access.h

  // InitCovariance with the start variances, m_CxStart then cut to the
  // epoch's active states (within its storage) (kalman_filter.cpp).
  void RestartCovariance();
  // The least squares' normal inverse (m^2) embedded at `state` of
  // m_CxStart / m_CxMinus / m_CxPlus for mask bits 1 / 2 / 4, with their
  // validity bits, and copied to covOut (lsq.cpp).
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
  SatRecomputeHook recomputePrevSat = nullptr;
  void* recomputeOwner = nullptr;

  // --- Read-outs (filter_readouts.cpp) ---
  DriftHistories drift;  // the ambiguity-drift histories

  // --- Repair (filter_repair.cpp, repair_search.cpp) ---
  RepairArea repair;
  float meanMeasSd = 0.0f;            // m, the phase tolerance of the repair
  std::uint32_t dopplerTrialOff = 0;  // 1 while a repair trial leaves the Doppler out
};
