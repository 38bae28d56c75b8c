/*
 * Drives the float filter over a simulated data set, one usable epoch per call. The constructor
 * takes the storage, the settings and a start position slightly off the truth; Next then reads on
 * until an epoch passes the base choice and the slip test, and predicts and updates the filter
 * with it. The end-of-epoch copies are left to End, so that a caller can look at the state between
 * the two. What one epoch hands to the next lives in the context and in a few members, such as the
 * base satellite that slipped.
 */
#include "tests/legacy/filter/float_drive.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "gnss/core/constants.h"
#include "legacy/config/cfg_options.h"
#include "legacy/filter/base_sat.h"
#include "legacy/filter/code_carrier_lsq.h"
#include "legacy/filter/code_lsq.h"
#include "legacy/filter/cycle_slip.h"
#include "legacy/filter/epoch_reading.h"
#include "legacy/filter/filter_update.h"
#include "legacy/filter/float_filter.h"
#include "legacy/filter/kalman_update.h"
#include "legacy/filter/rel_iono.h"
#include "legacy/filter/repair_mirror.h"
#include "legacy/filter/residual_checks.h"
#include "legacy/filter/sat_positions.h"
#include "legacy/filter/sat_tables.h"
#include "legacy/filter/solution_output.h"
#include "tools/simulator/sim_products.h"

namespace legacy_test {

namespace {

constexpr int kRepeatedUpdates = 5;
constexpr std::int32_t kFewContinuous = 4;

}  // namespace

// The initialiser of owned_ takes its address through c, and members are initialised in the order
// of their declaration, so c has to be declared ahead of owned_.
FloatDrive::FloatDrive(const SimSet& set, const Drive& d)
    : c(*std::make_unique<LegacyContext>(nullptr).release()), owned_(&c), drive_(d) {
  EXPECT_EQ(PrepareSimContext(set, c, d.tropo_model, d.remote), "");
  alloc_sat_table(c, c.tables.saved_channels, kSatSlots, "satellite");
  EXPECT_EQ(alloc_filter_matrices(c), 0);
  EXPECT_EQ(alloc_gain_matrices(c), 0);
  EXPECT_EQ(alloc_lsq_matrices(c), 0);
  EXPECT_EQ(alloc_kalman_work(c), 0);
  if (d.repairs) {
    EXPECT_EQ(alloc_mirrors(c), 0);
    EXPECT_EQ(alloc_ccl_matrices(c), 0);
  }
  // The order matters: the start values come from the options, and the variance matrices are built
  // from the start values.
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
  const sim::Vec3 standing = truth.stations[d.remote].arp_ecef;
  // About 2.9 m from the truth (the root of 4 + 2.25 + 2.25), far inside the 100 m start
  // deviation.
  c.remote.pos[0] = standing.x + 2.0, c.remote.pos[1] = standing.y - 1.5;
  c.remote.pos[2] = standing.z + 1.5;
  start_ = d.direction == 0 ? 0.0 : 999999.0;
  interval_ = d.direction == 0 ? 1.0 : -1.0;
  if (d.direction == 1) rewind_pass(c, start_, 1);
}

// Returns false only at the end of the data. True means an epoch was updated or, with
// restart_failed_ set, that the restart failed and no update was made.
bool FloatDrive::Next(talvo_solution_struct* solution) {
  // A skipped epoch keeps its lock indicators for the next slip test.
  const auto keep_locks = [this] { copy_lock_indicators(c); };
  restart_failed_ = false;
  for (;;) {
    if (solution != nullptr) zero_solution(c, solution);
    const std::int32_t r = read_next_epoch(c, start_, interval_, drive_.direction);
    if (r == kLineupEnd) return false;
    if (r != kLineupEpoch) continue;
    if (first_read_) {
      // The start-up fills the previous tables from the first epoch.
      first_read_ = false;
      std::copy_n(c.tables.master_meas.get(), kSatSlots, c.tables.prev_master_meas.get());
      std::copy_n(c.tables.remote_meas.get(), kSatSlots, c.tables.prev_remote_meas.get());
    }
    const std::uint32_t kinematic = c.remote_rvx.IsKinematic() != 0 ? 1u : 0u;
    c.lists.kinematic = kinematic;
    calc_sat_positions(c);
    // The state count includes the base, so 4 stands for three double differences.
    if (update_base_sat(c, &slipped_base_, 0, 0) != kBaseChosen || c.lists.state_count < 4) {
      keep_locks();
      continue;
    }
    started_ = c.lists.static_time != 0.0f;
    if (started_ && dd_cycle_slip(c, 0, 0, 0, static_cast<std::int32_t>(kinematic)) != 0) {
      // Kept for the base choice of the next epoch that is read.
      slipped_base_ = static_cast<std::int32_t>(c.lists.dd_prn_list[0]);
      keep_locks();
      continue;
    }
    // The time step: none between static epochs (a static remote), the
    // epoch's own between kinematic ones after the first.
    const double step = c.lists.epoch_time - c.lists.prev_epoch_time;
    double dt = kinematic != 0 && started_ ? step : 0.0;
    // The continuing satellites: in a kinematic epoch those whose slip
    // counter did not grow, in a static one all.
    std::int32_t ncont = c.lists.state_count - 1;
    if (kinematic != 0) {
      for (int k = 1; k < c.lists.state_count; ++k) {
        const std::uint32_t prn = c.lists.dd_prn_list[k];
        // With eight satellites ncont starts at 7; two grown slip counters leave 5.
        if (c.tables.channels[prn].slip_count > c.tables.saved_channels[prn].slip_count) --ncont;
      }
    }
    // Stored ahead of calc_velocity, which gets dt by pointer.
    dt_ = dt;
    ncont_ = ncont;
    if (drive_.rel_iono) update_rel_iono(c);
    if (drive_.repairs) {
      if (c.repair.restart_pending != 0 && c.settings.shotgun != 0) {
        ++c.lists.not_fixed;
        ++restarts_;
        if (filter_restart(c) != kRestartDone) {
          keep_locks();
          restart_failed_ = true;
          return true;
        }
        c.repair.restart_pending = 0;
        // After a restart no satellite counts as continuing, so a kinematic epoch takes the
        // repeated updates below.
        ncont = ncont_ = 0;
      }
      // Saved before the velocity step and the prediction change the state.
      save_mirror(c);
    }
    calc_velocity(c, &dt);
    filter_predict(c, dt);
    if (solution != nullptr) fill_state_record(c, &solution->predictedState);
    const bool repeat = kinematic != 0 && ncont < kFewContinuous;
    const std::int32_t updates = repeat ? kRepeatedUpdates : 1;
    // A started kinematic epoch with two continuing satellites gets five updates with a count of
    // 2; one not yet started passes 4 instead.
    const std::int32_t used = repeat && !started_ ? kFewContinuous : ncont;
    for (int u = 0; u < updates; ++u) {
      EXPECT_EQ(filter_update(c, used, -1), kUpdateDone) << c.lists.epoch_time;
    }
    if (solution != nullptr) fill_state_record(c, &solution->updatedState);
    return true;
  }
}

void FloatDrive::End() { end_epoch_state(c); }

}  // namespace legacy_test
