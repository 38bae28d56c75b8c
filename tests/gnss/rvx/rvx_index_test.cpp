// The scan into the epoch index (statistics, interval, mean position) and
// moving about: rewind, step back and forward, go to an epoch or the end,
// read backwards, saved positions, in-memory epochs and the look-ahead read.
#include <gtest/gtest.h>

#include <vector>

#include "gnss/rvx/rvx_class.h"
#include "tests/gnss/rvx/rvx_test_files.h"

namespace {

using rvx_test::Epoch;
using rvx_test::Epochs;
using rvx_test::Header;
using rvx_test::RvxFixtureFile;

std::vector<RvxWriterEpoch> AtTimes(const std::vector<double>& times) {
  std::vector<RvxWriterEpoch> v;
  for (double t : times) v.push_back(Epoch(t, {3, 17}));
  return v;
}

double ScannedInterval(const std::vector<double>& times) {
  RvxFixtureFile f(Header(RvxGeneration::kNew), AtTimes(times));
  RvxClass r;
  EXPECT_EQ(r.Open(f.path(), 1, 4096, kRvxModeRead, 0), 0) << r.error_text;
  return r.data_interval;
}

TEST(RvxIndex, IntervalEstimate) {
  // Hand-worked: the smallest step in (0.005, 1000) s among the steps that
  // count (epoch i > 2 below 10 epochs, > 5 below 100, > 50 from 100 on);
  // 300 s or more means no interval.
  EXPECT_EQ(ScannedInterval({0.0, 0.5, 0.7, 10.0, 11.0}), 1.0);  // steps of epochs 1, 2 left out
  EXPECT_EQ(ScannedInterval({0.0, 300.0, 600.0, 900.0, 1200.0}), 0.0);
  EXPECT_DOUBLE_EQ(ScannedInterval({0.0, 1.0, 2.0, 2.004, 3.0}), 0.996);  // 0.004 s is no step
  std::vector<double> t;
  for (int i = 0; i < 15; ++i) t.push_back(i < 6 ? i * 0.5 : 2.5 + (i - 5) * 5.0);
  EXPECT_EQ(ScannedInterval(t), 5.0);  // 10..99 epochs: epochs 1..5 left out
  t.clear();
  for (int i = 0; i < 120; ++i) t.push_back(i <= 50 ? i * 0.5 : 25.0 + (i - 50) * 2.0);
  EXPECT_EQ(ScannedInterval(t), 2.0);  // 100+ epochs: the first 51 epochs' steps left out
  // Across the week end: 604799.5 -> 0.0 is a step of 0.5 s.
  EXPECT_EQ(ScannedInterval({604780.0, 604790.0, 604799.5, 0.0, 10.0, 20.0}), 0.5);
}

TEST(RvxIndex, ScanLimitsAndEmptyFile) {
  RvxFixtureFile f(Header(RvxGeneration::kOld), Epochs(15, 100.0, 1.0));
  RvxClass r;
  ASSERT_EQ(r.Open(f.path(), 0, 4096, kRvxModeRead, 0), 0);
  EXPECT_EQ(r.ScanRvxFile(5, 5), 1);
  EXPECT_STREQ(r.error_text,
               "RvxClass error: Both PtrAllocSize and MaxScanRec cannot be used in ScanRvxFile()");
  ASSERT_EQ(r.ScanRvxFile(0, 10), 0);
  EXPECT_EQ(r.epoch_count, 10);
  EXPECT_EQ(r.last_time, 109.0);
  ASSERT_EQ(r.ScanRvxFile(4, -1), 0);  // count given: one pass, four epochs
  EXPECT_EQ(r.epoch_count, 4);
  ASSERT_EQ(r.ScanRvxFile(40, -1), 0);  // fewer epochs than given: the count follows
  EXPECT_EQ(r.epoch_count, 15);
  EXPECT_EQ(r.index[15].rcv_time_ms, 1000000000);
  EXPECT_EQ(r.current_index, 0);

  RvxClass closed;
  EXPECT_EQ(closed.ScanRvxFile(0, -1), 1);
  EXPECT_STREQ(closed.error_text, "RVX File not Opened");

  RvxFixtureFile empty(Header(RvxGeneration::kNew), {});
  RvxClass e;
  ASSERT_EQ(e.Open(empty.path(), 1, 4096, kRvxModeRead, 0), 0);
  EXPECT_EQ(e.scanned, 1);
  EXPECT_EQ(e.index_present, 0);
  EXPECT_EQ(e.epoch_count, 0);
  EXPECT_EQ(e.ReadPrevEpoch(), 1);
  EXPECT_EQ(e.GoToEpoch(0, 0), -1);
}

TEST(RvxIndex, EntriesAndStatistics) {
  std::vector<std::size_t> offsets;
  std::vector<RvxWriterEpoch> epochs;
  RvxWriterEpoch a = Epoch(200.0, {3, 40});  // GLONASS slot 40
  ASSERT_EQ(a.channels.size(), 2u);
  a.channels[0].l2Flags = kRvxL2P2Code;  // PRN 3: no P1, no L2 phase, no L2 strength
  a.channels[1].strength = 236;          // 59.0: outside 25..58
  a.channels[1].l2Strength = 100;        // 25.0: inside
  epochs.push_back(a);
  RvxWriterEpoch b = Epoch(201.0, {3, 72}, false);  // PRN 72 is outside 1..71; no L2 blocks
  ASSERT_EQ(b.channels.size(), 2u);
  b.flags = kRvxPositionValid | kRvxKinematic;
  b.channels[0].flags = kRvxL1Code | kRvxL1Doppler;
  epochs.push_back(b);
  RvxFixtureFile f(Header(RvxGeneration::kNew), epochs, &offsets);
  RvxClass r;
  ASSERT_EQ(r.Open(f.path(), 1, 4096, kRvxModeRead, 0), 0) << r.error_text;
  ASSERT_EQ(r.epoch_count, 2);
  EXPECT_EQ(r.first_time, 200.0);
  EXPECT_EQ(r.last_time, 201.0);
  EXPECT_EQ(r.index[0].offset, static_cast<std::int64_t>(offsets[0]));
  EXPECT_EQ(r.index[1].offset, static_cast<std::int64_t>(offsets[1]));
  EXPECT_EQ(r.index[1].rcv_time_ms, 201000);
  EXPECT_EQ(r.index[1].channel_count, 2);
  EXPECT_EQ(r.index[1].flags, kRvxPositionValid | kRvxKinematic);
  EXPECT_EQ(r.index[1].latitude, 60.25);
  EXPECT_EQ(r.index[1].height, 30.5f);
  EXPECT_EQ(r.index[2].rcv_time_ms, 1000000000);
  EXPECT_EQ(r.prn_counts[3], 2);
  EXPECT_EQ(r.prn_counts[40], 1);
  // Channels counted: PRN 3 twice, PRN 40 once (PRN 72 is not).
  const RvxScanStats& s = r.stats;
  EXPECT_EQ(s.channel_count, 3);
  EXPECT_EQ(s.code_count, 3);
  EXPECT_EQ(s.p1_count, 1);
  EXPECT_EQ(s.p1_seen, 1);
  EXPECT_EQ(s.p2_count, 2);
  EXPECT_EQ(s.l1_phase_count, 2);
  EXPECT_EQ(s.l2_phase_count, 1);
  EXPECT_EQ(s.l2_phase_seen, 1);
  EXPECT_EQ(s.doppler_count, 3);
  EXPECT_EQ(s.glonass_count, 1);
  EXPECT_EQ(s.strength_count, 2);
  EXPECT_EQ(s.l1_strength_ok, 1);  // PRN 3 of epoch a: 45.0
  EXPECT_EQ(s.l2_strength_ok, 1);  // PRN 40: 25.0
}

TEST(RvxIndex, MeanPosition) {
  // Four channels locked over 12 s make an epoch's position count; three do not.
  auto with = [](double t, int good, double lat, double lon, float h, bool kinematic) {
    RvxWriterEpoch e = Epoch(t, {1, 2, 3, 4});
    e.latitude = lat;
    e.longitude = lon;
    e.height = h;
    e.flags = kRvxPositionValid | (kinematic ? kRvxKinematic : 0);
    for (std::size_t i = 0; i < 4; ++i) {
      e.channels[i].lockWord = RvxLockWord(static_cast<int>(i) < good ? 13.0 : 12.0);
    }
    return e;
  };
  {
    RvxFixtureFile f(
        Header(RvxGeneration::kNew),
        {with(1.0, 4, 60.0, 25.0, 10.0f, false), with(2.0, 3, 70.0, 30.0, 99.0f, false),
         with(3.0, 4, 60.2, 25.4, 20.0f, false), with(4.0, 4, 10.0, 10.0, 1.0f, true)});
    RvxClass r;
    ASSERT_EQ(r.Open(f.path(), 1, 4096, kRvxModeRead, 0), 0);
    EXPECT_EQ(r.mean_present, 1);
    EXPECT_DOUBLE_EQ(r.mean_latitude, 60.1);   // (60.0 + 60.2) / 2
    EXPECT_DOUBLE_EQ(r.mean_longitude, 25.2);  // (25.0 + 25.4) / 2
    EXPECT_EQ(r.mean_height, 15.0f);
  }
  {
    RvxFixtureFile f(Header(RvxGeneration::kNew),
                     {with(1.0, 3, 60.0, 25.0, 10.0f, false), with(2.0, 4, 61.0, 26.0, 5.0f, true),
                      with(3.0, 4, 62.0, 27.0, 6.0f, true)});
    RvxClass r;
    ASSERT_EQ(r.Open(f.path(), 1, 4096, kRvxModeRead, 0), 0);
    EXPECT_EQ(r.mean_present, 1);  // no static epoch: the first kinematic one
    EXPECT_EQ(r.mean_latitude, 61.0);
    EXPECT_EQ(r.mean_height, 5.0f);
  }
  {
    RvxFixtureFile f(Header(RvxGeneration::kNew), {with(1.0, 3, 60.0, 25.0, 10.0f, false)});
    RvxClass r;
    ASSERT_EQ(r.Open(f.path(), 1, 4096, kRvxModeRead, 0), 0);
    EXPECT_EQ(r.mean_present, 0);
    EXPECT_EQ(r.mean_latitude, 0.0);
  }
}

std::vector<double> ReadBackward(RvxClass& r) {
  std::vector<double> v;
  while (v.size() < 100 && r.ReadPrevEpoch() == 0) v.push_back(r.record.RcvTime);
  return v;  // bounded: a reader that does not move back must not hang the test
}

TEST(RvxIndex, ReverseWalkIsTheForwardSequenceBackwards) {
  for (RvxGeneration g : {RvxGeneration::kOld, RvxGeneration::kNew}) {
    // Crossing the week end inside the file.
    RvxFixtureFile f(Header(g), Epochs(6, 604797.0, 1.0));
    RvxClass r;
    ASSERT_EQ(r.Open(f.path(), 1, 512, kRvxModeRead, 0), 0);
    std::vector<double> forward;
    while (r.ReadEpoch() == 0) forward.push_back(r.record.RcvTime);
    EXPECT_EQ(forward, (std::vector<double>{604797.0, 604798.0, 604799.0, 0.0, 1.0, 2.0}));
    EXPECT_EQ(r.data_interval, 1.0);
    r.GoToEnd();
    EXPECT_EQ(r.current_index, 6);
    EXPECT_EQ(ReadBackward(r), std::vector<double>(forward.rbegin(), forward.rend()));
    EXPECT_EQ(r.current_index, 0);
    EXPECT_EQ(r.ReadEpoch(), 0);  // after the walk the start is where forward reading begins
    EXPECT_EQ(r.record.RcvTime, 604797.0);
    r.Rewind();
    EXPECT_EQ(r.ReadPrevEpoch(), -1);  // nothing before the first epoch
  }
}

TEST(RvxIndex, SavedPositionsWorkInBothDirections) {
  RvxFixtureFile f(Header(RvxGeneration::kNew), Epochs(6, 100.0, 1.0));
  RvxClass r;
  ASSERT_EQ(r.Open(f.path(), 1, 512, kRvxModeRead, 0), 0);
  // Forward: save after epoch 1, read on, restore, the next read is epoch 2.
  ASSERT_EQ(r.ReadEpoch(), 0);
  ASSERT_EQ(r.ReadEpoch(), 0);
  int saved = r.current_index;
  ASSERT_EQ(r.ReadEpoch(), 0);
  ASSERT_EQ(r.ReadEpoch(), 0);
  ASSERT_EQ(r.GoToEpoch(saved, 0), 0);
  ASSERT_EQ(r.ReadEpoch(), 0);
  EXPECT_EQ(r.record.RcvTime, 102.0);
  // Reverse from the end: the saved end position is the epoch count.
  r.GoToEnd();
  saved = r.current_index;
  EXPECT_EQ(saved, 6);
  ASSERT_EQ(r.ReadPrevEpoch(), 0);
  ASSERT_EQ(r.ReadPrevEpoch(), 0);
  ASSERT_EQ(r.GoToEpoch(saved, 0), 0);
  ASSERT_EQ(r.ReadPrevEpoch(), 0);
  EXPECT_EQ(r.record.RcvTime, 105.0);
  saved = r.current_index;  // in the middle of a reverse run
  ASSERT_EQ(r.ReadPrevEpoch(), 0);
  ASSERT_EQ(r.GoToEpoch(saved, 0), 0);
  ASSERT_EQ(r.ReadPrevEpoch(), 0);
  EXPECT_EQ(r.record.RcvTime, 104.0);
  // Refusals leave the position.
  EXPECT_EQ(r.GoToEpoch(7, 0), -1);
  EXPECT_EQ(r.GoToEpoch(-1, 0), -1);
  ASSERT_EQ(r.ReadPrevEpoch(), 0);
  EXPECT_EQ(r.record.RcvTime, 103.0);
  // Only-if-needed: nothing moves when the own buffers hold the cursor's read.
  const int here = r.current_index;
  const std::int64_t offset = ftello(r.stream);
  EXPECT_EQ(r.GoToEpoch(here, 1), 0);
  EXPECT_EQ(ftello(r.stream), offset);
  EXPECT_EQ(r.own_buffer, 1);
  // By byte offset: the stream moves, the cursor does not.
  ASSERT_EQ(r.SeekOffset(r.index[1].offset), 0);
  EXPECT_EQ(r.current_index, here);
  ASSERT_EQ(r.ReadEpoch(), 0);
  EXPECT_EQ(r.record.RcvTime, 101.0);
}

TEST(RvxIndex, StepsWithAndWithoutIndex) {
  RvxFixtureFile f(Header(RvxGeneration::kOld), Epochs(3, 50.0, 1.0));
  RvxClass r;
  ASSERT_EQ(r.Open(f.path(), 0, 512, kRvxModeRead, 0), 0);
  EXPECT_EQ(r.StepBack(), -1);  // no index
  EXPECT_EQ(r.GoToEpoch(0, 0), -1);
  EXPECT_EQ(r.ReadPrevEpoch(), 1);
  EXPECT_STREQ(r.error_text, "Invalid RVX class setup");
  EXPECT_EQ(r.StepForward(), 0);  // reads one epoch and drops it
  ASSERT_EQ(r.ReadEpoch(), 0);
  EXPECT_EQ(r.record.RcvTime, 51.0);
  r.GoToEnd();  // reads to the end
  EXPECT_EQ(r.ReadEpoch(), -1);
  EXPECT_EQ(r.StepForward(), -1);

  ASSERT_EQ(r.ScanRvxFile(0, -1), 0);
  EXPECT_EQ(r.StepBack(), -1);  // at the start
  EXPECT_EQ(r.StepForward(), 0);
  EXPECT_EQ(r.StepForward(), 0);
  EXPECT_EQ(r.current_index, 2);
  ASSERT_EQ(r.ReadEpoch(), 0);
  EXPECT_EQ(r.record.RcvTime, 52.0);
  EXPECT_EQ(r.StepForward(), -1);  // at the end
  EXPECT_EQ(r.StepBack(), 0);
  ASSERT_EQ(r.ReadEpoch(), 0);
  EXPECT_EQ(r.record.RcvTime, 52.0);
  RvxClass closed;
  EXPECT_EQ(closed.StepBack(), -1);
  EXPECT_EQ(closed.StepForward(), -1);
  EXPECT_EQ(closed.SeekOffset(0), -1);
}

TEST(RvxIndex, InMemoryEpochsAcrossTheWeekEnd) {
  // 1-s epochs from 603950 s through the week end to 2049 s of the next week.
  std::vector<RvxWriterEpoch> epochs;
  for (int i = 0; i < 2900; ++i) {
    double t = 603950.0 + i;
    if (t >= 604800.0) t -= 604800.0;
    epochs.push_back(Epoch(t, {}));
  }
  RvxFixtureFile f(Header(RvxGeneration::kNew), epochs);
  RvxClass r;
  ASSERT_EQ(r.Open(f.path(), 1, 8192, kRvxModeRead, 0), 0);
  EXPECT_EQ(r.AllocEpochBuf(0, nullptr, 1.0, -1), -1);
  EXPECT_STREQ(r.error_text, "Range not defined in AllocEpochBuf() member");
  const double range[2] = {604000.0, 2000.0};
  EXPECT_EQ(r.AllocEpochBuf(0, range, 1.0, -1), 2802);  // 2800 s / 1 s + 2
  EXPECT_EQ(r.AllocEpochBuf(0, range, 1.0, 100), 100);
  EXPECT_EQ(r.AllocEpochBuf(0, range, 0.0, -1), 2900);  // interval 0: the epoch count
  EXPECT_EQ(r.AllocEpochBuf(0, range, 2.0, -1), 1402);
  EXPECT_EQ(r.LoadEpochBuf(0, 0), 1401);  // even seconds 604000..604798 and 0..2000
  ASSERT_EQ(r.AllocEpochBuf(0, range, 1.0, -1), 2802);
  EXPECT_EQ(r.LoadEpochBuf(0, 0), 2801);  // 800 epochs before the week end, 2001 after
  r.in_memory = 1;
  r.Rewind();
  ASSERT_EQ(r.ReadEpoch(), 0);
  EXPECT_EQ(r.record.RcvTime, 604000.0);
  EXPECT_EQ(r.own_buffer, 0);
  ASSERT_EQ(r.GoToEpoch(800, 0), 0);
  ASSERT_EQ(r.ReadEpoch(), 0);
  EXPECT_EQ(r.record.RcvTime, 0.0);
  EXPECT_EQ(r.SeekOffset(600), -1);  // no byte offsets in memory
  r.GoToEnd();
  EXPECT_EQ(r.current_index, 2801);
  EXPECT_EQ(r.ReadEpoch(), -1);
  ASSERT_EQ(r.ReadPrevEpoch(), 0);
  EXPECT_EQ(r.record.RcvTime, 2000.0);  // the last loaded epoch first
  ASSERT_EQ(r.ReadPrevEpoch(), 0);
  EXPECT_EQ(r.record.RcvTime, 1999.0);
  EXPECT_EQ(r.GoToEpoch(2802, 0), -1);
  r.FreeEpochBuf();
  EXPECT_EQ(r.slot_count, 0);
  EXPECT_EQ(r.slots_loaded, 0);
  EXPECT_EQ(r.ReadEpoch(), -1);
}

TEST(RvxIndex, EpochBufferRefusals) {
  RvxFixtureFile f(Header(RvxGeneration::kNew), Epochs(4, 10.0, 1.0));
  RvxClass r;
  ASSERT_EQ(r.Open(f.path(), 0, 4096, kRvxModeRead, 0), 0);
  EXPECT_EQ(r.AllocEpochBuf(1, nullptr, 1.0, -1), -1);
  EXPECT_STREQ(r.error_text, "Rvx file not scanned first");
  EXPECT_EQ(r.LoadEpochBuf(), -1);
  EXPECT_STREQ(r.error_text, "Buffers not allocated first");
  ASSERT_EQ(r.ScanRvxFile(0, -1), 0);
  EXPECT_EQ(r.AllocEpochBuf(1, nullptr, 1.0, -1), 4);  // the whole file: 3 s / 1 s + 2, at most 4
  EXPECT_EQ(r.LoadEpochBuf(), 4);
  const double none[2] = {500.0, 600.0};
  ASSERT_EQ(r.AllocEpochBuf(0, none, 1.0, -1), 4);
  EXPECT_EQ(r.LoadEpochBuf(), 0);
  EXPECT_EQ(std::string(r.error_text),
            std::string("Loaded ZERO epochs into memory from ") + f.path());
}

TEST(RvxIndex, LookAheadForALockedSatellite) {
  // PRN 17's lock time grows 10 s per epoch: 10, 20, 30, 40.
  std::vector<RvxWriterEpoch> epochs = Epochs(4, 300.0, 10.0);
  for (std::size_t i = 0; i < 4; ++i) {
    epochs[i].channels[1].lockWord = RvxLockWord(10.0 * static_cast<double>(i + 1));
  }
  epochs[2].channels.erase(epochs[2].channels.begin());  // PRN 3 missing at epoch 2
  RvxFixtureFile f(Header(RvxGeneration::kNew), epochs);
  RvxClass r;
  ASSERT_EQ(r.Open(f.path(), 0, 4096, kRvxModeRead, 0), 0);
  EXPECT_EQ(r.ReadEpochIfLocked(17, 1, 5.0, 4.0), -1);
  EXPECT_STREQ(r.error_text, "Reverse searching needs file to be scanned");
  ASSERT_EQ(r.ReadEpoch(), 0);  // epoch 0 is current
  // Forward: epoch 1 has lock 20: not at least 25, so not taken; epoch 0 stays.
  EXPECT_EQ(r.ReadEpochIfLocked(17, 0, 25.0, 4.0), 0);
  EXPECT_EQ(r.record.RcvTime, 300.0);
  EXPECT_EQ(r.own_buffer, 1);
  EXPECT_EQ(r.ReadEpochIfLocked(17, 0, 20.0, 4.0), 1);  // 20 >= 20 and > 4
  EXPECT_EQ(r.record.RcvTime, 310.0);
  EXPECT_EQ(r.ReadEpochIfLocked(3, 0, 0.0, 0.0), 0);  // PRN 3 absent at epoch 2
  ASSERT_EQ(r.ReadEpoch(), 0);
  EXPECT_EQ(r.record.RcvTime, 320.0);  // the look-ahead returned to where it was

  ASSERT_EQ(r.ScanRvxFile(0, -1), 0);
  r.GoToEnd();
  ASSERT_EQ(r.ReadPrevEpoch(), 0);  // epoch 3 (lock 40)
  // Reverse: epoch 2 has lock 30: at most 25? no; at most 35 with 35 > 4: yes.
  EXPECT_EQ(r.ReadEpochIfLocked(17, 1, 25.0, 4.0), 0);
  EXPECT_EQ(r.record.RcvTime, 330.0);
  EXPECT_EQ(r.ReadEpochIfLocked(17, 1, 35.0, 4.0), 1);
  EXPECT_EQ(r.record.RcvTime, 320.0);
  EXPECT_EQ(r.ReadEpochIfLocked(17, 1, 35.0, 40.0), 0);  // reference not above the minimum
  ASSERT_EQ(r.ReadPrevEpoch(), 0);
  EXPECT_EQ(r.record.RcvTime, 310.0);
}

}  // namespace
