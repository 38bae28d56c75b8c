// The in-memory records of an RVX raw observation file: the epoch's position
// record, its satellite channels, the epoch index entry, the in-memory epoch
// slot and the two generations of file header as read.
//
// These are plain values decoded field by field from the little-endian file
// bytes (rvx_decode.h); they are never laid over file bytes.
#pragma once

#include <cstdint>

#include "gnss/core/constants.h"

// Epoch flag bits of the position record (both generations).
constexpr std::uint16_t kRvxFlagPositionValid = 0x0001;  // latitude/longitude/height usable
constexpr std::uint16_t kRvxFlagKinematic = 0x0002;      // antenna moving at this epoch

// Presence bits of an RvxChannel. A value whose bit is clear is 0 (new format)
// or whatever the old-format record held.
constexpr std::uint32_t kRvxHasCode = 0x0001;        // L1 code pseudorange
constexpr std::uint32_t kRvxHasPhase = 0x0002;       // L1 carrier phase
constexpr std::uint32_t kRvxHasDoppler = 0x0004;     // L1 Doppler
constexpr std::uint32_t kRvxHasLockTime = 0x0008;    // L1 lock time
constexpr std::uint32_t kRvxHasStrength = 0x0010;    // L1 signal strength
constexpr std::uint32_t kRvxHasP1 = 0x0020;          // P1 code pseudorange
constexpr std::uint32_t kRvxHasP2 = 0x0040;          // P2 code pseudorange
constexpr std::uint32_t kRvxHasL2Phase = 0x0080;     // L2 carrier phase
constexpr std::uint32_t kRvxHasL2LockTime = 0x0100;  // L2 lock time
constexpr std::uint32_t kRvxHasL2Strength = 0x0200;  // L2 signal strength
constexpr std::uint32_t kRvxCodeMark = 0x10000;      // receiver's code mark, carried only

// Sizes of the two file generations, bytes.
constexpr int kRvxOldHeaderSize = 202;
constexpr int kRvxOldPositionSize = 68;
constexpr int kRvxOldMeasSize = 44;
constexpr int kRvxNewHeaderSize = 512;
constexpr int kRvxRecordHeaderSize = 16;
constexpr int kRvxPositionBlockSize = 68;
constexpr int kRvxRecordFixedSize = kRvxRecordHeaderSize + kRvxPositionBlockSize;  // 84
constexpr int kRvxChannelBlockSize = 28;
constexpr std::uint16_t kRvxSyncWord = 0xC33C;
constexpr std::uint16_t kRvxEpochRecordType = 1;
constexpr int kRvxNameSize = 32;       // receiver name, terminating zero included
constexpr int kRvxFileNameSize = 256;  // file name kept by the reader, zero included
constexpr int kRvxErrorSize = 512;     // reader's error text, zero included

// Time tag of the end entry of the epoch index, ms (beyond any second of week).
constexpr std::int32_t kRvxEndEntryTime = 1000000000;

// The position record of one epoch. Same fields, order and widths as the new
// format's position block; the old format is widened into it.
struct RvxPositionRecord {
  std::uint16_t flags = 0;         // epoch flags word: kRvxFlagPositionValid, kRvxFlagKinematic
  std::int16_t channel_count = 0;  // channels of the epoch, 0..24
  double latitude = 0.0;           // degrees
  double longitude = 0.0;          // degrees
  float height = 0.0f;             // ellipsoidal height, m
  double RawRcvTime = 0.0;         // raw receiver time, s
  double RcvTime = 0.0;            // epoch time tag, seconds of the GPS week
  double corrected_time = 0.0;     // receive time corrected for the receiver clock, s
  std::int32_t rcv_time_ms = 0;    // RcvTime in whole ms, trunc((t + 0.0005) x 1000)
  double clock_offset = 0.0;       // receiver clock offset, m
  float value = 0.0f;              // carried, not interpreted
  std::uint16_t word1 = 0;         // carried, not interpreted
  std::uint16_t word2 = 0;         // carried, not interpreted
};

// One satellite channel of an epoch.
struct RvxChannel {
  std::uint32_t prn = 0;       // 1-32 GPS, 33-71 GLONASS (anything else is carried as read)
  std::uint32_t flags = 0;     // presence bits kRvxHas..., kRvxCodeMark
  std::uint32_t reserved = 0;  // always 0
  double code = 0.0;           // L1 code pseudorange, m
  double phase = 0.0;          // L1 carrier phase, cycles
  double doppler = 0.0;        // L1 Doppler, Hz
  double lock_time = 0.0;      // L1 lock time, s, 0..1200
  double strength = 0.0;       // L1 signal strength
  std::uint8_t lock_byte = 0;  // L1 lock time in whole seconds, at most 255
  double p1_code = 0.0;        // P1 code pseudorange, m
  double p2_code = 0.0;        // P2 code pseudorange, m
  double l2_phase = 0.0;       // L2 carrier phase, cycles
  double l2_lock_time = 0.0;   // L2 lock time, s, 0..1200
  double l2_strength = 0.0;    // L2 signal strength
};

// One epoch of the epoch index. The index holds one more entry than epochs:
// the end entry, with time kRvxEndEntryTime and the offset behind the data.
struct RvxIndexEntry {
  std::int32_t rcv_time_ms = 0;  // RcvTime in whole ms
  std::int64_t offset = 0;       // file offset of the epoch's first byte
  std::uint16_t channel_count = 0;
  std::uint16_t flags = 0;  // epoch flags word
  double latitude = 0.0;    // degrees
  double longitude = 0.0;   // degrees
  float height = 0.0f;      // m
};

// One epoch held in memory for the in-memory mode.
struct RvxEpochSlot {
  std::uint32_t used = 0;  // 1 when the slot holds an epoch
  RvxPositionRecord record;
  RvxChannel channels[kMaxChannels];
};

// Old-generation file header (202 bytes) as read.
struct RvxOldHeader {
  std::uint16_t header_size = 0;               // u16 at 0, must be 202
  std::int32_t receiver_type = 0;              // i8 at 6, widened with its sign
  std::uint32_t words[3] = {};                 // u32 at 8, 12, 16; carried, not interpreted
  std::uint8_t bytes[kRvxOldHeaderSize] = {};  // the header bytes as read
};

// New-generation file header (512 bytes) as read.
struct RvxNewHeader {
  std::uint32_t header_size = 0;               // u32 at 16, must be 512
  std::uint32_t receiver_type = 0;             // u32 at 20
  std::uint32_t words[3] = {};                 // u32 at 24, 28, 32; carried, not interpreted
  char receiver_name[kRvxNameSize] = {};       // text at 36, at most 31 characters
  std::uint8_t bytes[kRvxNewHeaderSize] = {};  // the header bytes as read
};
