// Non-finite values of a raw epoch.
#include "gnss/rvx/rvx_values.h"

#include <cmath>

bool EpochTimesFinite(const RvxPositionRecord& record) {
  return std::isfinite(record.RcvTime) && std::isfinite(record.RawRcvTime) &&
         std::isfinite(record.corrected_time) && std::isfinite(record.clock_offset);
}

std::uint32_t InvalidValueBits(const RvxChannel& channel) {
  // Lock times and signal strengths are not tested, so a NaN in one of them sets no bit.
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
  // Clearing the flag alone would not do: InvalidValueBits ignores the flags and would report a
  // NaN left here again.
  if ((bits & kRvxHasCode) != 0) c.code = 0.0;
  if ((bits & kRvxHasPhase) != 0) c.phase = 0.0;
  if ((bits & kRvxHasDoppler) != 0) c.doppler = 0.0;
  if ((bits & kRvxHasP1) != 0) c.p1_code = 0.0;
  if ((bits & kRvxHasP2) != 0) c.p2_code = 0.0;
  if ((bits & kRvxHasL2Phase) != 0) c.l2_phase = 0.0;
  // A NaN in code and l2_phase gives bits 0x0081, which turns flags 0x00C3 into 0x0042. A bit not
  // handled above, such as kRvxHasLockTime, is cleared while its value stays.
  c.flags &= ~bits;
  return c;
}
