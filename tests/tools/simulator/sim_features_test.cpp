// The simulator's atmosphere, antenna profile, GLONASS sky, new scenario
// keys and truth records, against hand-computed and published values.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "tools/simulator/sim_atmosphere.h"
#include "tools/simulator/sim_constants.h"
#include "tools/simulator/sim_glonass.h"
#include "tools/simulator/sim_products.h"
#include "tools/simulator/sim_scenario.h"
#include "tools/simulator/sim_truth.h"

namespace sim {
namespace {

TEST(SimTroposphere, SaastamoinenTablesAtHandPoints) {
  // B: 0.25 km halfway between 1.156 and 1.079; below 0 the first value;
  // 0 from 15 km.
  EXPECT_NEAR(SaasB(250.0), 1.1175, 1e-12);
  EXPECT_EQ(SaasB(-10.0), 1.156);
  EXPECT_EQ(SaasB(15000.0), 0.0);
  EXPECT_EQ(SaasB(16000.0), 0.0);
  struct Case {
    double height, elevation_deg, delta_r;  // m, degrees, m
  } cases[] = {
      {0.0, 10.0, 0.121},     // table node, zenith 80
      {25000.0, 9.0, 0.010},  // 20 km column, zenith 81 halfway between 80 and 82
      {1000.0, -5.0, 0.724},  // zenith 95: the 90 degree row at 1 km
      {25000.0, -5.0, 0.0},   // neither inside
      {750.0, 15.0, 0.0265},  // zenith 75, halfway between 0.5 and 1 km: (0.028 + 0.025) / 2
      {0.0, 11.0, 0.087},     // zenith 79 at 0 km, a table node
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(SaasDeltaR(c.height, c.elevation_deg * kDegree), c.delta_r, 1e-12)
        << c.height << " m, " << c.elevation_deg << " deg";
  }
}

TEST(SimTroposphere, StandardAtmosphereAndZenithDelayByHand) {
  // Equator, sea level, MJD 51545.0: season 0, t = 48.4 - 20.5 = 27.9 C,
  // P = 1013.25 mbar, T = 300.9 K, e = 0.6 exp(-37.2565 + 0.213166 T -
  // 0.0002569 T^2) = 22.5197 mbar (hand computation).
  const Meteo m = StandardMeteo(0.0, 0.0, 51545, 0.0);
  EXPECT_NEAR(m.pressure, 1013.25, 1e-9);
  EXPECT_NEAR(m.temperature, 300.9, 1e-9);
  EXPECT_NEAR(m.vapour, 22.5197, 1e-4);
  // Zenith delay: 0.002277 (1 + 0.0026) (1013.25 + (1255 / 300.9 + 0.05) 22.5197) = 2.5302 m.
  EXPECT_NEAR(SaasDelay(0.0, 0.0, kPi / 2.0, m), 2.5302, 1e-4);
  std::int64_t mjd = 0;
  double fraction = 0.0;
  GpsMjd(86400.0 * 2.5, &mjd, &fraction);  // 1980-01-08 12:00
  EXPECT_EQ(mjd, 44246);
  EXPECT_DOUBLE_EQ(fraction, 0.5);
}

TEST(SimAntenna, ProfileColumnsAndInterpolation) {
  double l1 = 0.0, l2 = 0.0;
  // 15 degrees: halfway between the rows of 10 and 20 degrees; L1 from the
  // third values (4.9, 3.6 mm), L2 from the second (7.8, 5.6 mm).
  ProfileCorrection(15.0, &l1, &l2);
  EXPECT_NEAR(l1, 0.00425, 1e-12);
  EXPECT_NEAR(l2, 0.0067, 1e-12);
  ProfileCorrection(90.0, &l1, &l2);
  EXPECT_NEAR(l1, -0.0002, 1e-12);
  EXPECT_EQ(l2, 0.0);
  ProfileCorrection(-1.0, &l1, &l2);
  EXPECT_EQ(l1, 0.0);
  EXPECT_EQ(l2, 0.0);
  const std::string adf = AdfText();
  EXPECT_EQ(adf.rfind("$NEWANTPROF", 0), 0u);
  EXPECT_NE(adf.find("\tCorr02:   10.0 7.8 4.9\n"), std::string::npos);
}

TEST(SimIonosphere, ShellNodesMapsAndPiercePoint) {
  const IonoShell shell = IonoShell::Make(20.0, 0.1, 0.05, 45.0, 10.0, 0);
  // A node holds its value exactly: at (45, 10) the formula gives 20 TECU.
  EXPECT_NEAR(shell.Vtec(45.0, 10.0), 20.0, 1e-12);
  // Midway in a cell, the mean of its corners (bilinear).
  const double corners = (shell.Vtec(45.0, 10.0) + shell.Vtec(45.0, 15.0) + shell.Vtec(42.5, 10.0) +
                          shell.Vtec(42.5, 15.0)) /
                         4.0;
  EXPECT_NEAR(shell.Vtec(43.75, 12.5), corners, 1e-12);
  // The grid closes: sun-fixed 180 is -180.
  EXPECT_NEAR(shell.Vtec(45.0, 180.0), shell.Vtec(45.0, -180.0), 1e-12);
  // One hour later the earth has turned 15 degrees (3 columns) under the
  // shell: the map at earth-fixed column c holds the shell's column c + 3.
  EXPECT_EQ(shell.MapNode(3600000, 10, 20), shell.MapNode(0, 10, 23));
  // Straight up from the equator the pierce point is overhead with z' = 0.
  const Vec3 receiver{IonoShell::kBaseRadius, 0.0, 0.0};
  const PiercePoint up = ShellPierce(receiver, {2.6e7, 0.0, 0.0});
  EXPECT_NEAR(up.latitude, 0.0, 1e-12);
  EXPECT_NEAR(up.longitude, 0.0, 1e-12);
  EXPECT_NEAR(up.zenith, 0.0, 1e-12);
  // 1 TECU on L1 straight up: 40.3e16 / 1575.42e6^2 = 0.162372 m.
  const IonoShell flat = IonoShell::Make(1.0, 0.0, 0.0, 0.0, 0.0, 0);
  EXPECT_NEAR(ShellDelay(flat, receiver, {2.6e7, 0.0, 0.0}, 0.0, kL1Frequency), 0.162372, 1e-6);
}

TEST(SimGlonass, ChannelsFrequenciesAndRecords) {
  const std::int64_t start = 1460196000000;  // 2026-04-14 10:00 GPS
  const GlonassSky sky(5, start, start + 600000, 18);
  ASSERT_EQ(sky.Satellites().size(), 24u);
  for (const GlonassSatellite& sat : sky.Satellites()) {
    EXPECT_GE(sat.channel, -7);
    EXPECT_LE(sat.channel, 6);
    EXPECT_EQ(sat.prn, 32 + sat.slot);
    // Four slots on in the same plane: the antipodal satellite, same channel.
    if ((sat.slot - 1) % 8 < 4) {
      EXPECT_EQ(sky.Satellite(sat.prn + 4)->channel, sat.channel);
    }
  }
  GlonassSatellite k{};
  k.channel = -7;  // 1602 MHz - 7 x 562.5 kHz, 1246 MHz - 7 x 437.5 kHz
  EXPECT_DOUBLE_EQ(k.L1(), 1598.0625e6);
  EXPECT_DOUBLE_EQ(k.L2(), 1242.9375e6);
  // Records every half hour from 09:30 to 11:00, 24 each.
  ASSERT_EQ(sky.Records().size(), 4u * 24u);
  const GlonassRecord& r = sky.Records()[24];  // 10:00 GPS = 09:59:42 UTC = 12:59:42 Moscow
  EXPECT_EQ(r.grid_ms, start);
  EXPECT_EQ(r.tkb, 12 * 3600 + 59 * 60 + 42);
  // The record's state is the trajectory at its reference instant.
  const GlonassSatellite& sat = *sky.Satellite(r.prn);
  const double ref = 1800.0 + r.bias + r.offset;
  const Vec3 p = sat.trajectory.At(ref).position;
  EXPECT_NEAR(r.pos[0] * 1000.0, p.x, 1e-6);
  // The record's clock terms correct the satellite's time to system time:
  // the negative of its clock offset.
  EXPECT_NEAR(sat.Clock(ref + 100.0), -(r.bias + r.offset - r.drift * 100.0), 1e-18);
  // A GLONASS orbit radius stays near 25510 km.
  EXPECT_NEAR(Norm(p), 25510e3, 30e3);
}

TEST(SimScenarioFeatures, KeysAndRefusals) {
  const ScenarioParse p = ParseScenario(
      "glonass = on\ntroposphere = SAAS\nionosphere = 30 -0.2 0.1\nionex_cfg = on\n"
      "antenna_profile = on\nsp3 = on\n"
      "station = m\nmark = 47 8 400\nzenith_residual = 0.03\nl2_offset = 0.015\n"
      "station = r\nrole = remote\nmark = 47.01 8 400\n");
  ASSERT_TRUE(p.ok()) << p.error;
  const SimScenario& s = p.scenario;
  EXPECT_TRUE(s.glonass && s.troposphere && s.ionosphere && s.ionex_in_cfg && s.antenna_profile &&
              s.sp3);
  EXPECT_EQ(s.iono_vtec, 30.0);
  EXPECT_EQ(s.iono_north, -0.2);
  EXPECT_EQ(s.stations[0].zenith_residual, 0.03);
  EXPECT_EQ(s.stations[0].l2_offset, 0.015);
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"glonass = yes\n", "line 1: glonass: expects on or off"},
      {"\ntroposphere = on\n", "line 2: troposphere: expects saas or off"},
      {"ionosphere = 20 0.1\n", "line 1: ionosphere: expects 3 values, found 2"},
      {"ionosphere = 20 0 10.5\n",
       "line 1: ionosphere: expects off or the vertical TEC (0 .. 200 TECU) and its gradients "
       "north and east (within 10 TECU per degree)"},
      {"ionex_cfg = on\n", "line 1: ionex_cfg = on needs an ionosphere"},
      {"l2_offset = 0.1\n", "line 1: 'l2_offset' before any 'station =' line"},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseScenario(c.text).error, c.error) << c.text;
  // Gradients of 10 TECU per degree pass both checks.
  const ScenarioParse steep = ParseScenario(
      "ionosphere = 60 10 -10\nstation = m\nmark = 47 8 400\n"
      "station = r\nrole = remote\nmark = 47.01 8 400\n");
  EXPECT_TRUE(steep.ok()) << steep.error;
  EXPECT_EQ(steep.scenario.iono_north, 10.0);
}

TEST(SimTruthFeatures, GlonassAndDelayRecordsReadBack) {
  SimTruth t;
  t.epoch_count = 1;
  t.interval_ms = 1000;
  t.stations.resize(1);
  t.stations[0].name = "s";
  t.clocks = {{0.0}};
  t.glonass = {{33, 1}, {56, -3}};
  t.delays = {{0, 0, 5, 2.5123456789, 3.25}, {0, 0, 40, 7.0, 0.1}};
  const TruthRead back = ParseTruth(TruthText(t));
  ASSERT_TRUE(back.ok()) << back.error;
  int k = 0;
  EXPECT_TRUE(back.truth.GlonassChannel(56, &k));
  EXPECT_EQ(k, -3);
  EXPECT_FALSE(back.truth.GlonassChannel(34, &k));
  ASSERT_NE(back.truth.DelayAt(0, 0, 5), nullptr);
  EXPECT_EQ(back.truth.DelayAt(0, 0, 5)->tropo, 2.5123456789);
  EXPECT_EQ(back.truth.DelayAt(0, 0, 40)->iono, 0.1);
  EXPECT_EQ(back.truth.DelayAt(0, 0, 6), nullptr);
  // Out of order is refused with its line.
  std::string text = TruthText(t);
  const std::size_t second = text.find("delay 0 0 40");
  text.replace(second, 12, "delay 0 0 1 ");
  EXPECT_NE(ParseTruth(text).error.find("delay records out of order"), std::string::npos);
}

}  // namespace
}  // namespace sim
