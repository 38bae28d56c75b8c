// The legacy epoch reading: the screens of a station epoch, the line-up of
// master and remote on the processing grid in both directions, and the
// saved reading position.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gnss/ephem/ephemeris_records.h"
#include "legacy/filter/epoch_reading.h"
#include "legacy/filter/sat_tables.h"
#include "tests/legacy/filter/epoch_tables.h"
#include "tests/support/temp_dir.h"
#include "tools/rvx_writer/rvx_writer.h"

namespace {

std::vector<std::string> g_messages;
void TALVO_CALL Record(double, const char* text) { g_messages.emplace_back(text); }

constexpr std::int32_t kWeek = 2403;
const std::vector<int> kPrns = {3, 7, 12, 20};

RvxWriterEpoch Epoch(double t, const std::vector<int>& prns = kPrns) {
  RvxWriterEpoch e;
  e.flags = kRvxPositionValid;
  e.latitude = 47.25;
  e.longitude = 8.5;
  e.rcvTime = t;
  e.rawRcvTime = t;
  e.correctedTime = t;
  for (const int prn : prns) {
    RvxWriterChannel ch;
    SetRvxL1(ch, 2.0e7 + prn, 1000.0 * prn, -500.0, 100.0, 45.0);
    e.channels.push_back(ch);
    e.channels.back().prn = prn;
  }
  return e;
}

std::vector<RvxWriterEpoch> Epochs(double first, double last, double step,
                                   const std::vector<double>& missing = {}) {
  std::vector<RvxWriterEpoch> epochs;
  for (double t = first; t <= last + 1e-9; t += step) {
    bool skip = false;
    for (const double m : missing) skip = skip || m == t;
    if (!skip) epochs.push_back(Epoch(t));
  }
  return epochs;
}

// Week-wrapped seconds: the file carries seconds of the week only.
std::vector<RvxWriterEpoch> Wrapped(std::vector<RvxWriterEpoch> epochs) {
  for (auto& e : epochs) {
    if (e.rcvTime >= 604800.0) e.rcvTime -= 604800.0;
    e.correctedTime = e.rawRcvTime = e.rcvTime;
  }
  return epochs;
}

class Lineup : public testing::Test {
 protected:
  Lineup() : c_(std::make_unique<LegacyContext>(nullptr)) {
    g_messages.clear();
    legacy_test::AllocateEpochTables(*c_);
    c_->engine_config.MessageFunc = Record;
    c_->lists.epochs_processed = 1;  // every message passes the log's gate
    c_->settings.cycle_test = 2;
    for (const int prn : kPrns) {
      GpsEphRecord r{};
      r.prn = prn;
      r.week = kWeek;
      r.toe = 7200;
      r.toc = r.toe;
      r.sqrt_a = 5153.7;
      EXPECT_EQ(c_->ephemeris.AddGpsEph(r), 0);
    }
  }

  // Both files written and opened; scanned (indexed) unless `scan` is 0.
  void Open(const std::vector<RvxWriterEpoch>& master, const std::vector<RvxWriterEpoch>& remote,
            int direction, int scan = 1) {
    c_->master_rvx.Close();
    c_->remote_rvx.Close();
    RvxWriterHeader header;
    ASSERT_TRUE(WriteRvxFile(dir_.File("m.rvx"), header, master));
    ASSERT_TRUE(WriteRvxFile(dir_.File("r.rvx"), header, remote));
    ASSERT_EQ(c_->master_rvx.Open(dir_.File("m.rvx").c_str(), scan, 8192, kRvxModeRead, 0), 0);
    ASSERT_EQ(c_->remote_rvx.Open(dir_.File("r.rvx").c_str(), scan, 8192, kRvxModeRead, 0), 0);
    c_->run.scan_count = scan;
    c_->settings.reverse = direction;
    if (direction != 0) {
      c_->master_rvx.GoToEnd();
      c_->remote_rvx.GoToEnd();
    }
  }

  // Every common epoch the line-up gives until the end of the data.
  std::vector<double> All(double start, double interval, int direction) {
    std::vector<double> times;
    for (int calls = 0; calls < 100000; ++calls) {
      const std::int32_t r = read_next_epoch(*c_, start, interval, direction);
      if (r == kLineupEnd) return times;
      if (r == kLineupEpoch) times.push_back(c_->lists.epoch_time);
    }
    ADD_FAILURE() << "the line-up did not end";
    return times;
  }

  std::vector<std::uint32_t> MasterPrns() const {
    std::vector<std::uint32_t> prns;
    for (int i = 0; i < kListEntries && c_->lists.master_prns[i] != 0; ++i)
      prns.push_back(c_->lists.master_prns[i]);
    return prns;
  }

  test_support::TempDir dir_{"legacy_lineup"};
  std::unique_ptr<LegacyContext> c_;
};

std::vector<double> Reversed(std::vector<double> v) { return {v.rbegin(), v.rend()}; }

// A remote that starts late and has a gap, its data at 1 s; processing at
// 2 s takes the even common seconds, forward and backward alike.
TEST_F(Lineup, CommonEpochsOnTheGridBothWays) {
  const auto master = Epochs(100.0, 120.0, 1.0);
  const auto remote = Epochs(103.0, 120.0, 1.0, {106.0, 107.0, 108.0});
  const std::vector<double> expect = {104.0, 110.0, 112.0, 114.0, 116.0, 118.0, 120.0};
  Open(master, remote, 0);
  EXPECT_EQ(All(98.0, 2.0, 0), expect);
  c_->lists.master_time = c_->lists.remote_time = 0.0;
  Open(master, remote, 1);
  EXPECT_EQ(All(999999.0, -2.0, 1), Reversed(expect));
}

// Master and remote cross the week end at different epochs: the one still
// in the old week is read until it crosses too, and the first common epoch
// of the new week is kept.
TEST_F(Lineup, WeekRollover) {
  const auto master = Wrapped(Epochs(604795.0, 604805.0, 1.0));
  const auto remote = Wrapped(Epochs(604797.0, 604805.0, 1.0, {604800.0}));
  const std::vector<double> expect = {604797.0, 604798.0, 604799.0, 1.0, 2.0, 3.0, 4.0, 5.0};
  Open(master, remote, 0);
  EXPECT_EQ(All(604000.0, 1.0, 0), expect);
  c_->lists.master_time = c_->lists.remote_time = 0.0;
  Open(master, remote, 1);
  EXPECT_EQ(All(999999.0, -1.0, 1), Reversed(expect));
}

// The grid at 1 s takes 101.004 (trunc(101.009 x 100) = 10100) and not
// 100.006; the window takes a start late in the week and epochs early in
// the next; a zero interval is reported once and takes every epoch.
TEST_F(Lineup, GridWindowAndZeroInterval) {
  const std::vector<RvxWriterEpoch> grid = {Epoch(100.006), Epoch(101.004)};
  Open(grid, grid, 0);
  EXPECT_EQ(All(0.0, 1.0, 0), (std::vector<double>{101.004}));

  c_->lists.master_time = c_->lists.remote_time = 0.0;
  const auto early = Epochs(100.0, 102.0, 1.0);
  Open(early, early, 0);
  EXPECT_EQ(All(604000.0, 1.0, 0), (std::vector<double>{100.0, 101.0, 102.0}));

  c_->lists.master_time = c_->lists.remote_time = 0.0;
  Open(early, early, 0);
  EXPECT_EQ(All(50000.0, 1.0, 0), std::vector<double>{});  // before the window's start

  c_->lists.master_time = c_->lists.remote_time = 0.0;
  Open(grid, grid, 0);
  g_messages.clear();
  EXPECT_EQ(All(0.0, 0.0, 0), (std::vector<double>{100.006, 101.004}));
  EXPECT_EQ(g_messages, std::vector<std::string>{"Zero Interval--Problems may develop"});
}

// Screens: a PRN twice skips the station epoch; a corrupt record is logged
// and passed over; a zero corrected time drops that
// epoch's satellites; a PRN without ephemeris is dropped silently; too few
// satellites with SKIP_EPOCH skip the epoch.
TEST_F(Lineup, ScreensOfAStationEpoch) {
  auto master = Epochs(100.0, 104.0, 1.0);
  auto remote = master;
  master[1].channels.push_back(master[1].channels[0]);          // 101: PRN 3 twice
  remote[2].faults.checksumDelta = 1;                           // 102: refused
  remote[3].correctedTime = 0.0;                                // 103: no usable satellite
  master[4].channels.push_back(Epoch(104.0, {9}).channels[0]);  // 104: PRN 9 has no ephemeris
  for (int direction = 0; direction < 2; ++direction) {
    SCOPED_TRACE(direction);
    g_messages.clear();
    c_->lists.master_time = c_->lists.remote_time = 0.0;
    Open(master, remote, direction);
    const std::vector<double> expect = {100.0, 103.0, 104.0};
    EXPECT_EQ(All(direction ? 999999.0 : 0.0, direction ? -1.0 : 1.0, direction),
              direction ? Reversed(expect) : expect);
    int duplicate = 0, corrupt = 0, zero_time = 0;
    for (const auto& m : g_messages) {
      duplicate += m == "Epoch detected with duplicate satellites (PRN 3)--epoch skipped";
      zero_time += m.rfind("Invalid corrected gps time on PRN ", 0) == 0;
      corrupt += m.find("hecksum") != std::string::npos;
    }
    EXPECT_EQ(duplicate, 1);
    // The scan leaves the refused record out of the index that reverse
    // reading walks; forward the stream meets it.
    EXPECT_EQ(corrupt, direction == 0 ? 1 : 0);
    EXPECT_EQ(zero_time, 4);  // each satellite of the remote's 103
  }
  // The last epoch read forward is 104: PRN 9 is not in the list.
  c_->lists.master_time = c_->lists.remote_time = 0.0;
  Open(master, remote, 0);
  (void)All(0.0, 1.0, 0);
  c_->master_rvx.GoToEpoch(4, 0);
  double t = 0.0;
  ASSERT_EQ(read_station_epoch(*c_, kStationMaster, &t, 0), kStationRead);
  EXPECT_EQ(MasterPrns(), (std::vector<std::uint32_t>{3, 7, 12, 20}));

  c_->settings.skip_epoch[0] = 1;
  c_->settings.skip_epoch[1] = 1;  // the master
  c_->settings.skip_epoch[2] = 6;
  c_->master_rvx.GoToEpoch(0, 0);
  c_->remote_rvx.GoToEpoch(0, 0);
  EXPECT_EQ(read_station_epoch(*c_, kStationMaster, &t, 0), kStationSkipped);
  EXPECT_EQ(g_messages.back(),
            "Skipped MASTER epoch at 100.00 sec because less than 6 satellites (found 4)");
  EXPECT_EQ(read_station_epoch(*c_, kStationRemote, &t, 0), kStationRead);
}

// The master's phases carry whole cycles per PRN; a lock time below the
// cutoff drops the satellite; L2 as primary frequency takes the L2 phase.
TEST_F(Lineup, ChannelValues) {
  auto epochs = Epochs(100.0, 100.0, 1.0);
  SetRvxL2(epochs[0].channels[1], 0.0, 2.0e7 + 7.0 + 3.0, 5000.0, 100.0, 40.0);
  epochs[0].secondBlocks = true;
  epochs[0].channels[2].lockWord = RvxLockWord(2.0);  // PRN 12 locked for 2 s only
  Open(epochs, epochs, 0);
  c_->settings.locktime_cutoff = 10.0f;
  double t = 0.0;
  ASSERT_EQ(read_station_epoch(*c_, kStationMaster, &t, 0), kStationRead);
  EXPECT_EQ(MasterPrns(), (std::vector<std::uint32_t>{3, 7, 20}));
  const sat_meas_rec& m7 = c_->tables.master_meas.get()[7];
  EXPECT_EQ(m7.phase, 7000.0 + 7000.0);
  EXPECT_EQ(m7.l2_phase, 5000.0 - 3500.0);
  EXPECT_EQ(m7.p2_range, 2.0e7 + 10.0);
  ASSERT_EQ(read_station_epoch(*c_, kStationRemote, &t, 0), kStationRead);
  EXPECT_EQ(c_->tables.remote_meas.get()[7].phase, 7000.0);
  EXPECT_EQ(c_->tables.remote_meas.get()[7].l2_phase, 5000.0);

  c_->settings.l2_main = 1;
  c_->remote_rvx.Rewind();
  ASSERT_EQ(read_station_epoch(*c_, kStationRemote, &t, 0), kStationRead);
  EXPECT_EQ(c_->lists.remote_prns[0], 7u);  // the only one with an L2 phase
  EXPECT_EQ(c_->lists.remote_prns[1], 0u);
  EXPECT_EQ(c_->tables.remote_meas.get()[7].phase, 5000.0);
  EXPECT_NEAR(c_->tables.remote_meas.get()[7].doppler, -500.0 * 1227.60 / 1575.42, 1e-9);
}

// A saved position brings the line-up back to the same epoch: by file
// offsets without a scan, by epoch index, and from memory.
TEST_F(Lineup, SavedPositionRestored) {
  const auto epochs = Epochs(100.0, 110.0, 1.0);
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    c_->lists.master_time = c_->lists.remote_time = 0.0;
    Open(epochs, epochs, 0, mode == 0 ? 0 : 1);
    if (mode == 2) {
      for (RvxClass* rvx : {&c_->master_rvx, &c_->remote_rvx}) {
        ASSERT_GT(rvx->AllocEpochBuf(1, nullptr, 1.0, -1), 0);
        ASSERT_EQ(rvx->LoadEpochBuf(0, 0), 11);
        rvx->in_memory = 1;
        rvx->Rewind();
      }
    }
    ASSERT_EQ(All(0.0, 1.0, 0).size(), 11u);
    c_->lists.master_time = c_->lists.remote_time = 0.0;
    if (mode == 0) {
      Open(epochs, epochs, 0, 0);
    } else {
      c_->master_rvx.Rewind();
      c_->remote_rvx.Rewind();
    }
    std::int32_t r = kLineupAgain;
    for (int i = 0; i < 3; ++i) {
      do r = read_next_epoch(*c_, 0.0, 1.0, 0);
      while (r == kLineupAgain);
    }
    EXPECT_EQ(c_->lists.epoch_time, 102.0);
    std::int64_t master = -1, remote = -1;
    tell_epoch_pos(*c_, &master, &remote);
    do r = read_next_epoch(*c_, 0.0, 1.0, 0);
    while (r == kLineupAgain);
    EXPECT_EQ(c_->lists.epoch_time, 103.0);
    (void)All(0.0, 1.0, 0);
    c_->tables.master_meas.get()[3].lock = 77;
    ASSERT_EQ(seek_epoch_pos(*c_, master, remote), 0);
    EXPECT_EQ(c_->tables.master_meas.get()[3].lock, 0u);
    c_->lists.master_time = c_->lists.remote_time = 102.0;
    do r = read_next_epoch(*c_, 0.0, 1.0, 0);
    while (r == kLineupAgain);
    EXPECT_EQ(c_->lists.epoch_time, 103.0);
  }
}

// --- Values that are not numbers ---

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const char kInvalid7[] = "Invalid observation on PRN 7 ignored";

struct InvalidCase {
  const char* what;
  double RvxWriterChannel::*channel;  // one of PRN 7's values, or
  double RvxWriterEpoch::*word;       // a word of the position record
  // The new format's magnitude tests (|code| > 10 m, |phase| > 0.01 cycles)
  // already read a NaN there as no value: nothing to report.
  bool nan_is_absent;
  std::int32_t code_only, iono_model;
  std::vector<std::uint32_t> prns;
  std::vector<std::string> after;  // messages after the report of PRN 7
};

// Each case with NaN, +inf and -inf on the master's epoch: the value counts
// as not given (the satellite is left out, or kept without it), reported
// once; nothing that is not a number reaches the measurement table.
TEST_F(Lineup, ValuesThatAreNotNumbersCountAsNotGiven) {
  using Ch = RvxWriterChannel;
  const std::vector<std::uint32_t> all = {3, 7, 12, 20}, without7 = {3, 12, 20};
  const char* no_doppler = "L1 doppler not available on PRN 7";
  std::vector<std::string> bad_time;
  for (const int prn : kPrns)
    bad_time.push_back("Invalid corrected gps time on PRN " + std::to_string(prn) +
                       "--satellite skipped");
  const InvalidCase cases[] = {
      {"code", &Ch::code, nullptr, true, 0, 0, without7, {}},
      {"L1 carrier", &Ch::phase, nullptr, true, 0, 0, without7, {}},
      {"L1 carrier, code only", &Ch::phase, nullptr, true, 1, 0, all, {}},
      {"Doppler", &Ch::doppler, nullptr, false, 0, 0, without7, {no_doppler}},
      {"Doppler, code only", &Ch::doppler, nullptr, false, 1, 0, all, {}},
      {"P2", &Ch::p2, nullptr, true, 0, 0, all, {}},
      {"L2 carrier", &Ch::l2Phase, nullptr, true, 0, 0, all, {}},
      // Without L2 there is no ionosphere-free carrier: left out.
      {"L2 carrier, ionosphere-free", &Ch::l2Phase, nullptr, true, 0, kIonoFree, without7, {}},
      {"corrected time", nullptr, &RvxWriterEpoch::correctedTime, false, 0, 0, {}, bad_time},
  };
  for (const InvalidCase& k : cases) {
    for (const double v : {kNaN, kInf, -kInf}) {
      SCOPED_TRACE(std::string(k.what) + " " + std::to_string(v));
      c_->raw_screen = raw_screen_state{};
      c_->settings.code_only = k.code_only;
      c_->settings.iono_model = k.iono_model;
      auto epochs = Epochs(100.0, 100.0, 1.0);
      RvxWriterEpoch& e = epochs[0];
      e.secondBlocks = true;
      for (RvxWriterChannel& ch : e.channels)
        SetRvxL2(ch, ch.code + 1.0, ch.code + 2.0, 800.0 * ch.prn, 100.0, 40.0);
      if (k.channel != nullptr) e.channels[1].*k.channel = v;
      if (k.word != nullptr) e.*k.word = v;
      Open(epochs, epochs, 0);
      g_messages.clear();
      double t = 0.0;
      ASSERT_EQ(read_station_epoch(*c_, kStationMaster, &t, 0), kStationRead);
      EXPECT_EQ(MasterPrns(), k.prns);
      std::vector<std::string> expected;
      if (k.channel != nullptr && !(std::isnan(v) && k.nan_is_absent))
        expected.push_back(kInvalid7);
      expected.insert(expected.end(), k.after.begin(), k.after.end());
      EXPECT_EQ(g_messages, expected);
      for (const std::uint32_t prn : MasterPrns()) {
        const sat_meas_rec& m = c_->tables.master_meas.get()[prn];
        for (const double x : {m.ca_range, m.phase, m.doppler, m.p2_range, m.l2_phase,
                               m.corrected_time, m.iono_free_phase})
          EXPECT_TRUE(std::isfinite(x)) << "PRN " << prn;
      }
    }
  }
}

// The report comes once per satellite until it is read with numbers again:
// PRN 7's carrier is infinite at 100-101 and 103-104 (good at 102), PRN 3's
// code at 101; and only at epochs read for the first time, so reading
// the file again (a further pass) reports nothing. In reverse the runs are
// met from their ends. An infinite code is no code for the duplicate test
// either: PRN 12 twice at 105, once without a number, is no duplicate.
TEST_F(Lineup, InvalidValuesReportedOnceUntilReadWithNumbers) {
  auto epochs = Epochs(100.0, 105.0, 1.0);
  for (const int i : {0, 1, 3, 4}) epochs[static_cast<std::size_t>(i)].channels[1].phase = kInf;
  epochs[1].channels[0].code = kInf;
  epochs[5].channels.push_back(epochs[5].channels[2]);
  epochs[5].channels.back().code = -kInf;
  const auto reports = [this](int direction) {
    std::vector<std::string> r;
    double t = 0.0;
    for (int i = 0; i < 6; ++i) {
      g_messages.clear();
      EXPECT_EQ(read_station_epoch(*c_, kStationMaster, &t, direction), kStationRead);
      for (const std::string& m : g_messages) r.push_back(std::to_string(t) + " " + m);
    }
    return r;
  };
  const std::string ignored = " ignored";
  const struct {
    int direction;
    std::vector<std::string> reports;
  } cases[] = {
      {0,
       {"100.000000 Invalid observation on PRN 7" + ignored,
        "101.000000 Invalid observation on PRN 3" + ignored,
        "103.000000 Invalid observation on PRN 7" + ignored,
        "105.000000 Invalid observation on PRN 12" + ignored}},
      {1,
       {"105.000000 Invalid observation on PRN 12" + ignored,
        "104.000000 Invalid observation on PRN 7" + ignored,
        "101.000000 Invalid observation on PRN 3" + ignored,
        "101.000000 Invalid observation on PRN 7" + ignored}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.direction);
    c_->raw_screen = raw_screen_state{};
    Open(epochs, epochs, k.direction);
    EXPECT_EQ(reports(k.direction), k.reports);
    if (k.direction == 0) {
      c_->master_rvx.Rewind();
    } else {
      c_->master_rvx.GoToEnd();
    }
    EXPECT_EQ(reports(k.direction), std::vector<std::string>{});
  }
}

}  // namespace
