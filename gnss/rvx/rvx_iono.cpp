// RvxClass: set-up of the per-satellite ionospheric corrections, the raw pass
// over the file and the lookup of one correction.
#include <cmath>
#include <new>

#include "gnss/core/error_text.h"
#include "gnss/rvx/rvx_class.h"

namespace {

// Messages of this file.
constexpr char kMsgNotScanned[] = "Data not scanned--cannot compute ionopheric corrections";
constexpr char kMsgNoEpochs[] =
    "RVX file '%s' has no epochs--cannot compute ionopheric corrections";
constexpr char kMsgNoRoom[] = "Allocation failure--cannot compute ionopheric corrections";
constexpr char kMsgReadFailed[] = "%s--Could not compute ionspheric correction";

constexpr double kMinCode = 10.0;       // m, a smaller code is no observation
constexpr double kMaxLockByte = 255.0;  // s, lock times are kept in one byte

std::uint8_t LockByte(double seconds) {
  if (!(seconds > 0.0)) return 0;
  if (seconds >= kMaxLockByte) return static_cast<std::uint8_t>(kMaxLockByte);
  return static_cast<std::uint8_t>(seconds);
}

}  // namespace

double IonoFilterInterval(double data_interval) {
  constexpr double kShortestInterval = 0.05;  // s, below: no usable interval from the scan
  constexpr double kFallbackInterval = 0.1;   // s
  return data_interval < kShortestInterval ? kFallbackInterval : data_interval;
}

int IonoFilterTaps(double cutoff_period, double data_interval) {
  constexpr double kTapsPerPeriod = 10.0;  // filter length: 10 cutoff periods in samples
  constexpr double kMinTaps = 64.0;
  constexpr double kMaxTaps = 1073741824.0;  // 2^30
  const double taps = cutoff_period / IonoFilterInterval(data_interval) * kTapsPerPeriod;
  if (!(taps >= kMinTaps)) return static_cast<int>(kMinTaps);
  if (taps >= kMaxTaps) return static_cast<int>(kMaxTaps);
  return static_cast<int>(taps);
}

int RvxClass::ComputeIonoCorrections(double cutoff_period, double raw_limit, int levelling,
                                     double jump_cycles) {
  iono_cutoff_period = cutoff_period;
  iono_raw_limit = raw_limit;
  iono_table.Free();
  iono_state = kIonoStateNone;
  levelling_mode = levelling;
  // The tolerance is given in L1 cycles; the carrier ionosphere is in metres.
  carrier_jump_tolerance = jump_cycles * (kSpeedOfLight / kGpsL1Freq);

  if (scanned == 0) return SetError(kMsgNotScanned);
  if (epoch_count <= 0 || index_present == 0 || !index) return SetError(kMsgNoEpochs, file_name);

  // Each epoch gets room for the channels the scan found in it.
  const auto epochs = static_cast<std::size_t>(epoch_count);
  iono_table.epochs.reset(new (std::nothrow) RvxIonoEpoch[epochs]);
  if (!iono_table.epochs) return SetError(kMsgNoRoom);
  std::size_t total = 0;
  for (std::size_t i = 0; i < epochs; ++i) {
    RvxIonoEpoch& e = iono_table.epochs[i];
    const std::uint16_t n = index[i].channel_count;
    e.RcvTime = static_cast<std::uint32_t>(index[i].rcv_time_ms);
    e.count = 0;
    e.capacity = n < kMaxChannels ? n : static_cast<std::uint32_t>(kMaxChannels);
    e.first = total;
    total += e.capacity;
  }
  iono_table.entries.reset(new (std::nothrow) RvxIonoEntry[total > 0 ? total : 1]);
  if (!iono_table.entries) {
    iono_table.Free();
    return SetError(kMsgNoRoom);
  }
  iono_table.epoch_count = epoch_count;
  iono_table.entry_capacity = total;

  // The table follows the epoch index, so the raw pass reads the file itself
  // also when epochs are served from in-memory slots (which may hold only a
  // part of the file).
  const std::int32_t memory_mode = in_memory;
  in_memory = 0;
  const int filled = FillRawIono();
  in_memory = memory_mode;
  if (filled != 0) {
    iono_table.Free();
    Rewind();
    return 1;
  }
  Rewind();
  iono_state = kIonoStateRaw;
  FilterIonoArcs();
  iono_last_hit = 0;
  iono_state = kIonoStateReady;
  return 0;
}

int RvxClass::FillRawIono() {
  Rewind();
  for (int i = 0; i < iono_table.epoch_count; ++i) {
    // Each epoch is read at its index offset, so records that the scan
    // refused are stepped over instead of ending the pass.
    const int r = GoToEpoch(i, 0) == 0 ? ReadEpoch() : 1;
    if (r != 0) {
      char reason[kRvxErrorSize];
      FormatErrorText(reason, "%s", error_text);
      SetError(kMsgReadFailed, reason);
      return 1;
    }
    RvxIonoEpoch& e = iono_table.epochs.get()[i];
    e.RcvTime = static_cast<std::uint32_t>(record.rcv_time_ms);
    e.count = 0;
    const int channel_count = record.channel_count < 0 ? 0 : record.channel_count;
    for (int c = 0; c < channel_count && c < kMaxChannels && e.count < e.capacity; ++c) {
      const RvxChannel& ch = channels[c];
      // A PRN outside 1..71 has no frequencies and no arc.
      if (ch.prn < 1 || ch.prn > static_cast<std::uint32_t>(kMaxPrn)) continue;
      RvxIonoEntry& entry = iono_table.entries[e.first + e.count];
      ++e.count;
      entry = RvxIonoEntry{};
      entry.PRN = static_cast<std::uint8_t>(ch.prn);

      double code = 0.0;
      if (use_p1 != 0 && (ch.flags & kRvxHasP1) != 0) {
        code = ch.p1_code;
      } else if ((ch.flags & kRvxHasCode) != 0) {
        code = ch.code;
      }
      if (!(std::fabs(code) > kMinCode) || (ch.flags & kRvxHasP2) == 0) continue;
      const double f1 = l1_freq[ch.prn];
      const double f2 = l2_freq[ch.prn];
      const double spread = f1 * f1 - f2 * f2;
      if (spread == 0.0) continue;
      // The L1 delay is f2^2 / (f1^2 - f2^2) times the P2 - C1 difference; k
      // times C1 - P2 is therefore the correction to add to the L1 code.
      const double k = f2 * f2 / spread;
      const double raw = (code - ch.p2_code) * k;
      if (!(std::fabs(raw) <= iono_raw_limit)) continue;
      entry.raw = static_cast<float>(raw);
      entry.flags = kIonoRaw;
      if ((ch.flags & kRvxHasPhase) == 0 || (ch.flags & kRvxHasL2Phase) == 0) continue;
      // The same combination of the phases in metres: precise, but shifted
      // by the unknown ambiguities (the sign of the phases makes it the
      // correction as well, not the delay).
      entry.carrier = (ch.phase * kSpeedOfLight / f1 - ch.l2_phase * kSpeedOfLight / f2) * k;
      entry.offset = raw - entry.carrier;
      entry.l1_lock = LockByte(ch.lock_time);
      entry.l2_lock = LockByte(ch.l2_lock_time);
      entry.phase_difference = ch.phase - (f1 / f2) * ch.l2_phase;
      entry.flags = static_cast<std::uint8_t>(entry.flags | kIonoCarrier);
    }
  }
  return 0;
}

double RvxClass::GetIonoCorrection(int prn, std::uint32_t time_ms, int reverse, int mode) {
  const int n = iono_table.epoch_count;
  if (iono_state != kIonoStateReady || n <= 0 || !iono_table.epochs) return 0.0;
  const int hit = iono_last_hit >= 0 && iono_last_hit < n ? iono_last_hit : 0;
  const RvxIonoEpoch* epochs = iono_table.epochs.get();
  // Consecutive lookups ask for neighbouring epochs: start at the last hit
  // and go in the direction of processing, then wrap around.
  int found = -1;
  if (reverse == 0) {
    for (int i = hit; i < n && found < 0; ++i) {
      if (epochs[i].RcvTime == time_ms) found = i;
    }
    for (int i = 0; i < hit && found < 0; ++i) {
      if (epochs[i].RcvTime == time_ms) found = i;
    }
  } else {
    for (int i = hit; i >= 0 && found < 0; --i) {
      if (epochs[i].RcvTime == time_ms) found = i;
    }
    for (int i = n - 1; i > hit && found < 0; --i) {
      if (epochs[i].RcvTime == time_ms) found = i;
    }
  }
  // A miss keeps the last hit: the next epoch asked for lies next to it.
  if (found < 0) return 0.0;
  iono_last_hit = found;

  const RvxIonoEntry* e = FindIonoEntry(iono_table, found, prn);
  if (e == nullptr) return 0.0;
  const bool has_raw = (e->flags & kIonoRaw) != 0;
  const bool has_filtered = (e->flags & kIonoFiltered) != 0;
  switch (mode) {
    case kIonoModeLevelled:
      if ((e->flags & kIonoLevelled) != 0) return e->carrier + e->offset;
      break;
    case kIonoModeRaw:
      return has_raw ? static_cast<double>(e->raw) : 0.0;
    default:
      break;
  }
  if (has_filtered) return static_cast<double>(e->filtered);
  return has_raw ? static_cast<double>(e->raw) : 0.0;
}
