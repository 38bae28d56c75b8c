// RVX raw observation file writer (test tool).
//
// Builds RVX files of both generations byte by byte, so that tests and the
// observation simulator can make well-formed files as well as files with
// deliberate faults. Every field of the format is a plain member of the input
// structures below and is written as given, also when it is out of range; the
// derived words (record length, checksum, announced channel count, epoch time
// in milliseconds, size words) default to their correct values and can be
// overridden or offset through RvxWriterFaults.
//
// Layouts written (all numbers little-endian, encoded field by field):
//
//   old generation: 202-byte file header; per epoch a 68-byte position record
//   followed by one 44-byte measurement record per channel.
//
//   new generation: 512-byte file header beginning with "$NEWRVX"; per epoch
//   one record = 16-byte record header + 68-byte position block + per channel
//   a 28-byte first block and, with 56-byte channel blocks, a 28-byte second
//   block directly behind it. Record length = 84 + 28 x blocks; checksum =
//   low 16 bits of the unsigned byte sum of record bytes 8 .. end.
//
// Bytes the format leaves unread are filled with the header's or the epoch's
// padByte, so a reader that looks at them can be caught with a non-zero pad.
//
// The file carries seconds of the GPS week only (no week number); a station's
// epochs that cross a week boundary restart at 0 s.
//
// Signs of the observables (the project's convention, which writers follow):
//   carrier phase, cycles = -(geometric range + clock terms - ionospheric
//   delay) / wavelength + N   (decreases as the range grows);
//   Doppler, Hz = -(range rate) / wavelength   (positive when approaching);
//   code, m = range + clock terms + ionospheric delay.
// The writer stores the values it is given; it does not change their sign.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

enum class RvxGeneration { kOld, kNew };

// Presence bits of the new generation's first channel block.
constexpr std::uint8_t kRvxL1Code = 0x01;
constexpr std::uint8_t kRvxL1Phase = 0x02;
constexpr std::uint8_t kRvxL1Doppler = 0x04;
constexpr std::uint8_t kRvxL1Lock = 0x08;
constexpr std::uint8_t kRvxL1Strength = 0x10;
constexpr std::uint8_t kRvxL1CodeMark = 0x80;
// Presence bits of the new generation's second channel block.
constexpr std::uint8_t kRvxL2P2Code = 0x01;
constexpr std::uint8_t kRvxL2Phase = 0x02;
constexpr std::uint8_t kRvxL2Lock = 0x08;
constexpr std::uint8_t kRvxL2Strength = 0x10;
constexpr std::uint8_t kRvxL2P1Code = 0x20;
// Epoch flag bits (both generations).
constexpr std::uint16_t kRvxPositionValid = 0x0001;
constexpr std::uint16_t kRvxKinematic = 0x0002;

// File header of either generation.
struct RvxWriterHeader {
  RvxGeneration generation = RvxGeneration::kNew;
  std::int32_t receiverType = 0;             // old: i8 at 6 (low 8 bits); new: u32 at 20
  std::uint32_t headerWords[3] = {0, 0, 0};  // old: u32 at 8, 12, 16; new: at 24, 28, 32
  std::string receiverName;                  // new only: at 36, followed by a zero byte; written
                                             // as given (a name of 476+ chars fills the header
                                             // to its end and loses the zero)
  std::uint8_t padByte = 0;                  // value of every unread header byte

  // Faults.
  std::optional<std::uint32_t> sizeWord;  // old: u16 at 0 (default 202, low 16 bits
                                          // written); new: u32 at 16 (default 512)
  std::string magic = "$NEWRVX";          // new only: first bytes of the file (up to 16 written)
  std::optional<std::size_t> keepBytes;   // write only the first N header bytes
};

// One satellite channel of an epoch. Members used by one generation only are
// marked; the other generation ignores them.
struct RvxWriterChannel {
  std::int32_t prn = 0;  // old: i8 at 2; new: u8 at 0 (low 8 bits written)
  double code = 0.0;     // L1 code pseudorange, m
  double phase = 0.0;    // L1 carrier phase, cycles
  double doppler = 0.0;  // Hz (old: f64; new: stored as f32)
  double p1 = 0.0;       // new only: P1 code pseudorange, m (second block)
  double p2 = 0.0;       // P2 code pseudorange, m (new: second block)
  double l2Phase = 0.0;  // L2 carrier phase, cycles (new: second block)

  // Old generation.
  std::uint8_t lockSeconds = 0;  // u8 at 3: L1 lock time, whole seconds
  std::uint16_t sizeWord = 44;   // u16 at 0: measurement record size word

  // New generation, first block.
  std::uint8_t flags = 0;      // u8 at 4: kRvxL1* presence bits
  std::uint8_t strength = 0;   // u8 at 5: L1 signal strength, units of 0.25
  std::uint16_t lockWord = 0;  // u16 at 6: L1 lock time, units of 0.05 s
  // New generation, second block (written only with 56-byte channel blocks).
  std::uint8_t l2Flags = 0;      // u8 at 0: kRvxL2* presence bits
  std::uint8_t l2Strength = 0;   // u8 at 1: L2 signal strength, units of 0.25
  std::uint16_t l2LockWord = 0;  // u16 at 2: L2 lock time, units of 0.05 s
};

// Deliberate faults of one epoch's record(s). The defaults write a sound record.
struct RvxWriterFaults {
  // Both generations.
  std::optional<std::int32_t> announcedChannels;  // channel count written (default: the
                                                  // number of channels; old i8, new i16)
  std::optional<std::size_t> keepBytes;           // write only the first N bytes of this epoch
                                                  // (the next epoch follows directly)
  // Old generation.
  std::uint16_t positionSizeWord = 68;  // u16 at 0 of the position record
  // New generation, record header.
  std::uint16_t syncWord = 0xC33C;                // u16 at 0
  std::uint16_t recordType = 1;                   // u16 at 2
  std::int32_t lengthDelta = 0;                   // added (mod 2^16) to the correct length word
  std::int32_t checksumDelta = 0;                 // added (mod 2^16) to the correct checksum
  std::uint16_t positionBlockSize = 68;           // u16 at 8
  std::optional<std::uint16_t> channelBlockSize;  // u16 at 10 (default 28 or 56 by
                                                  // secondBlocks)
  std::uint32_t reservedWord = 0;                 // u32 at 12
  std::optional<std::int32_t> timeMsWord;         // i32 at block offset 48 (default: integer
                                                  // part of (rcvTime + 0.0005) x 1000; 0 for
                                                  // an rcvTime that is not finite)
};

// One epoch: the position record and its channels. Timing faults are made
// through the times themselves: epochs whose rcvTime jumps or goes back, or
// (new generation) a rawRcvTime more than 30 s from rcvTime.
struct RvxWriterEpoch {
  std::uint16_t flags = 0;                 // kRvxPositionValid | kRvxKinematic; old: i8 at 3 (low
                                           // byte); new: u8 at block 0 (low byte) and the carried
                                           // u8 at block 1 (high byte)
  double latitude = 0.0;                   // degrees
  double longitude = 0.0;                  // degrees
  float height = 0.0f;                     // ellipsoidal height, m
  double rawRcvTime = 0.0;                 // new only: raw receiver time, s
  double rcvTime = 0.0;                    // epoch time tag, seconds of the GPS week
  double correctedTime = 0.0;              // receive time corrected for the receiver clock, s
  double clockOffset = 0.0;                // receiver clock offset, m
  double recordValue = 0.0;                // old: f64 at 52; new: f32 at block 60
  std::uint16_t recordWord = 0;            // old: u16 at 60; new: u16 at block 64
  std::uint16_t recordWord2 = 0;           // new only: u16 at block 66
  bool secondBlocks = false;               // new only: 56-byte channel blocks (L2 second block)
  std::uint8_t padByte = 0;                // value of every unread byte of the epoch
  std::vector<RvxWriterChannel> channels;  // any number, also more than 24
  RvxWriterFaults faults;
};

// Channel value helpers for writers of physical observations.
// Lock time word: round(seconds / 0.05), clamped to 0..65535.
std::uint16_t RvxLockWord(double seconds);
// Old lock byte: whole seconds, clamped to 0..255.
std::uint8_t RvxLockByte(double seconds);
// Strength byte: round(strength / 0.25), clamped to 0..255.
std::uint8_t RvxStrengthByte(double strength);
// Sets the L1 values of a channel for both generations (code m, phase cycles,
// Doppler Hz, lock time s, strength) with all L1 presence bits but the code
// mark; clear bits afterwards to drop an observable.
void SetRvxL1(RvxWriterChannel& channel, double code, double phase, double doppler,
              double lockSeconds, double strength);
// Sets the L2 values (P1 and P2 code m, L2 phase cycles, lock time s,
// strength) with all second-block presence bits.
void SetRvxL2(RvxWriterChannel& channel, double p1, double p2, double l2Phase, double lockSeconds,
              double strength);

// Unsigned sum of bytes[begin .. end-1]; 0 when end <= begin.
std::uint32_t RvxByteSum(const std::vector<std::uint8_t>& bytes, std::size_t begin,
                         std::size_t end);

// In-memory encoders: the bytes of a file header, of one epoch (old: position
// record + measurement records; new: one record) and of a whole file.
std::vector<std::uint8_t> EncodeRvxHeader(const RvxWriterHeader& header);
std::vector<std::uint8_t> EncodeRvxEpoch(RvxGeneration generation, const RvxWriterEpoch& epoch);
// offsets (optional): receives the file offset of every epoch's first byte.
std::vector<std::uint8_t> EncodeRvxFile(const RvxWriterHeader& header,
                                        const std::vector<RvxWriterEpoch>& epochs,
                                        std::vector<std::size_t>* offsets = nullptr);

// Writes bytes to a file (created or replaced). Returns true on success.
bool SaveRvxBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
// A station's epochs in, a file out. Returns true on success.
bool WriteRvxFile(const std::string& path, const RvxWriterHeader& header,
                  const std::vector<RvxWriterEpoch>& epochs);

// Streaming writer: Open writes the file header, WriteEpoch appends one epoch,
// WriteBytes appends raw bytes (junk between records), Close flushes. Every
// call returns true on success; after a failure the writer stays failed.
class RvxWriter {
 public:
  RvxWriter() = default;
  ~RvxWriter();
  RvxWriter(const RvxWriter&) = delete;
  RvxWriter& operator=(const RvxWriter&) = delete;

  bool Open(const std::string& path, const RvxWriterHeader& header);
  bool WriteEpoch(const RvxWriterEpoch& epoch);
  bool WriteBytes(const std::vector<std::uint8_t>& bytes);
  bool Close();
  std::size_t Offset() const { return offset_; }  // bytes written so far

 private:
  bool Put(const std::vector<std::uint8_t>& bytes);

  std::FILE* file_ = nullptr;
  RvxGeneration generation_ = RvxGeneration::kNew;
  std::size_t offset_ = 0;
  bool failed_ = false;
};
