// Field decoding and the numeric rules of the RVX format, on bytes made by the
// independent RVX writer and on hand-built byte runs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "gnss/rvx/rvx_decode.h"
#include "gnss/time/gps_time.h"
#include "tests/gnss/rvx/rvx_test_files.h"

namespace {

using rvx_detail::DecodeNewChannel;
using rvx_test::Channel;

TEST(RvxDecode, LittleEndianFields) {
  // Hand-laid bytes: u16 0xC33C, i16 -2, u32 0x01020304, f64 1.5 (0x3FF8000000000000),
  // f32 -0.25 (0xBE800000).
  const std::uint8_t b[] = {0x3C, 0xC3, 0xFE, 0xFF, 0x04, 0x03, 0x02, 0x01, 0,    0,
                            0,    0,    0,    0,    0xF8, 0x3F, 0x00, 0x00, 0x80, 0xBE};
  EXPECT_EQ(rvx_detail::GetU16(b), 0xC33C);
  EXPECT_EQ(rvx_detail::GetI16(b + 2), -2);
  EXPECT_EQ(rvx_detail::GetU32(b + 4), 0x01020304u);
  EXPECT_EQ(rvx_detail::GetF64(b + 8), 1.5);
  EXPECT_EQ(rvx_detail::GetF32(b + 16), -0.25f);
}

// The old format's f64 value goes into an f32 field: a corrupt value beyond
// the f32 range must give an infinity, not an undefined conversion.
TEST(RvxDecode, NarrowingOfFileDoubles) {
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(rvx_detail::NarrowToF32(1e300), inf);
  EXPECT_EQ(rvx_detail::NarrowToF32(-1e300), -inf);
  EXPECT_EQ(rvx_detail::NarrowToF32(1.5), 1.5f);
  EXPECT_EQ(rvx_detail::NarrowToF32(-3.0e38), -3.0e38f);
  EXPECT_TRUE(std::isnan(rvx_detail::NarrowToF32(std::nan(""))));
}

TEST(RvxDecode, ChecksumSumsTheHalfOpenRange) {
  const std::uint8_t b[] = {1, 2, 250, 251, 9};
  EXPECT_EQ(RvxRecordChecksum(b, 4, 1), 2u + 250u + 251u);  // no 8-bit wrap
  EXPECT_EQ(RvxRecordChecksum(b, 1, 1), 0u);
  EXPECT_EQ(RvxRecordChecksum(b, 0, 3), 0u);
}

// Sums taken eight bytes at a time must not lose a carry: all-255 bytes
// over ranges around the word and run sizes (8, 1024 bytes) and at odd
// starts give 255 per byte; a varied pattern gives the byte-by-byte sum.
TEST(RvxDecode, ChecksumOfLongRangesAtAnyStart) {
  std::vector<std::uint8_t> full(5000, 255);
  std::vector<std::uint8_t> varied(5000);
  for (std::size_t i = 0; i < varied.size(); ++i)
    varied[i] = static_cast<std::uint8_t>((i * 37 + i / 251) & 0xFF);
  for (const int start : {0, 1, 3, 7, 8, 13}) {
    for (const int length : {0, 1, 7, 8, 9, 15, 16, 1023, 1024, 1025, 1031, 2048, 4095, 4987}) {
      const int end = start + length;
      EXPECT_EQ(RvxRecordChecksum(full.data(), end, start), 255u * static_cast<unsigned>(length))
          << start << " " << length;
      std::uint32_t plain = 0;
      for (int i = start; i < end; ++i) plain += varied[static_cast<std::size_t>(i)];
      EXPECT_EQ(RvxRecordChecksum(varied.data(), end, start), plain) << start << " " << length;
    }
  }
}

TEST(RvxDecode, LockTimeClamp) {
  struct Case {
    double in, out;
  } cases[] = {{-0.5, 0.0},       {0.0, 0.0},
               {5.0, 5.0},        {1200.0, 1200.0},
               {1200.05, 1200.0}, {std::numeric_limits<double>::quiet_NaN(), 0.0}};
  for (const Case& c : cases) {
    double v = c.in;
    ClampLockTime(&v);
    EXPECT_EQ(v, c.out) << c.in;
  }
}

TEST(RvxDecode, MillisecondTagsAndWeekFold) {
  EXPECT_EQ(rvx_detail::MillisecondsOf(100.0004), 100000);  // trunc(100000.9)
  EXPECT_EQ(rvx_detail::MillisecondsOf(100.0005), 100001);
  EXPECT_EQ(rvx_detail::MillisecondsOf(604799.999), 604799999);
  EXPECT_EQ(rvx_detail::MillisecondsOf(std::nan("")), 0);
  EXPECT_EQ(rvx_detail::MillisecondsOf(1e300), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(TimeDiffWeekWrap(1.0, 604800.0), 1.0);
  EXPECT_EQ(TimeDiffWeekWrap(604795.0, 5.0), -10.0);
  EXPECT_EQ(TimeDiffWeekWrap(500000.0, 0.0), 500000.0);  // the fold starts beyond 500000 s
  EXPECT_EQ(TimeDiffWeekWrap(0.0, 30.0), -30.0);
}

// Decodes channel 0 of a one-channel new-format record made by the writer.
RvxChannel DecodeWritten(const RvxWriterChannel& wc, bool second_blocks = true) {
  RvxWriterEpoch e = rvx_test::Epoch(1000.0, {}, second_blocks);
  e.channels.push_back(wc);
  const std::vector<std::uint8_t> bytes = EncodeRvxEpoch(RvxGeneration::kNew, e);
  RvxChannel out;
  DecodeNewChannel(
      bytes.data() + kRvxRecordFixedSize,
      second_blocks ? bytes.data() + kRvxRecordFixedSize + kRvxChannelBlockSize : nullptr, &out);
  return out;
}

TEST(RvxDecode, NewChannelPresenceThresholdsAreStrict) {
  // Code and P1/P2 must exceed 10.0 m, phases 0.01 cycles in magnitude.
  struct Case {
    double code, phase, p1, p2, l2;
    std::uint32_t flags;  // expected presence bits of these five
  } cases[] = {
      {10.0, 0.01, 10.0, 10.0, 0.01, 0},
      {10.000001, 0.010001, 10.000001, 10.000001, 0.010001,
       kRvxHasCode | kRvxHasPhase | kRvxHasP1 | kRvxHasP2 | kRvxHasL2Phase},
      {-10.5, -0.02, -11.0, -12.0, -0.5,
       kRvxHasCode | kRvxHasPhase | kRvxHasP1 | kRvxHasP2 | kRvxHasL2Phase},
  };
  const std::uint32_t kFive = kRvxHasCode | kRvxHasPhase | kRvxHasP1 | kRvxHasP2 | kRvxHasL2Phase;
  for (const Case& c : cases) {
    RvxWriterChannel wc = Channel(9, 0.0);
    wc.code = c.code;
    wc.phase = c.phase;
    wc.p1 = c.p1;
    wc.p2 = c.p2;
    wc.l2Phase = c.l2;
    const RvxChannel ch = DecodeWritten(wc);
    EXPECT_EQ(ch.flags & kFive, c.flags) << c.code;
    EXPECT_EQ(ch.code, (c.flags & kRvxHasCode) ? c.code : 0.0);  // absent values stay 0
    EXPECT_EQ(ch.phase, (c.flags & kRvxHasPhase) ? c.phase : 0.0);
    EXPECT_EQ(ch.l2_phase, (c.flags & kRvxHasL2Phase) ? c.l2 : 0.0);
  }
}

TEST(RvxDecode, NewChannelLockTimesAndStrength) {
  // Lock word counts 0.05 s; the time is clamped at 1200 s, the byte at 255.
  struct Case {
    std::uint16_t word;
    double seconds;
    std::uint8_t byte;
  } cases[] = {{100, 5.0, 5},      {30000, 1200.0, 255}, {5000, 250.0, 250},
               {5100, 255.0, 255}, {0, 0.0, 0},          {65535, 1200.0, 255}};
  for (const Case& c : cases) {
    RvxWriterChannel wc = Channel(4, 0.0);
    wc.lockWord = c.word;
    wc.l2LockWord = c.word;
    const RvxChannel ch = DecodeWritten(wc);
    EXPECT_DOUBLE_EQ(ch.lock_time, c.seconds) << c.word;
    EXPECT_DOUBLE_EQ(ch.l2_lock_time, c.seconds) << c.word;
    EXPECT_EQ(ch.lock_byte, c.byte) << c.word;
  }
  RvxWriterChannel wc = Channel(4, 0.0);
  wc.strength = 181;  // x 0.25 = 45.25
  wc.l2Strength = 3;  // 0.75
  const RvxChannel ch = DecodeWritten(wc);
  EXPECT_EQ(ch.strength, 45.25);
  EXPECT_EQ(ch.l2_strength, 0.75);
}

TEST(RvxDecode, NewChannelFlagsGateEveryValue) {
  RvxWriterChannel wc = Channel(12, 0.0);
  wc.flags = kRvxL1Code | kRvxL1CodeMark;  // code with the mark, nothing else
  wc.l2Flags = 0;
  RvxChannel ch = DecodeWritten(wc);
  EXPECT_EQ(ch.flags, kRvxHasCode | kRvxCodeMark);
  EXPECT_EQ(ch.doppler, 0.0);
  EXPECT_EQ(ch.lock_time, 0.0);
  EXPECT_EQ(ch.p1_code, 0.0);
  EXPECT_EQ(ch.p2_code, 0.0);
  // With 28-byte blocks the L2 values do not exist even when set in the writer.
  wc = Channel(12, 0.0);
  ch = DecodeWritten(wc, false);
  EXPECT_EQ(
      ch.flags & (kRvxHasP1 | kRvxHasP2 | kRvxHasL2Phase | kRvxHasL2LockTime | kRvxHasL2Strength),
      0u);
  // The code mark alone does not make a code present.
  wc.flags = kRvxL1CodeMark;
  ch = DecodeWritten(wc, false);
  EXPECT_EQ(ch.flags, 0u);
}

TEST(RvxDecode, OldMeasurementPresenceByMagnitude) {
  // Old records have no presence bits: magnitudes above 100 count; Doppler and
  // lock time are always present.
  RvxWriterEpoch e = rvx_test::Epoch(50.0, {});
  RvxWriterChannel wc = Channel(7, 0.0);
  wc.code = 100.0;
  wc.phase = -100.5;
  wc.p2 = 100.25;
  wc.l2Phase = 99.0;
  wc.lockSeconds = 200;
  e.channels.push_back(wc);
  const std::vector<std::uint8_t> bytes = EncodeRvxEpoch(RvxGeneration::kOld, e);
  RvxChannel ch;
  rvx_detail::DecodeOldMeasurement(bytes.data() + kRvxOldPositionSize, &ch);
  EXPECT_EQ(ch.flags, kRvxHasPhase | kRvxHasDoppler | kRvxHasLockTime | kRvxHasP2);
  EXPECT_EQ(ch.code, 100.0);  // the old reader copies every value
  EXPECT_EQ(ch.l2_phase, 99.0);
  EXPECT_EQ(ch.lock_time, 200.0);
  EXPECT_EQ(ch.lock_byte, 200);
}

}  // namespace
