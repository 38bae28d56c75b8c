// The multi-baseline filter's and the ambiguity resolution's operations that
// the start-up and the epoch road call, reached through one table of
// function pointers in the run context. The table is filled when the context
// is built (never by a start), so a test can install scripted entries and a
// start keeps them. An operation that this build does not have yet fails
// with a plain "not available yet" text in the last-error text and the
// result kOperationNotAvailable, which stops the caller at its step (with
// that step's code) instead of counting a failure and trying again.
#pragma once

#include <cstdint>

constexpr std::int32_t kOperationNotAvailable = -1000;

struct EngineContext;

struct EngineOperations {
  // Resets, links and allocates the two KAR objects (start-up step 15).
  // 0, or 1 with the KAR object's text in the last-error text.
  std::int32_t (*KarSetup)(EngineContext& ctx);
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
};

// The table of this build: every entry fails with its "not available yet"
// text and kOperationNotAvailable.
EngineOperations DefaultEngineOperations();
