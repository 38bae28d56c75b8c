/*
 * Encodes headers and epochs into byte buffers and writes them to disk. Each encoder sizes a
 * buffer, fills it with the pad byte, stores the fields at fixed offsets over it, and shortens the
 * result last if a cut was asked for. The same encoders serve the in-memory functions and the
 * streaming writer, whose output all passes through Put. The writer takes its generation from the
 * header given to Open, so Open must come before any epoch. A failure is remembered until the next
 * Open.
 */
#include "tools/rvx_writer/rvx_writer.h"

#include <bit>
#include <cmath>
#include <limits>

namespace {

// Layout of the old generation.
constexpr std::size_t kOldHeaderBytes = 202;
// The last field ends at byte 62, so bytes 62 to 67 keep the pad, as do bytes 4 to 7.
constexpr std::size_t kOldPositionBytes = 68;
constexpr std::size_t kOldMeasBytes = 44;
// Layout of the new generation.
constexpr std::size_t kNewHeaderBytes = 512;
// Directly behind the three header words, which occupy bytes 24 to 35.
constexpr std::size_t kNewNameOffset = 36;
constexpr std::size_t kNewMagicBytes = 16;  // magic text and the unread bytes behind it
constexpr std::size_t kRecordHeaderBytes = 16;
constexpr std::size_t kPositionBlockBytes = 68;
constexpr std::size_t kChannelBlockBytes = 28;
constexpr std::size_t kChecksumStart = 8;  // the checksum covers record bytes 8 .. end
// Units of the stored words.
constexpr double kLockUnit = 0.05;      // s per lock time count
constexpr double kStrengthUnit = 0.25;  // signal strength per count

// Little-endian stores at a byte offset of a buffer; bytes beyond its end are
// dropped, so no store can overrun it.
void PutU8(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  if (at < b.size()) b.data()[at] = static_cast<std::uint8_t>(v & 0xFFu);
}

// Low byte first: 0xC33C is stored as 3C C3. Bits above the low 16 are dropped by the mask in
// PutU8, so callers may pass wider values.
void PutU16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  PutU8(b, at, v);
  PutU8(b, at + 1, v >> 8);
}

void PutU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  PutU16(b, at, v);
  PutU16(b, at + 2, v >> 16);
}

void PutU64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
  PutU32(b, at, static_cast<std::uint32_t>(v & 0xFFFFFFFFu));
  PutU32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}

// Signed values are stored in two's complement; the low bits are kept.
void PutI32(std::vector<std::uint8_t>& b, std::size_t at, std::int32_t v) {
  PutU32(b, at, static_cast<std::uint32_t>(v));
}

// Copies the bit pattern unchanged, so infinities and NaN reach the file as given.
void PutF64(std::vector<std::uint8_t>& b, std::size_t at, double v) {
  PutU64(b, at, std::bit_cast<std::uint64_t>(v));
}

void PutF32(std::vector<std::uint8_t>& b, std::size_t at, float v) {
  PutU32(b, at, std::bit_cast<std::uint32_t>(v));
}

// Narrows to f32 for the fields the format stores in single precision. A
// finite value beyond the f32 range becomes an infinity of its sign (a plain
// cast of such a value is undefined); NaN stays NaN.
float ToF32(double v) {
  // NaN fails both comparisons below and falls through to the cast.
  constexpr double kMax = std::numeric_limits<float>::max();
  if (v > kMax) return std::numeric_limits<float>::infinity();
  if (v < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

// Adds a delta to a 16-bit word modulo 2^16.
std::uint32_t AddMod16(std::uint32_t word, std::int32_t delta) {
  // The conversion to unsigned makes a negative delta wrap: word 0 with delta -1 gives 0xFFFF.
  return (word + static_cast<std::uint32_t>(delta)) & 0xFFFFu;
}

// Rounds value / unit to the nearest count, clamped to 0..limit (NaN gives 0).
std::uint32_t ToCount(double value, double unit, double limit) {
  const double count = std::floor(value / unit + 0.5);
  // Written as a negated test so that NaN, which fails every comparison, also ends here.
  if (!(count > 0.0)) return 0;
  // The clamp precedes the cast because converting a double outside the integer's range is
  // undefined; infinity is caught here too.
  if (count >= limit) return static_cast<std::uint32_t>(limit);
  return static_cast<std::uint32_t>(count);
}

// Only shortens: a keep count at or above the size leaves the buffer whole.
void Cut(std::vector<std::uint8_t>& bytes, const std::optional<std::size_t>& keep) {
  if (keep && *keep < bytes.size()) bytes.resize(*keep);
}

// Affects the count word alone. The encoders lay out the channels actually present, so an override
// makes the count disagree with the data.
std::int32_t AnnouncedChannels(const RvxWriterEpoch& e) {
  return e.faults.announcedChannels ? *e.faults.announcedChannels
                                    : static_cast<std::int32_t>(e.channels.size());
}

std::vector<std::uint8_t> EncodeOldEpoch(const RvxWriterEpoch& e) {
  const std::size_t n = e.channels.size();
  // Two channels give 68 + 2 x 44 = 156 bytes.
  std::vector<std::uint8_t> b(kOldPositionBytes + n * kOldMeasBytes, e.padByte);
  PutU16(b, 0, e.faults.positionSizeWord);
  PutU8(b, 2, static_cast<std::uint32_t>(AnnouncedChannels(e)));  // i8: low 8 bits
  PutU8(b, 3, e.flags);                                           // i8: low byte
  PutF64(b, 8, e.latitude);
  PutF64(b, 16, e.longitude);
  PutF32(b, 24, e.height);
  PutF64(b, 28, e.rcvTime);
  PutF64(b, 36, e.correctedTime);
  PutF64(b, 44, e.clockOffset);
  PutF64(b, 52, e.recordValue);
  PutU16(b, 60, e.recordWord);
  for (std::size_t i = 0; i < n; ++i) {
    const RvxWriterChannel& c = e.channels[i];
    const std::size_t at = kOldPositionBytes + i * kOldMeasBytes;
    PutU16(b, at, c.sizeWord);
    PutU8(b, at + 2, static_cast<std::uint32_t>(c.prn));
    PutU8(b, at + 3, c.lockSeconds);
    PutF64(b, at + 4, c.code);
    PutF64(b, at + 12, c.phase);
    PutF64(b, at + 20, c.doppler);
    PutF64(b, at + 28, c.p2);
    PutF64(b, at + 36, c.l2Phase);
  }
  // Cutting comes last, so the stores above work on a full-size record.
  Cut(b, e.faults.keepBytes);
  return b;
}

// The i32 time word of a new-format position block: receivers store the
// time tag in whole milliseconds, rounded at 0.5 ms; a tag that is not
// finite has none (0).
std::int32_t TimeMsWord(const RvxWriterEpoch& e) {
  if (e.faults.timeMsWord) return *e.faults.timeMsWord;
  if (!std::isfinite(e.rcvTime)) return 0;
  // Adding half a millisecond before the floor rounds to nearest: 100.0006 s becomes 100001, while
  // 100.0004 s becomes 100000.
  return static_cast<std::int32_t>(std::floor((e.rcvTime + 0.0005) * 1000.0));
}

std::vector<std::uint8_t> EncodeNewEpoch(const RvxWriterEpoch& e) {
  const std::size_t n = e.channels.size();
  const std::size_t blocksPerChannel = e.secondBlocks ? 2 : 1;
  // Two channels with second blocks give 16 + 68 + 2 x 2 x 28 = 196 bytes.
  const std::size_t length =
      kRecordHeaderBytes + kPositionBlockBytes + n * blocksPerChannel * kChannelBlockBytes;
  std::vector<std::uint8_t> b(length, e.padByte);

  // Record header; length and checksum words are filled in last.
  PutU16(b, 0, e.faults.syncWord);
  PutU16(b, 2, e.faults.recordType);
  PutU16(b, 8, e.faults.positionBlockSize);
  // An override changes this word only; the blocks keep the layout chosen by secondBlocks.
  PutU16(b, 10,
         e.faults.channelBlockSize
             ? *e.faults.channelBlockSize
             : static_cast<std::uint32_t>(blocksPerChannel * kChannelBlockBytes));
  PutU32(b, 12, e.faults.reservedWord);

  // Position block.
  const std::size_t p = kRecordHeaderBytes;
  PutU16(b, p + 0, e.flags);  // flag byte, then the carried byte
  PutU16(b, p + 2, static_cast<std::uint32_t>(AnnouncedChannels(e)));
  PutF64(b, p + 4, e.latitude);
  PutF64(b, p + 12, e.longitude);
  PutF32(b, p + 20, e.height);
  PutF64(b, p + 24, e.rawRcvTime);
  PutF64(b, p + 32, e.rcvTime);
  PutF64(b, p + 40, e.correctedTime);
  PutI32(b, p + 48, TimeMsWord(e));
  PutF64(b, p + 52, e.clockOffset);
  // Single precision here, whereas the old generation stores the same member as f64.
  PutF32(b, p + 60, ToF32(e.recordValue));
  PutU16(b, p + 64, e.recordWord);
  PutU16(b, p + 66, e.recordWord2);

  // Channel blocks: first block of a channel, then its second block.
  std::size_t at = kRecordHeaderBytes + kPositionBlockBytes;
  for (const RvxWriterChannel& c : e.channels) {
    // Bytes 1 to 3 of the first block are not stored and keep the pad.
    PutU8(b, at + 0, static_cast<std::uint32_t>(c.prn));
    PutU8(b, at + 4, c.flags);
    PutU8(b, at + 5, c.strength);
    PutU16(b, at + 6, c.lockWord);
    PutF64(b, at + 8, c.code);
    PutF64(b, at + 16, c.phase);
    PutF32(b, at + 24, ToF32(c.doppler));
    at += kChannelBlockBytes;
    if (e.secondBlocks) {
      PutU8(b, at + 0, c.l2Flags);
      PutU8(b, at + 1, c.l2Strength);
      PutU16(b, at + 2, c.l2LockWord);
      PutF64(b, at + 4, c.p1);
      PutF64(b, at + 12, c.p2);
      PutF64(b, at + 20, c.l2Phase);
      at += kChannelBlockBytes;
    }
  }

  // The word holds the length modulo 2^16: 2338 blocks make 65548 bytes, stored as 12.
  PutU16(b, 4, AddMod16(static_cast<std::uint32_t>(length & 0xFFFFu), e.faults.lengthDelta));
  // The sum must follow every store from byte 8 on. It skips the first 8 bytes, so the length and
  // checksum words do not affect it. Both words are set before the cut, so a shortened record
  // still carries the values of the full one.
  PutU16(b, 6, AddMod16(RvxByteSum(b, kChecksumStart, length) & 0xFFFFu, e.faults.checksumDelta));
  Cut(b, e.faults.keepBytes);
  return b;
}

}  // namespace

// For example, 10 s gives 200; the word reaches its cap of 65535 at 3276.75 s.
std::uint16_t RvxLockWord(double seconds) {
  return static_cast<std::uint16_t>(ToCount(seconds, kLockUnit, 65535.0));
}

std::uint8_t RvxLockByte(double seconds) {
  // Zero, negative and NaN times all give 0.
  if (!(seconds > 0.0)) return 0;
  if (seconds >= 255.0) return 255;
  return static_cast<std::uint8_t>(seconds);  // whole seconds: truncation
}

// A strength of 45.3 is 181.2 counts and is stored as 181; the cap of 255 is reached at 63.75.
std::uint8_t RvxStrengthByte(double strength) {
  return static_cast<std::uint8_t>(ToCount(strength, kStrengthUnit, 255.0));
}

void SetRvxL1(RvxWriterChannel& channel, double code, double phase, double doppler,
              double lockSeconds, double strength) {
  channel.code = code;
  channel.phase = phase;
  channel.doppler = doppler;
  // Both generations' lock fields are filled from one time: 12.34 s gives byte 12 here and word
  // 247 below.
  channel.lockSeconds = RvxLockByte(lockSeconds);
  channel.lockWord = RvxLockWord(lockSeconds);
  channel.strength = RvxStrengthByte(strength);
  // Assigns rather than adds, so a code mark set earlier is lost; set it after this call.
  channel.flags = kRvxL1Code | kRvxL1Phase | kRvxL1Doppler | kRvxL1Lock | kRvxL1Strength;
}

// Does not switch on second blocks: the epoch's secondBlocks must be set for the new generation to
// write these values. The old generation writes only p2 and l2Phase of them.
void SetRvxL2(RvxWriterChannel& channel, double p1, double p2, double l2Phase, double lockSeconds,
              double strength) {
  channel.p1 = p1;
  channel.p2 = p2;
  channel.l2Phase = l2Phase;
  channel.l2LockWord = RvxLockWord(lockSeconds);
  channel.l2Strength = RvxStrengthByte(strength);
  channel.l2Flags = kRvxL2P1Code | kRvxL2P2Code | kRvxL2Phase | kRvxL2Lock | kRvxL2Strength;
}

std::uint32_t RvxByteSum(const std::vector<std::uint8_t>& bytes, std::size_t begin,
                         std::size_t end) {
  // Limits the end to the buffer, so a range reaching past it sums just the bytes that exist.
  if (end > bytes.size()) end = bytes.size();
  std::uint32_t sum = 0;
  for (std::size_t i = begin; i < end; ++i) sum += bytes[i];
  return sum;
}

std::vector<std::uint8_t> EncodeRvxHeader(const RvxWriterHeader& h) {
  std::vector<std::uint8_t> b;
  if (h.generation == RvxGeneration::kOld) {
    b.assign(kOldHeaderBytes, h.padByte);
    PutU16(b, 0, h.sizeWord ? *h.sizeWord : static_cast<std::uint32_t>(kOldHeaderBytes));
    PutU8(b, 6, static_cast<std::uint32_t>(h.receiverType));
    for (std::size_t i = 0; i < 3; ++i) PutU32(b, 8 + 4 * i, h.headerWords[i]);
  } else {
    b.assign(kNewHeaderBytes, h.padByte);
    // A magic text shorter than 16 characters leaves the pad behind it; a longer one stops before
    // the size word at byte 16.
    for (std::size_t i = 0; i < h.magic.size() && i < kNewMagicBytes; ++i)
      b[i] = static_cast<std::uint8_t>(h.magic[i]);
    PutU32(b, 16, h.sizeWord ? *h.sizeWord : static_cast<std::uint32_t>(kNewHeaderBytes));
    PutU32(b, 20, static_cast<std::uint32_t>(h.receiverType));
    for (std::size_t i = 0; i < 3; ++i) PutU32(b, 24 + 4 * i, h.headerWords[i]);
    std::size_t at = kNewNameOffset;
    for (std::size_t i = 0; i < h.receiverName.size() && at < kNewHeaderBytes; ++i, ++at)
      b[at] = static_cast<std::uint8_t>(h.receiverName[i]);
    // The terminating zero is stored explicitly, since the pad behind the name may be non-zero.
    if (at < kNewHeaderBytes) b[at] = 0;
  }
  Cut(b, h.keepBytes);
  return b;
}

std::vector<std::uint8_t> EncodeRvxEpoch(RvxGeneration generation, const RvxWriterEpoch& epoch) {
  return generation == RvxGeneration::kOld ? EncodeOldEpoch(epoch) : EncodeNewEpoch(epoch);
}

std::vector<std::uint8_t> EncodeRvxFile(const RvxWriterHeader& header,
                                        const std::vector<RvxWriterEpoch>& epochs,
                                        std::vector<std::size_t>* offsets) {
  std::vector<std::uint8_t> bytes = EncodeRvxHeader(header);
  if (offsets) offsets->clear();
  for (const RvxWriterEpoch& e : epochs) {
    // Taken before the append, from the real buffer size, so cuts to the header or earlier epochs
    // are reflected. With a full new header and 112-byte epochs the offsets are 512, 624, 736.
    if (offsets) offsets->push_back(bytes.size());
    const std::vector<std::uint8_t> rec = EncodeRvxEpoch(header.generation, e);
    bytes.insert(bytes.end(), rec.begin(), rec.end());
  }
  return bytes;
}

bool SaveRvxBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool wrote = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The close runs even after a short write, so the handle is released; its result counts because
  // buffered data may fail to reach the disk only then.
  const bool closed = std::fclose(f) == 0;
  return wrote && closed;
}

bool WriteRvxFile(const std::string& path, const RvxWriterHeader& header,
                  const std::vector<RvxWriterEpoch>& epochs) {
  RvxWriter writer;
  if (!writer.Open(path, header)) return false;
  for (const RvxWriterEpoch& e : epochs) {
    // On this early return the writer's destructor closes the file; what was already written stays
    // on disk.
    if (!writer.WriteEpoch(e)) return false;
  }
  return writer.Close();
}

// The result of this Close is lost, so a caller who needs to know of a failed flush must call
// Close itself.
RvxWriter::~RvxWriter() { Close(); }

bool RvxWriter::Open(const std::string& path, const RvxWriterHeader& header) {
  // Lets a writer be reused without leaking the previous file. That file's failure state is
  // cleared just below, so check it with Close before reopening.
  Close();
  failed_ = false;
  offset_ = 0;
  generation_ = header.generation;
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    failed_ = true;
    return false;
  }
  // The header goes through Put, so Offset already includes it when the first epoch is written.
  return Put(EncodeRvxHeader(header));
}

bool RvxWriter::WriteEpoch(const RvxWriterEpoch& epoch) {
  return Put(EncodeRvxEpoch(generation_, epoch));
}

bool RvxWriter::WriteBytes(const std::vector<std::uint8_t>& bytes) { return Put(bytes); }

bool RvxWriter::Close() {
  // With no file open this repeats the last outcome, so closing twice is harmless; a writer never
  // used reports success.
  if (!file_) return !failed_;
  if (std::fclose(file_) != 0) failed_ = true;
  // The handle is invalid after fclose even when that fails, so it is dropped in both cases.
  file_ = nullptr;
  return !failed_;
}

bool RvxWriter::Put(const std::vector<std::uint8_t>& bytes) {
  if (!file_ || failed_) {
    // Writing without an open file also marks the writer failed, so a later Close returns false.
    failed_ = true;
    return false;
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    failed_ = true;
    return false;
  }
  // Advances only after a complete write; bytes of a partial one are not counted.
  offset_ += bytes.size();
  return true;
}
