// The epoch line-up: the example set's common epochs in both directions
// against the simulator's truth, and small written files for the integer-ms
// match, the interval, the window edges, a lagging master, a master that
// starts late and ends early, a refused record in both directions and the
// saved file positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/config/apply_config.h"
#include "engine/config/baseline_list.h"
#include "engine/epoch/epoch_lineup.h"
#include "engine/kar/kar_tuning.h"
#include "gnss/core/last_error.h"
#include "tests/support/allocation_count.h"
#include "tests/support/case_name.h"
#include "tests/support/data_skip.h"
#include "tests/support/temp_dir.h"
#include "tools/rvx_writer/rvx_writer.h"

namespace {

std::vector<std::string> g_messages;
void Record(double, const char* text) { g_messages.emplace_back(text); }

int Count(const std::string& text) {
  int n = 0;
  for (const std::string& m : g_messages) n += m == text ? 1 : 0;
  return n;
}

constexpr double kOpenEnd = 1000000.0;  // s, the default end time

struct Accepted {
  std::int32_t ms;
  std::vector<int> masters;  // 1 per master present at the epoch
};

class LineUp : public testing::Test {
 protected:
  LineUp() : ctx_(std::make_unique<EngineContext>(&stop_)) { g_messages.clear(); }

  // Masters' files then the remote's; scanned (epoch index) when `scan`.
  void Build(const std::vector<std::string>& masters, const std::string& remote, bool scan,
             bool reverse) {
    CDataSet& d = ctx_->dataSet;
    const auto count = static_cast<std::int32_t>(masters.size());
    std::uint32_t words[kMaxBaselines];
    const std::int32_t baselines = BuildBaselineList(count, 1, words);
    ASSERT_EQ(AllocDataArrays(d, count, 1, baselines, words), 0) << GetLastErrorText();
    d.log.func = Record;
    d.scanCount = scan ? 1u : 0u;
    ctx_->settings.direction = reverse ? 1u : 0u;
    ctx_->settings.endTime = kOpenEnd;
    for (std::int32_t i = 0; i <= count; ++i) {
      StationData& s = i < count ? d.masters[i] : d.remotes[0];
      const std::string& file = i < count ? masters[static_cast<std::size_t>(i)] : remote;
      std::snprintf(s.rawFile, sizeof s.rawFile, "%s", file.c_str());
      s.reader = &s.rvx;
      ASSERT_EQ(s.rvx.Open(file.c_str(), scan ? 1 : 0, 4096, kRvxModeRead, 0), 0)
          << s.rvx.error_text;
      if (reverse) s.rvx.GoToEnd();
    }
  }

  // Writes a station file with empty epochs at the given times (s of week);
  // the epoch at `corrupt` (when given) gets a wrong checksum.
  std::string Station(const std::string& name, const std::vector<double>& times,
                      double corrupt = -1.0, std::int32_t receiver = 0) {
    std::vector<RvxWriterEpoch> epochs;
    for (const double t : times) {
      RvxWriterEpoch e;
      e.rawRcvTime = e.rcvTime = e.correctedTime = t;
      if (t == corrupt) e.faults.checksumDelta = 1;
      epochs.push_back(e);
    }
    const std::string path = dir_.File(name);
    RvxWriterHeader header;
    header.receiverType = receiver;
    EXPECT_TRUE(WriteRvxFile(path, header, epochs));
    return path;
  }

  // Line-up calls until -1 (each accepted epoch counted as processed);
  // the -2 results in `skipped`.
  std::vector<Accepted> Run(std::int32_t intervalMs = 0, int* skipped = nullptr) {
    std::vector<Accepted> out;
    CDataSet& d = ctx_->dataSet;
    for (int call = 0; call < 100000; ++call) {
      const int r = LineUpEpoch(*ctx_, intervalMs, 0);
      if (r == kLineUpEnd) break;
      if (r == kLineUpSkipped && skipped != nullptr) ++*skipped;
      if (r != kLineUpCommon) continue;
      Accepted a{d.remotes[0].epochTimeMs, {}};
      EXPECT_EQ(d.epochTime, a.ms * 0.001);
      for (std::int32_t m = 0; m < d.masterCount; ++m)
        a.masters.push_back(static_cast<int>(d.masters[m].epochPresent));
      out.push_back(a);
      ++d.epochsProcessed;
    }
    return out;
  }

  static std::vector<std::int32_t> Times(const std::vector<Accepted>& v) {
    std::vector<std::int32_t> t;
    for (const Accepted& a : v) t.push_back(a.ms);
    return t;
  }

  std::atomic<std::uint32_t> stop_{0};
  std::unique_ptr<EngineContext> ctx_;
  test_support::TempDir dir_{"talvo_lineup"};
};

// The truth file's epoch line: "epochs <count> <interval ms> <week> <first s>".
struct TruthEpochs {
  int count = 0;
  int intervalMs = 0;
  int week = 0;
  double first = 0.0;
};
TruthEpochs ReadTruthEpochs(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  TruthEpochs t;
  while (std::getline(file, line)) {
    std::istringstream in(line);
    std::string key;
    if (in >> key && key == "epochs") {
      in >> t.count >> t.intervalMs >> t.week >> t.first;
      break;
    }
  }
  return t;
}

class ExampleLineUp : public LineUp, public testing::WithParamInterface<bool> {};

// Every common epoch of the example set, in order, and no other; both
// masters take part at each (the simulator writes the truth's epochs at
// every station).
TEST_P(ExampleLineUp, CommonEpochsOfTheTruthFile) {
  const bool reverse = GetParam();
  const std::string ex = std::string(TALVO_SOURCE_DIR) + "/examples/";
  const TruthEpochs truth = ReadTruthEpochs(ex + "example.truth");
  ASSERT_GT(truth.count, 0);
  Build({ex + "example_base1.rvx", ex + "example_base2.rvx"}, ex + "example_rover.rvx", true,
        reverse);
  std::vector<std::int32_t> expected;
  for (int i = 0; i < truth.count; ++i) {
    const int k = reverse ? truth.count - 1 - i : i;
    expected.push_back(static_cast<std::int32_t>(truth.first * 1000.0) + k * truth.intervalMs);
  }
  ctx_->settings.dataIntervalMs = truth.intervalMs;
  const std::vector<Accepted> got = Run(kConfiguredInterval);
  EXPECT_EQ(Times(got), expected);
  for (const Accepted& a : got) EXPECT_EQ(a.masters, (std::vector<int>{1, 1})) << a.ms;
  // The masters' files end with the remote's; the first master's end is
  // logged, the second's ends the line-up.
  const std::string end = reverse ? "Reached start-of-file (on reverse direction) in "
                                  : "Reached end-of-file (on forward direction) in ";
  EXPECT_EQ(Count(end + ex + "example_base1.rvx"), 1);
  EXPECT_EQ(Count(end + ex + "example_base2.rvx"), 1);
}
INSTANTIATE_TEST_SUITE_P(BothDirections, ExampleLineUp, testing::Bool());

// Real receiver files (../shared/data/real): the common epochs are the times
// both files hold, found here by reading each file through on its own and
// intersecting the two lists; the README gives their counts (2880 epochs at
// 30 s for DELF and ZEGV, 360 at 1 Hz for the car against 3034, whose
// epochs are all flagged kinematic).
struct RealPair {
  const char* master;
  const char* remote;
  std::size_t common;
  bool reverse;
  bool kinematic;  // every remote epoch flagged kinematic
};
// The pair's file names without ".rvx" and the direction: nl_delf_nl_zegv_Reverse.
std::string RealPairName(const RealPair& p) {
  const auto stem = [](const char* file) {
    const std::string name = test_support::CaseName(file);
    return name.substr(0, name.rfind("_rvx"));
  };
  return stem(p.master) + "_" + stem(p.remote) + (p.reverse ? "_Reverse" : "_Forward");
}
void PrintTo(const RealPair& p, std::ostream* os) { *os << RealPairName(p); }

class RealLineUp : public LineUp, public testing::WithParamInterface<RealPair> {};

std::vector<std::int32_t> FileTimes(const std::string& path) {
  std::vector<std::int32_t> times;
  RvxClass rvx;
  if (rvx.Open(path.c_str(), 0, 4096, kRvxModeRead, 0) != 0) return times;
  while (rvx.ReadEpoch() == 0) times.push_back(rvx.record.rcv_time_ms);
  return times;
}

TEST_P(RealLineUp, CommonEpochsOfBothFiles) {
  const RealPair& p = GetParam();
  const std::string real = std::string(TALVO_DATA_DIR) + "/real/";
  for (const char* name : {p.master, p.remote})
    if (!std::filesystem::exists(real + name))
      GTEST_SKIP() << test_support::MissingDataText(real + name);
  std::vector<std::int32_t> master = FileTimes(real + p.master);
  std::vector<std::int32_t> remote = FileTimes(real + p.remote);
  std::sort(master.begin(), master.end());
  std::sort(remote.begin(), remote.end());
  std::vector<std::int32_t> expected;
  std::set_intersection(master.begin(), master.end(), remote.begin(), remote.end(),
                        std::back_inserter(expected));
  ASSERT_EQ(expected.size(), p.common);
  if (p.reverse) std::reverse(expected.begin(), expected.end());
  Build({real + p.master}, real + p.remote, true, p.reverse);
  const std::vector<Accepted> got = Run();
  EXPECT_EQ(Times(got), expected);
  for (const Accepted& a : got) EXPECT_EQ(a.masters, std::vector<int>{1}) << a.ms;
  EXPECT_EQ(ctx_->dataSet.remotes[0].kinematicCount,
            p.kinematic ? static_cast<std::int32_t>(remote.size()) : 0);
  EXPECT_EQ(ctx_->dataSet.masters[0].kinematicCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Real, RealLineUp,
                         testing::Values(RealPair{"nl_delf.rvx", "nl_zegv.rvx", 2880, false, false},
                                         RealPair{"nl_delf.rvx", "nl_zegv.rvx", 2880, true, false},
                                         RealPair{"jp_3034.rvx", "jp_sept.rvx", 360, false, true},
                                         RealPair{"jp_3034.rvx", "jp_sept.rvx", 360, true, true}),
                         [](const testing::TestParamInfo<RealPair>& param) {
                           return RealPairName(param.param);
                         });

// With the example ephemerides: the week of the data (truth file), the
// masters' carrier offsets (PRN x 1000 cycles on L1, PRN x -500 on L2), the
// remote's raw carriers, a disabled GLONASS satellite reported once per
// station, and no allocation while epochs are lined up and screened.
TEST_F(LineUp, ExampleScreeningAndNoAllocation) {
  const std::string ex = std::string(TALVO_SOURCE_DIR) + "/examples/";
  Build({ex + "example_base1.rvx", ex + "example_base2.rvx"}, ex + "example_rover.rvx", true,
        false);
  CDataSet& d = ctx_->dataSet;
  ASSERT_EQ(d.ephemeris.LoadEppFile((ex + "example.epp").c_str(), 1), 0) << GetLastErrorText();
  ASSERT_EQ(LineUpEpoch(*ctx_, 0, 0), kLineUpCommon);
  EXPECT_EQ(d.week, ReadTruthEpochs(ex + "example.truth").week);
  for (StationData* s : {&d.masters[0], &d.remotes[0]}) {
    const bool master = s->kind == kStationMaster;
    int listed = 0;
    for (int i = 0; s->prnList[i] != 0; ++i, ++listed) {
      const int p = s->prnList[i];
      ASSERT_LT(p, kFirstGlonassPrn);
      const RvxChannel* raw = s->rvx.GetChannel(p, nullptr, nullptr);
      ASSERT_NE(raw, nullptr);
      const SatObs& o = s->obs[p];
      EXPECT_EQ(o.prn, p);
      EXPECT_EQ(o.l1Carrier - raw->phase, master ? 1000.0 * p : 0.0) << p;
      if (o.l2Present != 0) {
        EXPECT_EQ(o.l2Carrier - raw->l2_phase, master ? -500.0 * p : 0.0) << p;
      }
      EXPECT_EQ(o.caCode, raw->code);
    }
    EXPECT_GE(listed, 4) << s->rawFile;
  }
  const auto glonassLines = [] {
    int n = 0;
    for (const std::string& m : g_messages) n += m.rfind("GLONASS satellited ", 0) == 0 ? 1 : 0;
    return n;
  };
  const int first = glonassLines();
  EXPECT_GT(first, 0);

  d.log.func = nullptr;
  test_support::StartCountingAllocations();
  int common = 0;
  for (int call = 0; call < 1200 && common < 1000; ++call)
    common += LineUpEpoch(*ctx_, 0, 0) == kLineUpCommon ? 1 : 0;
  const long allocations = test_support::StopCountingAllocations();
  EXPECT_EQ(common, 1000);
  EXPECT_EQ(allocations, 0);
  d.log.func = Record;
  for (int i = 0; i < 5; ++i) LineUpEpoch(*ctx_, 0, 0);
  EXPECT_EQ(glonassLines(), first);
}

// Times compared in integer ms; the interval and the window on the remote's
// time. Hand-made cases: 100.000 and 100.001 s differ by one ms; 100.5 s is
// no multiple of 1000 ms; the window starts at 100 s.
struct Case {
  const char* what;
  std::vector<double> master, remote;
  std::int32_t intervalMs;
  double start, end;
  std::vector<std::int32_t> accepted;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class LineUpCases : public LineUp, public testing::WithParamInterface<Case> {};

TEST_P(LineUpCases, AcceptedEpochs) {
  const Case& c = GetParam();
  Build({Station("m.rvx", c.master)}, Station("r.rvx", c.remote), false, false);
  ctx_->settings.startTime = c.start;
  ctx_->settings.endTime = c.end;
  EXPECT_EQ(Times(Run(c.intervalMs)), c.accepted) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineUpCases,
    testing::Values(
        Case{"same ms", {100.0, 101.0}, {100.0, 101.0}, 0, 0.0, kOpenEnd, {100000, 101000}},
        Case{"one ms apart", {100.0, 101.0}, {100.001, 101.0}, 0, 0.0, kOpenEnd, {101000}},
        Case{"within half a ms", {100.0}, {100.0004}, 0, 0.0, kOpenEnd, {100000}},
        Case{"100.5 s at 1 s",
             {100.0, 100.5, 101.0},
             {100.0, 100.5, 101.0},
             1000,
             0.0,
             kOpenEnd,
             {100000, 101000}},
        Case{"100.5 s, interval 0",
             {100.0, 100.5},
             {100.0, 100.5},
             0,
             0.0,
             kOpenEnd,
             {100000, 100500}},
        Case{"at the start",
             {99.5, 100.0, 100.5},
             {99.5, 100.0, 100.5},
             0,
             100.0,
             kOpenEnd,
             {100000, 100500}},
        Case{"end time processed",
             {100.0, 101.0, 102.0, 103.0},
             {100.0, 101.0, 102.0, 103.0},
             0,
             0.0,
             102.0,
             {100000, 101000, 102000}}),
    [](const testing::TestParamInfo<Case>& param) {
      return test_support::CaseName(param.param.what);
    });

TEST_F(LineUp, EndTimeStopsWithMessage) {
  Build({Station("m.rvx", {100.0, 101.0, 102.0})}, Station("r.rvx", {100.0, 101.0, 102.0}), false,
        false);
  ctx_->settings.endTime = 101.0;
  EXPECT_EQ(Times(Run()), (std::vector<std::int32_t>{100000, 101000}));
  EXPECT_EQ(Count("Reached end-time of 101.0 in FORWARD direction--stopped processing"), 1);
}

// A master 5 s behind the remote: each call reads the master alone until it
// reaches the remote's epoch; the remote's reader does not move meanwhile.
TEST_F(LineUp, LaggingMasterReadAlone) {
  Build({Station("m.rvx", {100, 101, 102, 103, 104, 105, 106})}, Station("r.rvx", {105, 106}), true,
        false);
  CDataSet& d = ctx_->dataSet;
  int calls = 0;
  int r = kLineUpNotYet;
  while (r == kLineUpNotYet && calls < 20) {
    r = LineUpEpoch(*ctx_, 0, 0);
    ++calls;
    if (r == kLineUpNotYet) {
      EXPECT_EQ(d.remotes[0].rvx.current_index, 1);
    }
  }
  EXPECT_EQ(r, kLineUpCommon);
  EXPECT_EQ(calls, 6);  // the first round reads both, then 100 -> 105 one by one
  EXPECT_EQ(d.epochTime, 105.0);
  EXPECT_EQ(d.masters[0].rvx.current_index, 6);
  EXPECT_EQ(Times(Run()), (std::vector<std::int32_t>{106000}));
}

// A second master that starts 5 s late, misses one epoch and ends 2 s early
// takes part at every epoch it has (holding an epoch read ahead until the
// remote reaches it); every remote epoch lines up with the first master, in
// both directions.
TEST_F(LineUp, MasterJoinsLateWithGapAndEndsEarly) {
  for (const bool reverse : {false, true}) {
    SCOPED_TRACE(reverse ? "reverse" : "forward");
    ctx_ = std::make_unique<EngineContext>(&stop_);
    const std::vector<double> all{100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110};
    const std::vector<double> late{105, 106, 108};
    Build({Station("m1.rvx", all), Station("m2.rvx", late)}, Station("r.rvx", all), true, reverse);
    const std::vector<Accepted> got = Run();
    ASSERT_EQ(got.size(), all.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      const double t = all[reverse ? all.size() - 1 - i : i];
      const bool second = t == 105 || t == 106 || t == 108;
      EXPECT_EQ(got[i].ms, static_cast<std::int32_t>(t * 1000));
      EXPECT_EQ(got[i].masters, (std::vector<int>{1, second ? 1 : 0})) << got[i].ms;
    }
  }
}

// A second master with an old type-9 receiver is no ended file: the run
// ends at its first epoch.
TEST_F(LineUp, UnsupportedMasterReceiverEndsTheRun) {
  const std::vector<double> times{100, 101};
  Build({Station("m1.rvx", times), Station("m2.rvx", times, -1.0, 9)}, Station("r.rvx", times),
        false, false);
  EXPECT_EQ(LineUpEpoch(*ctx_, 0, 0), kLineUpEnd);
  EXPECT_EQ(Count("cannot compute type-9 clock offset--Old style type-9 receiver currently not "
                  "supported"),
            1);
}

// Times 300000 s or more apart: logged once per run of such line-ups (the
// count starts again after a match), and the master is read on until it
// reaches the remote.
TEST_F(LineUp, LargeTimeDifferenceLoggedOncePerRun) {
  Build({Station("m.rvx", {100, 101, 400101, 500, 400103})},
        Station("r.rvx", {400100, 400101, 400103}), false, false);
  EXPECT_EQ(Times(Run()), (std::vector<std::int32_t>{400101000, 400103000}));
  EXPECT_EQ(Count("Large time difference detected between master (100) and remote (400100) on "
                  "baseline BL1--data may not line up"),
            1);
  EXPECT_EQ(Count("Large time difference detected between master (500) and remote (400103) on "
                  "baseline BL1--data may not line up"),
            1);
  int large = 0;
  for (const std::string& m : g_messages) large += m.rfind("Large time", 0) == 0 ? 1 : 0;
  EXPECT_EQ(large, 2);
}

// A record with a wrong checksum in the remote's file is logged and passed
// over (-2) in both directions; every other epoch lines up.
TEST_F(LineUp, RefusedRecordSkippedBothWays) {
  for (const bool reverse : {false, true}) {
    SCOPED_TRACE(reverse ? "reverse" : "forward");
    ctx_ = std::make_unique<EngineContext>(&stop_);
    g_messages.clear();
    const std::vector<double> times{100, 101, 102, 103, 104};
    // Forward the file is read without an index. In reverse the index is
    // built from a sound file and the record goes bad after the scan (one
    // byte of its position block changed, so its checksum no longer holds).
    Build({Station("m.rvx", times)}, Station("r.rvx", times, reverse ? -1.0 : 102.0), reverse,
          reverse);
    if (reverse) {
      const RvxIndexEntry& entry = ctx_->dataSet.remotes[0].rvx.index[2];
      std::fstream file(dir_.File("r.rvx"), std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(entry.offset + kRvxRecordHeaderSize + 4);
      file.put('\x55');
      file.close();
      std::fflush(ctx_->dataSet.remotes[0].rvx.stream);  // drop what the reader buffered
    }
    int skipped = 0;
    const std::vector<Accepted> got = Run(0, &skipped);
    std::vector<std::int32_t> expected{100000, 101000, 103000, 104000};
    if (reverse) expected = {104000, 103000, 101000, 100000};
    EXPECT_EQ(Times(got), expected);
    EXPECT_EQ(skipped, 1);
    EXPECT_EQ(Count("Invalid Record Checksum in " + dir_.File("r.rvx") +
                    "--file may have been corrupted"),
              1);
  }
}

// A master catching up on the remote skips a refused record: the remote
// keeps the epoch it holds, and the master lines up with it there.
TEST_F(LineUp, RemoteKeepsItsEpochWhileMasterSkips) {
  Build({Station("m.rvx", {101, 102, 103, 104, 105, 106}, 103.0)}, Station("r.rvx", {105, 106}),
        false, false);
  int skipped = 0;
  EXPECT_EQ(Times(Run(0, &skipped)), (std::vector<std::int32_t>{105000, 106000}));
  EXPECT_EQ(skipped, 1);
}

// Saved positions bring every reader back: after a restore the line-up
// repeats the same epochs, by byte offset (forward, no index) and by epoch
// cursor (indexed).
TEST_F(LineUp, SavedPositionsRestored) {
  for (const bool scan : {false, true}) {
    SCOPED_TRACE(scan ? "epoch cursor" : "byte offset");
    ctx_ = std::make_unique<EngineContext>(&stop_);
    const std::vector<double> times{100, 101, 102, 103};
    Build({Station("m.rvx", times)}, Station("r.rvx", {99, 101, 102, 103}), scan, false);
    ASSERT_EQ(LineUpEpoch(*ctx_, 0, 0), kLineUpNotYet);  // 100 against 99
    std::int64_t saved[kFilePositionSlots] = {};
    SaveFilePositions(*ctx_, saved);
    EXPECT_EQ(Times(Run()), (std::vector<std::int32_t>{101000, 102000, 103000}));
    ASSERT_EQ(RestoreFilePositions(*ctx_, saved), 0) << GetLastErrorText();
    EXPECT_EQ(Times(Run()), (std::vector<std::int32_t>{101000, 102000, 103000}));
  }
}

// Positions saved in the middle of a line-up, while the remote holds the
// epoch the lagging master is reading towards (as the first-epoch search
// saves them before every call): after the restore that epoch is read again
// and lines up, by byte offset and by epoch cursor in both directions.
TEST_F(LineUp, SavedWhileHoldingReadsTheHeldEpochAgain) {
  struct Way {
    const char* what;
    bool scan, reverse;
    std::vector<double> master, remote;
    std::vector<std::int32_t> accepted;
  };
  const Way ways[] = {
      {"byte offset", false, false, {101, 102, 103, 104, 105, 106}, {105, 106}, {105000, 106000}},
      {"epoch cursor", true, false, {101, 102, 103, 104, 105, 106}, {105, 106}, {105000, 106000}},
      {"epoch cursor, reverse",
       true,
       true,
       {105, 106, 107, 108, 109, 110},
       {105, 106},
       {106000, 105000}},
  };
  for (const Way& w : ways) {
    SCOPED_TRACE(w.what);
    ctx_ = std::make_unique<EngineContext>(&stop_);
    Build({Station("m.rvx", w.master)}, Station("r.rvx", w.remote), w.scan, w.reverse);
    std::int64_t saved[kFilePositionSlots] = {};
    ASSERT_EQ(LineUpEpoch(*ctx_, 0, 0), kLineUpNotYet);
    ASSERT_EQ(LineUpEpoch(*ctx_, 0, 0), kLineUpNotYet);
    SaveFilePositions(*ctx_, saved);
    EXPECT_EQ(Times(Run()), w.accepted);
    ASSERT_EQ(RestoreFilePositions(*ctx_, saved), 0) << GetLastErrorText();
    EXPECT_EQ(Times(Run()), w.accepted);
  }
}

// A position the reader cannot go to: the first failure ends the restore
// with its text, by byte offset (forward, no index) and by epoch cursor.
TEST_F(LineUp, RestoreFailureNamesTheFile) {
  for (const bool scan : {false, true}) {
    SCOPED_TRACE(scan ? "epoch cursor" : "byte offset");
    ctx_ = std::make_unique<EngineContext>(&stop_);
    Build({Station("m.rvx", {100, 101})}, Station("r.rvx", {100, 101}), scan, false);
    std::int64_t saved[kFilePositionSlots] = {};
    SaveFilePositions(*ctx_, saved);
    saved[scan ? kFirstRemoteSlot : 0] = scan ? 3 : -1;
    ASSERT_EQ(RestoreFilePositions(*ctx_, saved), 1);
    EXPECT_EQ(std::string(GetLastErrorText()),
              scan ? "Failure to move file position for RVX file '" + dir_.File("r.rvx") + "'"
                   : "Failure to move file location for RVX file '" + dir_.File("m.rvx") + "'");
  }
}

// The window as the configuration sets it up: the defaults (start 0, end
// 1000000 s) are no window, so data of the week's first and last hours line
// up in both directions; a TIMERANGE across the week's end, in seconds of
// week or in full GPS seconds (week 2400), starts at its first second and
// stops after its last, in both directions (in reverse from its end).
struct WindowCase {
  const char* what;
  const char* cfg;
  std::vector<double> times;  // s of week, of both stations
  std::vector<std::int32_t> accepted;
  const char* endMessage;  // null: the data end first
};
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.what; }

class ConfiguredWindow : public LineUp, public testing::WithParamInterface<WindowCase> {};

TEST_P(ConfiguredWindow, AcceptedEpochs) {
  const WindowCase& c = GetParam();
  dir_.Write("Manufact.dtm",
             "Ellipse {\n Name: WGS84\n a: 6378137.0\n f: 298.257223563\n}\n"
             "Datum {\n Name: WGS84\n EllName: WGS84\n}\n");
  dir_.Write("MANUFACT.ADF", "$NEWANTPROF\n");
  const std::string text =
      "MASTER_FILE=" + Station("m.rvx", c.times) +
      "\nMASTER_POS=45 30 0 -73 35 0 50\nREMOTE_FILE=" + Station("r.rvx", c.times) + "\n" + c.cfg;
  talvo_config_struct& config = ctx_->config;
  config.flags = TALVO_FLAG_CFG_TEXT;
  config.cfgText = text.c_str();
  config.processingMode = 1;
  std::snprintf(config.programDir, sizeof config.programDir, "%s", dir_.Path().c_str());
  std::snprintf(config.outputName, sizeof config.outputName, "%s", dir_.File("job").c_str());
  ASSERT_EQ(ApplyConfig(*ctx_), 0) << GetLastErrorText();
  CDataSet& d = ctx_->dataSet;
  d.log.func = Record;
  d.scanCount = 1;
  for (StationData* s : {&d.masters[0], &d.remotes[0]}) {
    s->reader = &s->rvx;
    ASSERT_EQ(s->rvx.Open(s->rawFile, 1, 4096, kRvxModeRead, 0), 0) << s->rvx.error_text;
    if (ctx_->settings.direction != 0) s->rvx.GoToEnd();
  }
  EXPECT_EQ(Times(Run(kConfiguredInterval)), c.accepted) << c.what;
  int ends = 0;
  for (const std::string& m : g_messages) ends += m.rfind("Reached end-time", 0) == 0 ? 1 : 0;
  EXPECT_EQ(ends, c.endMessage != nullptr ? 1 : 0);
  if (c.endMessage != nullptr) {
    EXPECT_EQ(Count(c.endMessage), 1);
  }
}

const std::vector<double> kSunday{3600, 3601, 3602};          // 01:00 on Sunday
const std::vector<double> kSaturday{590400, 590401, 590402};  // 20:00 on Saturday
const std::vector<double> kWeekEnd{604797, 604798, 604799, 0, 1, 2, 3};

INSTANTIATE_TEST_SUITE_P(
    Table, ConfiguredWindow,
    testing::Values(
        WindowCase{"defaults, Sunday", "", kSunday, {3600000, 3601000, 3602000}, nullptr},
        WindowCase{"defaults, Sunday, reverse",
                   "PROCESS_DIR=REVERSE\n",
                   kSunday,
                   {3602000, 3601000, 3600000},
                   nullptr},
        WindowCase{"defaults, Saturday", "", kSaturday, {590400000, 590401000, 590402000}, nullptr},
        WindowCase{"defaults, Saturday, reverse",
                   "PROCESS_DIR=REVERSE\n",
                   kSaturday,
                   {590402000, 590401000, 590400000},
                   nullptr},
        WindowCase{"END_TIME 0, Saturday",
                   "END_TIME=0\n",
                   kSaturday,
                   {590400000, 590401000, 590402000},
                   nullptr},
        WindowCase{"TIMERANGE ALL, Sunday, reverse",
                   "TIMERANGE=ALL 0 0 0\nPROCESS_DIR=REVERSE\n",
                   kSunday,
                   {3602000, 3601000, 3600000},
                   nullptr},
        WindowCase{"START_TIME with the open end, Saturday",
                   "START_TIME=590401\n",
                   kSaturday,
                   {590401000, 590402000},
                   nullptr},
        WindowCase{"TIMERANGE across the week end",
                   "TIMERANGE=RANGE 604798 2 1\n",
                   kWeekEnd,
                   {604798000, 604799000, 0, 1000, 2000},
                   "Reached end-time of 2.0 in FORWARD direction--stopped processing"},
        WindowCase{"TIMERANGE across the week end, reverse",
                   "TIMERANGE=RANGE 604798 2 1\nPROCESS_DIR=REVERSE\n",
                   kWeekEnd,
                   {2000, 1000, 0, 604799000, 604798000},
                   "Reached end-time of 604798.0 in REVERSE direction--stopped processing"},
        WindowCase{"TIMERANGE in full GPS seconds across the week end",
                   "TIMERANGE=RANGE 1452124798 1452124802 2\n",
                   kWeekEnd,
                   {604798000, 604799000, 0, 1000, 2000},
                   "Reached end-time of 2.0 in FORWARD direction--stopped processing"}),
    [](const testing::TestParamInfo<WindowCase>& param) {
      return test_support::CaseName(param.param.what);
    });

}  // namespace
