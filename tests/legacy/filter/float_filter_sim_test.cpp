// The float filter over simulated epochs in the epoch step's order
// (float_drive.h), each epoch ended with its copies. The float position
// against the simulator's truth: a static remote 3 km from the master, 11
// GPS and 8 GLONASS satellites at 1 Hz, code 0.3 m, carrier 2.5 mm, Doppler
// 0.05 Hz, no atmosphere, forward and in reverse; and the example set's
// remote standing 10 minutes and then driving 10 minutes, seen from its
// first master.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gnss/core/constants.h"
#include "tests/legacy/filter/float_drive.h"
#include "tests/legacy/filter/legacy_sim_set.h"

namespace {

constexpr double kCarrierCycles = 0.0025 / kDdL1Wavelength;  // 2.5 mm in L1 cycles
using legacy_test::Drive;
using legacy_test::kTropoSaastamoinen;

std::string StaticScenario(double duration, const char* start = "2026-04-14 12:00:00") {
  return std::string("start = ") + start +
         "\ninterval = 1\nduration = " + std::to_string(duration) + "\nnoise = 0.3 " +
         std::to_string(kCarrierCycles) +
         " 0.05\nmask = 7\nglonass = on\n"
         "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
         "station = r\nrole = remote\nmark = 47.27 8.52 455.3\nantenna = 1.8\nreceiver = 1\n"
         "clock = -3.7e-4 1e-7\n";
}

struct FloatRun {
  int epochs = 0;
  int gps = 0, glonass = 0;           // satellites of the first epoch's state list
  double error_at[2] = {-1.0, -1.0};  // m, 3D, after 600 s and at the last epoch
  double worst_moving = 0.0;          // m, 3D, over the kinematic epochs
  int kinematic = 0;                  // kinematic epochs
};

FloatRun Process(const legacy_test::SimSet& set, const Drive& d) {
  FloatRun run;
  legacy_test::FloatDrive drive(set, d);
  LegacyContext& c = drive.c;
  const sim::SimTruth& truth = set.result.truth;
  const sim::Vec3 standing = truth.stations[d.remote].arp_ecef;
  double first = 0.0;
  while (drive.Next()) {
    if (run.epochs == 0) {
      first = c.lists.epoch_time;
      for (int k = 0; k < c.lists.state_count; ++k) {
        (c.lists.dd_prn_list[k] > 32 ? run.glonass : run.gps) += 1;
      }
    }
    ++run.epochs;
    const std::int64_t k =
        (std::llround(c.lists.epoch_time * 1000.0) - std::llround(truth.first_epoch.sow * 1000.0)) /
        truth.interval_ms;
    const sim::TruthMotion* motion = truth.MotionAt(k, static_cast<int>(d.remote));
    const sim::Vec3 arp = motion != nullptr ? motion->arp : standing;
    const double error =
        std::hypot(c.remote.pos[0] - arp.x, c.remote.pos[1] - arp.y, c.remote.pos[2] - arp.z);
    if (std::fabs(c.lists.epoch_time - first) == 600.0) run.error_at[0] = error;
    run.error_at[1] = error;
    if (c.lists.kinematic != 0) {
      ++run.kinematic;
      run.worst_moving = std::max(run.worst_moving, error);
    }
    drive.End();
  }
  return run;
}

TEST(LegacyFloatFilterSim, StaticHalfHourBothDirections) {
  legacy_test::SimSet set;
  ASSERT_EQ(legacy_test::MakeSimSet(StaticScenario(1799.0), &set), "");
  for (const std::int32_t direction : {0, 1}) {
    SCOPED_TRACE(direction == 0 ? "forward" : "reverse");
    Drive d;
    d.direction = direction;
    const FloatRun run = Process(set, d);
    EXPECT_EQ(run.epochs, 1800);
    EXPECT_GE(run.gps, 10);
    EXPECT_GE(run.glonass, 7);
    EXPECT_LE(run.error_at[0], 0.02);  // m, after 10 minutes
    EXPECT_LE(run.error_at[1], 0.01);  // m, after 30 minutes
  }
}

std::vector<std::pair<std::uint32_t, double>>& EndOfEpochCalls() {
  static std::vector<std::pair<std::uint32_t, double>> calls;
  return calls;
}

void TALVO_CALL RecordEndOfEpoch(std::uint32_t, std::int32_t prn, std::uint32_t kind,
                                 double value) {
  if (prn == -1) EndOfEpochCalls().emplace_back(kind, value);
}

// Two minutes each side of a week's end, the records of time of ephemeris
// 0 carrying the week that ends: the end-of-epoch call gives the week of
// the epoch.
TEST(LegacyFloatFilterSim, EndOfEpochWeekAcrossTheWeekEnd) {
  legacy_test::SimSet set;
  ASSERT_EQ(legacy_test::MakeSimSet(StaticScenario(239.0, "2026-04-18 23:58:00"), &set), "");
  EndOfEpochCalls().clear();
  Drive d;
  d.resid = RecordEndOfEpoch;
  const FloatRun run = Process(set, d);
  const sim::GpsTime& first = set.result.truth.first_epoch;
  ASSERT_EQ(EndOfEpochCalls().size(), static_cast<std::size_t>(run.epochs));
  EXPECT_EQ(run.epochs, 240);
  int after = 0;
  for (const auto& [week, time] : EndOfEpochCalls()) {
    const bool next_week = time < first.sow;
    after += next_week ? 1 : 0;
    EXPECT_EQ(static_cast<std::int32_t>(week), first.week + (next_week ? 1 : 0)) << time;
  }
  EXPECT_EQ(after, 120);
}

TEST(LegacyFloatFilterSim, ExampleSetThroughItsMovingPart) {
  std::ifstream file(std::string(TALVO_SOURCE_DIR) + "/examples/example.scenario");
  ASSERT_TRUE(file.good());
  std::stringstream text;
  text << file.rdbuf();
  legacy_test::SimSet set;
  ASSERT_EQ(legacy_test::MakeSimSet(text.str(), &set), "");
  Drive d;
  d.remote = 2;  // base1 the master, the rover the remote
  d.tropo_model = kTropoSaastamoinen;
  d.antenna = true;
  d.mask = 10.0;
  const FloatRun run = Process(set, d);
  EXPECT_EQ(run.epochs, 1201);
  EXPECT_GT(run.kinematic, 500);
  EXPECT_LE(run.worst_moving, 0.10);  // m
}

}  // namespace
