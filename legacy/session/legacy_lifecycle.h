// The legacy engine's workers behind its exports: start-up (init_processing),
// one epoch (run_epoch) and close (close_processing), on the run context they
// are given.
#pragma once

#include <cstdint>

#include "interface/talvo.h"
#include "legacy/session/legacy_context.h"

// Start-up from the caller's structure; the first failing step returns:
//   -4 session open; -1 null pointer, size or version; -3 empty .cfg
//   source; -2 tables not allocated.
std::int32_t init_processing(LegacyContext& context, const talvo_config_struct* config);

// One epoch into `solution`: -4 "Use InitializeGps() first" while no session
// is open.
std::int32_t run_epoch(LegacyContext& context, talvo_solution_struct* solution);

// Close status of a last result: -99 -> 3 (user quit); above 0 -> 1
// (non-fatal error); 0, -100, -101 -> 0 (success); other negative -> 2
// (fatal error).
std::int32_t close_status(std::int32_t last_result);

// Writes the status block, closes and frees the session and clears the
// start-up counter; safe after a partial start and twice in a row.
void close_processing(LegacyContext& context, std::int32_t status);
