// A run context standing at a hand-made static epoch: a master and a
// remote about 2.7 km apart, GPS satellites 20,200 km out at chosen
// azimuths and elevations, carrier phases formed from the true ranges and
// chosen integers, and a static data set of those satellites. The search's
// integers of the epoch are known: the search holds, per satellite, minus
// the integer part of its double difference, which here is the master's
// integer of the base minus that of the satellite's, negated.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "legacy/context/legacy_alloc.h"
#include "tests/legacy/filter/hand_sky.h"
#include "tests/legacy/kar/otf_fixture.h"

namespace legacy_test {

constexpr double kL2 = 0.24421021342456825;  // m, GPS L2 c / 1227.60 MHz
constexpr double kSatRange = 20200000.0;     // m

// Azimuth and elevation (degrees) of up to 10 satellites, the base first.
constexpr double kStaticSky[10][2] = {{0, 80},   {45, 40}, {120, 35}, {200, 50}, {280, 30},
                                      {330, 60}, {90, 20}, {160, 65}, {250, 15}, {20, 25}};

struct StaticEpoch {
  std::unique_ptr<LegacyContext> context;
  std::array<double, 3> truth{};        // m, the remote's true position
  std::vector<std::int32_t> prns;       // the searched satellites, base left out
  std::vector<std::int32_t> integers;   // the search's L1 integers of each
  std::vector<std::int32_t> integers2;  // the same on L2
};

// The master's phase integer of PRN p on L1 (L2 adds 3 more per PRN).
inline std::int32_t HandInteger(std::uint32_t p, bool l2) {
  return static_cast<std::int32_t>((7 * p) % 23) - 11 + (l2 ? static_cast<std::int32_t>(3 * p) : 0);
}

// `sats` GPS satellites (PRNs 1, 2, ...; PRN 1 the base), dual-frequency
// phases (L2 present), the float position `offset` m off the truth in each
// component; the data set holds the satellites over `span` s.
inline StaticEpoch MakeStaticEpoch(int sats, double offset, double span = 1200.0) {
  StaticEpoch e;
  e.context = OtfContext();
  LegacyContext& c = *e.context;
  EXPECT_TRUE(take_table(c, c.tables.saved_channels, kSatSlots));
  const auto master = Ecef(45.0, 10.0, kWgsA);
  e.truth = Ecef(45.02, 10.02, kWgsA);
  for (int a = 0; a < 3; ++a) {
    c.master.pos[a] = master[static_cast<std::size_t>(a)];
    c.remote.pos[a] = e.truth[static_cast<std::size_t>(a)] + offset;
  }
  epoch_lists& l = c.lists;
  static_data_set& set = c.fixed.data_set;
  set = static_data_set{};
  set.has_data = 1;
  set.sat_count = sats;
  set.span = span;
  set.epoch_count = static_cast<std::int32_t>(span);
  l.state_count = sats;
  for (int i = 0; i < sats; ++i) {
    const std::uint32_t prn = static_cast<std::uint32_t>(i + 1);
    double dir[3];
    SkyDirection(master.data(), kStaticSky[i][0], kStaticSky[i][1], dir);
    pos_rec& ms = c.tables.master_sats[prn];
    pos_rec& rs = c.tables.remote_sats[prn];
    ms.prn = rs.prn = prn;
    for (int a = 0; a < 3; ++a) {
      ms.pos[a] = rs.pos[a] = master[static_cast<std::size_t>(a)] + kSatRange * dir[a];
    }
    const double rho_m = Dist(master, ms.pos), rho_r = Dist(e.truth, rs.pos);
    sat_meas_rec& mm = c.tables.master_meas[prn];
    sat_meas_rec& rm = c.tables.remote_meas[prn];
    mm.prn = rm.prn = prn;
    mm.phase = -rho_m / kL1 + HandInteger(prn, false);
    rm.phase = -rho_r / kL1;
    mm.l2_phase = -rho_m / kL2 + HandInteger(prn, true);
    rm.l2_phase = -rho_r / kL2;
    l.dd_prn_list[i] = prn;
    l.master_prns[i] = l.remote_prns[i] = prn;
    set.prns[i] = prn;
    if (i > 0) {
      e.prns.push_back(static_cast<std::int32_t>(prn));
      e.integers.push_back(HandInteger(prn, false) - HandInteger(1, false));
      e.integers2.push_back(HandInteger(prn, true) - HandInteger(1, true));
    }
  }
  return e;
}

// The table entry holding the search's integers `ints` (primary), -1 none.
inline int FindIntegers(const LegacyContext& c, const std::vector<std::int32_t>& ints) {
  for (int r = 0; r < c.tables.qs_count; ++r) {
    bool same = true;
    for (std::size_t k = 0; k < ints.size(); ++k) {
      same = same && c.tables.qs_table.get()[r].amb[k] == ints[k];
    }
    if (same) return r;
  }
  return -1;
}

}  // namespace legacy_test
