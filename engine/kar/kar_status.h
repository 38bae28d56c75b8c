// What the KAR objects' operations answer, one enumeration per family of
// operations. The values are those the operations have always returned;
// the reason of a failure is in the run's failure record.
#pragma once

#include <cstdint>

// The operations that succeed or fail: allocation, the engagement test,
// the epoch's filling, the search's steps, the position fix's steps.
enum KarStatus : std::int32_t {
  kKarOk = 0,
  kKarError = 1,  // the reason in the failure record
};

// StartBuffer: the first epoch of an attempt.
enum KarStartResult : std::int32_t {
  kKarBufferStarted = 0,
  kKarTooFewToStart = 1,  // fewer than 4 usable satellites
  kKarOffInterval = 2,    // the epoch is not on the exact interval
  kKarBufferFailed = -1,  // the reason in the failure record
};

// ProcessKarEpoch: one epoch of an engaged baseline.
enum KarEpochResult : std::int32_t {
  kKarEpochRestored = 0,  // the integers are in the filter: back to idle
  kKarEpochTooFew = 1,    // too few satellites
  kKarEpochNotDue = 2,    // nothing to do at this epoch
  kKarEpochWaiting = 3,   // the minimum time is still running
  kKarEpochNothingFound = 4,
  kKarEpochTestsFailed = 5,  // the result tests failed (recorded and reported)
  kKarEpochDopTooHigh = 6,
  kKarEpochTooUncertain = 7,  // the float position is too uncertain for the cube
  kKarEpochRestarted = 8,     // the attempt started again
  kKarEpochTooFar = 9,
  kKarEpochFailed = -1,  // the reason in the failure record
};

// The searches (SearchIntersections, RunSearch).
enum KarSearchResult : std::int32_t {
  kKarSearchFound = 0,
  kKarSearchFailed = 1,  // the reason in the failure record
  kKarSearchNothing = 2,
};

// TestResult: the four result tests of the best intersection.
enum KarTestResult : std::int32_t {
  kKarTestsPassed = 0,
  kKarTestsFailed = 1,
  kKarHighNoise = 2,  // very high noise: the newest epoch's data are suspect
};

// Restore: the integers into the float filter.
enum KarRestoreResult : std::int32_t {
  kKarRestored = 0,
  kKarNotRestored = 1,   // refused, or the residual tests failed afterwards
  kKarRestoreBroke = 2,  // the filter is no longer usable: a reset is needed
};

// CKarFix::EngagePositionFix.
enum PositionFixResult : std::int32_t {
  kFixNoneDue = 0,
  kFixPositionApplied = 1,  // the filter holds the known position
  kFixSnapApplied = 2,      // a snap or an ambiguity fix was applied
  kFixRejected = 3,         // rejected or failed, also without a shortest baseline
};

// CKarFix::SnapToInteger.
enum SnapResult : std::int32_t {
  kSnapApplied = 0,
  kSnapNoShortest = 1,  // no shortest baseline
  kSnapGaveUp = 2,      // every snap failed (the reasons logged)
};

// CKarFix::DualFrequencySnap.
enum DualSnapResult : std::int32_t {
  kDualSnapApplied = 0,
  kDualSnapToL1 = 1,         // the widelane position is the start of an L1 snap
  kDualSnapFailed = -1,      // an L1 snap from the known point may follow
  kDualSnapLongFailed = -2,  // failed on a long baseline (RMS too high)
};
