// RvxClass: epochs held in memory (slots loaded once at start-up) and the
// look-ahead read that keeps an epoch only when a satellite is locked in it.
#include <cstdio>
#include <new>

#include "gnss/rvx/rvx_class.h"
#include "gnss/rvx/rvx_decode.h"

namespace {

// Messages of this file.
constexpr char kMsgNotScanned[] = "Rvx file not scanned first";
constexpr char kMsgNoRange[] = "Range not defined in AllocEpochBuf() member";
constexpr char kMsgZeroBuffers[] = "Zero epoch buffers for '%s'";
constexpr char kMsgNoMemory[] = "Not enough memory for %d epoch buffers for '%s'";
constexpr char kMsgNotAllocated[] = "Buffers not allocated first";
constexpr char kMsgZeroLoaded[] = "Loaded ZERO epochs into memory from %s";
constexpr char kMsgReverseNeedsScan[] = "Reverse searching needs file to be scanned";

}  // namespace

// Both counts go to zero with the array, so a stale count can't let a slot be indexed after it is
// gone.
void RvxClass::FreeEpochBuf() {
  slots.reset();
  slot_count = 0;
  slots_loaded = 0;
}

// Sizes the slot array and stores the range and interval that LoadEpochBuf later selects by.
// Returns the slot count, 0 when nothing would fit, or -1 on an error; earlier slots are gone in
// every case.
int RvxClass::AllocEpochBuf(int use_all, const double* range, double interval, int maximum) {
  FreeEpochBuf();
  if (scanned == 0) {
    SetError(kMsgNotScanned);
    return -1;
  }
  double start = first_time;
  double end = last_time;
  if (use_all == 0) {
    if (range == nullptr) {
      SetError(kMsgNoRange);
      return -1;
    }
    start = range[0];
    end = range[1];
  }
  buffer_use_all = use_all != 0 ? 1 : 0;
  buffer_start_ms = rvx_detail::MillisecondsOf(start);
  buffer_end_ms = rvx_detail::MillisecondsOf(end);
  buffer_interval_ms = rvx_detail::MillisecondsOf(interval);
  if (buffer_interval_ms < 0) buffer_interval_ms = 0;

  // Widened to 64 bits first, because the difference of two i32 times can overflow.
  std::int64_t span = static_cast<std::int64_t>(buffer_end_ms) - buffer_start_ms;
  if (buffer_end_ms < buffer_start_ms)
    span += kMillisecondsPerWeek;  // the range crosses the week end
  // An upper estimate: 0 to 10 s at 1 s gives 10000 / 1000 + 2 = 12 slots, for 11 epochs with both
  // ends included. Without an interval, the index size is the bound.
  std::int64_t count = buffer_interval_ms > 0 ? span / buffer_interval_ms + 2 : epoch_count;
  if (count > epoch_count) count = epoch_count;
  if (maximum >= 1 && count > maximum) count = maximum;
  if (count <= 0) {
    SetError(kMsgZeroBuffers, file_name);
    return 0;
  }
  const int n = static_cast<int>(count);
  slots.reset(new (std::nothrow) RvxEpochSlot[static_cast<std::size_t>(n)]);
  if (!slots) {
    SetError(kMsgNoMemory, n, file_name);
    return -1;
  }
  slot_count = n;  // slots are value-initialised: all unused
  return n;
}

// Fills the slots in index order using the limits stored by AllocEpochBuf, which must run first;
// both arguments are ignored.
int RvxClass::LoadEpochBuf(int, int) {
  if (!slots || slot_count <= 0 || index_present == 0 || !index) {
    SetError(kMsgNotAllocated);
    return -1;
  }
  const std::int32_t memory_mode = in_memory;
  in_memory = 0;  // the slots are filled from the file
  const bool crosses = buffer_end_ms < buffer_start_ms;
  int loaded = 0;
  for (int i = 0; i < epoch_count && loaded < slot_count; ++i) {
    const RvxIndexEntry& e = index[static_cast<std::size_t>(i)];
    const std::int32_t t = e.rcv_time_ms;
    // Across the week end, the wanted times lie in two pieces, hence "or" instead of "and".
    const bool in_range = crosses ? (t >= buffer_start_ms || t <= buffer_end_ms)
                                  : (t >= buffer_start_ms && t <= buffer_end_ms);
    if (!in_range) continue;
    // The grid counts from time zero, not from the range start: at 30000 ms, 60000 is kept and
    // 60005 is dropped.
    if (buffer_interval_ms > 0 && t % buffer_interval_ms != 0) continue;
    RvxEpochSlot& slot = slots[static_cast<std::size_t>(loaded)];
    // A failed read leaves the count alone, so the next epoch reuses this slot and the filled
    // slots stay contiguous.
    if (!SeekTo(e.offset) || ReadFileEpoch(&slot.record, slot.channels) != 0) continue;
    slot.used = 1;
    ++loaded;
  }
  // A repeated load may fill fewer slots than the last one, so the tail is marked unused.
  for (int i = loaded; i < slot_count; ++i) slots[static_cast<std::size_t>(i)].used = 0;
  slots_loaded = loaded;
  in_memory = memory_mode;
  if (loaded == 0) SetError(kMsgZeroLoaded, file_name);
  SeekTo(HeaderSize());
  current_index = 0;
  own_buffer = 0;
  return loaded;
}

// Returns 1 when the epoch is taken, 0 when it is not or the read gives -1, and -1 when the read
// gives 1.
int RvxClass::ReadEpochIfLocked(int prn, int reverse, double reference, double minimum) {
  if (reverse != 0 && (scanned == 0 || index_present == 0)) {
    SetError(kMsgReverseNeedsScan);
    return -1;
  }
  // Where the reader stands, to return there when the epoch is not taken.
  const std::int32_t cursor = current_index;
  const std::int64_t offset = stream != nullptr ? Tell() : -1;
  const std::int32_t own = own_buffer;
  const int r = reverse != 0 ? ReadPrevEpoch(&look_record_, look_channels_)
                             : ReadEpoch(&look_record_, look_channels_);
  bool taken = false;
  if (r == 0) {
    const RvxChannel* c = ChannelByPrn(prn, &look_record_, look_channels_);
    if (c != nullptr) {
      // Unbroken lock grows forward and shrinks backward. With reference 40 and minimum 10,
      // forward takes 45 but not 30; reverse takes 35 but not 50.
      taken = reverse != 0 ? (c->lock_time <= reference && reference > minimum)
                           : (c->lock_time >= reference && c->lock_time > minimum);
    }
  }
  if (taken) {
    record = look_record_;
    const int n = record.channel_count < kMaxChannels ? record.channel_count : kMaxChannels;
    for (int i = 0; i < n; ++i) channels[i] = look_channels_[i];
    own_buffer = 1;
    return 1;
  }
  current_index = cursor;
  // Slots need only the cursor restored; file reading needs the byte position too.
  if (in_memory == 0 && offset >= 0) SeekTo(offset);
  own_buffer = own;
  return r == 1 ? -1 : 0;
}
