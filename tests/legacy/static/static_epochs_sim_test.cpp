// The epoch readers of the fixed-static scan and of its solution passes on
// simulated data (1 Hz, 3 km, GPS above 7 degrees, the base
// asked for by BASE_SAT): what each epoch gives with and without a static
// data set, the base slip, the satellites of a set, the end of the range
// and of the data; the scan's skipped and kinematic epochs.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "legacy/filter/base_sat.h"
#include "legacy/filter/epoch_reading.h"
#include "legacy/filter/sat_positions.h"
#include "legacy/filter/sat_tables.h"
#include "legacy/static/fixed_init.h"
#include "tests/legacy/filter/float_drive.h"
#include "tests/legacy/filter/message_capture.h"

namespace {

using legacy_test::Drive;
using legacy_test::FloatDrive;
using legacy_test::MessageCapture;
using legacy_test::SimSet;

constexpr const char kSky[] =
    "start = 2026-04-14 12:00:00\ninterval = 1\nnoise = 0.3 0.01 0.05\nmask = 7\n"
    "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
    "station = r\nrole = remote\nmark = 47.27 8.52 455.3\nantenna = 1.8\nreceiver = 1\n"
    "clock = -3.7e-4 -2e-9\n";
constexpr double kNoEnd = 999999.0;  // s

// One simulated set and a context over it, the base given by BASE_SAT.
struct SimRun {
  SimSet set;
  std::unique_ptr<FloatDrive> drive;
  std::unique_ptr<MessageCapture> log;
  double t0 = 0.0;  // s of week, the first epoch

  // `lines` appended to the sky (station keys belong to the remote).
  std::string Make(const std::string& lines, std::int32_t base) {
    const std::string made = legacy_test::MakeSimSet(kSky + lines, &set);
    if (!made.empty()) return made;
    drive = std::make_unique<FloatDrive>(set, Drive{});
    LegacyContext& c = drive->c;
    log = std::make_unique<MessageCapture>(c);
    c.settings.base_sat = base;
    c.settings.end_time = kNoEnd;
    t0 = set.result.truth.first_epoch.sow;
    return "";
  }
  LegacyContext& c() { return drive->c; }

  // read_static_epoch until it gives none of 0, 2 and 4 or `epochs` were
  // read, each epoch ended as the passes end theirs.
  std::vector<std::int32_t> Read(const static_data_set* data_set, int epochs) {
    std::vector<std::int32_t> results;
    for (int k = 0; k < epochs; ++k) {
      const std::int32_t r = read_static_epoch(c(), 0, data_set);
      results.push_back(r);
      if (r != kStaticUsed && r != kStaticFirst && r != kStaticSkipped) break;
      end_epoch_state(c());
    }
    return results;
  }
  // A data set of the PRNs over t0 + from .. t0 + to.
  static_data_set Set(const std::vector<std::uint32_t>& prns, double from, double to) const {
    static_data_set s{};
    s.has_data = 1;
    s.sat_count = static_cast<std::int32_t>(prns.size());
    s.start = t0 + from;
    s.end = t0 + to;
    s.span = to - from;
    std::copy(prns.begin(), prns.end(), s.prns);
    return s;
  }
};

// GPS PRNs of the first epoch in both lists, highest at the remote first.
std::vector<std::uint32_t> Probe(std::string* error) {
  SimRun probe;
  *error = probe.Make("duration = 2\n", 99);
  std::vector<std::uint32_t> prns;
  if (!error->empty()) return prns;
  LegacyContext& c = probe.c();
  std::int32_t r = kLineupAgain;
  while (r == kLineupAgain) r = read_next_epoch(c, 0.0, 1.0, 0);
  calc_sat_positions(c);
  for (int i = 0; i < kListEntries && c.lists.master_prns[i] != 0; ++i) {
    const std::uint32_t p = c.lists.master_prns[i];
    if (p <= 32 && prn_in_list(p, c.lists.remote_prns) != 0) prns.push_back(p);
  }
  std::sort(prns.begin(), prns.end(), [&](std::uint32_t a, std::uint32_t b) {
    return c.tables.remote_sats[a].elevation > c.tables.remote_sats[b].elevation;
  });
  return prns;
}

class StaticEpochs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    prns_ = Probe(&error);
    ASSERT_EQ(error, "");
    ASSERT_GE(prns_.size(), 5u);
  }
  static std::string Prn(int i) { return std::to_string(prns_[static_cast<std::size_t>(i)]); }
  static std::int32_t Base() { return static_cast<std::int32_t>(prns_[0]); }
  static std::vector<std::uint32_t> prns_;  // the base first
};
std::vector<std::uint32_t> StaticEpochs::prns_;

using Results = std::vector<std::int32_t>;

TEST_F(StaticEpochs, WithoutADataSetFirstUsedThenEnd) {
  SimRun run;
  ASSERT_EQ(run.Make("duration = 12\n", Base()), "");
  run.c().settings.end_time = run.t0 + 8.0;
  // Epochs 0-7: the first, then seven used; 8 s is the end of the range.
  EXPECT_EQ(run.Read(nullptr, 20), Results({4, 0, 0, 0, 0, 0, 0, 0, 3}));
  EXPECT_EQ(run.c().fixed.static_epochs, 8);
  EXPECT_EQ(run.c().lists.dd_prn_list[0], prns_[0]);

  SimRun short_run;
  ASSERT_EQ(short_run.Make("duration = 3\n", Base()), "");
  EXPECT_EQ(short_run.Read(nullptr, 20), Results({4, 0, 0, 0, -1}));
}

TEST_F(StaticEpochs, ABaseSlipIsABaseChangeOrAnError) {
  const std::string slip = "duration = 12\nslip = r " + Prn(0) + " L1 5 2 reset\n";
  SimRun run;
  ASSERT_EQ(run.Make(slip, Base()), "");
  EXPECT_EQ(run.Read(nullptr, 20), Results({4, 0, 0, 0, 0, -2}));

  SimRun with_set;
  ASSERT_EQ(with_set.Make(slip, Base()), "");
  const static_data_set s = with_set.Set({prns_[0], prns_[1], prns_[2], prns_[3]}, 0, 10);
  EXPECT_EQ(with_set.Read(&s, 20), Results({4, 0, 0, 0, 0, 1}));
  EXPECT_STREQ(GetLastErrorText(),
               "Error: Unallowed base change during fixed solution (try changing elev. mask or "
               "base satellite)");
}

TEST_F(StaticEpochs, ADataSetHoldsItsBaseAndItsSatellites) {
  SimRun run;
  ASSERT_EQ(run.Make("duration = 12\nslip = r " + Prn(3) + " L1 5 2 reset\n", Base()), "");
  const static_data_set four = run.Set({prns_[0], prns_[1], prns_[2], prns_[3]}, 0, 10);
  EXPECT_EQ(run.Read(&four, 20), Results({4, 0, 0, 0, 0, 1}));
  EXPECT_STREQ(GetLastErrorText(),
               "Error: Number of good satellites less than 4 in fixed solution (try changing "
               "elev. mask)");

  // Another base than the set's.
  SimRun other;
  ASSERT_EQ(other.Make("duration = 12\n", Base()), "");
  const static_data_set moved = other.Set({prns_[1], prns_[0], prns_[2], prns_[3]}, 0, 10);
  EXPECT_EQ(other.Read(&moved, 20), Results({1}));
  EXPECT_EQ(other.log->Count("Error: Unallowed base change during fixed solution"), 1);

  // Three satellites: every epoch skipped.
  SimRun three;
  ASSERT_EQ(three.Make("duration = 4\n", Base()), "");
  const static_data_set few = three.Set({prns_[0], prns_[1], prns_[2]}, 0, 3);
  EXPECT_EQ(three.Read(&few, 20), Results({2, 2, 2, 3}));

  // A PRN of the set that is not tracked (60, a GLONASS slot of a GPS-only
  // sky): the first epoch stands, the next fails.
  SimRun missing;
  ASSERT_EQ(missing.Make("duration = 4\n", Base()), "");
  const static_data_set absent =
      missing.Set({prns_[0], prns_[1], prns_[2], prns_[3], prns_[4], 60}, 0, 3);
  EXPECT_EQ(missing.Read(&absent, 20), Results({4, 1}));
  EXPECT_STREQ(GetLastErrorText(),
               "Error: Inconsistant satellite matchup in fixed soln, failed (try changing elev. "
               "mask)");

  // The data ends before the set does.
  SimRun cut;
  ASSERT_EQ(cut.Make("duration = 2\n", Base()), "");
  const static_data_set longer = cut.Set({prns_[0], prns_[1], prns_[2], prns_[3]}, 0, 10);
  EXPECT_EQ(cut.Read(&longer, 20), Results({4, 0, 0, 1}));
  EXPECT_STREQ(GetLastErrorText(), "Error: Pre-mature end of file");
}

// scan_static_epoch over the whole set as the scan rounds call it; the
// result of every epoch in order.
Results Scan(SimRun& run, std::int32_t base) {
  std::vector<track_rec> storage(kTrackCapacity);
  track_list list{};
  list.capacity = kTrackCapacity;
  list.tracks = storage.data();
  Results results;
  for (int k = 0; k < 100; ++k) {
    const std::int32_t r = scan_static_epoch(run.c(), base, 0.0, kNoEnd, &list);
    results.push_back(r);
    if (r == kScanEnd || r == kScanNotStatic) break;
    if (r == kScanSkipped) continue;
    end_epoch_state(run.c());
    if (r > 0) base = r;
  }
  return results;
}

TEST_F(StaticEpochs, ScanSkipsEpochsOfThreeSatellitesAndGoesOn) {
  // At the remote only the base and two more are tracked over 4-6 s.
  std::string lines = "duration = 9\n";
  for (std::size_t i = 3; i < prns_.size(); ++i)
    lines += "loss = r " + Prn(static_cast<int>(i)) + " 4 6\n";
  SimRun run;
  ASSERT_EQ(run.Make(lines, Base()), "");
  // The first epoch announces the base; then 1-3 s, three skipped, 7-9 s.
  EXPECT_EQ(Scan(run, -1), Results({Base(), 0, 0, 0, -3, -3, -3, 0, 0, 0, -1}));
  EXPECT_EQ(run.c().fixed.static_epochs, 6);
}

TEST_F(StaticEpochs, ScanNeedsAStaticRemoteAndEndsAtTheFirstMovingEpoch) {
  SimRun moving;
  ASSERT_EQ(moving.Make("duration = 5\npath = line 90 2\n", Base()), "");
  EXPECT_EQ(Scan(moving, Base()), Results({-2}));
  EXPECT_STREQ(GetLastErrorText(), "Error: Fixed solution failed, must be in static mode");

  SimRun later;
  ASSERT_EQ(later.Make("duration = 12\nstatic = 5\npath = line 90 2\n", Base()), "");
  // Every epoch the truth flags static is counted; the first moving one ends.
  std::int64_t static_epochs = 0;
  for (const sim::TruthSpan& span : later.set.result.truth.spans) {
    if (span.station == 1 && !span.kinematic) static_epochs += span.last - span.first + 1;
  }
  ASSERT_GT(static_epochs, 0);
  Results expected(static_cast<std::size_t>(static_epochs), 0);
  expected.push_back(-1);
  EXPECT_EQ(Scan(later, Base()), expected);
}

TEST_F(StaticEpochs, ScanMovesToTheHighestUnslippedSatelliteAfterABaseSlip) {
  // The base's carrier slips 2 cycles at 4 s and its lock restarts: the
  // small-slip correction takes the jump off every double difference, the
  // base's lock names the base; the highest other satellite, whose slip
  // counter stands, is the next base, which the base step keeps from 5 s on.
  SimRun run;
  ASSERT_EQ(run.Make("duration = 8\nslip = r " + Prn(0) + " L1 4 2 reset\n", Base()), "");
  run.c().settings.fix_correct_slip = 1;
  EXPECT_EQ(Scan(run, Base()),
            Results({0, 0, 0, 0, static_cast<std::int32_t>(prns_[1]), 0, 0, 0, 0, -1}));
  EXPECT_EQ(run.log->Count("  Cycle slip on base satellite"), 1);
  EXPECT_EQ(run.c().lists.dd_prn_list[0], prns_[1]);
}

}  // namespace
