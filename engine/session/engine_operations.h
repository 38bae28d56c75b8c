// The multi-baseline filter's, the ambiguity resolution's and the
// fixed-static sessions' operations that the start-up, the epoch road and
// the solution writers call, reached through one table of function pointers
// in the run context. The table is filled when the context is built (never
// by a start), so a test can install scripted entries and a start keeps
// them. An operation that this build does not have yet fails with a plain
// "not available yet" text in the last-error text and the result
// kOperationNotAvailable, which stops the caller at its step (with that
// step's code) instead of counting a failure and trying again.
#pragma once

#include <cstdint>

#include "engine/filter/kalman_filter.h"  // ConstraintInfo

constexpr std::int32_t kOperationNotAvailable = -1000;
// RepairDataErrors: the epoch's bad measurements cannot be repaired.
constexpr std::int32_t kRepairUnfixable = -2;
// CheckBadPos: the position was bad and the filter was reset.
constexpr std::int32_t kBadPosReset = 1;

struct EngineContext;

struct EngineOperations {
  // --- Start-up ---
  // Scans the remote for static sessions to be solved by the legacy engine
  // (start-up step 20): negative failure (text in the last-error text), 0 no
  // session, positive sessions found.
  std::int32_t (*StaticScan)(EngineContext& ctx);
  // Sets up every baseline's epoch: base satellites and satellite lists.
  //   requestedBase: base PRN asked for, 0 none; report: non-zero logs the
  //   set-up's messages. 0, or non-zero with the filter's text.
  std::int32_t (*SetupEpoch)(EngineContext& ctx, std::int32_t requestedBase, std::int32_t report);
  // Initialises the filter from a code least-squares solution of the
  // epoch; *caRms receives the C/A residual RMS (m). 0, or non-zero with
  // the filter's text.
  std::int32_t (*InitializeFromLsq)(EngineContext& ctx, double* caRms);

  // --- Fixed-static sessions ---
  // Solves every pending session: negative stopped or fatal, positive every
  // session failed, 0 done (text in the last-error text).
  std::int32_t (*FixedProcessAll)(EngineContext& ctx);
  // The remote's count of kinematic raw epochs, as the session scan found.
  std::int32_t (*FixedKinematicEpochs)(EngineContext& ctx);
  // Applies the fixed-static positions due at this epoch. 0.
  std::int32_t (*FixedUpdatePosition)(EngineContext& ctx);

  // --- KAR ---
  // 1 when KAR is engaged on the baseline (-1: on any baseline), else 0.
  std::int32_t (*KarIsActive)(EngineContext& ctx, std::int32_t baseline);
  // The engagement test of every baseline; lostFix from
  // CheckFixedAmbiguities. 0, or non-zero with the KAR object's text.
  std::int32_t (*KarCheckEngagement)(EngineContext& ctx, std::int32_t lostFix);
  // Applies a due position fix (the result is not used by the road).
  std::int32_t (*EngagePositionFix)(EngineContext& ctx);

  // --- Filter, per epoch ---
  // Cycle-slip detection and base-satellite changes of every baseline: 0,
  // or 1 when no baseline is left with a base satellite.
  std::int32_t (*ProcessSlipsAndBase)(EngineContext& ctx, std::int32_t report, std::int32_t useL2);
  // Forms the baseline's double differences again at `time` (s of week). 0.
  std::int32_t (*FormDoubleDiffs)(EngineContext& ctx, std::int32_t baseline, double time);
  // Updates the relative ionospheric model of every baseline. 0.
  std::int32_t (*UpdateRelativeIonoModel)(EngineContext& ctx);
  // Saves the filter state for a repair. 0.
  std::int32_t (*SaveRepair)(EngineContext& ctx);
  // Restores the saved state. 0.
  std::int32_t (*RestoreRepair)(EngineContext& ctx);
  // Requests a filter reset at the next epoch; report non-zero logs its
  // notice. 0.
  std::int32_t (*IssueReset)(EngineContext& ctx, std::int32_t report);
  // Carries out a requested reset. 0, or non-zero with the filter's text.
  std::int32_t (*PerformReset)(EngineContext& ctx);
  // Predicts every baseline over dt (s). 0, or non-zero with the filter's
  // text.
  std::int32_t (*Predict)(EngineContext& ctx, double dt);
  // Sets each baseline's measurement standard deviation. 0.
  std::int32_t (*SetBaselineSD)(EngineContext& ctx);
  // 1 when a loss of lock asks for three update passes, else 0.
  std::int32_t (*CheckLossOfLock)(EngineContext& ctx, std::int32_t report);
  // One measurement update pass of every baseline with the measurement
  // mask. 0, or non-zero with the filter's text.
  std::int32_t (*Update)(EngineContext& ctx, std::uint32_t mask);
  // Repairs bad measurements over dt: kRepairUnfixable (skip the epoch),
  // other negative repair failed, 0 or 1 go on.
  std::int32_t (*RepairDataErrors)(EngineContext& ctx, double dt);
  // Checks the filter position against a code-only solution: 0 good,
  // kBadPosReset the filter was reset, other the reset failed.
  std::int32_t (*CheckBadPos)(EngineContext& ctx, double slopeLimit, double heightLimit);
  // DOPs of every baseline into the data set's DOP block. 0, or non-zero
  // with the filter's text.
  std::int32_t (*ComputeDops)(EngineContext& ctx);
  // 1 when every valid baseline lost its fixed ambiguities, else 0.
  std::int32_t (*CheckFixedAmbiguities)(EngineContext& ctx);

  // --- Filter read-outs for the solution ---
  // The filter's constraint summary of this epoch. 0.
  std::int32_t (*GetConstraintInfo)(EngineContext& ctx, ConstraintInfo* info);
  // Ambiguity drift (m/min) into *drift. 0, or non-zero on failure.
  std::int32_t (*ComputeAmbiguityDrift)(EngineContext& ctx, double* drift);
  // Solution quality 1..6 from the drift and DD_DOP into *quality. 0.
  std::int32_t (*ComputeQuality)(EngineContext& ctx, double drift, double ddDop,
                                 std::int32_t* quality);
  // Variance of the GLONASS-GPS time-offset estimate (m^2) into *variance.
  // 0.
  std::int32_t (*GetTimeOffsetVariance)(EngineContext& ctx, double* variance);
};

// The table of this build: every entry fails with its "not available yet"
// text and kOperationNotAvailable.
EngineOperations DefaultEngineOperations();
