// Applying an accepted KAR solution back over the buffered epochs: the
// earliest buffered epoch over which the solution's satellites kept lock,
// both raw files moved back to it, the epoch state rebuilt there and the
// fixed solution applied, so that the epochs in between are processed
// again with fixed ambiguities.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// Results of restore_otf.
enum RestoreOtfResult : std::int32_t {
  kRestoreDone = 0,          // the engine stands at the restored epoch with the integers
  kRestoreError = 1,         // text in the last-error text
  kRestoreNotPossible = -1,  // the engine stands at the newest epoch: apply the solution there
};

// Walks back from the newest buffered record R (base B) over the earlier
// records, newest first, and takes the earliest E that the solution reaches:
// the walk stops at a record on another base, at one whose DD_DOP exceeds
// ISSUE_KAR_DOP (automatic KAR only), when fewer than minsats - 1 of the
// nsol satellites of `list` keep R's slip words there (GPS only; the L2 slip
// words too under the ionosphere-free model, or with dual, the IONO noise
// model and the ionosphere-free or an engaged relative model), and after
// maxback - 1 accepted records (maxback > 0). Then both files go back to
// E, the epoch after it is read again, the remote is carried there from E's
// position and velocity, the satellites and the base are computed again,
// `best`'s position becomes the remote position, the covariance starts
// again (position 4.0 m^2, velocity 25.0 m^2/s^2, ambiguities 1.0e10, the
// GLONASS time offset kept with GLONASS on), the best candidate's integers
// of E's common satellites are loaded (variance 0.1 m^2 when minsats is
// 4, else 1.0e-7; both frequencies under the ionospheric conditions
// above), "  Restoring KAR using PRNs: ..." is logged and the filter
// updated.
//
// Before moving back the newest epoch's state is kept (file positions,
// epoch times, remote position, velocity and height). When anything after
// that fails (the seek, the re-read, no base, another base, another
// failure of the base maintenance) the reason is logged and the engine is
// put back at the newest epoch: read again from the record before R, the
// kept state restored, the satellites and the base computed again. The
// answer is then kRestoreNotPossible, or kRestoreError when putting back
// fails too. Whenever the answer is kRestoreNotPossible the covariance has
// started again as above, so that the caller can load the integers at the
// newest epoch.
//
// kRestoreDone; kRestoreError with "Error: Cannot restore otf solunion with
// only 1 min of data" (fewer than 2 records), "Error: Satellite mis-match in
// otf restore" (a solution satellite R does not hold), the text of a failed
// put-back or of a failed filter update; kRestoreNotPossible when no
// earlier record qualifies (the files not moved) or the engine was put
// back.
std::int32_t restore_otf(LegacyContext& context, std::int32_t nsol, const std::int32_t* list,
                         qs_intersection* best, std::int32_t dual, std::int32_t minsats,
                         std::int32_t maxback);
