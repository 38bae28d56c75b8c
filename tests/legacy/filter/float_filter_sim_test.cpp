// The float filter over simulated epochs in the epoch step's order: read,
// satellite positions, base satellite, velocity, prediction, update,
// end-of-epoch copies (the set has no carrier slips). A static remote 3 km
// from the master, 11 GPS and 8 GLONASS satellites at 1 Hz, code 0.3 m,
// carrier 2.5 mm, Doppler 0.05 Hz, no atmosphere; processed forward and in
// reverse, the float position against the simulator's truth.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "gnss/core/constants.h"
#include "legacy/config/cfg_options.h"
#include "legacy/filter/base_sat.h"
#include "legacy/filter/code_lsq.h"
#include "legacy/filter/epoch_reading.h"
#include "legacy/filter/filter_update.h"
#include "legacy/filter/float_filter.h"
#include "legacy/filter/kalman_update.h"
#include "legacy/filter/sat_positions.h"
#include "legacy/filter/sat_tables.h"
#include "tests/legacy/filter/legacy_sim_set.h"

namespace {

constexpr double kCarrierCycles = 0.0025 / kDdL1Wavelength;  // 2.5 mm in L1 cycles

std::string StaticScenario(double duration) {
  return "start = 2026-04-14 12:00:00\ninterval = 1\nduration = " + std::to_string(duration) +
         "\nnoise = 0.3 " + std::to_string(kCarrierCycles) +
         " 0.05\nmask = 7\nglonass = on\n"
         "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
         "station = r\nrole = remote\nmark = 47.27 8.52 455.3\nantenna = 1.8\nreceiver = 1\n"
         "clock = -3.7e-4 1e-7\n";
}

struct FloatRun {
  std::unique_ptr<LegacyContext> c = std::make_unique<LegacyContext>(nullptr);
  int epochs = 0;
  int gps = 0, glonass = 0;           // satellites of the first epoch's state list
  double error_at[2] = {-1.0, -1.0};  // m, 3D, after 600 s and at the last epoch
};

// The run in the direction (0 forward, 1 reverse), the remote starting 3 m
// off its true point (as the start-up's code estimate would leave it).
FloatRun Process(const legacy_test::SimSet& set, std::int32_t direction) {
  FloatRun run;
  LegacyContext& c = *run.c;
  EXPECT_EQ(legacy_test::PrepareSimContext(set, c, 3), "");  // TROPO_MODEL OFF
  alloc_sat_table(c, c.tables.saved_channels, kSatSlots, "satellite");
  EXPECT_EQ(alloc_filter_matrices(c), 0);
  EXPECT_EQ(alloc_gain_matrices(c), 0);
  EXPECT_EQ(alloc_lsq_matrices(c), 0);
  EXPECT_EQ(alloc_kalman_work(c), 0);
  default_options(&c.options);
  set_filter_start_values(c);
  build_variance_matrices(c);
  proc_settings& s = c.settings;
  s.elev_mask = 7.0 * kDegreesToRadians;
  s.base_sat = 99;
  s.use_doppler = 1;
  s.doppler_tol = 25.0f;
  s.nav_tol = 20.0f;
  s.reverse = direction;
  const sim::SimTruth& truth = set.result.truth;
  const sim::Geodetic& m = truth.stations[0].arp;
  c.lists.master_geo[0] = m.lat;
  c.lists.master_geo[1] = m.lon;
  const sim::Vec3 arp = truth.stations[1].arp_ecef;
  c.remote.pos[0] = arp.x + 2.0, c.remote.pos[1] = arp.y - 1.5, c.remote.pos[2] = arp.z + 1.5;
  const double start = direction == 0 ? 0.0 : 999999.0;
  const double interval = direction == 0 ? 1.0 : -1.0;
  if (direction == 1) rewind_pass(c, start, 1);
  double first = 0.0;
  for (;;) {
    const std::int32_t r = read_next_epoch(c, start, interval, direction);
    if (r == kLineupEnd) break;
    if (r != kLineupEpoch) continue;
    calc_sat_positions(c);
    std::int32_t slipped = 0;
    if (update_base_sat(c, &slipped, 0, 0) != kBaseChosen || c.lists.state_count < 4) {
      end_epoch_state(c);
      continue;
    }
    // The continuing satellites: in last epoch's double differences, no slip since.
    std::int32_t ncont = 0;
    for (int k = 1; run.epochs > 0 && k < c.lists.state_count; ++k) {
      const std::uint32_t prn = c.lists.dd_prn_list[k];
      const channel_rec& now = c.tables.channels[prn];
      const channel_rec& before = c.tables.saved_channels[prn];
      ncont +=
          before.dd_time != -1000.0 && before.dd_time != 0.0 && now.slip_count == before.slip_count
              ? 1
              : 0;
    }
    if (run.epochs == 0) {
      first = c.lists.epoch_time;
      for (int k = 0; k < c.lists.state_count; ++k) {
        (c.lists.dd_prn_list[k] > 32 ? run.glonass : run.gps) += 1;
      }
    }
    double dt = run.epochs == 0 ? 0.0 : c.lists.epoch_time - c.lists.prev_epoch_time;
    calc_velocity(c, &dt);
    filter_predict(c, dt);
    EXPECT_EQ(filter_update(c, ncont, -1), kUpdateDone) << c.lists.epoch_time;
    ++run.epochs;
    const double error =
        std::hypot(c.remote.pos[0] - arp.x, c.remote.pos[1] - arp.y, c.remote.pos[2] - arp.z);
    if (std::fabs(c.lists.epoch_time - first) == 600.0) run.error_at[0] = error;
    run.error_at[1] = error;
    end_epoch_state(c);
  }
  return run;
}

TEST(LegacyFloatFilterSim, StaticHalfHourBothDirections) {
  legacy_test::SimSet set;
  ASSERT_EQ(legacy_test::MakeSimSet(StaticScenario(1799.0), &set), "");
  for (const std::int32_t direction : {0, 1}) {
    SCOPED_TRACE(direction == 0 ? "forward" : "reverse");
    const FloatRun run = Process(set, direction);
    EXPECT_EQ(run.epochs, 1800);
    EXPECT_GE(run.gps, 10);
    EXPECT_GE(run.glonass, 7);
    EXPECT_LE(run.error_at[0], 0.02);  // m, after 10 minutes
    EXPECT_LE(run.error_at[1], 0.01);  // m, after 30 minutes
  }
}

}  // namespace
