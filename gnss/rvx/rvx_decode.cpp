#include "gnss/rvx/rvx_decode.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "gnss/core/constants.h"

namespace {

// Scales and presence thresholds of the file format.
constexpr double kMaxLockTime = 1200.0;      // s, longest lock time reported
constexpr double kLockUnit = 0.05;           // s per count of the new-format lock word
constexpr double kStrengthUnit = 0.25;       // signal strength per count
constexpr double kMaxLockByte = 255.0;       // whole seconds held by the lock byte
constexpr double kOldMinObservable = 100.0;  // old format: smaller magnitudes mean "absent"
constexpr double kNewMinCode = 10.0;         // m, new format: code at or below is absent
constexpr double kNewMinPhase = 0.01;        // cycles, new format: phase at or below is absent

}  // namespace

std::uint32_t RvxRecordChecksum(const std::uint8_t* buffer, int end, int start) {
  // Eight bytes at a time: the even and odd bytes of each word are added
  // into four 16-bit lanes (at most 510 per word, so 128 words fit a lane),
  // and the lanes are folded into the sum after each run of words. Integer
  // sums are exact in any order, so this is the byte-by-byte sum.
  constexpr std::uint64_t kEvenBytes = 0x00FF00FF00FF00FFULL;
  constexpr std::uint64_t kLowHalves = 0x0000FFFF0000FFFFULL;
  constexpr int kWordsPerRun = 128;
  std::uint32_t sum = 0;
  int i = start;
  while (end - i >= 8) {
    std::uint64_t lanes = 0;
    for (int w = 0; w < kWordsPerRun && end - i >= 8; ++w, i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, buffer + i, sizeof word);
      lanes += (word & kEvenBytes) + ((word >> 8) & kEvenBytes);
    }
    const std::uint64_t pairs = (lanes & kLowHalves) + ((lanes >> 16) & kLowHalves);
    sum += static_cast<std::uint32_t>((pairs & 0xFFFFFFFFULL) + (pairs >> 32));
  }
  for (; i < end; ++i) sum += buffer[i];
  return sum;
}

void ClampLockTime(double* seconds) {
  // The negated test also sends a NaN to 0.
  if (!(*seconds >= 0.0)) {
    *seconds = 0.0;
  } else if (*seconds > kMaxLockTime) {
    *seconds = kMaxLockTime;
  }
}

namespace rvx_detail {

std::int32_t MillisecondsOf(double seconds) {
  const double ms = std::trunc((seconds + 0.0005) * 1000.0);
  if (std::isnan(ms)) return 0;
  if (ms >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (ms <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(ms);
}

void DecodeOldHeader(const std::uint8_t* bytes, RvxOldHeader* header) {
  std::memcpy(header->bytes, bytes, kRvxOldHeaderSize);
  header->header_size = GetU16(bytes);
  header->receiver_type = GetI8(bytes + 6);
  for (int i = 0; i < 3; ++i) header->words[i] = GetU32(bytes + 8 + 4 * i);
}

void DecodeNewHeader(const std::uint8_t* bytes, RvxNewHeader* header) {
  std::memcpy(header->bytes, bytes, kRvxNewHeaderSize);
  header->header_size = GetU32(bytes + 16);
  header->receiver_type = GetU32(bytes + 20);
  for (int i = 0; i < 3; ++i) header->words[i] = GetU32(bytes + 24 + 4 * i);
  // The name is zero-terminated in the file; a longer one is cut at 31.
  int n = 0;
  while (n < kRvxNameSize - 1 && bytes[36 + n] != 0) {
    header->receiver_name[n] = static_cast<char>(bytes[36 + n]);
    ++n;
  }
  header->receiver_name[n] = '\0';
}

namespace {

void ClearZeroPosition(RvxPositionRecord* record) {
  // A "valid" position at 0/0 is a receiver that had no fix yet.
  if ((record->flags & kRvxFlagPositionValid) != 0 && record->latitude == 0.0 &&
      record->longitude == 0.0) {
    record->flags = static_cast<std::uint16_t>(record->flags & ~kRvxFlagPositionValid);
  }
}

}  // namespace

void DecodeOldPosition(const std::uint8_t* bytes, int clock_from_tags, RvxPositionRecord* record) {
  *record = RvxPositionRecord{};
  record->flags = static_cast<std::uint16_t>(static_cast<std::int16_t>(GetI8(bytes + 3)));
  record->channel_count = GetI8(bytes + 2);
  record->latitude = GetF64(bytes + 8);
  record->longitude = GetF64(bytes + 16);
  record->height = GetF32(bytes + 24);
  record->RcvTime = GetF64(bytes + 28);
  record->RawRcvTime = record->RcvTime;
  record->corrected_time = GetF64(bytes + 36);
  record->rcv_time_ms = MillisecondsOf(record->RcvTime);
  record->clock_offset = GetF64(bytes + 44);
  record->value = NarrowToF32(GetF64(bytes + 52));
  record->word1 = GetU16(bytes + 60);
  ClearZeroPosition(record);
  if (clock_from_tags == 0) {
    // These receivers give the clock offset in metres: the raw time is
    // rebuilt from the corrected time plus the offset as travel time.
    record->RawRcvTime = record->corrected_time + record->clock_offset * (1.0 / kSpeedOfLight);
  }
}

void DecodeOldMeasurement(const std::uint8_t* bytes, RvxChannel* channel) {
  *channel = RvxChannel{};
  channel->prn = static_cast<std::uint32_t>(static_cast<std::int32_t>(GetI8(bytes + 2)));
  channel->lock_byte = bytes[3];
  channel->lock_time = bytes[3];
  channel->code = GetF64(bytes + 4);
  channel->phase = GetF64(bytes + 12);
  channel->doppler = GetF64(bytes + 20);
  channel->p2_code = GetF64(bytes + 28);
  channel->l2_phase = GetF64(bytes + 36);
  // The old format has no presence bits: small magnitudes stand for "none".
  std::uint32_t flags = kRvxHasDoppler | kRvxHasLockTime;
  if (std::fabs(channel->code) > kOldMinObservable) flags |= kRvxHasCode;
  if (std::fabs(channel->phase) > kOldMinObservable) flags |= kRvxHasPhase;
  if (std::fabs(channel->p2_code) > kOldMinObservable) flags |= kRvxHasP2;
  if (std::fabs(channel->l2_phase) > kOldMinObservable) flags |= kRvxHasL2Phase;
  channel->flags = flags;
}

RvxRecordHeader DecodeRecordHeader(const std::uint8_t* bytes) {
  RvxRecordHeader h;
  h.sync = GetU16(bytes);
  h.type = GetU16(bytes + 2);
  h.length = GetU16(bytes + 4);
  h.checksum = GetU16(bytes + 6);
  h.position_size = GetU16(bytes + 8);
  h.block_size = GetU16(bytes + 10);
  h.zero = GetU32(bytes + 12);
  return h;
}

bool RecordHeaderValid(const RvxRecordHeader& h) {
  return h.sync == kRvxSyncWord && h.position_size == kRvxPositionBlockSize &&
         (h.block_size == kRvxChannelBlockSize || h.block_size == 2 * kRvxChannelBlockSize) &&
         h.zero == 0 && h.type == kRvxEpochRecordType;
}

void DecodeNewPosition(const std::uint8_t* block, RvxPositionRecord* record) {
  *record = RvxPositionRecord{};
  record->flags = GetU16(block);
  record->channel_count = GetI16(block + 2);
  record->latitude = GetF64(block + 4);
  record->longitude = GetF64(block + 12);
  record->height = GetF32(block + 20);
  record->RawRcvTime = GetF64(block + 24);
  record->RcvTime = GetF64(block + 32);
  record->corrected_time = GetF64(block + 40);
  record->rcv_time_ms = MillisecondsOf(record->RcvTime);
  record->clock_offset = GetF64(block + 52);
  record->value = GetF32(block + 60);
  record->word1 = GetU16(block + 64);
  record->word2 = GetU16(block + 66);
  ClearZeroPosition(record);
}

namespace {

std::uint8_t LockByteOf(double lock_time) {
  return static_cast<std::uint8_t>(lock_time < kMaxLockByte ? lock_time : kMaxLockByte);
}

}  // namespace

void DecodeNewChannel(const std::uint8_t* first, const std::uint8_t* second, RvxChannel* channel) {
  *channel = RvxChannel{};
  channel->prn = first[0];
  const std::uint8_t f1 = first[4];
  std::uint32_t flags = 0;
  const double code = GetF64(first + 8);
  if ((f1 & 0x01) != 0 && std::fabs(code) > kNewMinCode) {
    channel->code = code;
    flags |= kRvxHasCode;
    if ((f1 & 0x80) != 0) flags |= kRvxCodeMark;
  }
  const double phase = GetF64(first + 16);
  if ((f1 & 0x02) != 0 && std::fabs(phase) > kNewMinPhase) {
    channel->phase = phase;
    flags |= kRvxHasPhase;
  }
  if ((f1 & 0x04) != 0) {
    channel->doppler = GetF32(first + 24);
    flags |= kRvxHasDoppler;
  }
  if ((f1 & 0x08) != 0) {
    channel->lock_time = GetU16(first + 6) * kLockUnit;
    ClampLockTime(&channel->lock_time);
    channel->lock_byte = LockByteOf(channel->lock_time);
    flags |= kRvxHasLockTime;
  }
  if ((f1 & 0x10) != 0) {
    channel->strength = first[5] * kStrengthUnit;
    flags |= kRvxHasStrength;
  }
  if (second != nullptr) {
    const std::uint8_t f2 = second[0];
    const double p1 = GetF64(second + 4);
    if ((f2 & 0x20) != 0 && std::fabs(p1) > kNewMinCode) {
      channel->p1_code = p1;
      flags |= kRvxHasP1;
    }
    const double p2 = GetF64(second + 12);
    if ((f2 & 0x01) != 0 && std::fabs(p2) > kNewMinCode) {
      channel->p2_code = p2;
      flags |= kRvxHasP2;
    }
    const double l2 = GetF64(second + 20);
    if ((f2 & 0x02) != 0 && std::fabs(l2) > kNewMinPhase) {
      channel->l2_phase = l2;
      flags |= kRvxHasL2Phase;
    }
    if ((f2 & 0x08) != 0) {
      channel->l2_lock_time = GetU16(second + 2) * kLockUnit;
      ClampLockTime(&channel->l2_lock_time);
      flags |= kRvxHasL2LockTime;
    }
    if ((f2 & 0x10) != 0) {
      channel->l2_strength = second[1] * kStrengthUnit;
      flags |= kRvxHasL2Strength;
    }
  }
  channel->flags = flags;
}

}  // namespace rvx_detail
