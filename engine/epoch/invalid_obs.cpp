// The tracking arcs of a station's satellites that the reports of
// non-finite values follow.
#include "engine/epoch/invalid_obs.h"

#include "gnss/time/gps_time.h"

bool TrackArcs(ObsArcs& arcs, double time, const RvxChannel* channels, int count,
               std::uint32_t reverse) {
  if (arcs.started != 0) {
    // Later in the direction of processing, across the week's end too.
    const double ahead = TimeDiffWeekWrap(time, arcs.latest) * (reverse != 0 ? -1.0 : 1.0);
    if (!(ahead > 0.0)) return false;
  }
  arcs.started = 1;
  arcs.latest = time;
  const std::uint32_t epoch = ++arcs.epochs;
  for (int i = 0; i < count; ++i) {
    const RvxChannel& ch = channels[i];
    if (ch.prn < 1 || ch.prn > static_cast<std::uint32_t>(kMaxPrn)) continue;
    ObsArc& arc = arcs.prn[ch.prn];
    if (arc.lastEpoch == epoch) continue;  // the PRN's first channel of the epoch speaks for it
    const bool lock = (ch.flags & kRvxHasLockTime) != 0;
    // A lock time that shrank (grew, going back in time) is a new lock;
    // one held at the receiver's limit does neither.
    const bool dropped = lock && arc.lockPresent != 0 &&
                         (reverse != 0 ? ch.lock_time > arc.lockTime : ch.lock_time < arc.lockTime);
    if (arc.lastEpoch + 1 != epoch || dropped) arc.invalidReported = 0;
    arc.lastEpoch = epoch;
    arc.lockPresent = lock ? 1u : 0u;
    arc.lockTime = ch.lock_time;
  }
  return true;
}
