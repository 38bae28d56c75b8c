// Field-by-field little-endian decoding of RVX file bytes, and the small
// numeric rules of the format (checksum, lock-time clamp, millisecond tags,
// week fold). Pure functions: no stream, no state.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

#include "gnss/rvx/rvx_records.h"

// The 16-byte header of a new-format epoch record, decoded.
struct RvxRecordHeader {
  std::uint16_t sync = 0;           // must be kRvxSyncWord
  std::uint16_t type = 0;           // must be 1
  std::uint16_t length = 0;         // record bytes: 84 + 28 per channel block
  std::uint16_t checksum = 0;       // low 16 bits of the byte sum of bytes 8..83 and all blocks
  std::uint16_t position_size = 0;  // must be 68
  std::uint16_t block_size = 0;     // per channel, 28 or 56
  std::uint32_t zero = 0;           // must be 0
};

// Unsigned sum of buffer[start] .. buffer[end - 1]; 0 when end <= start.
std::uint32_t RvxRecordChecksum(const std::uint8_t* buffer, int end, int start);

// Lock time limits: below 0 (or not a number) becomes 0.0 s, above 1200.0 s
// becomes 1200.0 s. In place.
void ClampLockTime(double* seconds);

namespace rvx_detail {

inline std::uint16_t GetU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::int16_t GetI16(const std::uint8_t* p) { return static_cast<std::int16_t>(GetU16(p)); }
inline std::int8_t GetI8(const std::uint8_t* p) { return static_cast<std::int8_t>(p[0]); }
inline std::uint32_t GetU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::int32_t GetI32(const std::uint8_t* p) { return static_cast<std::int32_t>(GetU32(p)); }
inline float GetF32(const std::uint8_t* p) {
  const std::uint32_t bits = GetU32(p);
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
inline double GetF64(const std::uint8_t* p) {
  const std::uint64_t bits =
      static_cast<std::uint64_t>(GetU32(p)) | (static_cast<std::uint64_t>(GetU32(p + 4)) << 32);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
// A file's f64 stored in an f32 field: values beyond the f32 range become an
// infinity of their sign (a plain conversion of such a value is undefined).
inline float NarrowToF32(double v) {
  constexpr double kMax = static_cast<double>(std::numeric_limits<float>::max());
  if (v > kMax) return std::numeric_limits<float>::infinity();
  if (v < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

// Epoch time in whole milliseconds: trunc((t + 0.0005) x 1000), saturated to
// the i32 range; a time that is not a number gives 0 (no undefined cast).
std::int32_t MillisecondsOf(double seconds);

// Headers of the two generations. The caller has checked the size words.
void DecodeOldHeader(const std::uint8_t* bytes, RvxOldHeader* header);
void DecodeNewHeader(const std::uint8_t* bytes, RvxNewHeader* header);

// Old format: the 68-byte position record into `record` (flags widened with
// sign, bit 0 cleared for a zero position, both receiver times = the time tag;
// with clock_from_tags 0 the raw time becomes corrected time + clock offset / c).
void DecodeOldPosition(const std::uint8_t* bytes, int clock_from_tags, RvxPositionRecord* record);
// Old format: one 44-byte measurement record into a cleared channel.
void DecodeOldMeasurement(const std::uint8_t* bytes, RvxChannel* channel);

// New format: the 16-byte record header, and whether it passes the record
// header checks (sync word, type 1, position size 68, block size 28 or 56,
// zero word).
RvxRecordHeader DecodeRecordHeader(const std::uint8_t* bytes);
bool RecordHeaderValid(const RvxRecordHeader& header);
// New format: the 68-byte position block into `record` (bit 0 cleared for a
// zero position, RcvTime in ms put in place of the word at 48).
void DecodeNewPosition(const std::uint8_t* block, RvxPositionRecord* record);
// New format: one channel from its first block and, with 56-byte channel
// blocks, its second block (null otherwise), into a cleared channel.
void DecodeNewChannel(const std::uint8_t* first, const std::uint8_t* second, RvxChannel* channel);

}  // namespace rvx_detail
