// Opening RVX files and reading them epoch by epoch: every field of both
// generations, the checks of each record and going on behind refused records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "gnss/rvx/rvx_class.h"
#include "tests/gnss/rvx/rvx_test_files.h"
#include "tests/support/temp_dir.h"

namespace {

using rvx_test::Epoch;
using rvx_test::Header;
using rvx_test::RvxFixtureFile;

constexpr double kC = 299792458.0;  // m/s, speed of light (IS-GPS-200)

// Nearly every field gets a value of its own, so a reader that swaps two fields or reads at a
// wrong offset fails here. Most fractions, such as 60.1875 or 21000000.125, are exact in binary
// and can be compared with EXPECT_EQ.
TEST(RvxRead, NewFormatEveryField) {
  RvxWriterHeader h = Header(RvxGeneration::kNew, 12);
  h.headerWords[0] = 0xA1;
  h.headerWords[1] = 0xB2;
  h.headerWords[2] = 0xC3D4E5F6;
  h.receiverName = "Talvo RX-7";
  h.padByte = 0x5A;  // unread bytes must stay unread
  RvxWriterEpoch e;
  e.flags = 0x0503;  // valid + kinematic; high byte carried
  e.latitude = 60.1875;
  e.longitude = -24.8125;
  e.height = 12.5f;
  e.rawRcvTime = 345600.25;
  e.rcvTime = 345600.0;
  e.correctedTime = 345599.9999;
  e.clockOffset = 12.34;
  e.recordValue = 1.5;
  e.recordWord = 0xBEEF;
  e.recordWord2 = 0x1234;
  e.secondBlocks = true;
  e.padByte = 0xA5;
  e.faults.timeMsWord = 12345;  // the file's ms word is replaced by RcvTime in ms
  RvxWriterChannel c;
  c.prn = 45;
  c.code = 21000000.125;
  c.phase = 110355000.5;
  c.doppler = -1234.5;
  c.p1 = 21000001.0;
  c.p2 = 21000003.5;
  c.l2Phase = 86000000.25;
  c.flags = kRvxL1Code | kRvxL1Phase | kRvxL1Doppler | kRvxL1Lock | kRvxL1Strength | kRvxL1CodeMark;
  // Strength is stored in quarter units: 180 / 4 = 45.0, and 161 / 4 = 40.25 for L2.
  c.strength = 180;   // 45.0
  // Lock time is stored in steps of 0.05 s: 2000 x 0.05 = 100 s, and 1001 x 0.05 = 50.05 s. As
  // 0.05 has no exact binary form, the lock times are checked with EXPECT_DOUBLE_EQ.
  c.lockWord = 2000;  // 100.0 s
  c.l2Flags = kRvxL2P1Code | kRvxL2P2Code | kRvxL2Phase | kRvxL2Lock | kRvxL2Strength;
  c.l2Strength = 161;   // 40.25
  c.l2LockWord = 1001;  // 50.05 s
  e.channels.push_back(c);
  RvxWriterChannel c2;  // code only
  c2.prn = 2;
  c2.code = 22000000.0;
  c2.flags = kRvxL1Code;
  c2.phase = 5.0e7;  // written but not flagged: must read as 0
  e.channels.push_back(c2);
  RvxFixtureFile f(h, {e});
  ASSERT_TRUE(f.ok());

  // Asked on a temporary object, so the Open below starts from an object that no format test has
  // touched. The result is 1 for the new format and 0 for the old one; negative results are
  // failures.
  EXPECT_EQ(RvxClass().DetectFormat(f.path()), 1);
  RvxClass r;
  ASSERT_EQ(r.Open(f.path(), 0, 8192, kRvxModeRead, 0), 0) << r.error_text;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.format, 1);
  EXPECT_EQ(r.receiver_type, 12);
  EXPECT_STREQ(r.receiver_name, "Talvo RX-7");
  EXPECT_EQ(r.header_words[0], 0xA1u);
  EXPECT_EQ(r.header_words[1], 0xB2u);
  EXPECT_EQ(r.header_words[2], 0xC3D4E5F6u);
  EXPECT_STREQ(r.file_name, f.path());
  // The index stands at 0 after opening, moves to 1 with the first record and returns to -1 on
  // Close.
  EXPECT_EQ(r.current_index, 0);

  ASSERT_EQ(r.ReadEpoch(), 0) << r.error_text;
  EXPECT_EQ(r.own_buffer, 1);
  EXPECT_EQ(r.current_index, 1);
  // This reference and those to the channels point into r itself, so every check on them has to
  // come before the next ReadEpoch.
  const RvxPositionRecord& p = r.record;
  EXPECT_EQ(p.flags, 0x0503);
  EXPECT_EQ(p.channel_count, 2);
  EXPECT_EQ(p.latitude, 60.1875);
  EXPECT_EQ(p.longitude, -24.8125);
  EXPECT_EQ(p.height, 12.5f);
  EXPECT_EQ(p.RawRcvTime, 345600.25);
  EXPECT_EQ(p.RcvTime, 345600.0);
  EXPECT_EQ(p.corrected_time, 345599.9999);
  // Built from RcvTime: 345600.0 x 1000 = 345600000. Taking RawRcvTime would give 345600250, and
  // taking the stored word 12345.
  EXPECT_EQ(p.rcv_time_ms, 345600000);
  EXPECT_EQ(p.clock_offset, 12.34);
  EXPECT_EQ(p.value, 1.5f);
  EXPECT_EQ(p.word1, 0xBEEF);
  EXPECT_EQ(p.word2, 0x1234);
  EXPECT_NE(r.IsKinematic(), 0);
  EXPECT_EQ(r.IsPositionValid(), 1);

  const RvxChannel& a = r.channels[0];
  EXPECT_EQ(a.prn, 45u);
  EXPECT_EQ(a.flags, 0x103FFu);  // every presence bit 1..0x200 and the code mark
  EXPECT_EQ(a.reserved, 0u);
  EXPECT_EQ(a.code, 21000000.125);
  EXPECT_EQ(a.phase, 110355000.5);
  EXPECT_EQ(a.doppler, -1234.5);
  EXPECT_DOUBLE_EQ(a.lock_time, 100.0);
  EXPECT_EQ(a.strength, 45.0);
  EXPECT_EQ(a.lock_byte, 100);
  EXPECT_EQ(a.p1_code, 21000001.0);
  EXPECT_EQ(a.p2_code, 21000003.5);
  EXPECT_EQ(a.l2_phase, 86000000.25);
  EXPECT_DOUBLE_EQ(a.l2_lock_time, 50.05);
  EXPECT_EQ(a.l2_strength, 40.25);
  const RvxChannel& b = r.channels[1];
  EXPECT_EQ(b.prn, 2u);
  EXPECT_EQ(b.flags, kRvxHasCode);
  EXPECT_EQ(b.phase, 0.0);
  EXPECT_EQ(b.lock_byte, 0);

  // The end of the file gives -1, while a refused record gives 1. Callers need the difference to
  // decide between stopping and reading on.
  EXPECT_EQ(r.ReadEpoch(), -1);
  EXPECT_STREQ(r.error_text, "Reached end of file");
}

TEST(RvxRead, OldFormatEveryField) {
  RvxWriterHeader h = Header(RvxGeneration::kOld, -3);  // i8, widened with its sign
  h.headerWords[0] = 7;
  h.headerWords[1] = 8;
  h.headerWords[2] = 0xFFFFFFFF;
  h.padByte = 0x77;
  RvxWriterEpoch e;
  e.flags = 0x00FE;  // i8 -2: widened with sign to 0xFFFE (bit 0 clear, kinematic)
  e.latitude = -33.5;
  e.longitude = 151.25;
  e.height = -20.75f;
  e.rcvTime = 1000.5;
  e.correctedTime = 1000.4999;
  e.clockOffset = 5.0;
  e.recordValue = 2.25;
  e.recordWord = 0x4242;
  e.padByte = 0x99;
  RvxWriterChannel c;
  c.prn = 7;
  c.lockSeconds = 200;
  c.code = 21000000.5;
  c.phase = 110000000.25;
  c.doppler = 100.125;
  c.p2 = 21000003.0;
  c.l2Phase = 86000000.5;
  e.channels.push_back(c);
  RvxWriterChannel c2;  // small values stand for "absent" but are copied
  c2.prn = 31;
  c2.code = 22000000.0;
  c2.phase = 50.0;
  c2.doppler = -3.0;
  e.channels.push_back(c2);
  RvxFixtureFile f(h, {e});
  ASSERT_TRUE(f.ok());

  EXPECT_EQ(RvxClass().DetectFormat(f.path()), 0);
  RvxClass r;
  ASSERT_EQ(r.Open(f.path(), 0, 512, kRvxModeRead, 0), 0) << r.error_text;
  EXPECT_EQ(r.format, 0);
  EXPECT_EQ(r.receiver_type, -3);
  EXPECT_STREQ(r.receiver_name, "");
  EXPECT_EQ(r.header_words[2], 0xFFFFFFFFu);
  ASSERT_EQ(r.ReadEpoch(), 0) << r.error_text;
  const RvxPositionRecord& p = r.record;
  EXPECT_EQ(p.flags, 0xFFFE);
  EXPECT_EQ(p.channel_count, 2);
  EXPECT_EQ(p.latitude, -33.5);
  EXPECT_EQ(p.longitude, 151.25);
  EXPECT_EQ(p.height, -20.75f);
  EXPECT_EQ(p.RcvTime, 1000.5);
  // With a listed receiver type this would be 1000.4999 s plus the 5 m clock offset divided by c,
  // so equality with RcvTime shows that the offset was left out.
  EXPECT_EQ(p.RawRcvTime, 1000.5);  // type -3 keeps the time tag
  EXPECT_EQ(p.corrected_time, 1000.4999);
  EXPECT_EQ(p.rcv_time_ms, 1000500);
  EXPECT_EQ(p.clock_offset, 5.0);
  EXPECT_EQ(p.value, 2.25f);
  EXPECT_EQ(p.word1, 0x4242);
  EXPECT_EQ(p.word2, 0);
  EXPECT_EQ(r.IsPositionValid(), 0);
  const RvxChannel& a = r.channels[0];
  EXPECT_EQ(a.prn, 7u);
  // Nothing in this test sets presence flags for the old format; the bits follow from the stored
  // values. P1 was not set above, so its bit is missing and its value is checked as 0 below.
  EXPECT_EQ(a.flags, kRvxHasCode | kRvxHasPhase | kRvxHasDoppler | kRvxHasLockTime | kRvxHasP2 |
                         kRvxHasL2Phase);
  EXPECT_EQ(a.code, 21000000.5);
  EXPECT_EQ(a.phase, 110000000.25);
  EXPECT_EQ(a.doppler, 100.125);
  EXPECT_EQ(a.p2_code, 21000003.0);
  EXPECT_EQ(a.l2_phase, 86000000.5);
  EXPECT_EQ(a.lock_time, 200.0);
  EXPECT_EQ(a.lock_byte, 200);
  EXPECT_EQ(a.p1_code, 0.0);
  const RvxChannel& b = r.channels[1];
  // The phase of 50.0 gets no presence bit although its value is still copied, unlike the new
  // format, where an unflagged phase reads as 0. Code that uses old files must therefore test the
  // flag, not the value. The Doppler of -3.0 does count as present.
  EXPECT_EQ(b.flags, kRvxHasCode | kRvxHasDoppler | kRvxHasLockTime);
  EXPECT_EQ(b.phase, 50.0);
  EXPECT_EQ(r.ReadEpoch(), -1);
}

TEST(RvxRead, OldFormatClockFromOffsetForListedReceivers) {
  // Listed types: RawRcvTime = corrected time + clock offset / c. An offset of
  // c x 1 ms in metres adds exactly 1 ms.
  struct Case {
    int type;
    // 1 when RawRcvTime is to stay at the time tag, 0 when it is computed from the clock offset.
    // Types 5, 7, 9 and 36 lie right beside listed ones and catch a range test used in place of
    // the list.
    int from_tags;
  } cases[] = {{6, 0},  {8, 0}, {15, 0}, {20, 0}, {24, 0}, {28, 0}, {31, 0},
               {35, 0}, {0, 1}, {5, 1},  {7, 1},  {9, 1},  {36, 1}};
  for (const Case& c : cases) {
    RvxWriterEpoch e = Epoch(2000.0, {5});
    // Moved half a second away from the time tag of 2000.0, so the two ways of getting RawRcvTime
    // cannot be mistaken for each other: 1999.5 + 0.001 = 1999.501 against 2000.0.
    e.correctedTime = 1999.5;
    e.clockOffset = kC * 1e-3;
    RvxFixtureFile f(Header(RvxGeneration::kOld, c.type), {e});
    RvxClass r;
    ASSERT_EQ(r.Open(f.path(), 0, 4096, kRvxModeRead, 0), 0);
    EXPECT_EQ(r.IsClockFromTimeTags(), c.from_tags) << c.type;
    ASSERT_EQ(r.ReadEpoch(), 0);
    EXPECT_NEAR(r.record.RawRcvTime, c.from_tags ? 2000.0 : 1999.501, 1e-9) << c.type;  // s
    EXPECT_EQ(r.record.RcvTime, 2000.0);
  }
}

// Two rules are kept apart here. Reading clears the valid bit in the record when latitude and
// longitude are both zero, as in the first epoch. IsPositionValid is stricter: in the second epoch
// it refuses a zero latitude although the bit is still set.
TEST(RvxRead, ZeroPositionIsNotValid) {
  for (RvxGeneration g : {RvxGeneration::kOld, RvxGeneration::kNew}) {
    RvxWriterEpoch e = Epoch(10.0, {1});
    e.flags = kRvxPositionValid;
    e.latitude = 0.0;
    e.longitude = 0.0;
    RvxWriterEpoch e2 = Epoch(11.0, {1});
    e2.latitude = 0.0;  // only one of them zero: valid
    RvxFixtureFile f(Header(g), {e, e2});
    RvxClass r;
    ASSERT_EQ(r.Open(f.path(), 0, 4096, kRvxModeRead, 0), 0);
    ASSERT_EQ(r.ReadEpoch(), 0);
    EXPECT_EQ(r.record.flags & kRvxFlagPositionValid, 0);
    EXPECT_EQ(r.IsPositionValid(), 0);
    ASSERT_EQ(r.ReadEpoch(), 0);
    EXPECT_EQ(r.IsPositionValid(), 0);  // latitude 0.0 alone also fails the test
    EXPECT_EQ(r.record.flags & kRvxFlagPositionValid, kRvxFlagPositionValid);  // bit kept
  }
}

TEST(RvxRead, ZeroChannelRecordAndCallerBuffers) {
  RvxWriterEpoch e0 = Epoch(5.0, {});
  RvxWriterEpoch e1 = Epoch(6.0, {8, 9});
  RvxFixtureFile f(Header(RvxGeneration::kNew), {e0, e1});
  RvxClass r;
  ASSERT_EQ(r.Open(f.path(), 0, 4096, kRvxModeRead, 0), 0);
  RvxPositionRecord rec;
  // ReadEpoch is given no array size, so a caller's array must have room for kMaxChannels entries
  // whatever the record holds.
  RvxChannel ch[kMaxChannels];
  ASSERT_EQ(r.ReadEpoch(&rec, ch), 0) << r.error_text;  // length 84, checksum of bytes 8..83
  EXPECT_EQ(rec.channel_count, 0);
  EXPECT_EQ(r.own_buffer, 0);
  ASSERT_EQ(r.ReadEpoch(&rec, ch), 0);
  EXPECT_EQ(ch[1].prn, 9u);
  EXPECT_EQ(r.record.channel_count, 0);  // own buffers untouched
  // FindChannel gives an index and GetChannel a pointer into the array passed in; a PRN that is
  // not there gives -1.
  EXPECT_EQ(r.FindChannel(9, &rec, ch), 1);
  EXPECT_EQ(r.GetChannel(8, &rec, ch), &ch[0]);
  EXPECT_EQ(r.FindChannel(10, &rec, ch), -1);
  // Null pointers select the object's own record and channels. PRN 8 is in the caller's array, but
  // the own record was never filled.
  EXPECT_EQ(r.FindChannel(8, nullptr, nullptr), -1);  // own record has no channels
}

TEST(RvxRead, ChannelLookupOnClosedObject) {
  RvxClass r;
  RvxPositionRecord rec;
  rec.channel_count = 2;
  RvxChannel ch[kMaxChannels];
  ch[0].prn = 4;
  ch[1].prn = 20;
  EXPECT_EQ(r.FindChannel(20, &rec, ch), -1);
  EXPECT_STREQ(r.error_text, "Invalid RVX class setup");
  EXPECT_EQ(r.GetChannel(20, &rec, ch), nullptr);
  // ChannelByPrn works on the passed buffers alone and needs no open file, whereas FindChannel and
  // GetChannel refuse a closed object.
  EXPECT_EQ(r.ChannelByPrn(20, &rec, ch), &ch[1]);
  // The array still holds PRN 4 in its first entry; the record's channel count alone bounds the
  // search.
  rec.channel_count = 0;
  EXPECT_EQ(r.ChannelByPrn(4, &rec, ch), nullptr);
  // A closed object gives 1, not -1, so a loop that waits only for the end-of-file result would
  // not stop here.
  EXPECT_EQ(r.ReadEpoch(), 1);
  EXPECT_STREQ(r.error_text, "Invalid RVX class setup");
}

TEST(RvxRead, FormatTestAndOpenRefusals) {
  const std::string missing = (platform::TempDirectory() / "rvx_no_such_file.rvx").string();
  RvxClass r;
  // -2 means that the file could not be opened, -1 that it was opened but matches neither format.
  // Open turns both into result 1 with a text of its own.
  EXPECT_EQ(r.DetectFormat(missing.c_str()), -2);
  EXPECT_EQ(std::string(r.error_text), "Unable to open RVX file " + missing + " for reading");
  EXPECT_EQ(r.Open(missing.c_str(), 0, 4096, kRvxModeRead, 0), 1);
  EXPECT_EQ(std::string(r.error_text),
            "RVX file '" + missing + "' does not exits or cannot be opened");
  EXPECT_EQ(r.status, 0);  // format-test failures leave the status

  RvxFixtureFile junk(std::vector<std::uint8_t>{'J', 'U', 'N', 'K', 'J', 'U', 'N', 'K'});
  EXPECT_EQ(r.DetectFormat(junk.path()), -1);
  EXPECT_EQ(r.Open(junk.path(), 0, 4096, kRvxModeRead, 0), 1);
  EXPECT_EQ(std::string(r.error_text), std::string("Invalid RVX file type for '") + junk.path() +
                                           "'--neither new or old format");
  RvxFixtureFile tiny(std::vector<std::uint8_t>{202, 0, 1});  // under 7 bytes
  // The first byte is 202, the mark of the old format, yet the result is -1: a file this short is
  // refused whatever it starts with.
  EXPECT_EQ(r.DetectFormat(tiny.path()), -1);

  // "$NEWRVX" decides whatever follows; a first byte of 202 gives the old format.
  RvxWriterHeader odd = Header(RvxGeneration::kNew);
  odd.sizeWord = 600;
  RvxFixtureFile badnew(odd, {});
  EXPECT_EQ(r.DetectFormat(badnew.path()), 1);
  EXPECT_EQ(r.Open(badnew.path(), 0, 4096, kRvxModeRead, 0), 1);
  EXPECT_EQ(std::string(r.error_text),
            std::string("File '") + badnew.path() + "' is not a RVX file--Invalid header");
  EXPECT_EQ(r.status, -1);
  // A failed header check leaves no stream behind, which lets the same object go on to the next
  // file below without a Close.
  EXPECT_EQ(r.stream, nullptr);
  RvxWriterHeader old = Header(RvxGeneration::kOld);
  // 202 + 256 = 458 is 0x01CA, whose low byte 0xCA is again 202. The format test looks at that
  // byte and answers old; Open checks the whole word and refuses it.
  old.sizeWord = 202 + 256;  // first byte 202, size word 458
  RvxFixtureFile badold(old, {});
  EXPECT_EQ(r.DetectFormat(badold.path()), 0);
  EXPECT_EQ(r.Open(badold.path(), 0, 4096, kRvxModeRead, 0), 1);
  EXPECT_EQ(std::string(r.error_text),
            std::string("File '") + badold.path() + "' is not a RVX file--Invalid header");
  RvxWriterHeader cut = Header(RvxGeneration::kNew);
  // Cuts the file inside its header, so the read itself fails and gives a different text from a
  // complete header with wrong contents.
  cut.keepBytes = 100;
  RvxFixtureFile shorthead(cut, {});
  EXPECT_EQ(r.Open(shorthead.path(), 0, 4096, kRvxModeRead, 0), 1);
  EXPECT_EQ(std::string(r.error_text),
            std::string("Failure to read header for '") + shorthead.path() + "'");

  RvxFixtureFile good(Header(RvxGeneration::kNew), rvx_test::Epochs(3, 100.0, 1.0));
  RvxClass m;
  EXPECT_EQ(m.Open(good.path(), 0, 4096, 2, 0), 1);
  EXPECT_STREQ(m.error_text, "Invalid FileMode");
  EXPECT_EQ(m.status, -1);
  EXPECT_EQ(m.Open(good.path(), 1, 4096, RFM_APPEND, 0), 1);
  EXPECT_STREQ(m.error_text,
               "In order to use ScanFile with RFM_APPEND, then PtrAllocSize must be specified");
  ASSERT_EQ(m.Open(good.path(), 1, 4096, RFM_APPEND, 5), 0) << m.error_text;
  // The count comes from scanning the file, which holds three epochs, and not from the 5 passed to
  // Open.
  EXPECT_EQ(m.epoch_count, 3);
  m.Close();
  ASSERT_EQ(m.Open(good.path(), 0, 4096, kRvxModeReadWrite, 0), 0);
  EXPECT_EQ(m.Open(good.path(), 0, 4096, kRvxModeRead, 0), 1);
  EXPECT_EQ(std::string(m.error_text),
            std::string("Cannot create file--class already using a file ") + good.path());
  EXPECT_EQ(m.status, -1);
  EXPECT_NE(m.stream, nullptr);                              // the first stream is kept
  EXPECT_EQ(m.ReadEpoch(), 1);                               // but no longer read
  ASSERT_EQ(m.Open(good.path(), 0, 0, kRvxModeRead, 0), 0);  // a later open starts afresh
  EXPECT_EQ(m.ReadEpoch(), 0);
  m.Close();
  EXPECT_EQ(m.status, 0);
  EXPECT_EQ(m.current_index, -1);
  // 604800 = 7 x 86400 is the length of a week in seconds, one step beyond any folded time of
  // week, so it cannot be confused with the time of a record.
  EXPECT_EQ(m.last_time, 604800.0);
  EXPECT_EQ(m.iono_cutoff_period, 180.0);
  EXPECT_EQ(m.iono_raw_limit, 200.0);
  EXPECT_EQ(m.l1_freq[71], 1575.42e6);
  EXPECT_EQ(m.l2_freq[1], 1227.60e6);
  m.Close();  // harmless when closed
}

TEST(RvxRead, LongNamesAreBounded) {
  RvxWriterHeader h = Header(RvxGeneration::kNew);
  h.receiverName = std::string(40, 'N');
  const test_support::TempDir temp("rvx_read_test");
  // The 200-character folder and the 104-character file name together exceed 255, while each part
  // stays within the usual 255-character limit for a single name.
  const std::filesystem::path dir = std::filesystem::path(temp.Path()) / std::string(200, 'd');
  std::filesystem::create_directories(dir);
  const std::string name = (dir / (std::string(100, 'f') + ".rvx")).string();
  ASSERT_TRUE(SaveRvxBytes(name, EncodeRvxFile(h, rvx_test::Epochs(1, 10.0, 1.0))));
  RvxClass r;
  ASSERT_EQ(r.Open(name.c_str(), 0, 4096, kRvxModeRead, 0), 0) << r.error_text;
  EXPECT_EQ(std::string(r.receiver_name), std::string(31, 'N'));
  // Only the stored copy of the name is cut. The file was opened by its full path, as the read
  // below confirms.
  EXPECT_EQ(std::strlen(r.file_name), 255u);
  EXPECT_EQ(r.ReadEpoch(), 0);
  r.Close();
}

TEST(RvxRead, TimingTestOfTheTwoTimeTags) {
  // |RawRcvTime - RcvTime| up to 30 s is accepted, the difference folded
  // across the week end.
  struct Case {
    double rcv, raw;
    // Worked across the week end: 604795 and 5 differ by 604790, folded to 604800 - 604790 = 10 s,
    // accepted; 604795 and 30 fold to 35 s, refused. NaN makes every ordered comparison false, so
    // a plain "greater than 30" test would let it through.
    int result;
  } cases[] = {{1000.0, 1030.0, 0},  {1000.0, 970.0, 0},       {1000.0, 1030.001, 1},
               {1000.0, 969.999, 1}, {604795.0, 5.0, 0},       {10.0, 604790.0, 0},
               {604795.0, 30.0, 1},  {1000.0, std::nan(""), 1}};
  for (const Case& c : cases) {
    RvxWriterEpoch e = Epoch(c.rcv, {3});
    e.rawRcvTime = c.raw;
    RvxFixtureFile f(Header(RvxGeneration::kNew), {e, Epoch(c.rcv + 1.0, {3})});
    RvxClass r;
    ASSERT_EQ(r.Open(f.path(), 0, 4096, kRvxModeRead, 0), 0);
    EXPECT_EQ(r.ReadEpoch(), c.result) << c.rcv << " " << c.raw;
    if (c.result == 1) {
      char text[512];
      // The expected text is formatted with the same %.3lf, so the NaN case is spelled the way the
      // platform's printf spells it.
      std::snprintf(text, sizeof text,
                    "Timing error in %s (RawRcvTime %.3lf too distant from RcvTime %.3lf)",
                    f.path(), c.raw, c.rcv);
      EXPECT_STREQ(r.error_text, text);
    }
    ASSERT_EQ(r.ReadEpoch(), 0);  // the next record is read normally
    EXPECT_EQ(r.record.RcvTime, c.rcv + 1.0);
  }
}

TEST(RvxRead, ChannelCountLimit) {
  for (RvxGeneration g : {RvxGeneration::kOld, RvxGeneration::kNew}) {
    std::vector<int> prns24, prns25;
    for (int p = 1; p <= 25; ++p) (p <= 24 ? prns24 : prns25).push_back(p);
    // The loop puts PRNs 1 to 24 in prns24 and only 25 in prns25; this puts the other 24 in front,
    // giving 1 to 25.
    prns25.insert(prns25.begin(), prns24.begin(), prns24.end());
    RvxFixtureFile f(Header(g), {Epoch(1.0, prns24), Epoch(2.0, prns25), Epoch(3.0, {6})});
    RvxClass r;
    ASSERT_EQ(r.Open(f.path(), 0, 4096, kRvxModeRead, 0), 0);
    ASSERT_EQ(r.ReadEpoch(), 0);
    EXPECT_EQ(r.record.channel_count, 24);
    EXPECT_EQ(r.channels[23].prn, 24u);
    // One channel over the limit refuses the whole record instead of cutting it to 24.
    EXPECT_EQ(r.ReadEpoch(), 1);
    EXPECT_EQ(std::string(r.error_text),
              std::string("Too many channels in data. Possible corruption detected in RVX file '") +
                  f.path() + "'");
    ASSERT_EQ(r.ReadEpoch(), 0) << r.error_text;
    EXPECT_EQ(r.record.RcvTime, 3.0);
    // Ending exactly here shows that the refused record was passed over as one unit, with none of
    // its bytes taken for a further record.
    EXPECT_EQ(r.ReadEpoch(), -1);
  }
}

}  // namespace
