// The float filter over simulated epochs in the epoch step's order: read,
// satellite positions, base satellite, slip test (CYCLE_TEST BOTH,
// STATIC_CYCLE_TEST TREND, TREND_CYCLE_TOL 0.5), velocity, prediction (no
// time step between static epochs), update (five times in a kinematic
// epoch with fewer than four continuous satellites), end-of-epoch copies. The float position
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
#include "legacy/config/cfg_options.h"
#include "legacy/filter/base_sat.h"
#include "legacy/filter/code_lsq.h"
#include "legacy/filter/cycle_slip.h"
#include "legacy/filter/epoch_reading.h"
#include "legacy/filter/filter_update.h"
#include "legacy/filter/float_filter.h"
#include "legacy/filter/kalman_update.h"
#include "legacy/filter/sat_positions.h"
#include "legacy/filter/sat_tables.h"
#include "tests/legacy/filter/legacy_sim_set.h"
#include "tools/simulator/sim_products.h"

namespace {

constexpr double kCarrierCycles = 0.0025 / kDdL1Wavelength;    // 2.5 mm in L1 cycles
constexpr std::int32_t kTropoSaastamoinen = 1, kTropoOff = 3;  // TROPO_MODEL
constexpr int kRepeatedUpdates = 5;
constexpr std::int32_t kFewContinuous = 4;

std::string StaticScenario(double duration, const char* start = "2026-04-14 12:00:00") {
  return std::string("start = ") + start +
         "\ninterval = 1\nduration = " + std::to_string(duration) + "\nnoise = 0.3 " +
         std::to_string(kCarrierCycles) +
         " 0.05\nmask = 7\nglonass = on\n"
         "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
         "station = r\nrole = remote\nmark = 47.27 8.52 455.3\nantenna = 1.8\nreceiver = 1\n"
         "clock = -3.7e-4 1e-7\n";
}

struct Drive {
  std::int32_t direction = 0;  // 0 forward, 1 reverse
  std::size_t remote = 1;      // the set's remote station
  std::int32_t tropo_model = kTropoOff;
  bool antenna = false;  // the set's antenna profile at both stations
  double mask = 7.0;     // degrees
  ResidValueFuncType resid = nullptr;
};

struct FloatRun {
  int epochs = 0;
  int gps = 0, glonass = 0;           // satellites of the first epoch's state list
  double error_at[2] = {-1.0, -1.0};  // m, 3D, after 600 s and at the last epoch
  double worst_moving = 0.0;          // m, 3D, over the kinematic epochs
  int kinematic = 0;                  // kinematic epochs
};

FloatRun Process(const legacy_test::SimSet& set, const Drive& d) {
  FloatRun run;
  auto owned = std::make_unique<LegacyContext>(nullptr);
  LegacyContext& c = *owned;
  EXPECT_EQ(legacy_test::PrepareSimContext(set, c, d.tropo_model, d.remote), "");
  alloc_sat_table(c, c.tables.saved_channels, kSatSlots, "satellite");
  EXPECT_EQ(alloc_filter_matrices(c), 0);
  EXPECT_EQ(alloc_gain_matrices(c), 0);
  EXPECT_EQ(alloc_lsq_matrices(c), 0);
  EXPECT_EQ(alloc_kalman_work(c), 0);
  default_options(&c.options);
  set_filter_start_values(c);
  build_variance_matrices(c);
  proc_settings& s = c.settings;
  s.elev_mask = d.mask * kDegreesToRadians;
  s.base_sat = 99;
  s.use_doppler = 1;
  s.doppler_tol = 25.0f;
  s.nav_tol = 20.0f;
  s.reverse = d.direction;
  c.engine_config.ResidValueFunc = d.resid;
  s.interval[0] = s.interval[1] = static_cast<float>(d.direction == 0 ? 1.0 : -1.0);
  s.cycle_test = 2;         // BOTH
  s.static_cycle_test = 3;  // TREND
  s.trend_cycle_tol = 0.5;
  s.cycle_tol = 10.0f;
  if (d.antenna) {
    c.antennas.SetDirectory(set.dir.Path().c_str());
    c.antennas.Load(1);
    c.master.profile = c.remote.profile = c.antennas.Find(sim::kProfileName);
    EXPECT_NE(c.master.profile, nullptr);
    s.apply_ant = 1;
  }
  const sim::SimTruth& truth = set.result.truth;
  const sim::Geodetic& m = truth.stations[0].arp;
  c.lists.master_geo[0] = m.lat;
  c.lists.master_geo[1] = m.lon;
  // The remote starts 3 m off its true point, as the start-up's code
  // estimate would leave it.
  const sim::Vec3 standing = truth.stations[d.remote].arp_ecef;
  c.remote.pos[0] = standing.x + 2.0, c.remote.pos[1] = standing.y - 1.5;
  c.remote.pos[2] = standing.z + 1.5;
  const double start = d.direction == 0 ? 0.0 : 999999.0;
  const double interval = d.direction == 0 ? 1.0 : -1.0;
  if (d.direction == 1) rewind_pass(c, start, 1);
  double first = 0.0;
  std::int32_t slipped_base = -1;
  bool first_read = true;
  // A skipped epoch keeps its lock indicators for the next slip test.
  const auto keep_locks = [&c] {
    for (std::size_t q = 0; q < kSatSlots; ++q) {
      c.tables.prev_master_meas[q].lock = c.tables.master_meas[q].lock;
      c.tables.prev_remote_meas[q].lock = c.tables.remote_meas[q].lock;
    }
  };
  for (;;) {
    const std::int32_t r = read_next_epoch(c, start, interval, d.direction);
    if (r == kLineupEnd) break;
    if (r != kLineupEpoch) continue;
    if (first_read) {
      // The start-up fills the previous tables from the first epoch.
      first_read = false;
      std::copy_n(c.tables.master_meas.get(), kSatSlots, c.tables.prev_master_meas.get());
      std::copy_n(c.tables.remote_meas.get(), kSatSlots, c.tables.prev_remote_meas.get());
    }
    const std::uint32_t kinematic = c.remote_rvx.IsKinematic() != 0 ? 1u : 0u;
    c.lists.kinematic = kinematic;
    calc_sat_positions(c);
    if (update_base_sat(c, &slipped_base, 0, 0) != kBaseChosen || c.lists.state_count < 4) {
      keep_locks();
      continue;
    }
    const bool started = c.lists.static_time != 0.0f;
    if (started && dd_cycle_slip(c, 0, 0, 0, static_cast<std::int32_t>(kinematic)) != 0) {
      slipped_base = static_cast<std::int32_t>(c.lists.dd_prn_list[0]);
      keep_locks();
      continue;
    }
    if (run.epochs == 0) {
      first = c.lists.epoch_time;
      for (int k = 0; k < c.lists.state_count; ++k) {
        (c.lists.dd_prn_list[k] > 32 ? run.glonass : run.gps) += 1;
      }
    }
    // The time step: none between static epochs (a static remote), the
    // epoch's own between kinematic ones after the first.
    const double step = c.lists.epoch_time - c.lists.prev_epoch_time;
    double dt = kinematic != 0 && started ? step : 0.0;
    // The continuing satellites: in a kinematic epoch those whose slip
    // counter did not grow, in a static one all.
    std::int32_t ncont = c.lists.state_count - 1;
    if (kinematic != 0) {
      for (int k = 1; k < c.lists.state_count; ++k) {
        const std::uint32_t prn = c.lists.dd_prn_list[k];
        if (c.tables.channels[prn].slip_count > c.tables.saved_channels[prn].slip_count) --ncont;
      }
    }
    calc_velocity(c, &dt);
    filter_predict(c, dt);
    const bool repeat = kinematic != 0 && ncont < kFewContinuous;
    const std::int32_t updates = repeat ? kRepeatedUpdates : 1;
    const std::int32_t used = repeat && !started ? kFewContinuous : ncont;
    for (int u = 0; u < updates; ++u) {
      EXPECT_EQ(filter_update(c, used, -1), kUpdateDone) << c.lists.epoch_time;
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
    end_epoch_state(c);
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
