// The fixed-static sessions' operations that the start-up and the epoch
// road call, reached through one small table in the run context until the
// legacy engine solves the sessions. The table is filled when the context is
// built (never by a start), so a test can install scripted entries and a
// start keeps them. An operation this build does not have yet fails with a
// plain "not available yet" text in the run's failure record and the result
// kOperationNotAvailable, which stops the caller at its step (with that
// step's code, the text handed to the host) instead of counting a failure
// and trying again.
#pragma once

#include <cstdint>

constexpr std::int32_t kOperationNotAvailable = -1000;

struct EngineContext;

struct FixedStaticOperations {
  // Scans the remote for static sessions to be solved by the legacy engine
  // (start-up step 20): negative failure (the reason in the failure
  // record), 0 no session, positive sessions found.
  std::int32_t (*StaticScan)(EngineContext& ctx);
  // Solves every pending session: negative stopped or fatal, positive every
  // session failed, 0 done (the text in the failure record).
  std::int32_t (*FixedProcessAll)(EngineContext& ctx);
  // The remote's count of kinematic raw epochs, as the session scan found.
  std::int32_t (*FixedKinematicEpochs)(EngineContext& ctx);
  // Applies the fixed-static positions due at this epoch. 0.
  std::int32_t (*FixedUpdatePosition)(EngineContext& ctx);
};

// The table of this build: every entry fails with its "not available yet"
// text and kOperationNotAvailable.
FixedStaticOperations DefaultFixedStaticOperations();
