// The epoch read of one station and the screening of its satellites: a table
// of hand-made epochs (each rejection with its count and message, the
// lock-time counter of the baseline, Doppler, duplicate PRNs, SKIP_EPOCH,
// PRNs without ephemeris or out of range, the old type-9 receiver), the
// master's carrier offsets, the ionosphere-free carrier and the slip flagged
// without L2, and a disabled GLONASS satellite reported once.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/config/baseline_list.h"
#include "engine/epoch/epoch_lineup.h"
#include "gnss/core/last_error.h"
#include "tests/support/allocation_count.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"
#include "tools/rvx_writer/rvx_writer.h"

namespace {

std::vector<std::string> g_messages;
void Record(double, const char* text) { g_messages.emplace_back(text); }

constexpr double kEpoch = 100000.0;  // s of week of the epochs written
constexpr std::int32_t kWeek = 2400;
constexpr float kCutoff = 10.0f;  // s, LOCKTIME_CUTOFF of the cases

// A GPS channel with code, L1 carrier, Doppler and a lock time of 100 s, and
// L2 (P2 and carrier).
RvxWriterChannel Channel(int prn, double l1 = 1000.0, double l2 = 770.0) {
  RvxWriterChannel ch;
  ch.prn = prn;
  SetRvxL1(ch, 2.0e7 + prn, l1, -500.0, 100.0, 45.0);
  ch.flags |= kRvxL1Code;
  SetRvxL2(ch, 2.0e7 + prn, 2.0e7 + prn + 1.0, l2, 100.0, 40.0);
  return ch;
}

// PRNs 3 and 7 at kEpoch, every time word the same.
RvxWriterEpoch Epoch() {
  RvxWriterEpoch e;
  e.rawRcvTime = e.rcvTime = e.correctedTime = kEpoch;
  e.secondBlocks = true;
  e.channels = {Channel(3), Channel(7)};
  return e;
}

class StationEpoch : public testing::Test {
 protected:
  StationEpoch() : ctx_(std::make_unique<EngineContext>(&stop_)) {
    g_messages.clear();
    CDataSet& d = ctx_->dataSet;
    std::uint32_t words[kMaxBaselines];
    const std::int32_t baselines = BuildBaselineList(1, 1, words);
    EXPECT_EQ(AllocDataArrays(d, 1, 1, baselines, words), 0) << GetLastErrorText();
    d.log.func = Record;
    ctx_->filter.SetData(&d);
    ctx_->settings.cycleTest = -1;  // not given: BOTH
    ctx_->settings.locktimeCutoff = kCutoff;
    // Records near the epochs for the GPS PRNs of the cases (9 has none).
    for (const int prn : {3, 5, 7}) {
      GpsEphRecord r{};
      r.prn = prn;
      r.week = kWeek;
      r.toe = static_cast<std::int32_t>(kEpoch) + 800;
      r.toc = r.toe;
      r.sqrt_a = 5153.7;
      EXPECT_EQ(d.ephemeris.AddGpsEph(r), 0);
    }
  }

  StationData& Station(bool master) {
    return master ? ctx_->dataSet.masters[0] : ctx_->dataSet.remotes[0];
  }

  // Writes the epochs to the station's file and opens it.
  void Open(bool master, const std::vector<RvxWriterEpoch>& epochs, std::int32_t receiver = 0,
            RvxGeneration generation = RvxGeneration::kNew, int scan = 0) {
    StationData& s = Station(master);
    path_ = dir_.File(master ? "m.rvx" : "r.rvx");
    RvxWriterHeader header;
    header.generation = generation;
    header.receiverType = receiver;
    ASSERT_TRUE(WriteRvxFile(path_, header, epochs));
    std::snprintf(s.rawFile, sizeof s.rawFile, "%s", path_.c_str());
    s.reader = &s.rvx;
    ASSERT_EQ(s.rvx.Open(path_.c_str(), scan, 4096, kRvxModeRead, 0), 0) << s.rvx.error_text;
  }

  static std::vector<int> Prns(const StationData& s) {
    std::vector<int> v;
    for (int i = 0; i <= kMaxChannels && s.prnList[i] != 0; ++i) v.push_back(s.prnList[i]);
    return v;
  }

  std::atomic<std::uint32_t> stop_{0};
  std::unique_ptr<EngineContext> ctx_;
  test_support::TempDir dir_{"talvo_station_epoch"};
  std::string path_;
};

// One epoch read per case. Messages name the station's file as "{file}".
struct ScreenCase {
  const char* what;
  void (*settings)(ProcSettings&);
  void (*epoch)(RvxWriterEpoch&);
  bool master;
  int result;
  std::vector<int> prns;
  std::vector<std::string> messages;
  std::array<int, kScreenRejectKinds> rejects;  // per ScreenReject
  int lockRejects7;                             // the baseline's lock-time counter of PRN 7
  std::int32_t receiverType;
};
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.what; }

constexpr std::array<int, kScreenRejectKinds> kNone{};
std::array<int, kScreenRejectKinds> Rejected(ScreenReject reason, int count = 1) {
  std::array<int, kScreenRejectKinds> r{};
  r[static_cast<std::size_t>(reason)] = count;
  return r;
}

class ScreenTable : public StationEpoch, public testing::WithParamInterface<ScreenCase> {};

TEST_P(ScreenTable, Case) {
  const ScreenCase& c = GetParam();
  if (c.settings != nullptr) c.settings(ctx_->settings);
  RvxWriterEpoch e = Epoch();
  if (c.epoch != nullptr) c.epoch(e);
  Open(c.master, {e}, c.receiverType);
  StationData& s = Station(c.master);
  EXPECT_EQ(ReadStationEpoch(*ctx_, s), c.result);
  EXPECT_EQ(Prns(s), c.prns);
  std::vector<std::string> expected;
  for (std::string m : c.messages) {
    const std::size_t at = m.find("{file}");
    if (at != std::string::npos) m.replace(at, 6, path_);
    expected.push_back(m);
  }
  EXPECT_EQ(g_messages, expected);
  for (int k = 0; k < kScreenRejectKinds; ++k)
    EXPECT_EQ(s.screenRejects[k], c.rejects[static_cast<std::size_t>(k)]) << "reason " << k;
  EXPECT_EQ(ctx_->dataSet.baselines[0].lockRejects[7], c.lockRejects7);
  EXPECT_EQ(s.epochPresent, c.result == kStationRead ? 1u : 0u);
  EXPECT_EQ(s.epochRead, c.result == kStationRead ? 1u : 0u);
  if (c.result == kStationRead) {
    EXPECT_EQ(s.epochTimeMs, 100000000);
    EXPECT_EQ(s.epochTime, kEpoch);
  }
}

// Drops observables from a channel's first block.
void Drop(RvxWriterChannel& ch, unsigned bits) {
  ch.flags = static_cast<std::uint8_t>(ch.flags & ~bits);
}

// Channel 1 is PRN 7.
void NoCode7(RvxWriterEpoch& e) { Drop(e.channels[1], kRvxL1Code); }
void NoCarrier7(RvxWriterEpoch& e) { Drop(e.channels[1], kRvxL1Phase); }
void NoDoppler7(RvxWriterEpoch& e) { Drop(e.channels[1], kRvxL1Doppler); }
void NoDopplerNoCode7(RvxWriterEpoch& e) { Drop(e.channels[1], kRvxL1Doppler | kRvxL1Code); }
void ShortLock7(RvxWriterEpoch& e) { e.channels[1].lockWord = RvxLockWord(5.0); }
void CutoffLock7(RvxWriterEpoch& e) { e.channels[1].lockWord = RvxLockWord(kCutoff); }
void ShortLockAbsent7(RvxWriterEpoch& e) {
  ShortLock7(e);
  Drop(e.channels[1], kRvxL1Lock);
}
void RawOff3s(RvxWriterEpoch& e) { e.rawRcvTime = kEpoch + 3.0; }
void RawOff3p5s(RvxWriterEpoch& e) { e.rawRcvTime = kEpoch + 3.5; }
void CorrectedOff3p5s(RvxWriterEpoch& e) { e.correctedTime = kEpoch - 3.5; }
void Duplicate3(RvxWriterEpoch& e) { e.channels.push_back(Channel(3)); }
// Channels 3 7 7 3: the first channel whose PRN comes again is named.
void Duplicate7Then3(RvxWriterEpoch& e) {
  e.channels.push_back(Channel(7));
  e.channels.push_back(Channel(3));
}
void Duplicate3NoCode(RvxWriterEpoch& e) {
  e.channels.push_back(Channel(3));
  Drop(e.channels.back(), kRvxL1Code);
}
void OutOfRangeAndNoEph(RvxWriterEpoch& e) {
  e.channels.insert(e.channels.begin(), Channel(0));
  e.channels.push_back(Channel(72));
  e.channels.push_back(Channel(9));  // GPS, no ephemeris
}

void CodeOnly(ProcSettings& s) { s.codeOnly = 1; }
void CodeOnlyUseDoppler(ProcSettings& s) {
  s.codeOnly = 1;
  s.useDoppler = 1;  // USE_DOPPLER's second value in code-only processing
}
void Omit7(ProcSettings& s) { s.omitSats[4] = 7; }
void OmitSpan7All(ProcSettings& s) {
  s.omitSpanCount = 1;
  s.omitSpans[0] = {7, 0, 0.0, 0.0};
}
void OmitSpan7AtEpoch(ProcSettings& s) {
  s.omitSpanCount = 2;
  s.omitSpans[0] = {3, 1, 0.0, kEpoch - 1.0};
  s.omitSpans[1] = {7, 1, kEpoch, kEpoch};  // both ends belong to the span
}
void OmitSpan7Before(ProcSettings& s) {
  s.omitSpanCount = 1;
  s.omitSpans[0] = {7, 1, kEpoch - 100.0, kEpoch - 1.0};
}
void LockTest(ProcSettings& s) { s.cycleTest = 1; }
void DopplerTest(ProcSettings& s) { s.cycleTest = 0; }
void SkipRemote3(ProcSettings& s) { s.skipEpoch[0] = 1, s.skipEpoch[1] = 2, s.skipEpoch[2] = 3; }
void SkipMaster3(ProcSettings& s) { s.skipEpoch[0] = 1, s.skipEpoch[1] = 1, s.skipEpoch[2] = 3; }
void SkipBoth2(ProcSettings& s) { s.skipEpoch[0] = 1, s.skipEpoch[1] = 3, s.skipEpoch[2] = 2; }
void SkipOff(ProcSettings& s) { s.skipEpoch[0] = 0, s.skipEpoch[1] = 3, s.skipEpoch[2] = 3; }

const char kInvalid3[] = "Invalid times in {file} on PRN 3--satellite skipped";
const char kInvalid7[] = "Invalid times in {file} on PRN 7--satellite skipped";

INSTANTIATE_TEST_SUITE_P(
    Screening, ScreenTable,
    testing::Values(
        ScreenCase{"all kept", nullptr, nullptr, false, 1, {3, 7}, {}, kNone, 0, 0},
        ScreenCase{"no code", nullptr, NoCode7, false, 1, {3}, {}, Rejected(kRejectNoCode), 0, 0},
        ScreenCase{
            "no carrier", nullptr, NoCarrier7, false, 1, {3}, {}, Rejected(kRejectNoCarrier), 0, 0},
        ScreenCase{
            "no carrier, code only", CodeOnly, NoCarrier7, false, 1, {3, 7}, {}, kNone, 0, 0},
        ScreenCase{"OMIT_SATS", Omit7, nullptr, true, 1, {3}, {}, Rejected(kRejectOmitted), 0, 0},
        ScreenCase{"OMITSATSEX ALL",
                   OmitSpan7All,
                   nullptr,
                   false,
                   1,
                   {3},
                   {},
                   Rejected(kRejectOmitSpan),
                   0,
                   0},
        ScreenCase{"OMITSATSEX span ending or starting at the epoch",
                   OmitSpan7AtEpoch,
                   nullptr,
                   false,
                   1,
                   {3},
                   {},
                   Rejected(kRejectOmitSpan),
                   0,
                   0},
        ScreenCase{"OMITSATSEX span before the epoch",
                   OmitSpan7Before,
                   nullptr,
                   false,
                   1,
                   {3, 7},
                   {},
                   kNone,
                   0,
                   0},
        ScreenCase{"raw time 3.0 s off", nullptr, RawOff3s, false, 1, {3, 7}, {}, kNone, 0, 0},
        ScreenCase{"raw time 3.5 s off",
                   nullptr,
                   RawOff3p5s,
                   false,
                   1,
                   {},
                   {kInvalid3, kInvalid7},
                   Rejected(kRejectInvalidTimes, 2),
                   0,
                   0},
        ScreenCase{"corrected time 3.5 s off",
                   nullptr,
                   CorrectedOff3p5s,
                   true,
                   1,
                   {},
                   {kInvalid3, kInvalid7},
                   Rejected(kRejectInvalidTimes, 2),
                   0,
                   0},
        ScreenCase{"lock time 5 s, CYCLE_TEST not given",
                   nullptr,
                   ShortLock7,
                   false,
                   1,
                   {3},
                   {},
                   Rejected(kRejectLockTime),
                   1,
                   0},
        ScreenCase{"lock time 5 s at the master, LOCKTIME",
                   LockTest,
                   ShortLock7,
                   true,
                   1,
                   {3},
                   {},
                   Rejected(kRejectLockTime),
                   1,
                   0},
        ScreenCase{
            "lock time 5 s, DOPPLER", DopplerTest, ShortLock7, false, 1, {3, 7}, {}, kNone, 0, 0},
        ScreenCase{
            "lock time at the cutoff", nullptr, CutoffLock7, false, 1, {3, 7}, {}, kNone, 0, 0},
        ScreenCase{
            "lock time not given", nullptr, ShortLockAbsent7, false, 1, {3, 7}, {}, kNone, 0, 0},
        ScreenCase{"no Doppler",
                   nullptr,
                   NoDoppler7,
                   false,
                   1,
                   {3},
                   {"L1 doppler not available on PRN 7"},
                   kNone,
                   0,
                   0},
        ScreenCase{"no Doppler, rejected anyway",
                   nullptr,
                   NoDopplerNoCode7,
                   false,
                   1,
                   {3},
                   {},
                   Rejected(kRejectNoCode),
                   0,
                   0},
        ScreenCase{
            "no Doppler, code only", CodeOnly, NoDoppler7, false, 1, {3, 7}, {}, kNone, 0, 0},
        ScreenCase{"no Doppler, code only with USE_DOPPLER",
                   CodeOnlyUseDoppler,
                   NoDoppler7,
                   false,
                   1,
                   {3},
                   {"L1 doppler not available on PRN 7"},
                   kNone,
                   0,
                   0},
        ScreenCase{"duplicate PRN",
                   nullptr,
                   Duplicate3,
                   false,
                   -2,
                   {},
                   {"Epoch detected with duplicate satellites (PRN 3)--epoch skipped"},
                   kNone,
                   0,
                   0},
        ScreenCase{"two PRNs duplicated, the first channel's named",
                   nullptr,
                   Duplicate7Then3,
                   false,
                   -2,
                   {},
                   {"Epoch detected with duplicate satellites (PRN 3)--epoch skipped"},
                   kNone,
                   0,
                   0},
        ScreenCase{"same PRN once without code",
                   nullptr,
                   Duplicate3NoCode,
                   false,
                   1,
                   {3, 7},
                   {},
                   Rejected(kRejectNoCode),
                   0,
                   0},
        ScreenCase{"PRNs out of range or without ephemeris",
                   nullptr,
                   OutOfRangeAndNoEph,
                   false,
                   1,
                   {3, 7},
                   {},
                   kNone,
                   0,
                   0},
        ScreenCase{"SKIP_EPOCH remotes, remote",
                   SkipRemote3,
                   nullptr,
                   false,
                   -2,
                   {},
                   {"Skipped REMOTE epoch at 100000.00 sec because less than 3 satellites (found "
                    "2)"},
                   kNone,
                   0,
                   0},
        ScreenCase{
            "SKIP_EPOCH remotes, master", SkipRemote3, nullptr, true, 1, {3, 7}, {}, kNone, 0, 0},
        ScreenCase{"SKIP_EPOCH masters, master",
                   SkipMaster3,
                   nullptr,
                   true,
                   -2,
                   {},
                   {"Skipped MASTER epoch at 100000.00 sec because less than 3 satellites (found "
                    "2)"},
                   kNone,
                   0,
                   0},
        ScreenCase{"SKIP_EPOCH both, at the minimum",
                   SkipBoth2,
                   nullptr,
                   false,
                   1,
                   {3, 7},
                   {},
                   kNone,
                   0,
                   0},
        ScreenCase{"SKIP_EPOCH off", SkipOff, nullptr, false, 1, {3, 7}, {}, kNone, 0, 0},
        ScreenCase{"type-9 receiver",
                   nullptr,
                   nullptr,
                   false,
                   -1,
                   {3, 7},
                   {"cannot compute type-9 clock offset--Old style type-9 receiver currently not "
                    "supported"},
                   kNone,
                   0,
                   9}),
    [](const testing::TestParamInfo<ScreenCase>& param) {
      return test_support::CaseName(param.param.what);
    });

// PRN 5 at the master: L1 5000 cycles above the raw value, L2 2500 below;
// PRN 3 without L2 keeps L2 at 0; the remote's carriers stay raw and only
// the remote's record gives the data set's corrected time. The ephemeris
// gives the week.
TEST_F(StationEpoch, MasterCarrierOffsets) {
  for (const bool master : {true, false}) {
    SCOPED_TRACE(master ? "master" : "remote");
    RvxWriterEpoch e = Epoch();
    e.correctedTime = kEpoch - 0.25;
    e.channels = {Channel(5, 1234.5, 100.25), Channel(3, 10.0, 0.0)};
    e.channels[1].l2Flags = 0;
    Open(master, {e});
    StationData& s = Station(master);
    ASSERT_EQ(ReadStationEpoch(*ctx_, s), kStationRead);
    EXPECT_EQ(Prns(s), (std::vector<int>{5, 3}));
    EXPECT_EQ(s.obs[5].l1Carrier, master ? 6234.5 : 1234.5);
    EXPECT_EQ(s.obs[5].l2Present, 1u);
    EXPECT_EQ(s.obs[5].l2Carrier, master ? -2399.75 : 100.25);
    EXPECT_EQ(s.obs[5].caCode, 2.0e7 + 5);
    EXPECT_EQ(s.obs[5].code2, 2.0e7 + 6);
    EXPECT_EQ(s.obs[5].l1LockTime, 100.0);
    EXPECT_EQ(s.obs[5].lockFlags, 3u);
    EXPECT_EQ(s.obs[5].epochTime, kEpoch - 0.25);
    EXPECT_EQ(s.obs[3].l1Carrier, master ? 3010.0 : 10.0);
    EXPECT_EQ(s.obs[3].l2Present, 0u);
    EXPECT_EQ(s.obs[3].l2Carrier, 0.0);
    EXPECT_EQ(s.obs[3].code2, 0.0);
    EXPECT_EQ(ctx_->dataSet.week, kWeek);
    // The master is read first.
    EXPECT_EQ(ctx_->dataSet.correctedTime, master ? 0.0 : kEpoch - 0.25);
  }
}

// Ionosphere-free processing: (f1 / fIF) (L1 - (f2 / f1) L2) with f2 / f1 =
// 60/77 and fIF = f1 (1 - (60/77)^2), so f1 / fIF = 5929/2329; L1 1000 and L2
// 770 give 400 x 5929/2329 cycles. PRN 7 with an L2 carrier of 0.0005 cycles
// has no combination: left out, with an L1 slip flagged on the baseline
// (slip count up, fixed age 0).
TEST_F(StationEpoch, IonosphereFreeCarrier) {
  ctx_->settings.ionoModel = 2;
  BaselineData& bl = ctx_->dataSet.baselines[0];
  bl.dd[7].fixedAge = 30.0;
  RvxWriterEpoch e = Epoch();
  e.channels[1].l2Phase = 0.0005;
  Open(false, {e});
  StationData& s = Station(false);
  ASSERT_EQ(ReadStationEpoch(*ctx_, s), kStationRead);
  EXPECT_EQ(Prns(s), (std::vector<int>{3}));
  EXPECT_EQ(s.obs[3].ionoFreePresent, 1u);
  EXPECT_NEAR(s.obs[3].ionoFreeCarrier, 400.0 * 5929.0 / 2329.0, 1e-9);  // cycles
  EXPECT_EQ(s.obs[7].ionoFreePresent, 0u);
  EXPECT_EQ(s.obs[7].ionoFreeCarrier, 0.0);
  EXPECT_EQ(bl.dd[7].l1SlipCount, 1);
  EXPECT_EQ(bl.dd[7].l2SlipCount, 0);
  EXPECT_EQ(bl.dd[7].fixedAge, 0.0);
  EXPECT_EQ(bl.dd[3].l1SlipCount, 0);
}

// GLONASS off: the satellite is left out at every epoch, reported once. The
// kinematic flag follows each epoch and kinematic epochs are counted.
TEST_F(StationEpoch, GlonassOffReportedOnce) {
  std::vector<RvxWriterEpoch> epochs;
  for (int i = 0; i < 3; ++i) {
    RvxWriterEpoch e = Epoch();
    e.rawRcvTime = e.rcvTime = e.correctedTime = kEpoch + i;
    e.channels.push_back(Channel(40));
    e.flags = i == 1 ? kRvxKinematic : 0;
    epochs.push_back(e);
  }
  Open(false, epochs);
  StationData& s = Station(false);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(ReadStationEpoch(*ctx_, s), kStationRead);
    EXPECT_EQ(Prns(s), (std::vector<int>{3, 7}));
    EXPECT_EQ(s.kinematic, i == 1 ? 1u : 0u);
  }
  EXPECT_EQ(s.kinematicCount, 1);
  EXPECT_EQ(g_messages,
            (std::vector<std::string>{"GLONASS satellited 40 is not used (Glonass processing "
                                      "disabled)"}));
  EXPECT_EQ(ReadStationEpoch(*ctx_, s), kStationEnd);
  EXPECT_EQ(g_messages.back(), "Reached end-of-file (on forward direction) in " + path_);
}

// A receiver clock running slow by half a millisecond puts the raw time of
// the first epoch of a week into the week before: 604799.9995 s against
// 0.0 s is 0.5 ms apart, not a week, and both satellites stay.
TEST_F(StationEpoch, RawTimeAcrossTheWeekEndIsNotInvalid) {
  for (const int prn : {3, 7}) {
    GpsEphRecord r{};
    r.prn = prn;
    r.week = kWeek + 1;
    r.toe = 800;  // s of the new week, the record nearest the epoch
    r.toc = r.toe;
    r.sqrt_a = 5153.7;
    ASSERT_EQ(ctx_->dataSet.ephemeris.AddGpsEph(r), 0);
  }
  RvxWriterEpoch e = Epoch();
  e.rcvTime = e.correctedTime = 0.0;
  e.rawRcvTime = 604799.9995;
  Open(false, {e});
  StationData& s = Station(false);
  ASSERT_EQ(ReadStationEpoch(*ctx_, s), kStationRead);
  EXPECT_EQ(Prns(s), (std::vector<int>{3, 7}));
  EXPECT_TRUE(g_messages.empty()) << g_messages.front();
  EXPECT_EQ(s.screenRejects[kRejectInvalidTimes], 0);
  EXPECT_EQ(s.epochTimeMs, 0);
}

// --- Values that are not numbers ---

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const char kInvalidObs7[] = "Invalid observation on PRN 7 ignored";

// Where a case puts its value: one of PRN 7's values (channel), else a word
// of the epoch's position record (word).
struct InvalidCase {
  const char* what;
  RvxGeneration generation;
  double RvxWriterChannel::*channel;
  double RvxWriterEpoch::*word;
  // The new format's magnitude tests (|code| > 10 m, |phase| > 0.01 cycles)
  // already read a NaN there as no value: nothing invalid reaches the line-up.
  bool nanIsAbsent;
  void (*settings)(ProcSettings&);
  int result;  // kStationRead, or kStationSkipped for the position-record words
  std::vector<int> prns;
  std::vector<std::string> after;  // messages after the report of PRN 7
  std::array<int, kScreenRejectKinds> rejects;
};
void PrintTo(const InvalidCase& c, std::ostream* os) { *os << c.what; }

void IonoFree(ProcSettings& s) { s.ionoModel = 2; }

class InvalidTable : public StationEpoch, public testing::WithParamInterface<InvalidCase> {};

// Each case with NaN, +inf and -inf: the value is screened out as the
// missing value of its kind (the satellite is left out, or kept without
// that value), reported once; the position-record words make the epoch
// unreadable. Nothing that is not a number reaches the SatObs block.
TEST_P(InvalidTable, Case) {
  const InvalidCase& c = GetParam();
  if (c.settings != nullptr) c.settings(ctx_->settings);
  StationData& s = Station(false);
  for (const double v : {kNaN, kInf, -kInf}) {
    SCOPED_TRACE(v);
    s.arcs = ObsArcs{};
    for (std::int32_t& n : s.screenRejects) n = 0;
    g_messages.clear();
    s.rvx.Close();
    RvxWriterEpoch e = Epoch();
    if (c.channel != nullptr) {
      e.channels[1].*c.channel = v;
    } else {
      e.*c.word = v;
    }
    Open(false, {e}, 0, c.generation);
    EXPECT_EQ(ReadStationEpoch(*ctx_, s), c.result);
    std::vector<std::string> expected;
    if (c.result == kStationSkipped) {
      expected.push_back("Invalid times in " + path_ + "--epoch skipped");
    } else {
      EXPECT_EQ(Prns(s), c.prns);
      if (!(std::isnan(v) && c.nanIsAbsent)) expected.push_back(kInvalidObs7);
      expected.insert(expected.end(), c.after.begin(), c.after.end());
      for (int k = 0; k < kScreenRejectKinds; ++k)
        EXPECT_EQ(s.screenRejects[k], c.rejects[static_cast<std::size_t>(k)]) << "reason " << k;
      for (const int prn : Prns(s)) {
        const SatObs& o = s.obs[prn];
        for (const double x : {o.caCode, o.l1Carrier, o.l1Doppler, o.code2, o.l2Carrier})
          EXPECT_TRUE(std::isfinite(x)) << "PRN " << prn;
      }
    }
    EXPECT_EQ(g_messages, expected);
  }
}

const std::vector<int> k3{3};
const std::vector<int> k37{3, 7};
const char kNoDoppler7[] = "L1 doppler not available on PRN 7";
constexpr RvxGeneration kNew = RvxGeneration::kNew;
constexpr RvxGeneration kOld = RvxGeneration::kOld;

// A case on one of PRN 7's values, and one on a word of the position record
// (the epoch is then unreadable).
InvalidCase Value(const char* what, RvxGeneration generation, double RvxWriterChannel::*channel,
                  bool nanIsAbsent, const std::vector<int>& prns,
                  std::array<int, kScreenRejectKinds> rejects = kNone,
                  std::vector<std::string> after = {}, void (*settings)(ProcSettings&) = nullptr) {
  return {what,     generation,   channel, nullptr, nanIsAbsent,
          settings, kStationRead, prns,    after,   rejects};
}
InvalidCase Word(const char* what, RvxGeneration generation, double RvxWriterEpoch::*word) {
  return {what, generation, nullptr, word, false, nullptr, kStationSkipped, {}, {}, kNone};
}

using Ch = RvxWriterChannel;
using Ep = RvxWriterEpoch;

INSTANTIATE_TEST_SUITE_P(
    NotANumber, InvalidTable,
    testing::Values(
        Value("code", kNew, &Ch::code, true, k3, Rejected(kRejectNoCode)),
        Value("L1 carrier", kNew, &Ch::phase, true, k3, Rejected(kRejectNoCarrier)),
        Value("L1 carrier, code only", kNew, &Ch::phase, true, k37, kNone, {}, CodeOnly),
        Value("Doppler", kNew, &Ch::doppler, false, k3, kNone, {kNoDoppler7}),
        Value("Doppler, code only", kNew, &Ch::doppler, false, k37, kNone, {}, CodeOnly),
        Value("P1", kNew, &Ch::p1, true, k37), Value("P2", kNew, &Ch::p2, true, k37),
        Value("L2 carrier", kNew, &Ch::l2Phase, true, k37),
        // Without L2 there is no ionosphere-free carrier: left out.
        Value("L2 carrier, ionosphere-free", kNew, &Ch::l2Phase, true, k3, kNone, {}, IonoFree),
        Word("corrected time", kNew, &Ep::correctedTime),
        Word("clock offset", kNew, &Ep::clockOffset),
        // The old format keeps every value as read, and has no test of its
        // time tag (the new format's reader refuses such a record itself).
        Value("old code", kOld, &Ch::code, false, k3, Rejected(kRejectNoCode)),
        Value("old Doppler", kOld, &Ch::doppler, false, k3, kNone, {kNoDoppler7}),
        Word("old time tag", kOld, &Ep::rcvTime)),
    [](const testing::TestParamInfo<InvalidCase>& param) {
      return test_support::CaseName(param.param.what);
    });

// Messages with their times, kept without allocating while counting.
struct TimedMessage {
  double time;
  char text[96];
};
std::array<TimedMessage, 64> g_timed;
std::size_t g_timedCount = 0;
void RecordTimed(double time, const char* text) {
  if (g_timedCount == g_timed.size()) return;
  g_timed[g_timedCount].time = time;
  std::snprintf(g_timed[g_timedCount].text, sizeof g_timed[0].text, "%s", text);
  ++g_timedCount;
}

// The report of a satellite's invalid values comes once per arc: PRN 7's
// Doppler is not a number at every epoch it is in; it is missing at epoch 2
// and its lock time drops at epoch 4, each starting a new arc; PRN 3's code
// is infinite at epoch 1 only. Each report carries its epoch's time. In
// reverse the arcs are met from their ends (a lock time that grows going back
// is a new lock). Reading the epochs again after a rewind reports nothing
// more, and no read allocates.
TEST_F(StationEpoch, InvalidValuesReportedOncePerSatelliteAndArc) {
  const struct {
    std::uint32_t direction;
    std::vector<std::string> reports;
  } cases[] = {
      {0,
       {"100000 Invalid observation on PRN 7 ignored",
        "100001 Invalid observation on PRN 3 ignored",
        "100003 Invalid observation on PRN 7 ignored",
        "100004 Invalid observation on PRN 7 ignored"}},
      {1,
       {"100005 Invalid observation on PRN 7 ignored",
        "100003 Invalid observation on PRN 7 ignored",
        "100001 Invalid observation on PRN 3 ignored",
        "100001 Invalid observation on PRN 7 ignored"}},
  };
  const double lock7[] = {100.0, 101.0, 0.0, 103.0, 2.0, 3.0};
  std::vector<RvxWriterEpoch> epochs;
  for (int i = 0; i < 7; ++i) {
    RvxWriterEpoch e = Epoch();
    e.rawRcvTime = e.rcvTime = e.correctedTime = kEpoch + i;
    if (i < 6) e.channels[1].doppler = kNaN;
    if (i < 6) e.channels[1].lockWord = RvxLockWord(lock7[i]);
    if (i == 1) e.channels[0].code = kInf;
    if (i == 2) e.channels.pop_back();
    epochs.push_back(e);
  }
  ctx_->dataSet.log.func = RecordTimed;
  StationData& s = Station(false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.direction);
    ctx_->settings.direction = c.direction;
    s.arcs = ObsArcs{};
    s.rvx.Close();
    Open(false, epochs, 0, RvxGeneration::kNew, 1);
    for (int pass = 0; pass < 2; ++pass) {
      g_timedCount = 0;
      if (c.direction != 0) {
        // The reverse read starts one epoch before the end: the seventh,
        // sound epoch is there for it.
        s.rvx.GoToEnd();
      } else {
        s.rvx.Rewind();
      }
      test_support::StartCountingAllocations();
      for (int i = 0; i < 6; ++i) EXPECT_EQ(ReadStationEpoch(*ctx_, s), kStationRead) << i;
      EXPECT_EQ(test_support::StopCountingAllocations(), 0);
      std::vector<std::string> reports;
      for (std::size_t k = 0; k < g_timedCount; ++k) {
        const TimedMessage& m = g_timed[k];
        if (std::strstr(m.text, "Invalid observation") != nullptr)
          reports.push_back(std::to_string(static_cast<long>(m.time)) + " " + m.text);
      }
      EXPECT_EQ(reports, pass == 0 ? c.reports : std::vector<std::string>{}) << "pass " << pass;
    }
  }
}

}  // namespace
