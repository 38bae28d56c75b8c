// The base satellite over simulated epochs (GPS and GLONASS, 1 Hz, 3 km):
// the base asked for by BASE_SAT, satellites lost at the remote for three
// and four epochs (a drop-out and a slip), the base setting for good (a
// new base, every ambiguity carried with its covariance), and with
// SEARCH_FORWARD the one-epoch drop-out of the base told from a lost one.
// The double-difference formation is not part of this step: the loop
// stands in for it, stamping each state satellite's DD time and base and
// giving its ambiguity a variance of its own (0.01 m^2 per PRN).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "gnss/core/constants.h"
#include "legacy/filter/base_sat.h"
#include "legacy/filter/epoch_reading.h"
#include "legacy/filter/float_filter.h"
#include "legacy/filter/sat_positions.h"
#include "legacy/filter/sat_tables.h"
#include "tests/legacy/filter/legacy_sim_set.h"
#include "tests/legacy/filter/message_capture.h"

namespace {

constexpr const char kSky[] =
    "start = 2026-04-14 10:29:00\ninterval = 1\nnoise = off\nmask = 10\nglonass = on\n"
    "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
    "station = r\nrole = remote\nmark = 47.27 8.53 455.3\nantenna = 1.8\nreceiver = 1\n"
    "clock = -3.7e-4 -2e-9\n";

struct SimRun {
  legacy_test::SimSet set;
  std::unique_ptr<LegacyContext> c = std::make_unique<LegacyContext>(nullptr);
  legacy_test::MessageCapture log{*c};

  // The set simulated from the sky and `extra` lines, the context ready.
  std::string Make(const std::string& extra) {
    std::string made = legacy_test::MakeSimSet(kSky + extra, &set);
    if (!made.empty()) return made;
    made = legacy_test::PrepareSimContext(set, *c, 3);
    if (!made.empty()) return made;
    alloc_sat_table(*c, c->tables.saved_channels, kSatSlots, "satellite");
    if (alloc_filter_matrices(*c) != 0 || alloc_gain_matrices(*c) != 0) return "matrices";
    c->settings.elev_mask = 10.0 * kDegreesToRadians;
    c->settings.base_sat = 99;
    c->settings.verbose = 1;
    const sim::Geodetic& m = set.result.truth.stations[0].arp;
    c->lists.master_geo[0] = m.lat;
    c->lists.master_geo[1] = m.lon;
    for (int i = 0; i < 32; ++i) c->matrices.P[i][i] = 1.0e10;
    return "";
  }

  // The next common epoch with its satellite positions; false at the end.
  bool Next() {
    std::int32_t r = kLineupAgain;
    while (r == kLineupAgain) r = read_next_epoch(*c, 0.0, 1.0, 0);
    if (r == kLineupEnd) return false;
    calc_sat_positions(*c);
    return true;
  }
  // Seconds since the first epoch.
  double Since() const { return c->lists.epoch_time - set.result.truth.first_epoch.sow; }
  // What the double differences would leave for the next epoch.
  void Formed() {
    epoch_lists& l = c->lists;
    for (int i = 1; i < l.state_count; ++i) {
      channel_rec& ch = c->tables.channels[l.dd_prn_list[i]];
      ch.dd_time = l.epoch_time;
      ch.base_prn = l.dd_prn_list[0];
      ch.status = 0;
      c->matrices.P[6 + i][6 + i] = 0.01 * l.dd_prn_list[i];
    }
    end_epoch_state(*c);
  }
  std::int32_t Entry(std::uint32_t prn) const {
    for (int i = 0; i < c->lists.state_count; ++i)
      if (c->lists.dd_prn_list[i] == prn) return i;
    return -1;
  }
};

// GPS PRNs of the first epoch in both lists, highest (at the remote) first.
std::vector<std::uint32_t> Probe(std::string* error) {
  SimRun probe;
  *error = probe.Make("duration = 2\n");
  std::vector<std::uint32_t> prns;
  if (!error->empty() || !probe.Next()) return prns;
  const LegacyContext& c = *probe.c;
  for (int i = 0; i < kListEntries && c.lists.master_prns[i] != 0; ++i) {
    const std::uint32_t p = c.lists.master_prns[i];
    if (p <= 32 && prn_in_list(p, c.lists.remote_prns) != 0 &&
        c.tables.remote_sats[p].elevation > 25.0 * kDegreesToRadians)
      prns.push_back(p);
  }
  std::sort(prns.begin(), prns.end(), [&](std::uint32_t a, std::uint32_t b) {
    return c.tables.remote_sats[a].elevation > c.tables.remote_sats[b].elevation;
  });
  return prns;
}

TEST(LegacyBaseSatSim, DropOutsSlipsAndASettingBase) {
  std::string error;
  const std::vector<std::uint32_t> prns = Probe(&error);
  ASSERT_EQ(error, "");
  ASSERT_GE(prns.size(), 4u);
  const std::uint32_t base = prns[1], x = prns[2], y = prns[3];
  for (const bool kinematic : {true, false}) {
    SCOPED_TRACE(kinematic ? "kinematic" : "static");
    SimRun run;
    // x lost at the remote over 10..12 s (back 4 s after its last double
    // difference), y over 10..13 s (back after 5 s), the base gone from 30 s.
    ASSERT_EQ(run.Make("duration = 40\nloss = r " + std::to_string(x) + " 10 12\nloss = r " +
                       std::to_string(y) + " 10 13\nsets = " + std::to_string(base) + " 30\n"),
              "");
    LegacyContext& c = *run.c;
    c.settings.base_sat = static_cast<std::int32_t>(base);
    std::int32_t slipped = -1;
    int epochs = 0;
    std::uint32_t x_slips = 0, y_slips = 0;
    while (run.Next()) {
      c.lists.kinematic = kinematic ? 1 : 0;
      const double since = run.Since();
      ASSERT_EQ(update_base_sat(c, &slipped, 0, 0), kBaseChosen) << since;
      ++epochs;
      const channel_rec* ch = c.tables.channels.get();
      if (since < 30.0) {
        ASSERT_EQ(c.lists.dd_prn_list[0], base) << since;
      } else {
        ASSERT_NE(c.lists.dd_prn_list[0], base) << since;
      }
      if (since == 9.0) {
        x_slips = ch[x].slip_count;
        y_slips = ch[y].slip_count;
      }
      if (since == 13.0) {
        const std::int32_t i = run.Entry(x);
        ASSERT_GT(i, 0);
        EXPECT_EQ(c.matrices.P[6 + i][6 + i], kinematic ? 0.01 * x : 1.0e10);
        EXPECT_EQ(ch[x].slip_count, x_slips + (kinematic ? 0u : 1u));
        EXPECT_EQ(run.log.Count("Satellite drop-out PRN " + std::to_string(x) + " for 4.0 seconds"),
                  1);
      }
      if (since == 14.0) {
        const std::int32_t i = run.Entry(y);
        ASSERT_GT(i, 0);
        EXPECT_EQ(c.matrices.P[6 + i][6 + i], 1.0e10);
        EXPECT_EQ(ch[y].slip_count, y_slips + 1u);
        EXPECT_EQ(run.log.Count("Cycle slip/drop-out detected on PRN " + std::to_string(y)), 1);
      }
      if (since == 30.0) {
        // Every satellite carried to the new base with its own variance.
        const std::uint32_t now = c.lists.dd_prn_list[0];
        EXPECT_EQ(run.log.Count("Base satellite changed from PRN " + std::to_string(base) +
                                " to PRN " + std::to_string(now)),
                  1);
        int carried = 0;
        for (int i = 1; i < c.lists.state_count; ++i) {
          const std::uint32_t p = c.lists.dd_prn_list[i];
          EXPECT_EQ(ch[p].status, 4) << p;
          EXPECT_EQ(c.matrices.P[6 + i][6 + i], 0.01 * p) << p;
          ++carried;
        }
        EXPECT_GE(carried, 10);
        // The satellite now base had its ambiguity at another place: gone.
        EXPECT_EQ(c.filter.num_states, c.lists.state_count + 6);
      }
      run.Formed();
    }
    EXPECT_EQ(epochs, 41);
    char first[64];
    std::snprintf(first, sizeof first, "First base satellite is %u elev ", base);
    EXPECT_EQ(run.log.CountStarting(first), 1);
  }
}

// SEARCH_FORWARD 1: a base missing from one master epoch whose next epoch
// has it with its lock running on is a one-epoch drop-out (1, the previous
// epoch skipped); a base lost with a new arc after it (its lock restarted)
// is replaced.
TEST(LegacyBaseSatSim, ReadAheadTellsAOneEpochDropOut) {
  std::string error;
  const std::vector<std::uint32_t> prns = Probe(&error);
  ASSERT_EQ(error, "");
  ASSERT_GE(prns.size(), 2u);
  const std::uint32_t base = prns[0];
  for (const bool lock_runs_on : {true, false}) {
    SCOPED_TRACE(lock_runs_on ? "lock runs on" : "new arc");
    SimRun run;
    ASSERT_EQ(run.Make("duration = 30\nloss = m " + std::to_string(base) + " 20 20\n"), "");
    LegacyContext& c = *run.c;
    c.settings.base_sat = static_cast<std::int32_t>(base);
    c.settings.search_forward = 1;
    std::int32_t slipped = -1;
    bool skipped = false;
    while (!skipped && run.Next()) {
      const double since = run.Since();
      if (since == 15.0 && lock_runs_on) {
        // The receiver gave no channel of the base at this epoch alone.
        std::uint32_t* list = c.lists.master_prns;
        int j = 0;
        for (int i = 0; list[i] != 0; ++i)
          if (list[i] != base) list[j++] = list[i];
        list[j] = 0;
        for (int i = 0; i < c.master_rvx.record.channel_count; ++i)
          if (c.master_rvx.channels[i].prn == base) c.master_rvx.channels[i].prn = 0;
        EXPECT_EQ(update_base_sat(c, &slipped, 0, 0), kBaseSkipPrevious);
        EXPECT_EQ(run.log.Count("Warning: Base prn " + std::to_string(base) +
                                " dropped out for 1 epoch--previous epoch skipped"),
                  1);
        skipped = true;
        continue;
      }
      ASSERT_EQ(update_base_sat(c, &slipped, 0, 0), kBaseChosen) << since;
      if (since == 20.0) {
        EXPECT_NE(c.lists.dd_prn_list[0], base);
        EXPECT_EQ(run.log.Count("Base satellite changed from PRN " + std::to_string(base) +
                                " to PRN " + std::to_string(c.lists.dd_prn_list[0])),
                  1);
        for (const std::string& m : run.log.All()) EXPECT_EQ(m.find("Warning"), std::string::npos);
      }
      run.Formed();
    }
    EXPECT_EQ(skipped, lock_runs_on);
  }
}

}  // namespace
