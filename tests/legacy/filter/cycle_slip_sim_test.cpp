// The slip test and the relative ionosphere on simulated epochs, read and
// lined up by the epoch reader with the satellite positions of each epoch:
// the simulator's events (slips, lock restarts, gaps) are found at their
// epochs and nowhere else, base slips are given up with every satellite as
// it was, and the relative correction follows the simulator's ionosphere.
//
// Each epoch runs as the epoch step runs it: read and line-up, satellite
// positions, base satellite and state list, slip test (and the relative
// ionosphere), the end-of-epoch copies; a skipped epoch keeps only the lock
// indicators.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gnss/core/constants.h"
#include "legacy/filter/base_sat.h"
#include "legacy/filter/cycle_slip.h"
#include "legacy/filter/epoch_reading.h"
#include "legacy/filter/float_filter.h"
#include "legacy/filter/rel_iono.h"
#include "legacy/filter/sat_positions.h"
#include "legacy/filter/sat_tables.h"
#include "tests/legacy/filter/legacy_sim_set.h"
#include "tests/legacy/filter/message_capture.h"

namespace {

constexpr double kMask = 10.0 * 0.017453292519943295;  // rad, the simulator's mask
constexpr double kReset = 1.0e10;                      // m^2

// Two stations 3 km apart (a given remote mark), 1 Hz, carrier 2.5 mm,
// code 0.3 m, Doppler 0.05 Hz; events and keys appended.
std::string Scenario(const std::string& remote_mark, double duration, const std::string& extra) {
  char head[512];
  std::snprintf(head, sizeof head,
                "start = 2026-04-14 10:00:00\nduration = %.0f\ninterval = 1\nmask = 10\n"
                "noise = 0.3 0.013 0.05\n%s"
                "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\n"
                "station = r\nrole = remote\nmark = %s\nantenna = 1.8\nreceiver = 1\n",
                duration, extra.c_str(), remote_mark.c_str());
  return head;
}
constexpr const char* kRemote3Km = "47.27 8.53 455.3";

struct Drive {
  legacy_test::SimSet set;
  std::unique_ptr<LegacyContext> c = std::make_unique<LegacyContext>(nullptr);
  legacy_test::MessageCapture log{*c};
  std::int32_t slipped_base = -1;
  std::int32_t kinematic = 0, l2_test = 0, direction = 0;
  std::int64_t epoch = -1;  // truth epoch of the current epoch
  bool base_changed = false;
  bool first = true;

  // Simulates the scenario and prepares the context: BASE_SAT `base`,
  // CYCLE_TEST BOTH, STATIC_CYCLE_TEST TREND, CYCLE_TOL 10, TREND_CYCLE_TOL
  // 0.5, L2_SLIP_TOL 0.5, IONO_DIST 5000; `setup` then changes what it
  // likes.
  std::string Start(const std::string& text, std::uint32_t base,
                    void (*setup)(proc_settings&) = nullptr) {
    std::string problem = legacy_test::MakeSimSet(text, &set);
    if (!problem.empty()) return problem;
    problem = legacy_test::PrepareSimContext(set, *c, 3);
    if (!problem.empty()) return problem;
    alloc_sat_table(*c, c->tables.saved_channels, kSatSlots, "satellite");
    if (alloc_filter_matrices(*c) != 0 || alloc_gain_matrices(*c) != 0) return "matrices";
    for (int i = 0; i < kMaxStates; ++i) c->matrices.P[i][i] = kReset;
    const sim::Geodetic& m = set.result.truth.stations[0].arp;
    c->lists.master_geo[0] = m.lat;
    c->lists.master_geo[1] = m.lon;
    proc_settings& s = c->settings;
    s.base_sat = static_cast<std::int32_t>(base);
    s.cycle_test = 2;
    s.static_cycle_test = 3;
    s.cycle_tol = 10.0f;
    s.trend_cycle_tol = 0.5;
    s.l2_slip_tol = 0.5f;
    s.elev_mask = kMask;
    s.iono_dist = 5000.0;
    if (setup != nullptr) setup(s);
    if (s.reverse != 0) {
      s.interval[0] = s.interval[1] = -1.0f;
      direction = 1;
      c->master_rvx.GoToEnd();
      c->remote_rvx.GoToEnd();
    }
    return "";
  }

  // The lock indicators of a skipped epoch, as the epoch step keeps them.
  void KeepLocks() {
    for (std::size_t q = 0; q < kSatSlots; ++q) {
      c->tables.prev_master_meas[q].lock = c->tables.master_meas[q].lock;
      c->tables.prev_remote_meas[q].lock = c->tables.remote_meas[q].lock;
    }
  }

  // The next epoch read, positioned and with its base and state list;
  // false at the end.
  bool Next() {
    for (;;) {
      std::int32_t r = kLineupAgain;
      const double start = direction != 0 ? 999999.0 : 0.0;
      const double interval = direction != 0 ? -1.0 : 1.0;
      while (r == kLineupAgain) r = read_next_epoch(*c, start, interval, direction);
      if (r == kLineupEnd) return false;
      calc_sat_positions(*c);
      const sim::SimTruth& truth = set.result.truth;
      epoch = (std::llround(c->lists.epoch_time * 1000.0) -
               std::llround(truth.first_epoch.sow * 1000.0)) /
              truth.interval_ms;
      if (first) {
        // The start-up fills the previous tables from the first epoch.
        first = false;
        for (std::size_t q = 0; q < kSatSlots; ++q) {
          c->tables.prev_master_meas[q] = c->tables.master_meas[q];
          c->tables.prev_remote_meas[q] = c->tables.remote_meas[q];
        }
      }
      c->lists.kinematic = static_cast<std::uint32_t>(kinematic);
      const std::uint32_t before = c->lists.dd_prn_list[0];
      if (update_base_sat(*c, &slipped_base, 0, 0) == kBaseChosen) {
        base_changed = before != 0 && c->lists.dd_prn_list[0] != before;
        log.Clear();
        return true;
      }
      KeepLocks();
    }
  }

  // The slip test of the epoch; a slip of the base skips the epoch as the
  // epoch step does (the lock indicators kept, the base blamed).
  std::int32_t Test() {
    const std::int32_t r = dd_cycle_slip(*c, 0, 0, l2_test, kinematic);
    if (r == kSlipOnBase) {
      KeepLocks();
      slipped_base = static_cast<std::int32_t>(c->lists.dd_prn_list[0]);
    }
    return r;
  }
  void End() { end_epoch_state(*c); }

  std::uint32_t Prn(int i) const { return c->lists.dd_prn_list[i]; }
  const channel_rec& Ch(std::uint32_t prn) const { return c->tables.channels[prn]; }
  double Diagonal(int i) const { return c->matrices.P[6 + i][6 + i]; }
};

// The GPS satellites seen at both stations above 25 degrees at the first
// epoch of the scenario of Scenario(.., extra) with `station_lines` after
// the remote's, highest at the remote first.
std::vector<std::uint32_t> Preferred(const std::string& extra,
                                     const std::string& station_lines = "") {
  legacy_test::SimSet set;
  auto c = std::make_unique<LegacyContext>(nullptr);
  if (!legacy_test::MakeSimSet(Scenario(kRemote3Km, 2.0, extra) + station_lines, &set).empty() ||
      !legacy_test::PrepareSimContext(set, *c, 3).empty())
    return {};
  std::int32_t r = kLineupAgain;
  while (r == kLineupAgain) r = read_next_epoch(*c, 0.0, 1.0, 0);
  if (r == kLineupEnd) return {};
  calc_sat_positions(*c);
  std::vector<std::uint32_t> prns;
  for (int i = 0; i < kListEntries && c->lists.master_prns[i] != 0; ++i) {
    const std::uint32_t p = c->lists.master_prns[i];
    if (p <= 32 && prn_in_list(p, c->lists.remote_prns) != 0 &&
        c->tables.remote_sats[p].elevation > 25.0 * kDegreesToRadians)
      prns.push_back(p);
  }
  std::sort(prns.begin(), prns.end(), [&](std::uint32_t a, std::uint32_t b) {
    return c->tables.remote_sats[a].elevation > c->tables.remote_sats[b].elevation;
  });
  return prns;
}

bool IsSlipMessage(const std::string& m) {
  return m.rfind("Warning:", 0) == 0 || m.rfind("Resetting", 0) == 0;
}

// The value after "DPH = " or "DPH=" in a message.
double Dph(const std::string& m) {
  const std::size_t at = m.find("DPH");
  if (at == std::string::npos) return NAN;
  const std::size_t eq = m.find('=', at);
  return std::strtod(m.c_str() + eq + 1, nullptr);
}

std::string Slip(std::uint32_t prn, const char* carrier, int time, int cycles, const char* lock) {
  char line[96];
  std::snprintf(line, sizeof line, "slip = r %u %s %d %d %s\n", prn, carrier, time, cycles, lock);
  return line;
}

// A 1-cycle L1 slip of a static satellite is a FINE slip of -1.00 at its
// epoch; nothing else slips in 10 minutes of static GPS and GLONASS data.
TEST(LegacyCycleSlipSim, StaticOneCycleSlipAndNoFalseSlip) {
  const std::vector<std::uint32_t> sats = Preferred("glonass = on\n");
  ASSERT_GE(sats.size(), 4u);
  const std::uint32_t slipped = sats[2];
  Drive d;
  ASSERT_EQ(
      d.Start(Scenario(kRemote3Km, 600.0, "glonass = on\n") + Slip(slipped, "L1", 300, 1, "keep"),
              sats[0]),
      "");
  int epochs = 0, found = 0, glonass = 0;
  while (d.Next()) {
    ++epochs;
    for (int i = 1; i < d.c->lists.state_count; ++i) glonass += d.Prn(i) > 32 ? 1 : 0;
    ASSERT_EQ(d.Test(), kSlipNoBaseSlip) << d.epoch;
    for (const std::string& m : d.log.All()) {
      if (!IsSlipMessage(m)) continue;
      char expect[64];
      std::snprintf(expect, sizeof expect, "Warning: FINE cycle slip on %u, DPH = ", slipped);
      EXPECT_EQ(d.epoch, 300) << m;
      EXPECT_EQ(m.rfind(expect, 0), 0u) << m;
      EXPECT_NEAR(Dph(m), -1.0, 0.15) << m;
      EXPECT_NE(m.find("DT:1.0"), std::string::npos) << m;
      ++found;
    }
    d.End();
  }
  EXPECT_EQ(epochs, 601);
  EXPECT_GT(glonass, 0);
  EXPECT_EQ(found, 1);
}

// A moving remote, kinematic epochs: a 500-cycle slip is a Doppler slip, a
// 1-cycle slip that restarts the lock a LOCKTIME slip, each at its epoch;
// nothing else slips.
TEST(LegacyCycleSlipSim, KinematicSlipsAndLockDrop) {
  const std::vector<std::uint32_t> sats = Preferred("glonass = on\n", "path = line 30 5\n");
  ASSERT_GE(sats.size(), 4u);
  Drive d;
  d.kinematic = 1;
  ASSERT_EQ(
      d.Start(Scenario(kRemote3Km, 600.0, "glonass = on\n") + "path = line 30 5\n" +
                  Slip(sats[1], "L1", 200, 500, "keep") + Slip(sats[3], "L1", 400, 1, "reset"),
              sats[0]),
      "");
  std::map<std::int64_t, std::vector<std::string>> found;
  while (d.Next()) {
    ASSERT_EQ(d.Test(), kSlipNoBaseSlip) << d.epoch;
    for (const std::string& m : d.log.All()) {
      if (IsSlipMessage(m)) found[d.epoch].push_back(m);
    }
    d.End();
  }
  ASSERT_EQ(found.size(), 2u);
  ASSERT_EQ(found[200].size(), 1u);
  char expect[64];
  std::snprintf(expect, sizeof expect, "Warning: DOPPLER cycle slip on %u, DPH = ", sats[1]);
  EXPECT_EQ(found[200][0].rfind(expect, 0), 0u) << found[200][0];
  EXPECT_NEAR(Dph(found[200][0]), 500.0, 0.5);
  ASSERT_EQ(found[400].size(), 1u);
  std::snprintf(expect, sizeof expect, "Warning: LOCKTIME cycle slip on %u", sats[3]);
  EXPECT_EQ(found[400][0], expect);
}

// 301 s without remote epochs: every ambiguity restarts, untested.
TEST(LegacyCycleSlipSim, GapAbove300SecondsResetsAll) {
  Drive d;
  ASSERT_EQ(d.Start(Scenario(kRemote3Km, 500.0, "") + "gap = r 100 399\n", 99), "");
  int resets = 0;
  while (d.Next()) {
    std::map<std::uint32_t, std::uint32_t> before;
    for (int i = 1; i < d.c->lists.state_count; ++i) before[d.Prn(i)] = d.Ch(d.Prn(i)).slip_count;
    ASSERT_EQ(d.Test(), kSlipNoBaseSlip);
    for (const std::string& m : d.log.All()) {
      if (m.rfind("Resetting bias on PRN: ", 0) == 0 && d.epoch == 400) {
        ++resets;
      } else if (IsSlipMessage(m)) {
        ADD_FAILURE() << d.epoch << ": " << m;
      }
    }
    if (d.epoch == 400) {
      for (int i = 1; i < d.c->lists.state_count; ++i) {
        if (d.Ch(d.Prn(i)).status != 0 && d.Ch(d.Prn(i)).status != 2) continue;  // new ones
        EXPECT_EQ(d.Ch(d.Prn(i)).slip_count, before[d.Prn(i)] + 1) << d.Prn(i);
        EXPECT_EQ(d.Diagonal(i), kReset);
      }
    }
    d.End();
  }
  EXPECT_GE(resets, 4);
}

void IonoFreeSettings(proc_settings& s) {
  s.dual_frequency = 1;
  s.iono_model = 2;
  s.static_cycle_test = 0;  // DOPPLER
}

// Iono-free model, static, STATIC_CYCLE_TEST DOPPLER, the L2 tests on: a
// 7-cycle L1 slip and a 20-cycle L2 slip of the base are each the base's
// (result 1, no satellite reset, the slip counters as before; the L2
// counters keep what the iono-free and L2 tests added), and the next base
// carries every ambiguity on; a 1-cycle L2 slip of a satellite is a small
// L2 slip and 50 cycles a large one.
TEST(LegacyCycleSlipSim, IonoFreeBaseSlipsAndL2Slips) {
  const std::vector<std::uint32_t> sats = Preferred("");
  ASSERT_GE(sats.size(), 5u);
  const struct {
    const char* name;
    std::uint32_t base;
    std::string events;
  } runs[] = {
      {"L1 slip of the base", sats[0],
       Slip(sats[0], "L1", 200, 7, "keep") + Slip(sats[2], "L2", 300, 1, "keep") +
           Slip(sats[3], "L2", 500, 50, "keep")},
      {"L2 slip of the base", sats[1], Slip(sats[1], "L2", 200, 20, "keep")},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    Drive d;
    d.l2_test = 1;
    ASSERT_EQ(d.Start(Scenario(kRemote3Km, 600.0, "") + run.events, run.base, IonoFreeSettings),
              "");
    std::map<std::int64_t, std::vector<std::string>> found;
    std::vector<std::int64_t> base_slips;
    while (d.Next()) {
      std::map<std::uint32_t, std::uint32_t> before, l2_before;
      std::map<std::uint32_t, double> variance;
      for (int i = 1; i < d.c->lists.state_count; ++i) {
        before[d.Prn(i)] = d.Ch(d.Prn(i)).slip_count;
        l2_before[d.Prn(i)] = d.Ch(d.Prn(i)).l2_slip_count;
        variance[d.Prn(i)] = d.Diagonal(i);
      }
      const std::uint32_t base = d.Prn(0);
      const bool changed = d.base_changed;
      const std::int32_t r = d.Test();
      for (const std::string& m : d.log.All()) {
        if (IsSlipMessage(m)) found[d.epoch].push_back(m);
      }
      if (r == kSlipOnBase) {
        base_slips.push_back(d.epoch);
        EXPECT_EQ(base, run.base);
        for (int i = 1; i < d.c->lists.state_count; ++i) {
          const std::uint32_t p = d.Prn(i);
          EXPECT_EQ(d.Ch(p).slip_count, before[p]) << p;
          EXPECT_EQ(d.Ch(p).status, 0) << p;
          EXPECT_EQ(d.Diagonal(i), variance[p]) << p;
          EXPECT_EQ(d.Ch(p).l2_slip_count, l2_before[p] + 2) << p;  // iono-free and L2 tests
        }
        continue;  // the epoch is given up
      }
      if (changed) {
        // Carried to the new base: nothing slips but the old base, which
        // had no double differences of its own and restarts.
        EXPECT_EQ(d.epoch, 201);
        for (int i = 1; i < d.c->lists.state_count; ++i) {
          const std::uint32_t p = d.Prn(i);
          EXPECT_EQ(d.Ch(p).slip_count, before[p] + (p == run.base ? 1u : 0u)) << p;
        }
      }
      d.End();
    }
    EXPECT_EQ(base_slips, std::vector<std::int64_t>{200});
    if (run.base == sats[0]) {
      // The small and the large L2 slip.
      char small[64], large[64], iono_free[64];
      std::snprintf(small, sizeof small, "Warning: Small L2 cycle slip on %u, DPH = ", sats[2]);
      std::snprintf(large, sizeof large, "Warning: L2 cycle slip on %u, DPH = ", sats[3]);
      std::snprintf(iono_free, sizeof iono_free, "Warning: Iono-free cycle slip on prn %u",
                    sats[3]);
      ASSERT_EQ(found[300].size(), 1u);
      EXPECT_EQ(found[300][0].rfind(small, 0), 0u) << found[300][0];
      EXPECT_NEAR(Dph(found[300][0]), -1575.42 / 1227.6, 0.1);
      ASSERT_EQ(found[500].size(), 2u);
      EXPECT_EQ(found[500][0].rfind(large, 0), 0u) << found[500][0];
      EXPECT_NEAR(Dph(found[500][0]), 50.0, 0.5);
      EXPECT_EQ(found[500][1].rfind(iono_free, 0), 0u) << found[500][1];
    }
    // Nothing else slipped.
    for (const auto& [k, messages] : found) {
      if (k == 200 || k == 300 || k == 500) continue;
      for (const std::string& m : messages) ADD_FAILURE() << k << ": " << m;
    }
  }
}

void RelativeSettings(proc_settings& s) {
  s.dual_frequency = 1;
  s.iono_model = 1;
}
void RelativeReverse(proc_settings& s) {
  RelativeSettings(s);
  s.reverse = 1;
}

// The DD delay (m, L1) of a satellite against the base at an epoch.
double DdIono(const sim::SimTruth& truth, std::int64_t k, std::uint32_t prn, std::uint32_t base) {
  const auto at = [&](int station, std::uint32_t p) {
    const sim::TruthDelay* d = truth.DelayAt(k, station, static_cast<int>(p));
    return d != nullptr ? d->iono : NAN;
  };
  return (at(1, prn) - at(0, prn)) - (at(1, base) - at(0, base));
}

// 20 km with the simulator's ionosphere and noise-free carriers over 30
// minutes: the correction is minus the DD delay change since each
// satellite's reference to 2 mm; a 31 s gap re-references every satellite,
// forward and in reverse.
TEST(LegacyCycleSlipSim, RelativeIonosphereFollowsTheDelay) {
  for (auto setup : {RelativeSettings, RelativeReverse}) {
    const bool reverse = setup == RelativeReverse;
    SCOPED_TRACE(reverse ? "reverse" : "forward");
    Drive d;
    const std::string text =
        "start = 2026-04-14 10:00:00\nduration = 1800\ninterval = 1\nmask = 10\nnoise = off\n"
        "ionosphere = 40 3 2\n"
        "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\n"
        "station = r\nrole = remote\nmark = 47.40 8.66 455.3\nantenna = 1.8\nreceiver = 1\n"
        "gap = r 600 629\n";
    ASSERT_EQ(d.Start(text, 99, setup), "");
    const sim::SimTruth& truth = d.set.result.truth;
    std::map<std::uint32_t, std::int64_t> reference;  // epoch of each satellite's reference
    std::uint32_t base = 0;
    double worst = 0.0, largest = 0.0;
    int compared = 0, gap_resets = 0;
    while (d.Next()) {
      if (base == 0) base = d.Prn(0);
      ASSERT_EQ(d.Prn(0), base);
      ASSERT_EQ(d.Test(), kSlipNoBaseSlip);
      update_rel_iono(*d.c);
      ASSERT_EQ(d.c->run.rel_iono_engaged, 1);
      for (int i = 1; i < d.c->lists.state_count; ++i) {
        const std::uint32_t p = d.Prn(i);
        const channel_rec& ch = d.Ch(p);
        ASSERT_EQ(ch.corrected_ok, 1u);
        if (ch.dd_phase_ref == ch.dd_phase && ch.dd_l2_phase_ref == ch.dd_l2_phase)
          reference[p] = d.epoch;
        EXPECT_EQ(ch.sd_iono_ref, 0.0);
        const double change =
            DdIono(truth, d.epoch, p, base) - DdIono(truth, reference[p], p, base);
        worst = std::max(worst, std::fabs(ch.rel_iono_corr + change));
        largest = std::max(largest, std::fabs(change));
        ++compared;
      }
      for (const std::string& m : d.log.All()) {
        if (m.rfind("Resetting ionospheric correction on PRN", 0) == 0 &&
            d.epoch == (reverse ? 599 : 630))
          ++gap_resets;
        if (m.rfind("Warning:", 0) == 0) ADD_FAILURE() << d.epoch << ": " << m;
      }
      d.End();
    }
    EXPECT_GT(compared, 10000);
    EXPECT_GT(largest, 0.03);  // m: the ionosphere did change
    EXPECT_LT(worst, 0.002);   // m
    EXPECT_GE(gap_resets, 4);
  }
}

}  // namespace
