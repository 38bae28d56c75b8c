// A run context for loading integer ambiguities and positions: the float
// filter's storage as the start-up takes it, both channel tables, the
// position observation's storage, WGS84 as the processing ellipsoid, and a
// base satellite 1 with satellites 5 and 9 in the state list. Hand-made
// carriers give satellite 5 a double-difference range, an L1 delay and
// integers known beforehand (the integers as the search holds them:
// (N + phase) lambda = -range + delay on each carrier).
#pragma once

#include <cmath>
#include <memory>

#include "gnss/core/constants.h"
#include "legacy/kar/integer_positions.h"
#include "tests/legacy/filter/filter_fixture.h"

namespace legacy_test {

constexpr double kF1 = 1575420000.0;  // Hz, GPS L1
constexpr double kF2 = 1227600000.0;  // Hz, GPS L2
constexpr double kRange = 12.3;       // m, double-difference range of satellite 5
constexpr double kDelay = 0.8;        // m, its double-difference L1 delay
constexpr std::int32_t kN1 = 7, kN2 = 5;
constexpr double kIonoFreeDd = 3.5;  // cycles, satellite 5's iono-free double difference

// Satellite 5's double-difference carriers (cycles of c / f).
inline double TruthL1() { return (-kRange + kDelay) / (kSpeedOfLight / kF1) - kN1; }
inline double TruthL2() {
  return (-kRange + kDelay * kF1 * kF1 / (kF2 * kF2)) / (kSpeedOfLight / kF2) - kN2;
}

inline std::unique_ptr<LegacyContext> IntposContext(bool with_l2) {
  auto c = FilterContext();
  alloc_sat_table(*c, c->tables.saved_channels, kSatSlots, "satellite");
  EXPECT_EQ(alloc_position_update(*c), 0);
  c->lists.ellipsoid_a = kWgs84A;
  c->lists.ellipsoid_b = kWgs84A * (1.0 - 1.0 / kWgs84InvF);
  c->lists.dd_prn_list[0] = 1;
  c->lists.dd_prn_list[1] = 5;
  c->lists.dd_prn_list[2] = 9;
  c->lists.state_count = 3;
  c->filter.num_states = 9;
  c->settings.dual_frequency = 1;
  sat_tables& t = c->tables;
  // Base and satellite 9 cancel between the stations; satellite 5 carries
  // the truth on top of a common value at both.
  for (std::uint32_t prn : {1u, 5u, 9u}) {
    for (sat_meas_rec* m : {&t.master_meas[prn], &t.remote_meas[prn]}) {
      m->prn = prn;
      m->phase = 100.0 * prn;
      m->l2_phase = with_l2 ? 80.0 * prn : 0.0;
      m->iono_free_ok = 1;
      m->iono_free_phase = 50.0 * prn;
    }
  }
  t.remote_meas[5].phase += TruthL1();
  if (with_l2) t.remote_meas[5].l2_phase += TruthL2();
  t.remote_meas[5].iono_free_phase += kIonoFreeDd;
  for (std::uint32_t prn : {5u, 9u})
    t.channels[prn].lock_time = t.saved_channels[prn].lock_time = 12.0;
  return c;
}

}  // namespace legacy_test
