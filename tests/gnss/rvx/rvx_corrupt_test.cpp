// Refused records in the middle of a file: each kind is reported once with
// its text, and every good record behind it is read, forward and backward.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gnss/rvx/rvx_class.h"
#include "tests/gnss/rvx/rvx_test_files.h"

namespace {

using rvx_test::Epoch;
using rvx_test::Header;
using rvx_test::RvxFixtureFile;

struct Corruption {
  const char* name;
  RvxGeneration generation;
  std::function<void(RvxWriterEpoch&)> spoil;  // applied to the bad epoch
  const char* message;                         // with %s for the file name
  std::vector<std::uint8_t> junk_after;        // bytes written behind the bad epoch
};

std::vector<Corruption> Corruptions() {
  using G = RvxGeneration;
  const char* kHeader = "Corruption detected in RVX file '%s'--invalid record header";
  const char* kChecksum = "Invalid Record Checksum in %s--file may have been corrupted";
  const char* kLength = "Invalid Record Data Length in %s--possibly file corruption";
  const char* kTooMany = "Too many channels in data. Possible corruption detected in RVX file '%s'";
  const char* kPosSize = "Corruption detected in RVX file '%s'--invalid position record size";
  const char* kMeasSize = "Corruption detected in RVX file '%s'--invalid measurement record size";
  return {
      {"sync word", G::kNew, [](RvxWriterEpoch& e) { e.faults.syncWord = 0x1234; }, kHeader, {}},
      {"record type", G::kNew, [](RvxWriterEpoch& e) { e.faults.recordType = 2; }, kHeader, {}},
      {"position size",
       G::kNew,
       [](RvxWriterEpoch& e) { e.faults.positionBlockSize = 60; },
       kHeader,
       {}},
      {"block size",
       G::kNew,
       [](RvxWriterEpoch& e) { e.faults.channelBlockSize = 40; },
       kHeader,
       {}},
      {"reserved word", G::kNew, [](RvxWriterEpoch& e) { e.faults.reservedWord = 1; }, kHeader, {}},
      {"channel count",
       G::kNew,
       [](RvxWriterEpoch& e) { e.faults.announcedChannels = 30; },
       kTooMany,
       {}},
      {"timing",
       G::kNew,
       [](RvxWriterEpoch& e) { e.rawRcvTime = e.rcvTime + 31.0; },
       "Timing error in %s (RawRcvTime 10033.000 too distant from RcvTime 10002.000)",
       {}},
      {"checksum", G::kNew, [](RvxWriterEpoch& e) { e.faults.checksumDelta = 1; }, kChecksum, {}},
      {"length word", G::kNew, [](RvxWriterEpoch& e) { e.faults.lengthDelta = 28; }, kLength, {}},
      // A count larger than the blocks written swallows the next record: the
      // checksum fails and the reader goes on at the length word.
      {"count above blocks",
       G::kNew,
       [](RvxWriterEpoch& e) { e.faults.announcedChannels = 5; },
       kChecksum,
       {}},
      // A record cut short: the next one follows directly.
      {"cut record", G::kNew, [](RvxWriterEpoch& e) { e.faults.keepBytes = 120; }, kChecksum, {}},
      {"junk after", G::kNew, [](RvxWriterEpoch&) {}, kHeader, {0x3C, 0xC3, 1, 0, 0x44, 0, 9, 9,
                                                                9,    9,    9, 9, 9,    9, 9, 9,
                                                                9,    9,    9, 9, 9,    9}},
      {"old position size",
       G::kOld,
       [](RvxWriterEpoch& e) { e.faults.positionSizeWord = 70; },
       kPosSize,
       {}},
      {"old channel count",
       G::kOld,
       [](RvxWriterEpoch& e) { e.faults.announcedChannels = 30; },
       kTooMany,
       {}},
      {"old negative count",
       G::kOld,
       [](RvxWriterEpoch& e) { e.faults.announcedChannels = -1; },
       kTooMany,
       {}},
      {"old measurement size",
       G::kOld,
       [](RvxWriterEpoch& e) { e.channels[1].sizeWord = 40; },
       kMeasSize,
       {}},
      {"old count above records",
       G::kOld,
       [](RvxWriterEpoch& e) { e.faults.announcedChannels = 4; },
       kMeasSize,
       {}},
      {"old cut record",
       G::kOld,
       [](RvxWriterEpoch& e) { e.faults.keepBytes = 100; },
       kMeasSize,
       {}},
      {"old junk after", G::kOld, [](RvxWriterEpoch&) {}, kPosSize, {0x45, 0, 3, 4, 5, 6, 7}},
  };
}

// Good epochs at 10000, 10001, then the bad one (10002), then 10003..10005.
std::vector<std::uint8_t> BuildFile(const Corruption& c) {
  std::vector<std::uint8_t> bytes = EncodeRvxHeader(Header(c.generation));
  for (int i = 0; i < 6; ++i) {
    RvxWriterEpoch e = Epoch(10000.0 + i, {3, 17});
    if (i == 2) {
      c.spoil(e);
      if (!c.junk_after.empty()) {
        // The epoch itself is sound; the junk behind it is the refused record.
        const std::vector<std::uint8_t> good = EncodeRvxEpoch(c.generation, e);
        bytes.insert(bytes.end(), good.begin(), good.end());
        bytes.insert(bytes.end(), c.junk_after.begin(), c.junk_after.end());
        continue;
      }
    }
    const std::vector<std::uint8_t> one = EncodeRvxEpoch(c.generation, e);
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  return bytes;
}

TEST(RvxCorrupt, EachKindIsRefusedOnceAndReadingGoesOn) {
  for (const Corruption& c : Corruptions()) {
    SCOPED_TRACE(c.name);
    RvxFixtureFile f(BuildFile(c));
    ASSERT_TRUE(f.ok());
    std::string message = c.message;  // the file name in place of %s
    message.replace(message.find("%s"), 2, f.path());
    const bool junk = !c.junk_after.empty();
    std::vector<double> expected = {10000.0, 10001.0, 10003.0, 10004.0, 10005.0};
    if (junk) expected.insert(expected.begin() + 2, 10002.0);

    // Forward without index: one refusal, then every good epoch.
    RvxClass r;
    ASSERT_EQ(r.Open(f.path(), 0, 512, kRvxModeRead, 0), 0) << r.error_text;
    std::vector<double> seen;
    int refusals = 0;
    for (int guard = 0; guard < 20; ++guard) {
      const int res = r.ReadEpoch();
      if (res == -1) break;
      if (res == 1) {
        ++refusals;
        EXPECT_EQ(r.error_text, message);
        continue;
      }
      ASSERT_EQ(res, 0);
      seen.push_back(r.record.RcvTime);
      EXPECT_EQ(r.record.channel_count, 2);
      EXPECT_EQ(r.channels[1].prn, 17u);
    }
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(r.current_index, static_cast<int>(expected.size()));  // counts epochs read
    r.Close();

    // Scanned: the index goes past the refused record; backward reading
    // delivers the same epochs in reverse, the last one first.
    ASSERT_EQ(r.Open(f.path(), 1, 512, kRvxModeRead, 0), 0) << r.error_text;
    EXPECT_EQ(r.epoch_count, static_cast<int>(expected.size()));
    EXPECT_EQ(r.bad_records, 1);
    EXPECT_EQ(r.error_text, message);  // the scan leaves the refusal's text
    r.GoToEnd();
    std::vector<double> back;
    int res;
    while ((res = r.ReadPrevEpoch()) == 0 && back.size() < 20) back.push_back(r.record.RcvTime);
    EXPECT_EQ(res, -1);
    EXPECT_EQ(back, std::vector<double>(expected.rbegin(), expected.rend()));
  }
}

TEST(RvxCorrupt, GoToEndWithoutIndexReadsPastRefusals) {
  const Corruption c = Corruptions()[7];  // checksum
  RvxFixtureFile f(BuildFile(c));
  RvxClass r;
  ASSERT_EQ(r.Open(f.path(), 0, 512, kRvxModeRead, 0), 0);
  r.GoToEnd();
  EXPECT_EQ(r.ReadEpoch(), -1);
}

TEST(RvxCorrupt, TruncatedLastRecordEndsTheData) {
  for (RvxGeneration g : {RvxGeneration::kOld, RvxGeneration::kNew}) {
    std::vector<RvxWriterEpoch> epochs = rvx_test::Epochs(3, 100.0, 1.0);
    epochs[2].faults.keepBytes = 90;
    RvxFixtureFile f(Header(g), epochs);
    RvxClass r;
    ASSERT_EQ(r.Open(f.path(), 1, 512, kRvxModeRead, 0), 0);
    EXPECT_EQ(r.epoch_count, 2);
    EXPECT_EQ(r.ReadEpoch(), 0);
    EXPECT_EQ(r.ReadEpoch(), 0);
    EXPECT_EQ(r.ReadEpoch(), -1);
    EXPECT_STREQ(r.error_text, "Reached end of file");
  }
}

}  // namespace
