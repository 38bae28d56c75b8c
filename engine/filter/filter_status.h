// What the filter's operations answer, one enumeration per family of
// operations. The values are those the operations have always returned;
// the reason of a failure is in the run's failure record.
#pragma once

#include <cstdint>

// The operations that succeed or fail: set-up and allocation, the least
// squares and DOPs, the prediction, the reset, the update and its steps,
// the position fix, the repair's trials.
enum FilterStatus : std::int32_t {
  kFilterOk = 0,
  kFilterError = 1,  // the reason, where the operation gives one, in the failure record
};

// The read-outs of one baseline or of the epoch (ComputeDops,
// ComputeDataSetDops, ComputeAmbiguityDrift).
enum ReadoutResult : std::int32_t {
  kReadoutDone = 0,
  // The baseline is not used: not valid or left out (no text), or, for the
  // drift, without a satellite to give one (its text).
  kReadoutSkipped = 1,
  kReadoutFailed = -1,  // the reason in the failure record
};

// CheckBadPos: the position against the reference.
enum BadPosResult : std::int32_t {
  kPositionGood = 0,
  kBadPosReset = 1,        // bad; the filter started again from the code solution
  kBadPosResetFailed = 2,  // bad, and that start failed: a reset is requested
};

// ApplyAmbiguityUpdate.
enum AmbiguityUpdateResult : std::int32_t {
  kAmbiguitiesApplied = 0,
  kAmbiguityTestsFailed = 1,     // applied, but the residual tests failed
  kAmbiguityFilterUnusable = 2,  // the reason in the failure record
};

// RepairDataErrors and the repair timer (CheckRepairTime).
enum RepairResult : std::int32_t {
  kRepairPassed = 0,  // the residuals pass, or nothing was found to repair
  kRepaired = 1,
  kRepairReset = -1,  // a filter reset is needed
  kRepairSkip = -2,   // the epoch is to be skipped
};

// The fault searches of the repair (FixCA, FixPhase).
enum FaultSearchResult : std::int32_t {
  kFixFound = 0,   // a satellite or baseline to reject
  kFixCodeOk = 1,  // FixCA: the code is fine
  kFixNothing = 2,
  kFixTooFew = 3,  // too few satellites to search
  kFixFailed = -1,
};

// SelectBaseSatellite: one baseline's base and list.
enum BaseSelection : std::int32_t {
  kBaseSet = 0,
  kBaseAlone = 1,  // no satellite besides the base
  kBaseNotFound = 2,
  kStationMissing = 3,  // a station has no data at the epoch
};

// The satellite tests of the slip detection (StaticSlipCheck,
// DualFrequencySlipTests).
enum SlipTestResult : std::int32_t {
  kSlipNone = 0,
  kSlipError = 1,  // the reason in the failure record
  kSlipNotTested = 2,
  kSlipCarrier = 3,
  kSlipRemoteLock = 4,  // a remote lock-time drop, or an inserted slip
  kSlipMasterLock = 5,  // a master lock-time drop
};
