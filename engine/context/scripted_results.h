// Results of the filter and of KAR that no observation set brings about at
// will: a failed prediction or reset, an update failing for the 201st time
// in a row, an epoch whose bad measurements cannot be repaired, a DOP or an
// engagement test that fails. Tests point the run context at one of these
// to reach the epoch road's and the first-epoch search's rarer exits; a run
// of the library leaves the pointer null and every operation runs itself.
#pragma once

#include <cstdint>

struct EngineContext;

struct ScriptedResults {
  // Each non-zero result replaces the operation's call at this epoch.
  std::int32_t setup;                // SetupEpoch; the record's text is the failure's
  std::int32_t slips;                // ProcessSlipsAndBase
  std::int32_t predict;              // Predict; the record's text is the failure's
  std::int32_t reset;                // PerformReset; the record's text is the failure's
  std::int32_t update;               // Update, every pass
  std::int32_t failuresAfterUpdate;  // the filter's failure counter a scripted update leaves
  std::int32_t repair;               // RepairDataErrors
  std::int32_t badPos;               // CheckBadPos
  std::int32_t dops;                 // ComputeDataSetDops; the record's text is the failure's
  std::int32_t engagement;           // CKar::CheckEngagement; the record's text is the failure's
  // The text a scripted failure leaves in the run's failure record (null:
  // the record's text stays as it is).
  const char* text;

  // The simulator's runs of KAR and of position fixes drive and watch these
  // two entries of the road at chosen epochs (null: the objects' own).
  std::int32_t (*checkEngagement)(EngineContext& ctx, std::int32_t lostFix);
  std::int32_t (*engagePositionFix)(EngineContext& ctx);
  // The start-up tests judge or refuse chosen epochs of the first-epoch
  // search through its two filter steps (null: the filter's own; a
  // failure's text is the record's).
  std::int32_t (*setupStartEpoch)(EngineContext& ctx);
  std::int32_t (*startFromLsq)(EngineContext& ctx, double* caRms);
};
