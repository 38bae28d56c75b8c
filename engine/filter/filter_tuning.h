// The current engine's Kalman filter: its start covariance, measurement
// groups and residual tests, measurement update, loss of lock, start-up
// least squares and prediction, repair, read-outs, double differences,
// cycle slips and base satellites, the epoch road's update passes and the
// .cfg ionosphere-model codes. These are this engine's choices, kept beside
// the code that reads them.
#pragma once

#include <cstdint>

// Kalman filter.
constexpr double kSlipAmbiguityVariance = 1e10;  // m^2 added to an ambiguity's variance at a
                                                 // cycle slip: frees the ambiguity
// Start covariance of the filter (start-up and every later re-initialisation
// from least squares): wide enough to leave the first epochs to the data.
constexpr double kStartPositionVariance = 10000.0;  // m^2 per axis
constexpr double kStartVelocityVariance = 100.0;    // (m/s)^2 per axis
constexpr double kStartTimeOffsetVariance = 1e6;    // m^2, GLONASS-GPS time offset
constexpr double kStartAmbiguityVariance = 1e10;    // m^2, an unconstrained ambiguity
// Measurement groups and their residual tests (this engine's model and limits).
// Double differences with equal single-difference noise: two of one baseline
// share the base satellite's noise (half the variance); two of different
// baselines share the remote's noise of their common satellites.
constexpr double kDdSharedBaseCorrelation = 0.5;  // one baseline, one base satellite
constexpr double kDdSamePairCorrelation = 0.5;    // two baselines, both satellites common
constexpr double kDdOneSatCorrelation = 0.25;     // two baselines, one satellite common
constexpr double kLaterConstraintVariance = 4.0;  // m^2, records after a constraint's first
constexpr double kDopplerRmsLimit = 5.0;          // m/s, Doppler RMS limit without NSD_DOPPLER
constexpr double kMinNsdDoppler = 0.1;            // NSD_DOPPLER up to this keeps 5.0 m/s
constexpr double kHeightRmsSdFactor = 4.0;  // height constraint limit, its standard deviations
constexpr double kMinHeightRmsLimit = 0.1;  // m, the height constraint limit at least
// Measurement update of the current filter (this engine's values).
constexpr double kNewAmbiguityVariance = 9e9;  // m^2: a predicted ambiguity variance this large
                                               // is a state just started (1e10) or freed by a slip
constexpr double kNewAmbiguityJump = 50.0;     // m: a new estimate further from the ambiguity
                                               // value replaces it
constexpr double kDynamicsMaxIntervals = 3.0;  // data intervals: a longer step gets no dynamics
                                               // constraint
constexpr std::int32_t kResidualRmsUnknowns = 3;  // position unknowns taken off a group's count
                                                  // in its residual RMS (at least 1 remains)
// Loss of lock and ambiguity age of the filter (this engine's values).
constexpr std::int32_t kMinContinuingAmbiguities = 3;  // per baseline: fewer (four satellites
                                                       // with the base) is a loss of lock
// Data intervals since the last filter reset, and an ambiguity age in data
// intervals, up to which a kinematic remote still counts as having lost lock.
constexpr double kRecentResetIntervals = 4.0;
constexpr double kRecentAgeIntervals = 3.0;
constexpr double kAmbiguityAgeGap = 45.0;    // s: a longer gap restarts an ambiguity's age
constexpr double kWeekFoldLimit = 550000.0;  // s: a time difference beyond it crossed a week

// Start-up least squares and prediction of the current filter (this engine's values).
constexpr std::int32_t kLsqMaxPasses = 10;         // linearised passes before giving up
constexpr double kLsqConvergence = 0.001;          // m (m/s): every correction below it converged
constexpr double kStartMaxRemoteDistance = 1.0e6;  // m: a remote start farther from the master
                                                   // is replaced by the master's position
constexpr double kStartDopplerRmsLimit = 10.0;     // m/s: a worse start velocity is not used
constexpr double kPredictNewEpochGap = 0.01;       // s: a later time starts a new epoch
constexpr double kPredictCodeRmsLimit = 30.0;      // m: a worse code position is not used
constexpr double kPredictDopplerRmsLimit = 5.0;    // m/s: a worse Doppler velocity is not used
constexpr double kPredictAccelMinStep = 0.001;     // s: shorter steps give no acceleration
constexpr double kPredictCodeStepLimit = 30.0;     // s: longer steps take the code position
constexpr double kPredictTransitionLimit = 10.0;   // s: the transition spans at most this

// Repair and reset of the filter (this engine's values).
constexpr double kRepairCodeFloor = 0.01;      // m: a best C/A trial RMS at or below it is too
                                               // small to judge a rejection by
constexpr double kRepairPhaseFloor = 0.0001;   // m: the same for the carrier trials
constexpr double kRepairMinReliability = 4.0;  // second best / best trial RMS a rejection must
                                               // exceed: the bad one must clearly stand out
constexpr double kRepairCodeOkDivisor = 3.0;   // a C/A RMS below the C/A tolerance over this
                                               // leaves the fault to the carrier
constexpr std::int32_t kRepairTrialBaselineSats = 4;  // a baseline trial needs more on each
constexpr std::int32_t kRepairTrialSats = 6;   // a satellite trial needs a baseline with this many
constexpr double kResetPredictedScale = 10.0;  // m_CxMinus over m_CxStart after a reset

// Solution read-outs of the current filter: ambiguity drift and quality
// (this engine's values).
constexpr double kDriftWindowSpan = 60.0;        // s of data that a drift history's window spans
constexpr std::int32_t kMinDriftWindow = 5;      // samples a drift window keeps at least
constexpr double kDriftRestartGap = 60.0;        // s: a longer gap restarts every drift history
constexpr double kDriftSameEpoch = 0.001;        // s: a closer time is the same epoch again
constexpr double kDriftSecondsPerMinute = 60.0;  // s per minute: the drift is given in m/min
// Quality from the carrier RMS: up to each limit (m) the quality is 1, 2, 3,
// 4; above the last it is kQualityWorst.
constexpr double kQualityPhaseRms[] = {0.05, 0.1, 0.25, 1.0};
constexpr std::int32_t kQualityCodeOnly = 3;          // without carrier in the update
constexpr double kQualityDriftLarge = 0.05;           // m/min: a larger drift adds 2
constexpr double kQualityDriftSmall = 0.003;          // m/min: a larger drift adds 1
constexpr std::int32_t kQualityCarrierWorst = 4;      // worst quality from carrier and drift
constexpr double kQualityFloatSigma = 0.15;           // m: a larger position SD lets the code RMS
                                                      // and the DD DOP count
constexpr double kQualityCaRms[] = {0.75, 1.5, 3.0};  // m: a larger C/A RMS adds 1, 2, 3
constexpr double kQualityDdDopLimit = 4.5;            // a larger DD DOP adds 1
constexpr double kQualityCaBlunder = 25.0;            // m: a larger C/A RMS adds 6
// Position SD (m) above which the quality is at least 3, 4, 5 and 6.
constexpr double kQualitySigmaFloors[] = {1.0, 2.0, 5.0, 15.0};
constexpr std::int32_t kQualityWorst = 6;

// Double differences and the relative ionospheric model of the filter.
constexpr double kMinDdL2Carrier = 0.01;  // cycles: an L2 carrier at most this small is absent
constexpr double kMinP2Code = 1000.0;     // m: a P2 code at most this large is absent (read as 0)
constexpr double kMaxL1IonoDelay = 5.0;   // m: a larger DD delay from fixed integers is wrong
constexpr double kMaxRelIonoCorrection = 50.0;    // m: a larger relative correction is reset
constexpr double kIonoCorrectionMaxGap = 30.0;    // s: a longer gap restarts a correction
constexpr double kRestoredFixedAge = 1000.0;      // s: age given to a restored fixed ambiguity
constexpr double kMaxStationPredictSpan = 180.0;  // s: longest constant-velocity prediction

// Cycle slips of the filter (this engine's values).
constexpr double kSlipGapLimit = 300.0;          // s: a satellite absent longer is reset untested
constexpr double kSlipGapReportLimit = 3600.0;   // s: longer gaps (a satellite back on a new
                                                 // pass) are reset without a message
constexpr double kStaticSlipMaxStep = 120.0;     // s: longest step the geometry test bridges
constexpr double kKinematicSlipMaxStep = 240.0;  // s: longest step the Doppler test bridges
constexpr double kRisingSlipIntervals = 2.0;     // data intervals: a rising satellite's longest
                                                 // step for the geometry test
constexpr double kSlipObsTimeMatch = 0.001;      // s: last-epoch observations this close to the
                                                 // last DDs' time are the ones they came from
constexpr double kDopplerSlipTolFactor = 30.0;   // CYCLE_TOL multiples: the Doppler test's limit
                                                 // (cycles), above the Doppler's noise over a step
constexpr double kSlipSizeAgreement = 25.0;      // slip-size units (cycles or m): closer sizes
                                                 // are one jump of the base satellite
constexpr double kSlipRatioAgreement = 0.001;    // or sizes within this ratio of each other
constexpr double kSlipRatioGuard = 0.001;        // added to the divisor of that ratio (no 0/0)
constexpr double kBaseSlipAgreeingShare = 0.75;  // agreeing pairs above this share: base slip
constexpr double kSlipSizeMarkLimit = 500.0;     // slip sizes below this get a mark of their test
constexpr double kL1SlipSizeMark = 1024.0;       // geometry-tested and small L2-derived L1 slips
constexpr double kL2SlipSizeMark = 2048.0;       // static L2 slips: never agree with L1 ones

// Base satellites of the filter (this engine's values).
constexpr double kBaseElevationMargin = 10.0;  // degrees above ELEV_MASK that a base keeps and a
                                               // base candidate needs: a low base soon sets
constexpr double kBaseRecordMaxAge = 60.0;     // s: an older last-epoch satellite record is
                                               // forgotten (its list no longer describes the sky)
constexpr double kDropOutIntervals = 3.0;      // data intervals: a satellite back after a shorter
                                               // drop-out may keep its ambiguity
constexpr double kBaseDopOnFailure = 8.0;      // DD DOP scored for a candidate whose DOP fails

// Update passes of the epoch road (this engine's limits).
constexpr int kLossOfLockUpdatePasses = 3;  // update passes of an epoch with a loss of lock

// Codes of .cfg words as the options and settings hold them (the keyword tables).
constexpr std::int32_t kCfgIonoRelative = 1;   // DUAL_FREQUENCY RELATIVE ionosphere model
constexpr std::int32_t kCfgIonoFree = 2;       // DUAL_FREQUENCY FREE (ionosphere-free) model
constexpr std::int32_t kCfgDynamicsOn = 1;     // DYNAMICS ON (AUTO is resolved at start-up)
constexpr std::int32_t kCfgDynamicsAuto = -1;  // DYNAMICS AUTO: ON without Doppler, else OFF
