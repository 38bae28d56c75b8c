// RvxClass: the scan into the epoch index (statistics, data interval, mean
// position) and moving about in the file: rewind, one epoch back or forward,
// to an epoch, to the end, to a byte offset, and reading backwards.
#include <cmath>
#include <new>

#include "gnss/core/error_text.h"
#include "gnss/rvx/rvx_class.h"
#include "gnss/rvx/rvx_decode.h"
#include "gnss/time/gps_time.h"

namespace {

// Messages of this file.
constexpr char kMsgNotOpened[] = "RVX File not Opened";
constexpr char kMsgBothLimits[] =
    "RvxClass error: Both PtrAllocSize and MaxScanRec cannot be used in ScanRvxFile()";
constexpr char kMsgNoMemory[] = "Not enough memory";
constexpr char kMsgSetup[] = "Invalid RVX class setup";

constexpr double kStepStart = 1000.0;   // s, interval search starts here (exclusive bound)
constexpr double kMinStep = 0.005;      // s, smaller steps are repeated time tags
constexpr double kMaxInterval = 300.0;  // s, a smallest step at or above means "no interval"
constexpr double kMinStrength = 25.0;   // plausible signal strength range (statistics)
constexpr double kMaxStrength = 58.0;
constexpr int kGoodLockByte = 12;       // s, a channel locked longer counts as good
constexpr int kGoodChannelsNeeded = 4;  // good channels for an epoch's position to count

// Whether epoch i's step enters the interval estimate: the first steps of a
// file often come before the receiver has settled into its rate, and the
// longer the file the more of them are left out.
bool StepCounts(int i, int count) {
  return (i > 2 && count < 10) || (i > 5 && count >= 10 && count < 100) || (i > 50 && count >= 100);
}

bool InStrengthRange(double s) { return s >= kMinStrength && s <= kMaxStrength; }

}  // namespace

// Adds the current epoch's channels to the statistics and PRN counts.
void RvxClass::CountEpoch() {
  int n = record.channel_count;
  if (n > kMaxChannels) n = kMaxChannels;
  for (int i = 0; i < n; ++i) {
    const RvxChannel& c = channels[i];
    if (c.prn < 1 || c.prn > static_cast<std::uint32_t>(kMaxPrn)) continue;
    ++prn_counts[c.prn];
    const std::uint32_t f = c.flags;
    if ((f & kRvxHasP1) != 0) {
      stats.p1_seen = 1;
      ++stats.p1_count;
    }
    if ((f & kRvxHasL2Phase) != 0) {
      stats.l2_phase_seen = 1;
      ++stats.l2_phase_count;
    }
    if ((f & kRvxHasCode) != 0) ++stats.code_count;
    if ((f & kRvxHasP2) != 0) ++stats.p2_count;
    if ((f & kRvxHasPhase) != 0) ++stats.l1_phase_count;
    if ((f & kRvxHasDoppler) != 0) ++stats.doppler_count;
    if (c.prn >= static_cast<std::uint32_t>(kFirstGlonassPrn)) ++stats.glonass_count;
    if ((f & kRvxHasStrength) != 0) {
      ++stats.strength_count;
      if (InStrengthRange(c.strength)) ++stats.l1_strength_ok;
    }
    if ((f & kRvxHasL2Strength) != 0 && InStrengthRange(c.l2_strength)) ++stats.l2_strength_ok;
    ++stats.channel_count;
  }
}

// Accumulators of the index pass for the data interval and the mean position.
struct RvxClass::ScanTotals {
  double min_step = kStepStart;
  double previous = 0.0;  // RcvTime of the epoch before
  double sums[3] = {0.0, 0.0, 0.0};
  int static_epochs = 0;
  bool kept = false;
  double kept_position[3] = {0.0, 0.0, 0.0};
};

int RvxClass::ScanRvxFile(int ptr_alloc_size, int max_scan_rec) {
  if (!Ready()) return SetError(kMsgNotOpened);
  if (ptr_alloc_size >= 1 && max_scan_rec >= 1) return SetError(kMsgBothLimits);

  index.reset();
  index_present = 0;
  for (auto& n : prn_counts) n = 0;
  epoch_count = 0;
  bad_records = 0;
  const std::int32_t p1_seen = stats.p1_seen;
  const std::int32_t l2_seen = stats.l2_phase_seen;
  stats = RvxScanStats{};
  stats.p1_seen = p1_seen;
  stats.l2_phase_seen = l2_seen;
  first_time = 0.0;
  last_time = kSecondsPerWeek;
  data_interval = 0.0;
  mean_present = 0;
  mean_latitude = 0.0;
  mean_longitude = 0.0;
  mean_height = 0.0f;

  // The scan reads the file itself, also when epochs are served from slots.
  const std::int32_t memory_mode = in_memory;
  in_memory = 0;
  char last_refusal[kRvxErrorSize] = "";
  const int count =
      ptr_alloc_size >= 1 ? ptr_alloc_size : CountScanEpochs(max_scan_rec, last_refusal);
  SeekTo(HeaderSize());
  current_index = 0;

  if (count > 0 && IndexScanEpochs(count) != 0) {
    in_memory = memory_mode;
    return 1;
  }
  own_buffer = 0;
  in_memory = memory_mode;
  scanned = 1;
  if (bad_records > 0) FormatErrorText(error_text, "%s", last_refusal);
  return 0;
}

int RvxClass::CountScanEpochs(int max_scan_rec, char (&last_refusal)[kRvxErrorSize]) {
  int count = 0;
  SeekTo(HeaderSize());
  for (;;) {
    if (max_scan_rec >= 1 && count >= max_scan_rec) break;
    const std::int64_t before = Tell();
    const int r = ReadEpoch();
    if (r == 0) {
      ++count;
    } else if (r == 1) {
      ++bad_records;
      FormatErrorText(last_refusal, "%s", error_text);
      if (Tell() <= before) break;  // no progress: the stream cannot move on
    } else {
      break;
    }
  }
  return count;
}

int RvxClass::IndexScanEpochs(int count) {
  index.reset(new (std::nothrow) RvxIndexEntry[static_cast<std::size_t>(count) + 1]);
  if (!index) return SetError(kMsgNoMemory);
  ScanTotals totals;
  int i = 0;
  while (i < count) {
    const std::int64_t offset = Tell();
    const int r = ReadEpoch();
    if (r == -1) break;
    if (r != 0) {
      // A refused record is left out; the index goes on behind it.
      if (Tell() <= offset) break;
      continue;
    }
    RvxIndexEntry& e = index[static_cast<std::size_t>(i)];
    e.rcv_time_ms = record.rcv_time_ms;
    e.offset = offset;
    e.channel_count = static_cast<std::uint16_t>(record.channel_count);
    e.flags = record.flags;
    e.latitude = record.latitude;
    e.longitude = record.longitude;
    e.height = record.height;
    if (i == 0) first_time = record.RcvTime;
    last_time = record.RcvTime;
    AddScanEpoch(i, count, totals);
    ++i;
  }
  FinishScanStatistics(totals);
  if (i > 0) {
    RvxIndexEntry& end = index[static_cast<std::size_t>(i)];
    end = RvxIndexEntry{};
    end.rcv_time_ms = kRvxEndEntryTime;
    end.offset = Tell();
    index_present = 1;
  } else {
    index.reset();  // no readable epoch: no index
  }
  epoch_count = i;
  SeekTo(HeaderSize());
  current_index = 0;
  return 0;
}

void RvxClass::AddScanEpoch(int i, int count, ScanTotals& totals) {
  if (i > 0) {
    const double step = TimeDiffWeekWrap(record.RcvTime, totals.previous);
    if (StepCounts(i, count) && step > kMinStep && step < kStepStart && step < totals.min_step) {
      totals.min_step = step;
    }
  }
  totals.previous = record.RcvTime;
  CountEpoch();

  int good = 0;
  const int n = record.channel_count < kMaxChannels ? record.channel_count : kMaxChannels;
  for (int k = 0; k < n; ++k) {
    if ((channels[k].flags & kRvxHasLockTime) != 0 && channels[k].lock_byte > kGoodLockByte) {
      ++good;
    }
  }
  if (good >= kGoodChannelsNeeded && IsPositionValid(&record)) {
    if (IsKinematic(&record) == 0) {
      totals.sums[0] += record.latitude;
      totals.sums[1] += record.longitude;
      totals.sums[2] += record.height;
      ++totals.static_epochs;
    } else if (!totals.kept) {
      totals.kept = true;
      totals.kept_position[0] = record.latitude;
      totals.kept_position[1] = record.longitude;
      totals.kept_position[2] = record.height;
    }
  }
}

void RvxClass::FinishScanStatistics(const ScanTotals& totals) {
  data_interval = totals.min_step < kMaxInterval ? totals.min_step : 0.0;
  if (totals.static_epochs > 0) {
    mean_latitude = totals.sums[0] / totals.static_epochs;
    mean_longitude = totals.sums[1] / totals.static_epochs;
    mean_height = static_cast<float>(totals.sums[2] / totals.static_epochs);
    mean_present = 1;
  } else if (totals.kept) {
    mean_latitude = totals.kept_position[0];
    mean_longitude = totals.kept_position[1];
    mean_height = static_cast<float>(totals.kept_position[2]);
    mean_present = 1;
  }
}

void RvxClass::Rewind() {
  own_buffer = 0;
  if (!Ready()) return;
  if (in_memory == 0) SeekTo(HeaderSize());
  current_index = 0;
}

int RvxClass::StepBack() {
  own_buffer = 0;
  if (!Ready() || current_index <= 0) return -1;
  if (in_memory != 0) {
    --current_index;
    return 0;
  }
  if (index_present == 0 || !index) return -1;
  // Reading forward beyond a limited index leaves the cursor past its end.
  const int target = current_index - 1 < epoch_count ? current_index - 1 : epoch_count;
  if (!SeekTo(index[static_cast<std::size_t>(target)].offset)) return -1;
  current_index = target;
  return 0;
}

int RvxClass::StepForward() {
  own_buffer = 0;
  if (!Ready()) return -1;
  if (in_memory != 0) {
    if (current_index < 0 || current_index >= slots_loaded) return -1;
    ++current_index;
    return 0;
  }
  if (index_present != 0 && index) {
    if (current_index < 0 || current_index >= epoch_count) return -1;
    if (!SeekTo(index[static_cast<std::size_t>(current_index) + 1].offset)) return -1;
    ++current_index;
    return 0;
  }
  return ReadFileEpoch(&look_record_, look_channels_) == 0 ? 0 : -1;
}

void RvxClass::GoToEnd() {
  own_buffer = 0;
  if (!Ready()) return;
  if (in_memory != 0) {
    current_index = slots_loaded;
  } else if (index_present != 0 && index && epoch_count > 0) {
    if (SeekTo(index[static_cast<std::size_t>(epoch_count)].offset)) current_index = epoch_count;
  } else {
    // No index: read to the end of the data, past refused records.
    for (;;) {
      const std::int64_t before = Tell();
      const int r = ReadFileEpoch(&look_record_, look_channels_);
      if (r == -1 || (r == 1 && Tell() <= before)) break;
    }
  }
}

int RvxClass::GoToEpoch(int i, int only_if_needed) {
  if (stream == nullptr || index_present == 0 || !index || status < 1 || i < 0 || i > epoch_count) {
    return -1;
  }
  if (only_if_needed != 0 && own_buffer != 0 && current_index == i) return 0;
  if (in_memory != 0) {
    if (i > slots_loaded) return -1;
  } else if (!SeekTo(index[static_cast<std::size_t>(i)].offset)) {
    return -1;
  }
  current_index = i;
  own_buffer = 0;
  return 0;
}

int RvxClass::SeekOffset(std::int64_t offset) {
  if (in_memory != 0 || stream == nullptr) return -1;
  own_buffer = 0;
  return SeekTo(offset) ? 0 : -1;
}

int RvxClass::ReadPrevEpoch(RvxPositionRecord* rec, RvxChannel* chans) {
  if (!Ready() || index_present == 0 || !index) return SetError(kMsgSetup);
  if (StepBack() != 0) return -1;
  const int k = current_index;
  const int r = ReadEpoch(rec, chans);
  // The cursor goes back onto the epoch just read, whatever the read gave, so
  // that the next backward read delivers the one before it.
  current_index = k;
  if (in_memory == 0) {
    const int at = k < epoch_count ? k : epoch_count;
    SeekTo(index[static_cast<std::size_t>(at)].offset);
  }
  return r;
}
