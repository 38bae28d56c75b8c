// The data set: pairing and naming of baselines, the state words, the end of
// an epoch by mode, the reset of the epoch buffers, the carrier getters and
// the antenna look-up; the satellite residual files.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/config/baseline_list.h"
#include "engine/dataset/data_set.h"
#include "engine/dataset/end_epoch.h"
#include "engine/dataset/station_services.h"
#include "engine/filter/kalman_filter.h"
#include "engine/settings/proc_settings.h"
#include "gnss/core/last_error.h"
#include "gnss/ephem/ephemeris_records.h"
#include "tests/support/filter_test_access.h"
#include "tests/support/temp_dir.h"
#include "tools/rvx_writer/rvx_writer.h"

namespace {

std::vector<std::string> g_messages;
void Record(double, const char* text) { g_messages.emplace_back(text); }

std::unique_ptr<CDataSet> Build(std::int32_t masters) {
  FailureRecord failure;
  auto data = std::make_unique<CDataSet>(failure);
  std::uint32_t words[kMaxBaselines];
  const std::int32_t count = BuildBaselineList(masters, 1, words);
  EXPECT_EQ(AllocDataArrays(*data, masters, 1, count, words), 0) << GetLastErrorText();
  data->log.func = Record;
  return data;
}

// The filter on the set, allocated, with the run's initial covariance.
void StartFilter(CKalmanFilter& filter, CDataSet& data) {
  filter.SetData(&data);
  ASSERT_EQ(filter.Allocate(), 0);
  filter.InitCovariance(10000, 100, 1e6, 1e10);
}

TEST(DataSet, PairingNamesAndStateWords) {
  const struct { std::int32_t masters, baselines; } cases[] = {{1, 1}, {2, 2}, {16, 16}, {17, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.masters);
    std::uint32_t words[kMaxBaselines];
    ASSERT_EQ(BuildBaselineList(c.masters, 1, words), c.baselines);
    // Master m with remote 0: the word is 0 x 65536 + m.
    for (std::int32_t i = 0; i < c.baselines; ++i)
      EXPECT_EQ(words[i], static_cast<std::uint32_t>(i));
  }
  const auto data = Build(2);
  ASSERT_EQ(data->baselineCount, 2);
  EXPECT_STREQ(data->baselines[0].name, "BL1");
  EXPECT_STREQ(data->baselines[1].name, "BL2");
  EXPECT_EQ(data->baselines[1].master, &data->masters[1]);
  EXPECT_EQ(data->baselines[1].remote, &data->remotes[0]);
  EXPECT_EQ(data->baselines[0].firstAmbState, 7);
  EXPECT_EQ(data->baselines[1].firstAmbState, -1);
  EXPECT_EQ(data->baselines[0].measSd, 0.1);
  EXPECT_EQ(data->masters[1].kind, kStationMaster);
  EXPECT_EQ(data->remotes[0].pos, &data->remotes[0].posRecord);
  // Kept covariance sized to the state capacity 7 + 2 x 24.
  EXPECT_EQ(data->baselines[1].keptCov->Rows(), 55);
  EXPECT_EQ(data->restartCount, 1);
  EXPECT_EQ(data->prevEpochTime, -1.0);

  FailureRecord failure;
  CDataSet empty{failure};
  std::uint32_t word = 0;
  EXPECT_EQ(AllocDataArrays(empty, 0, 1, 1, &word), 1);
  EXPECT_STREQ(GetLastErrorText(), "ZERO number of stations or baselines");
}

TEST(DataSet, EndEpochModes) {
  const auto data = Build(1);
  FailureRecord failure;
  const ProcSettings settings{};
  CKalmanFilter filter{settings, failure};
  ASSERT_NO_FATAL_FAILURE(StartFilter(filter, *data));
  StationData& remote = data->remotes[0];
  BaselineData& b = data->baselines[0];
  b.valid = 1;
  remote.epochPresent = 1;
  data->epochTime = 100.0;
  remote.obs[5].l1LockTime = 12.0;
  remote.obs[5].caCode = 2.0e7;
  remote.kinematic = 1;
  remote.kinematicCount = 3;

  filter.EndEpoch(*data, kEpochDropped);  // lock times only, no time kept
  EXPECT_EQ(data->prevEpochTime, -1.0);
  EXPECT_EQ(data->epochsProcessed, 1);
  EXPECT_EQ(remote.obsPrev[5].l1LockTime, 12.0);
  EXPECT_EQ(remote.obsPrev[5].caCode, 0.0);
  EXPECT_EQ(b.prevValid, 0u);

  remote.kinematic = 0;                   // a static epoch after three kinematic ones
  filter.EndEpoch(*data, kEpochStartup);  // keeps the count
  EXPECT_EQ(remote.kinematicCount, 3);
  EXPECT_EQ(data->prevEpochTime, 100.0);
  EXPECT_EQ(b.prevValid, 1u);

  data->ddDop = 4.5;
  b.dd[5].ambiguity = 3.25;
  filter.EndEpoch(*data, kEpochProcessed);  // whole blocks, DD slots, covariance
  EXPECT_EQ(remote.kinematicCount, 0);
  EXPECT_EQ(remote.obsPrev[5].caCode, 2.0e7);
  EXPECT_EQ(b.ddLast[5].ambiguity, 3.25);
  EXPECT_EQ(data->prevDdDop, 4.5);
  EXPECT_EQ(b.keptStatus, kCxStartValid);
  EXPECT_EQ((*b.keptCov)(7, 7), 1e10);  // the start covariance, the only valid one
  EXPECT_EQ(data->epochsProcessed, 3);

  ResetEpochBuffers(*data);
  EXPECT_EQ(remote.obs[5].caCode, 0.0);
  EXPECT_EQ(b.prevValid, 0u);
  EXPECT_EQ(b.ddLast[5].ambiguity, 0.0);
  EXPECT_EQ(data->epochsProcessed, 0);
  EXPECT_EQ(data->prevDdDop, 0.0);
  EXPECT_EQ(data->restartCount, 1);
}

// The covariance kept at the end of an epoch: one copy shared by the
// baselines valid then, while a baseline left out of later epochs keeps the
// matrix of its own last epoch (the value of state 7 tells them apart).
TEST(DataSet, EndEpochSharesOneCopyAmongTheValidBaselines) {
  const auto data = Build(3);
  FailureRecord failure;
  const ProcSettings settings{};
  CKalmanFilter filter{settings, failure};
  ASSERT_NO_FATAL_FAILURE(StartFilter(filter, *data));
  FilterTestAccess::CxPlus(filter).Assign(filter.CxStart());
  FilterTestAccess::Validity(filter) |= kCxPlusValid;
  struct Epoch {
    std::int32_t mode;
    bool valid[3];
    double value;    // written into state 7 of the kept matrix's source
    double kept[3];  // state 7 of each baseline's kept matrix afterwards
  };
  const Epoch epochs[] = {
      {kEpochProcessed, {true, true, true}, 1.0, {1.0, 1.0, 1.0}},
      {kEpochProcessed, {true, false, true}, 2.0, {2.0, 1.0, 2.0}},
      {kEpochProcessed, {false, true, false}, 3.0, {2.0, 3.0, 2.0}},
      {kEpochSkipped, {false, false, true}, 4.0, {2.0, 3.0, 4.0}},
      {kEpochProcessed, {true, true, true}, 5.0, {5.0, 5.0, 5.0}},
  };
  for (const Epoch& e : epochs) {
    SCOPED_TRACE(e.value);
    for (int i = 0; i < 3; ++i) data->baselines[i].valid = e.valid[i] ? 1u : 0u;
    (e.mode == kEpochSkipped ? FilterTestAccess::CxStart(filter)
                             : FilterTestAccess::CxPlus(filter))(7, 7) = e.value;
    filter.EndEpoch(*data, e.mode);
    for (int i = 0; i < 3; ++i) EXPECT_EQ((*data->baselines[i].keptCov)(7, 7), e.kept[i]) << i;
  }
  // The last epoch kept one matrix for all three.
  EXPECT_EQ(data->baselines[0].keptCov, data->baselines[1].keptCov);
  EXPECT_EQ(data->baselines[1].keptCov, data->baselines[2].keptCov);
}

// A baseline that has kept no covariance yet reads a zero matrix of the
// state capacity (7 + 3 x 24), also after the others kept theirs; its first copy does
// not overwrite the copy a left-out baseline still holds.
TEST(DataSet, BaselineWithoutAKeptCopyReadsZeros) {
  const auto data = Build(3);
  FailureRecord failure;
  const ProcSettings settings{};
  CKalmanFilter filter{settings, failure};
  ASSERT_NO_FATAL_FAILURE(StartFilter(filter, *data));
  FilterTestAccess::CxPlus(filter).Assign(filter.CxStart());
  FilterTestAccess::Validity(filter) |= kCxPlusValid;
  const auto zero = [](const BaselineData& b) {
    if (b.keptCov->Rows() != 79 || b.keptCov->Cols() != 79) return false;
    for (int i = 0; i < 79; ++i)
      for (int j = 0; j < 79; ++j)
        if ((*b.keptCov)(i, j) != 0.0) return false;
    return true;
  };
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(zero(data->baselines[i])) << i;

  // BL2 alone keeps a copy: BL1 and BL3 still read zeros.
  data->baselines[1].valid = 1;
  FilterTestAccess::CxPlus(filter)(7, 7) = 1.0;
  filter.EndEpoch(*data, kEpochProcessed);
  EXPECT_TRUE(zero(data->baselines[0]));
  EXPECT_TRUE(zero(data->baselines[2]));
  EXPECT_EQ((*data->baselines[1].keptCov)(7, 7), 1.0);
  EXPECT_EQ(data->baselines[1].keptCov->Rows(), filter.CxPlus().Rows());
  // Then BL1 and BL3 without BL2, which keeps its own.
  for (int i = 0; i < 3; ++i) data->baselines[i].valid = i != 1 ? 1u : 0u;
  FilterTestAccess::CxPlus(filter)(7, 7) = 2.0;
  filter.EndEpoch(*data, kEpochProcessed);
  EXPECT_EQ((*data->baselines[0].keptCov)(7, 7), 2.0);
  EXPECT_EQ((*data->baselines[1].keptCov)(7, 7), 1.0);
  EXPECT_EQ((*data->baselines[2].keptCov)(7, 7), 2.0);

  // A new set-up starts every baseline from zeros again.
  std::uint32_t words[kMaxBaselines];
  ASSERT_EQ(AllocDataArrays(*data, 3, 1, BuildBaselineList(3, 1, words), words), 0);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(zero(data->baselines[i])) << i;
}

TEST(DataSet, CarrierGetters) {
  const auto data = Build(1);
  // GPS: IS-GPS-200 frequencies; L2 wavelength c / 1227.6 MHz.
  EXPECT_EQ(GetL1Freq(*data, 5), 1.57542e9);
  EXPECT_EQ(GetL2Wavelength(*data, 5), 0.24421021342456825);
  // GLONASS channel 1: 1602 + 0.5625 MHz and 1246 + 0.4375 MHz (GLONASS ICD).
  GlnEphRecord record{};
  record.l1_freq = 1602.5625e6;
  record.l2_freq = 1246.4375e6;
  EXPECT_EQ(GetL1Freq(*data, 40), 1.57542e9);  // no record: the GPS values
  data->remotes[0].obs[40].glnEph = &record;
  EXPECT_EQ(GetL1Freq(*data, 40), 1602.5625e6);
  EXPECT_EQ(GetL2Freq(*data, 40), 1246.4375e6);
  EXPECT_NEAR(GetL1Wavelength(*data, 40), 299792458.0 / 1602.5625e6, 1e-15);
  // f1 - f2^2/f1 for GPS with f2/f1 = 60/77: 1575.42e6 x (1 - 3600/5929).
  EXPECT_NEAR(GetIonoFreeFreq(*data, 5), 1575.42e6 * 2329.0 / 5929.0, 1e-4);
}

TEST(DataSet, AntennaMessages) {
  const test_support::TempDir dir("talvo_antennas");
  // A generic profile written for the tests.
  dir.Write("MANUFACT.ADF",
            "$NEWANTPROF\nAnt {\n\tAntID: \"TALVOGEN\"\n\tDesc: \"Generic test profile\"\n"
            "\tL1Offset: 0.0 0.0 60.0\n\tL2Offset: 0.0 0.0 55.0\n\tNumCorr: 1\n"
            "\tCorr01: 0.0 0.0 0.0\n}\n");
  const auto data = Build(1);
  data->antennas.SetDirectory(dir.Path().c_str());
  data->antennas.Load(1);
  StationData& m = data->masters[0];
  std::snprintf(m.displayName, sizeof m.displayName, "Master");
  std::snprintf(m.baseName, sizeof m.baseName, "base1");
  g_messages.clear();
  EXPECT_EQ(AttachStationAntenna(*data, m), 0);
  std::snprintf(m.antennaType, sizeof m.antennaType, "NOSUCH");
  EXPECT_EQ(AttachStationAntenna(*data, m), 1);
  std::snprintf(m.antennaType, sizeof m.antennaType, "TALVOGEN");
  EXPECT_EQ(AttachStationAntenna(*data, m), 0);
  ASSERT_NE(m.antenna, nullptr);
  EXPECT_STREQ(m.antenna->AntID, "TALVOGEN");
  ASSERT_EQ(g_messages.size(), 3u);
  EXPECT_EQ(g_messages[0],
            "  No antenna type specified for station Master (base1)--Zero correction applied");
  EXPECT_EQ(g_messages[1],
            "Error! Antenna 'NOSUCH' for station Master (base1) not found--Antenna may need to be "
            "added");
  EXPECT_EQ(g_messages[2],
            "  Found antenna 'TALVOGEN' for station Master (base1) [Generic test profile]");
  EXPECT_EQ(CountAntennaStations(*data), 1);
}

// Residual files of a baseline whose remote file, written and scanned here,
// observed PRN 3 in all ten epochs, PRN 7 in the first four and PRN 12 from
// the second on: one column per observed PRN, in PRN order.
class ResidFiles : public testing::Test {
 protected:
  void SetUp() override {
    std::vector<RvxWriterEpoch> epochs;
    for (int i = 0; i < 10; ++i) {
      RvxWriterEpoch e;
      e.flags = kRvxPositionValid;
      e.rcvTime = 345600.0 + i;
      e.rawRcvTime = e.rcvTime;
      e.correctedTime = e.rcvTime;
      for (const int prn : {3, 7, 12}) {
        if ((prn == 7 && i >= 4) || (prn == 12 && i == 0)) continue;
        RvxWriterChannel ch;
        ch.prn = prn;
        SetRvxL1(ch, 2.0e7 + prn, -1.0e8, 100.0, 10.0 + i, 45.0);
        e.channels.push_back(ch);
      }
      epochs.push_back(e);
    }
    ASSERT_TRUE(WriteRvxFile(dir_.File("rover.rvx"), RvxWriterHeader{}, epochs));
    ASSERT_EQ(reader_.Open(dir_.File("rover.rvx").c_str(), 1, 4096, kRvxModeRead, 0), 0)
        << reader_.error_text;
    log_.func = Record;
    resid_.SetLog(&log_);
    g_messages.clear();
  }
  void TearDown() override { reader_.Close(); }
  std::string Read(const std::string& name) {
    std::ifstream in(dir_.File(name));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  test_support::TempDir dir_{"talvo_resid"};
  RvxClass reader_;
  DataSetLog log_;
  CSatResid resid_;
};

TEST_F(ResidFiles, HeadersRowsAndZeros) {
  ASSERT_EQ(resid_.Open(dir_.File("out").c_str(), reader_, 1, 0, "B L1"), 0);
  // The epochs in which the file holds each PRN.
  ASSERT_EQ(resid_.entryCount, 3);
  EXPECT_EQ(resid_.entries[0].obsCount, 10);
  EXPECT_EQ(resid_.entries[1].obsCount, 4);
  EXPECT_EQ(resid_.entries[2].obsCount, 9);
  resid_.AddValue(3, 0, 0.01234);
  resid_.AddValue(3, 1, -1.5);
  resid_.AddValue(7, 1, 2.25);  // code only: 0.0000 in the phase file
  resid_.AddValue(9, 0, 1.0);   // not observed
  resid_.WriteValues(345600.0, 2400);
  resid_.AddValue(7, 1, 1.0);  // PRN 3 has left: 0 from this row on
  resid_.WriteValues(345601.0, 2400);
  resid_.Close();
  EXPECT_EQ(Read("out.fl1"),
            "$SATRESID Phase B_L1 TALVO32 Ver7.00\nTime,Week,3,7,12\n"
            "345600.00,2400,0.0123,0.0000,0\n345601.00,2400,0,0.0000,0\n");
  EXPECT_EQ(Read("out.fc1"),
            "$SATRESID Code B_L1 TALVO32 Ver7.00\nTime,Week,3,7,12\n"
            "345600.00,2400,-1.50,2.25,0\n345601.00,2400,0,1.00,0\n");
  ASSERT_GE(g_messages.size(), 3u);
  EXPECT_EQ(g_messages[2], "MissingPRNinAddValue");

  CSatResid reverse;
  ASSERT_EQ(reverse.Open(dir_.File("out").c_str(), reader_, 0, 1, "BL2"), 0);
  reverse.Close();
  EXPECT_FALSE(Read("out.rl2").empty());
}

TEST_F(ResidFiles, NothingToWriteOrNoFile) {
  // The same file opened without its scan holds no satellite list.
  RvxClass unscanned;
  ASSERT_EQ(unscanned.Open(dir_.File("rover.rvx").c_str(), 0, 4096, kRvxModeRead, 0), 0);
  EXPECT_EQ(resid_.Open(dir_.File("out").c_str(), unscanned, 1, 0, "BL1"), 1);
  EXPECT_EQ(resid_.Open(dir_.File("no/such/folder/out").c_str(), reader_, 1, 0, "BL1"), 2);
  EXPECT_EQ(resid_.entries, nullptr);  // the object was closed
  ASSERT_FALSE(g_messages.empty());
  EXPECT_EQ(g_messages.back().rfind("Unable to open satellite residual file ", 0), 0u);
}

}  // namespace
