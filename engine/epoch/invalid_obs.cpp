// Non-finite values of a raw epoch and the tracking arcs of a station's
// satellites that their reports follow.
#include "engine/epoch/invalid_obs.h"

#include <cmath>

#include "gnss/time/gps_time.h"

bool EpochTimesFinite(const RvxPositionRecord& record) {
  return std::isfinite(record.RcvTime) && std::isfinite(record.RawRcvTime) &&
         std::isfinite(record.corrected_time) && std::isfinite(record.clock_offset);
}

std::uint32_t InvalidValueBits(const RvxChannel& channel) {
  std::uint32_t bits = 0;
  if (!std::isfinite(channel.code)) bits |= kRvxHasCode;
  if (!std::isfinite(channel.phase)) bits |= kRvxHasPhase;
  if (!std::isfinite(channel.doppler)) bits |= kRvxHasDoppler;
  if (!std::isfinite(channel.p1_code)) bits |= kRvxHasP1;
  if (!std::isfinite(channel.p2_code)) bits |= kRvxHasP2;
  if (!std::isfinite(channel.l2_phase)) bits |= kRvxHasL2Phase;
  return bits;
}

RvxChannel WithoutValues(const RvxChannel& channel, std::uint32_t bits) {
  RvxChannel c = channel;
  if ((bits & kRvxHasCode) != 0) c.code = 0.0;
  if ((bits & kRvxHasPhase) != 0) c.phase = 0.0;
  if ((bits & kRvxHasDoppler) != 0) c.doppler = 0.0;
  if ((bits & kRvxHasP1) != 0) c.p1_code = 0.0;
  if ((bits & kRvxHasP2) != 0) c.p2_code = 0.0;
  if ((bits & kRvxHasL2Phase) != 0) c.l2_phase = 0.0;
  c.flags &= ~bits;
  return c;
}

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
