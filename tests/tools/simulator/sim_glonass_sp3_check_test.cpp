// GLONASS and SP3 sets against the engine's ephemeris store: GLONASS
// positions and clocks integrated by the engine from the simulated GlnEph
// records against the simulator's trajectories, GLONASS carriers in their
// own wavelengths against the truth integers, and GPS positions and clocks
// from the simulated SP3 file against the true orbits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "gnss/ephem/ephemeris_store.h"
#include "gnss/rvx/rvx_class.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator/sim_constants.h"
#include "tools/simulator/simulator.h"

namespace sim {
namespace {

const char kStations[] =
    "station = m\nmark = 52.0 4.37 45.0\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
    "station = r\nrole = remote\nmark = 52.05 4.4 12.0\nreceiver = 1\nclock = -3.7e-4 -2e-9\n";

struct Set {
  test_support::TempDir dir{"talvo_sim_gs"};
  SimScenario scenario;
  SimResult result;
  SimSky sky;
};

void Make(Set* set, const std::string& text) {
  const ScenarioParse parsed = ParseScenario(text + kStations);
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  set->scenario = parsed.scenario;
  set->result = Simulate(set->scenario, set->dir.Path(), "g");
  ASSERT_TRUE(set->result.ok()) << set->result.error;
  set->sky = ScenarioSky(set->scenario);
}

double Gap(const double a[3], const Vec3& b) {
  return std::hypot(a[0] - b.x, a[1] - b.y, a[2] - b.z);
}

// The engine's integration of a record over D seconds, as the simulator's
// own Runge-Kutta steps it: floor(|D| / 120) steps (at least one) of equal
// length, from the record's state (turned from PZ-90 when the record is in
// the old frame), then turned by the earth's rotation during the travel.
Vec3 EngineStepping(const GlonassRecord& r, double d, bool old_frame, double travel) {
  OrbitState s{{r.pos[0] * 1e3, r.pos[1] * 1e3, r.pos[2] * 1e3},
               {r.vel[0] * 1e3, r.vel[1] * 1e3, r.vel[2] * 1e3}};
  const Vec3 acc{r.acc[0] * 1e3, r.acc[1] * 1e3, r.acc[2] * 1e3};
  const int steps = std::fabs(d) >= 120.0 ? static_cast<int>(std::fabs(d) / 120.0) : 1;
  for (int i = 0; i < steps; ++i) s = RungeKuttaStep(s, acc, d / steps);
  const auto turn = [](const Vec3& v, double a) {
    return Vec3{std::cos(a) * v.x - std::sin(a) * v.y, std::sin(a) * v.x + std::cos(a) * v.y, v.z};
  };
  const Vec3 p = old_frame ? turn(s.position, 1.6e-6) : s.position;
  return turn(p, -kGpsOmegaEarth * travel);
}

// Half an hour of 2026 (PZ-90.02) and of 2004 (old PZ-90 records): every
// epoch lies within 15 minutes of a record.
TEST(SimGlonassCheck, EnginePositionsAndClocksFromTheRecords) {
  const char* starts[] = {"start = 2026-04-14 10:00:00\n", "start = 2004-03-13 23:40:00\n"};
  for (const char* start : starts) {
    Set set;
    Make(&set, std::string(start) + "duration = 1800\ninterval = 60\nnoise = off\nglonass = on\n");
    CEphemeris store;
    ASSERT_EQ(store.LoadEppFile(set.result.files.epp.c_str(), 1), 0) << store.MessageText();
    const SimTruth& truth = set.result.truth;
    const bool old_frame = set.scenario.start.year < 2007;
    double worst_near = 0.0, worst_far = 0.0, worst_stepping = 0.0, worst_clock = 0.0;
    int checked = 0;
    for (std::int64_t k = 0; k < truth.epoch_count; ++k) {
      for (std::size_t i = 0; i < truth.stations.size(); ++i) {
        const Vec3& arp = truth.stations[i].arp_ecef;
        const double rcv[3] = {arp.x, arp.y, arp.z};
        const GpsTime tag = truth.EpochTime(k);
        const GpsTime reception{tag.week, tag.sow - truth.clocks[static_cast<std::size_t>(k)][i]};
        for (const GlonassSatellite& sat : set.sky.glonass.Satellites()) {
          const SignalPath path = set.sky.glonass.Trace(sat, reception, arp);
          if (Elevation(truth.stations[i].arp, arp, path.satellite) < 0.0) continue;
          double pos[3], vel[3], clock = 0.0;
          ASSERT_EQ(
              store.GetSatPosWk(sat.prn, reception.sow, reception.week, 1, 2.0e7, rcv, pos, vel), 0)
              << store.MessageText();
          ASSERT_EQ(store.GetSatClockWk(sat.prn, reception.sow, reception.week, &clock), 0);
          // The record the engine used (its lookup keeps a record while it
          // lies within 15 minutes): the one whose integration, stepped as
          // the engine steps, lands nearest the engine's position.
          const double transmit = set.sky.glonass.Axis(reception) - path.travel_time;
          const std::int64_t origin_ms = set.sky.glonass.Records()[0].grid_ms;
          double stepping = 1e9, span = 0.0;
          for (const GlonassRecord& r : set.sky.glonass.Records()) {
            const double ref =
                static_cast<double>(r.grid_ms - origin_ms) / 1000.0 + r.bias + r.offset;
            if (r.prn != sat.prn || std::fabs(transmit - ref) > 901.0) continue;
            const double g =
                Gap(pos, EngineStepping(r, transmit - ref, old_frame, path.travel_time));
            if (g < stepping) {
              stepping = g;
              span = transmit - ref;
            }
          }
          const double gap = Gap(pos, path.satellite);
          double& worst = std::fabs(span) < 120.0 ? worst_near : worst_far;
          worst = std::max(worst, gap);
          worst_stepping = std::max(worst_stepping, stepping);
          worst_clock = std::max(worst_clock, std::fabs(clock - path.satellite_clock));
          ++checked;
        }
      }
    }
    EXPECT_GT(checked, 500) << start;
    // Against the truth: a single step shorter than 120 s leaves under 1 cm;
    // the engine's steps of 120-240 s leave up to about 4.5 cm (a single
    // step of just under 240 s, 2 to 4 minutes from the record, is the
    // worst). The same steps taken by the simulator's integrator from the
    // same record agree with the engine to well under 1 mm: all of the
    // difference is the truncation of the engine's step length.
    EXPECT_LT(worst_near, 0.01) << start << " m";
    EXPECT_LT(worst_far, 0.05) << start << " m";
    EXPECT_LT(worst_stepping, 1e-3) << start << " m";
    EXPECT_LT(worst_clock, 1e-12) << start << " s";
    std::printf("%s GLONASS: under 120 s %.4f m, 120 to 900 s %.4f m, same steps %.2e m\n", start,
                worst_near, worst_far, worst_stepping);
  }
}

TEST(SimGlonassCheck, CarriersInTheirOwnWavelengthsCloseOnTheTruthIntegers) {
  Set set;
  Make(&set,
       "start = 2026-04-14 10:00:00\nduration = 60\ninterval = 10\nnoise = off\n"
       "glonass = on\n");
  const SimTruth& truth = set.result.truth;
  double worst = 0.0;
  std::set<int> glonass_seen;
  for (std::size_t i = 0; i < truth.stations.size(); ++i) {
    RvxClass reader;
    ASSERT_EQ(reader.Open(set.result.files.rvx[i].c_str(), 1, 65536, kRvxModeRead, 0), 0);
    RvxPositionRecord record;
    RvxChannel channels[kMaxChannels];
    for (std::int64_t k = 0; reader.ReadEpoch(&record, channels) == 0; ++k) {
      for (int c = 0; c < record.channel_count; ++c) {
        const RvxChannel& ch = channels[c];
        const int prn = static_cast<int>(ch.prn);
        int channel = 0;
        double f1 = kL1Frequency, f2 = kL2Frequency;
        if (truth.GlonassChannel(prn, &channel)) {
          glonass_seen.insert(prn);
          // 1602 MHz + k 562.5 kHz and 1246 MHz + k 437.5 kHz.
          f1 = 1602.0e6 + channel * 562.5e3;
          f2 = 1246.0e6 + channel * 437.5e3;
        }
        // Without atmosphere code and carrier hold the same geometry:
        // carrier + code / lambda = N.
        const auto n = [&](int frequency) {
          return static_cast<double>(
              truth.AmbiguityAt(static_cast<int>(i), prn, frequency, k)->integer);
        };
        worst = std::max(worst, std::fabs(ch.phase + ch.code * f1 / kSpeedOfLight - n(1)));
        worst = std::max(worst, std::fabs(ch.l2_phase + ch.p2_code * f2 / kSpeedOfLight - n(2)));
      }
    }
  }
  EXPECT_GE(glonass_seen.size(), 5u);
  EXPECT_LT(worst, 1e-5) << "cycles";
}

// PRNs whose precise positions the engine moves 1.023 m towards the
// earth's centre, with the clock 1.023 m / c less.
bool RadialOffsetPrn(int prn) {
  static const std::set<int> kPrns = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 15,
                                      17, 21, 22, 23, 24, 25, 26, 27, 29, 30, 31};
  return kPrns.count(prn) != 0;
}

TEST(SimSp3Check, EnginePrecisePositionsAndClocksAgainstTheTruth) {
  Set set;
  Make(&set,
       "start = 2026-04-14 10:00:00\nduration = 1800\ninterval = 60\nnoise = off\n"
       "sp3 = on\n");
  ASSERT_FALSE(set.result.files.sp3.empty());
  CEphemeris store;
  ASSERT_EQ(store.LoadEppFile(set.result.files.epp.c_str(), 1), 0) << store.MessageText();
  ASSERT_EQ(store.LoadPreciseEphemeris(set.result.files.sp3.c_str(), 1), 0) << store.MessageText();
  ASSERT_EQ(store.PreciseLoaded(), 1);
  const SimTruth& truth = set.result.truth;
  double worst_position = 0.0, worst_clock = 0.0;
  int checked = 0, offset_prns = 0;
  for (std::int64_t k = 0; k < truth.epoch_count; ++k) {
    for (std::size_t i = 0; i < truth.stations.size(); ++i) {
      const Vec3& arp = truth.stations[i].arp_ecef;
      const double rcv[3] = {arp.x, arp.y, arp.z};
      const GpsTime tag = truth.EpochTime(k);
      const GpsTime reception{tag.week, tag.sow - truth.clocks[static_cast<std::size_t>(k)][i]};
      for (int prn = 1; prn <= kGpsPrnCount; ++prn) {
        const SignalPath path = TraceSignal(*set.sky.gps.Nearest(prn, reception), reception, arp);
        if (Elevation(truth.stations[i].arp, arp, path.satellite) < 0.0) continue;
        Vec3 expected = path.satellite;
        double expected_clock = path.satellite_clock;
        if (RadialOffsetPrn(prn)) {
          const double scale = 1.0 - 1.023 / Norm(expected);
          expected = {expected.x * scale, expected.y * scale, expected.z * scale};
          expected_clock -= 1.023 / kSpeedOfLight;
          ++offset_prns;
        }
        double pos[3], vel[3], clock = 0.0;
        ASSERT_EQ(store.GetSatPosWk(prn, reception.sow, reception.week, 1, 2.0e7, rcv, pos, vel),
                  0);
        ASSERT_EQ(store.GetSatClockWk(prn, reception.sow, reception.week, &clock), 0);
        worst_position = std::max(worst_position, Gap(pos, expected));
        worst_clock = std::max(worst_clock, std::fabs(clock - expected_clock));
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 500);
  EXPECT_GT(offset_prns, 0);
  // 1 mm steps of the file and the arc fit.
  EXPECT_LT(worst_position, 0.005) << "m";
  EXPECT_LT(worst_clock * kSpeedOfLight, 0.005) << "m of clock";
}

}  // namespace
}  // namespace sim
