// Byte-exact checks of the RVX writer. The expected bytes are written out by
// hand from the record layouts; IEEE-754 patterns of the values used:
//   f64  1.0 = 3FF0 0000 0000 0000   -1.0 = BFF0...   2.0 = 4000...  -2.0 = C000...
//        0.5 = 3FE0...  -0.5 = BFE0...  1.5 = 3FF8...  3.0 = 4008...  4.0 = 4010...
//        8.0 = 4020...  100.0 = 4059...  0.25 = 3FD0...
//   f32  -1.5 = BFC00000   0.25 = 3E800000   -4.0 = C0800000
// (stored little-endian, so the sign/exponent bytes come last).
#include "tools/rvx_writer/rvx_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "platform/temp_file.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Append(Bytes& b, std::initializer_list<int> v) {
  for (int x : v) b.push_back(static_cast<std::uint8_t>(x));
}

void AppendFill(Bytes& b, std::size_t n, int value) {
  b.insert(b.end(), n, static_cast<std::uint8_t>(value));
}

// Offsets at which two equally long images differ.
std::vector<std::size_t> Diff(const Bytes& a, const Bytes& b) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) at.push_back(i);
  return at;
}

std::uint16_t U16At(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

Bytes ReadFile(const std::string& path) {
  Bytes b;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return b;
  int c;
  while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<std::uint8_t>(c));
  std::fclose(f);
  return b;
}

// The epoch of the hand-built new-generation record: one channel with both blocks.
RvxWriterEpoch NewEpoch() {
  RvxWriterEpoch e;
  e.flags = 0x0203;  // position valid + kinematic; carried byte 0x02
  e.latitude = 1.0;
  e.longitude = -2.0;
  e.height = -1.5f;
  e.rawRcvTime = 0.5;
  e.rcvTime = 2.0;
  e.correctedTime = 4.0;
  e.clockOffset = 100.0;
  e.recordValue = 0.25;
  e.recordWord = 0xBEEF;
  e.recordWord2 = 0x1234;
  e.secondBlocks = true;
  RvxWriterChannel c;
  c.prn = 40;
  c.flags = 0x9F;
  c.strength = 0xB4;
  c.lockWord = 100;
  c.code = 3.0;
  c.phase = -1.0;
  c.doppler = -4.0;
  c.l2Flags = 0x3B;
  c.l2Strength = 0xA0;
  c.l2LockWord = 30000;
  c.p1 = 1.5;
  c.p2 = -0.5;
  c.l2Phase = 8.0;
  e.channels.push_back(c);
  return e;
}

// Its bytes, field by field. Checksum = sum of bytes 8..139:
//   header 8..15: 0x44 + 0x38                                        =  124
//   position block: 03+02, 01, F0+3F, C0, C0+BF, E0+3F, 40, 10+40,
//     D0+07 (2000 ms), 59+40, 80+3E, EF+BE, 34+12                    = 2372
//   first block: 28, 9F, B4, 64, 08+40, F0+BF, 80+C0                 = 1302
//   second block: 3B, A0, 30+75, F8+3F, E0+BF, 20+40                 = 1206
//   total 5004 = 0x138C
Bytes NewEpochBytes() {
  Bytes b;
  Append(b, {0x3C, 0xC3, 0x01, 0x00, 0x8C, 0x00, 0x8C, 0x13});  // sync, type, 140, checksum
  Append(b, {0x44, 0x00, 0x38, 0x00, 0x00, 0x00, 0x00, 0x00});  // 68, 56, reserved
  Append(b, {0x03, 0x02, 0x01, 0x00});                          // flags, carried, count 1
  Append(b, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F});                    // latitude 1.0
  Append(b, {0, 0, 0, 0, 0, 0, 0x00, 0xC0});                    // longitude -2.0
  Append(b, {0, 0, 0xC0, 0xBF});                                // height -1.5f
  Append(b, {0, 0, 0, 0, 0, 0, 0xE0, 0x3F});                    // raw time 0.5
  Append(b, {0, 0, 0, 0, 0, 0, 0x00, 0x40});                    // time tag 2.0
  Append(b, {0, 0, 0, 0, 0, 0, 0x10, 0x40});                    // corrected 4.0
  Append(b, {0xD0, 0x07, 0x00, 0x00});                          // 2000 ms
  Append(b, {0, 0, 0, 0, 0, 0, 0x59, 0x40});                    // clock 100.0 m
  Append(b, {0, 0, 0x80, 0x3E});                                // value 0.25f
  Append(b, {0xEF, 0xBE, 0x34, 0x12});                          // two words
  Append(b, {0x28, 0x00, 0x00, 0x00, 0x9F, 0xB4, 0x64, 0x00});  // PRN 40, flags, 45, 5 s
  Append(b, {0, 0, 0, 0, 0, 0, 0x08, 0x40});                    // code 3.0
  Append(b, {0, 0, 0, 0, 0, 0, 0xF0, 0xBF});                    // phase -1.0
  Append(b, {0, 0, 0x80, 0xC0});                                // Doppler -4.0f
  Append(b, {0x3B, 0xA0, 0x30, 0x75});                          // L2 flags, 40, 1500 s
  Append(b, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F});                    // P1 1.5
  Append(b, {0, 0, 0, 0, 0, 0, 0xE0, 0xBF});                    // P2 -0.5
  Append(b, {0, 0, 0, 0, 0, 0, 0x20, 0x40});                    // L2 phase 8.0
  return b;
}

RvxWriterEpoch OldEpoch() {
  RvxWriterEpoch e;
  e.flags = 0x0001;
  e.latitude = 1.0;
  e.longitude = -2.0;
  e.height = -1.5f;
  e.rcvTime = 0.5;
  e.correctedTime = 2.0;
  e.clockOffset = 100.0;
  e.recordValue = 0.25;
  e.recordWord = 0xBEEF;
  e.padByte = 0xEE;
  RvxWriterChannel c;
  c.prn = 5;
  c.lockSeconds = 200;
  c.code = 3.0;
  c.phase = -1.0;
  c.doppler = 4.0;
  c.p2 = 1.5;
  c.l2Phase = -0.5;
  e.channels.push_back(c);
  return e;
}

Bytes OldEpochBytes() {
  Bytes b;
  Append(b, {0x44, 0x00, 0x01, 0x01, 0xEE, 0xEE, 0xEE, 0xEE});  // 68, count 1, flags, unread
  Append(b, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F});                    // latitude 1.0
  Append(b, {0, 0, 0, 0, 0, 0, 0x00, 0xC0});                    // longitude -2.0
  Append(b, {0, 0, 0xC0, 0xBF});                                // height -1.5f
  Append(b, {0, 0, 0, 0, 0, 0, 0xE0, 0x3F});                    // time tag 0.5
  Append(b, {0, 0, 0, 0, 0, 0, 0x00, 0x40});                    // corrected 2.0
  Append(b, {0, 0, 0, 0, 0, 0, 0x59, 0x40});                    // clock 100.0 m
  Append(b, {0, 0, 0, 0, 0, 0, 0xD0, 0x3F});                    // value 0.25 (f64)
  Append(b, {0xEF, 0xBE});                                      // word
  AppendFill(b, 6, 0xEE);                                       // unread
  Append(b, {0x2C, 0x00, 0x05, 0xC8});                          // 44, PRN 5, lock 200 s
  Append(b, {0, 0, 0, 0, 0, 0, 0x08, 0x40});                    // code 3.0
  Append(b, {0, 0, 0, 0, 0, 0, 0xF0, 0xBF});                    // phase -1.0
  Append(b, {0, 0, 0, 0, 0, 0, 0x10, 0x40});                    // Doppler 4.0 (f64)
  Append(b, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F});                    // P2 1.5
  Append(b, {0, 0, 0, 0, 0, 0, 0xE0, 0xBF});                    // L2 phase -0.5
  return b;
}

TEST(RvxWriterHeader, OldHeaderBytes) {
  RvxWriterHeader h;
  h.generation = RvxGeneration::kOld;
  h.receiverType = -3;  // i8 0xFD
  h.headerWords[0] = 0x11223344u;
  h.headerWords[1] = 0xA0B0C0D0u;
  h.headerWords[2] = 7;
  h.receiverName = "ignored";
  h.padByte = 0xEE;
  Bytes want;
  Append(want, {0xCA, 0x00, 0xEE, 0xEE, 0xEE, 0xEE, 0xFD, 0xEE});
  Append(want, {0x44, 0x33, 0x22, 0x11, 0xD0, 0xC0, 0xB0, 0xA0, 0x07, 0x00, 0x00, 0x00});
  AppendFill(want, 182, 0xEE);
  EXPECT_EQ(EncodeRvxHeader(h), want);
}

TEST(RvxWriterHeader, NewHeaderBytes) {
  RvxWriterHeader h;
  h.receiverType = 35;
  h.headerWords[0] = 0x11223344u;
  h.headerWords[1] = 0xA0B0C0D0u;
  h.headerWords[2] = 7;
  h.receiverName = "AB";
  h.padByte = 0xEE;
  Bytes want;
  Append(want, {'$', 'N', 'E', 'W', 'R', 'V', 'X'});
  AppendFill(want, 9, 0xEE);
  Append(want, {0x00, 0x02, 0x00, 0x00, 0x23, 0x00, 0x00, 0x00});  // 512, type 35
  Append(want, {0x44, 0x33, 0x22, 0x11, 0xD0, 0xC0, 0xB0, 0xA0, 0x07, 0x00, 0x00, 0x00});
  Append(want, {'A', 'B', 0x00});
  AppendFill(want, 512 - 39, 0xEE);
  EXPECT_EQ(EncodeRvxHeader(h), want);
}

// Header faults: each changes exactly the bytes it names.
TEST(RvxWriterHeader, FaultsChangeOnlyTheirBytes) {
  RvxWriterHeader oldH;
  oldH.generation = RvxGeneration::kOld;
  const Bytes oldClean = EncodeRvxHeader(oldH);

  RvxWriterHeader oldSize = oldH;
  oldSize.sizeWord = 458;  // 0x01CA: the first byte still reads 202
  const Bytes b1 = EncodeRvxHeader(oldSize);
  EXPECT_EQ(Diff(oldClean, b1), (std::vector<std::size_t>{1}));
  EXPECT_EQ(b1[0], 0xCA);
  EXPECT_EQ(b1[1], 0x01);

  RvxWriterHeader newH;
  newH.receiverName = "X";
  const Bytes newClean = EncodeRvxHeader(newH);

  RvxWriterHeader newSize = newH;
  newSize.sizeWord = 511;  // 0x1FF
  const Bytes b2 = EncodeRvxHeader(newSize);
  EXPECT_EQ(Diff(newClean, b2), (std::vector<std::size_t>{16, 17}));
  EXPECT_EQ(b2[16], 0xFF);
  EXPECT_EQ(b2[17], 0x01);

  RvxWriterHeader magic = newH;
  magic.magic = "$NEWRVY";
  EXPECT_EQ(Diff(newClean, EncodeRvxHeader(magic)), (std::vector<std::size_t>{6}));

  RvxWriterHeader cut = newH;
  cut.keepBytes = 100;
  const Bytes b3 = EncodeRvxHeader(cut);
  ASSERT_EQ(b3.size(), 100u);
  EXPECT_TRUE(Diff(newClean, b3).empty());
}

// A name of 31 characters ends with its zero at byte 67; longer names are
// written as given, and one that reaches the end of the header loses the zero.
TEST(RvxWriterHeader, ReceiverNameLengths) {
  RvxWriterHeader h;
  h.padByte = 0xEE;
  h.receiverName = std::string(31, 'N');
  Bytes b = EncodeRvxHeader(h);
  EXPECT_EQ(b[66], 'N');
  EXPECT_EQ(b[67], 0x00);
  EXPECT_EQ(b[68], 0xEE);

  h.receiverName = std::string(40, 'N');
  b = EncodeRvxHeader(h);
  EXPECT_EQ(b[75], 'N');
  EXPECT_EQ(b[76], 0x00);

  h.receiverName = std::string(600, 'N');
  b = EncodeRvxHeader(h);
  ASSERT_EQ(b.size(), 512u);
  EXPECT_EQ(b[511], 'N');
}

TEST(RvxWriterEpoch, NewRecordBytes) {
  EXPECT_EQ(EncodeRvxEpoch(RvxGeneration::kNew, NewEpoch()), NewEpochBytes());
}

// Values beyond the f32 range are stored as infinities (7F800000 / FF800000).
TEST(RvxWriterEpoch, SinglePrecisionOverflow) {
  RvxWriterEpoch e = NewEpoch();
  e.channels[0].doppler = 1e39;
  e.recordValue = -1e300;
  const Bytes b = EncodeRvxEpoch(RvxGeneration::kNew, e);
  EXPECT_EQ(Bytes(b.begin() + 108, b.begin() + 112), (Bytes{0x00, 0x00, 0x80, 0x7F}));
  EXPECT_EQ(Bytes(b.begin() + 76, b.begin() + 80), (Bytes{0x00, 0x00, 0x80, 0xFF}));
}

TEST(RvxWriterEpoch, OldRecordBytes) {
  EXPECT_EQ(EncodeRvxEpoch(RvxGeneration::kOld, OldEpoch()), OldEpochBytes());
}

// Without channels the record is 84 bytes and the checksum covers bytes 8..83:
// 0x44 + 0x1C (28-byte blocks) + the position block of the full record less its
// channel count byte: 96 + 2371 = 2467 = 0x09A3.
TEST(RvxWriterEpoch, NewRecordWithoutChannels) {
  RvxWriterEpoch e = NewEpoch();
  e.channels.clear();
  e.secondBlocks = false;
  const Bytes b = EncodeRvxEpoch(RvxGeneration::kNew, e);
  ASSERT_EQ(b.size(), 84u);
  EXPECT_EQ(U16At(b, 4), 84);
  EXPECT_EQ(U16At(b, 6), 0x09A3);
  EXPECT_EQ(U16At(b, 10), 28);
  EXPECT_EQ(U16At(b, 18), 0);
}

// The only bytes of a new record left unread are bytes 1..3 of each first
// channel block; a pad value lands there and in the checksum (3 x 0xEE = 714:
// 5004 + 714 = 5718 = 0x1656), nowhere else.
TEST(RvxWriterEpoch, PadFillsOnlyUnreadBytes) {
  RvxWriterEpoch e = NewEpoch();
  e.padByte = 0xEE;
  const Bytes b = EncodeRvxEpoch(RvxGeneration::kNew, e);
  EXPECT_EQ(Diff(NewEpochBytes(), b), (std::vector<std::size_t>{6, 7, 85, 86, 87}));
  EXPECT_EQ(U16At(b, 6), 0x1656);
}

// 25 channels: the count says 25, every channel is written, and the length
// and checksum words cover all of them.
TEST(RvxWriterEpoch, TwentyFiveChannels) {
  RvxWriterEpoch e;
  for (int prn = 1; prn <= 25; ++prn) {
    RvxWriterChannel c;
    c.prn = prn;
    e.channels.push_back(c);
  }
  const Bytes nb = EncodeRvxEpoch(RvxGeneration::kNew, e);
  ASSERT_EQ(nb.size(), 84u + 25u * 28u);
  EXPECT_EQ(U16At(nb, 4), 784);
  EXPECT_EQ(U16At(nb, 18), 25);
  EXPECT_EQ(nb[84 + 24 * 28], 25);  // PRN of the last channel
  // Sum: 0x44 + 0x1C + count 25 + PRNs 1..25 (325) + ms word of 0.0 (0) = 446.
  EXPECT_EQ(U16At(nb, 6), 446);

  const Bytes ob = EncodeRvxEpoch(RvxGeneration::kOld, e);
  ASSERT_EQ(ob.size(), 68u + 25u * 44u);
  EXPECT_EQ(ob[2], 25);
  EXPECT_EQ(ob[68 + 24 * 44 + 2], 25);
}

struct NewFaultCase {
  const char* name;
  void (*apply)(RvxWriterFaults&);
  std::vector<std::size_t> changed;  // offsets that differ from the clean record
  std::uint16_t checksum;            // expected checksum word (hand-computed)
};

// Each fault of a new record changes exactly its field and, where that field
// lies in the checksummed bytes 8.., the checksum (clean sum 5004 = 0x138C).
TEST(RvxWriterFaults, NewRecordFaults) {
  const NewFaultCase cases[] = {
      {"sync", [](RvxWriterFaults& f) { f.syncWord = 0x3CC3; }, {0, 1}, 0x138C},
      {"type", [](RvxWriterFaults& f) { f.recordType = 2; }, {2}, 0x138C},
      {"length", [](RvxWriterFaults& f) { f.lengthDelta = 28; }, {4}, 0x138C},
      {"checksum", [](RvxWriterFaults& f) { f.checksumDelta = -1; }, {6}, 0x138B},
      // 68 -> 60: sum - 8
      {"position size", [](RvxWriterFaults& f) { f.positionBlockSize = 60; }, {8, 6}, 0x1384},
      // 56 -> 28: sum - 28
      {"block size", [](RvxWriterFaults& f) { f.channelBlockSize = 28; }, {10, 6}, 0x1370},
      // reserved word 1: sum + 1
      {"reserved", [](RvxWriterFaults& f) { f.reservedWord = 1; }, {12, 6}, 0x138D},
      // ms bytes D0 07 00 00 (215) -> 04 03 02 01 (10): sum - 205 = 4799
      {"ms word",
       [](RvxWriterFaults& f) { f.timeMsWord = 0x01020304; },
       {64, 65, 66, 67, 6, 7},
       0x12BF},
      // count 1 -> 25: sum + 24
      {"count", [](RvxWriterFaults& f) { f.announcedChannels = 25; }, {18, 6}, 0x13A4},
      // count -1 = FF FF: sum - 1 + 510 = 5513
      {"negative count",
       [](RvxWriterFaults& f) { f.announcedChannels = -1; },
       {18, 19, 6, 7},
       0x1589},
  };
  const Bytes clean = NewEpochBytes();
  for (const NewFaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    RvxWriterEpoch e = NewEpoch();
    c.apply(e.faults);
    const Bytes b = EncodeRvxEpoch(RvxGeneration::kNew, e);
    ASSERT_EQ(b.size(), clean.size());
    std::vector<std::size_t> want = c.changed;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Diff(clean, b), want);
    EXPECT_EQ(U16At(b, 6), c.checksum);
  }
  RvxWriterEpoch e = NewEpoch();
  e.faults.lengthDelta = 28;
  EXPECT_EQ(U16At(EncodeRvxEpoch(RvxGeneration::kNew, e), 4), 168);
  e.faults.lengthDelta = -140;  // wraps to 0
  EXPECT_EQ(U16At(EncodeRvxEpoch(RvxGeneration::kNew, e), 4), 0);
}

TEST(RvxWriterFaults, OldRecordFaults) {
  const Bytes clean = OldEpochBytes();
  struct Case {
    const char* name;
    void (*apply)(RvxWriterEpoch&);
    std::size_t at;
    std::uint8_t value;
  };
  const Case cases[] = {
      {"position size", [](RvxWriterEpoch& e) { e.faults.positionSizeWord = 69; }, 0, 0x45},
      {"measurement size", [](RvxWriterEpoch& e) { e.channels[0].sizeWord = 43; }, 68, 0x2B},
      {"count 25", [](RvxWriterEpoch& e) { e.faults.announcedChannels = 25; }, 2, 0x19},
      {"count -1", [](RvxWriterEpoch& e) { e.faults.announcedChannels = -1; }, 2, 0xFF},
      {"negative PRN", [](RvxWriterEpoch& e) { e.channels[0].prn = -5; }, 70, 0xFB},
      {"flag byte", [](RvxWriterEpoch& e) { e.flags = 0x0182; }, 3, 0x82},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RvxWriterEpoch e = OldEpoch();
    c.apply(e);
    const Bytes b = EncodeRvxEpoch(RvxGeneration::kOld, e);
    ASSERT_EQ(b.size(), clean.size());
    EXPECT_EQ(Diff(clean, b), (std::vector<std::size_t>{c.at}));
    EXPECT_EQ(b[c.at], c.value);
  }
}

// Truncation keeps a prefix of the sound record; a limit beyond the record
// changes nothing.
TEST(RvxWriterFaults, KeepBytesTruncates) {
  for (RvxGeneration g : {RvxGeneration::kOld, RvxGeneration::kNew}) {
    const RvxWriterEpoch base = g == RvxGeneration::kOld ? OldEpoch() : NewEpoch();
    const Bytes clean = EncodeRvxEpoch(g, base);
    for (std::size_t keep :
         {std::size_t{0}, std::size_t{50}, std::size_t{100}, clean.size(), clean.size() + 10}) {
      RvxWriterEpoch e = base;
      e.faults.keepBytes = keep;
      const Bytes b = EncodeRvxEpoch(g, e);
      ASSERT_EQ(b.size(), std::min(keep, clean.size()));
      EXPECT_TRUE(std::equal(b.begin(), b.end(), clean.begin()));
    }
  }
}

// The file image is the header followed by the epochs, and the offsets name
// each epoch's first byte: 512, then + 84 + 2 x 28 per dual-block channel.
TEST(RvxWriterFile, ImageAndOffsets) {
  RvxWriterHeader h;
  std::vector<RvxWriterEpoch> epochs(3, NewEpoch());
  epochs[1].channels.clear();
  std::vector<std::size_t> offsets;
  const Bytes image = EncodeRvxFile(h, epochs, &offsets);
  EXPECT_EQ(offsets, (std::vector<std::size_t>{512, 652, 736}));
  ASSERT_EQ(image.size(), 876u);
  const Bytes last = NewEpochBytes();
  EXPECT_TRUE(std::equal(last.begin(), last.end(), image.begin() + 736));

  h.generation = RvxGeneration::kOld;
  EncodeRvxFile(h, {OldEpoch(), OldEpoch()}, &offsets);
  EXPECT_EQ(offsets, (std::vector<std::size_t>{202, 314}));
}

// The streaming writer produces the same bytes as the in-memory image, with
// raw bytes placed where they are written.
TEST(RvxWriterFile, StreamMatchesImage) {
  platform::TempFile tmp;
  ASSERT_TRUE(tmp.Create("rvxw", ".rvx"));
  RvxWriterHeader h;
  h.generation = RvxGeneration::kOld;
  h.receiverType = 6;

  RvxWriter w;
  ASSERT_TRUE(w.Open(tmp.Path(), h));
  EXPECT_EQ(w.Offset(), 202u);
  ASSERT_TRUE(w.WriteEpoch(OldEpoch()));
  ASSERT_TRUE(w.WriteBytes({0xAB, 0xCD}));
  ASSERT_TRUE(w.WriteEpoch(OldEpoch()));
  EXPECT_EQ(w.Offset(), 202u + 112u + 2u + 112u);
  ASSERT_TRUE(w.Close());

  Bytes want = EncodeRvxFile(h, {OldEpoch()});
  Append(want, {0xAB, 0xCD});
  const Bytes second = OldEpochBytes();
  want.insert(want.end(), second.begin(), second.end());
  EXPECT_EQ(ReadFile(tmp.Path()), want);

  ASSERT_TRUE(WriteRvxFile(tmp.Path(), RvxWriterHeader{}, {NewEpoch()}));
  EXPECT_EQ(ReadFile(tmp.Path()), EncodeRvxFile(RvxWriterHeader{}, {NewEpoch()}));
  const Bytes junk = {1, 2, 3};
  ASSERT_TRUE(SaveRvxBytes(tmp.Path(), junk));
  EXPECT_EQ(ReadFile(tmp.Path()), junk);
}

TEST(RvxWriterFile, FailuresAreReported) {
  const std::string bad = "/nonexistent-folder-rvxw/x.rvx";
  RvxWriter w;
  EXPECT_FALSE(w.WriteEpoch(NewEpoch()));  // not open
  EXPECT_FALSE(w.Open(bad, RvxWriterHeader{}));
  EXPECT_FALSE(w.WriteEpoch(NewEpoch()));
  EXPECT_FALSE(w.Close());
  EXPECT_FALSE(WriteRvxFile(bad, RvxWriterHeader{}, {}));
  EXPECT_FALSE(SaveRvxBytes(bad, {1}));
}

// Unit conversions: lock time in 0.05 s, strength in 0.25, old lock byte in
// whole seconds; all rounded (lock byte truncated) and clamped to the field.
TEST(RvxWriterValues, UnitConversions) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct LockCase {
    double s;
    std::uint16_t word;
    std::uint8_t byte;
  };
  const LockCase locks[] = {
      {5.0, 100, 5}, {1500.0, 30000, 255}, {0.049, 1, 0},         {5.9, 118, 5},      {-1.0, 0, 0},
      {nan, 0, 0},   {4000.0, 65535, 255}, {3276.75, 65535, 255}, {255.0, 5100, 255},
  };
  for (const LockCase& c : locks) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(RvxLockWord(c.s), c.word);
    EXPECT_EQ(RvxLockByte(c.s), c.byte);
  }
  struct StrengthCase {
    double v;
    std::uint8_t byte;
  };
  const StrengthCase strengths[] = {
      {45.0, 180}, {45.1, 180}, {45.13, 181}, {63.75, 255}, {70.0, 255}, {-3.0, 0}, {nan, 0},
  };
  for (const StrengthCase& c : strengths) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(RvxStrengthByte(c.v), c.byte);
  }
}

TEST(RvxWriterValues, ChannelSetters) {
  RvxWriterChannel c;
  SetRvxL1(c, 2.1e7, -1.1e8, 1234.5, 5.0, 45.0);
  EXPECT_EQ(c.flags, 0x1F);
  EXPECT_EQ(c.lockWord, 100);
  EXPECT_EQ(c.lockSeconds, 5);
  EXPECT_EQ(c.strength, 180);
  EXPECT_EQ(c.code, 2.1e7);
  EXPECT_EQ(c.phase, -1.1e8);
  EXPECT_EQ(c.doppler, 1234.5);
  SetRvxL2(c, 2.1e7 + 1.0, 2.1e7 + 2.0, -8.6e7, 1500.0, 40.0);
  EXPECT_EQ(c.l2Flags, 0x3B);
  EXPECT_EQ(c.l2LockWord, 30000);
  EXPECT_EQ(c.l2Strength, 160);
  EXPECT_EQ(c.p1, 2.1e7 + 1.0);
  EXPECT_EQ(c.p2, 2.1e7 + 2.0);
  EXPECT_EQ(c.l2Phase, -8.6e7);
}

TEST(RvxWriterValues, ByteSum) {
  const Bytes b = {0xFF, 0xFF, 0x01, 0x02};
  EXPECT_EQ(RvxByteSum(b, 0, 4), 513u);
  EXPECT_EQ(RvxByteSum(b, 2, 4), 3u);
  EXPECT_EQ(RvxByteSum(b, 3, 3), 0u);
  EXPECT_EQ(RvxByteSum(b, 3, 1), 0u);
  EXPECT_EQ(RvxByteSum(b, 2, 100), 3u);  // end clamped to the buffer
}

}  // namespace
