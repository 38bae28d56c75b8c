// The KAR search over a buffered attempt on the moving sky of the search
// benchmark: the buffer the driver fills holds the sky's satellites as they
// move, with double differences that close on the truth's integers within
// the carrier noise; an L1 attempt of 8 minutes (two stages) and a
// dual-frequency attempt of 2 minutes (HIGH, widelane conversion) end with
// the truth's integers best.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/engine/kar/moving_sky.h"
#include "tests/support/kar_test_access.h"

namespace {

using kar_sky::MovingSky;
using kar_sky::SkyOptions;

constexpr double kL1 = kDdL1Wavelength;  // m
constexpr double kL2 = kDdL2Wavelength;  // m

std::vector<std::string> g_sent;
void Record(double, const char* text) { g_sent.emplace_back(text); }

double Distance(const double a[3], const double b[3]) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

TEST(KarMovingSky, BufferedDifferencesCloseOnTheTrueIntegers) {
  for (const bool dual : {false, true}) {
    SCOPED_TRACE(dual);
    MovingSky sky;
    SkyOptions o;
    o.dual = dual;
    o.spanSeconds = dual ? 120.0 : 480.0;
    ASSERT_EQ(sky.Build(o), 0) << sky.error;
    ASSERT_EQ(sky.FillBuffer(), 0) << sky.error;
    const KarBaseline& b = KarTestAccess::Baselines(*sky.kar)[0];
    ASSERT_EQ(b.epochsBuffered, dual ? 121 : 481);
    double largestMove = 0.0;  // m, of a satellite over the span
    double worst = 0.0;        // cycles
    for (std::int32_t e = 0; e < b.epochsBuffered; ++e) {
      const OtfEpoch& ep = b.epochs[e];
      const double t = ep.time - MovingSky::kStartTime;
      ASSERT_EQ(t, e);  // 1 Hz from the start
      ASSERT_EQ(ep.satCount, kar_sky::kSkySats);
      ASSERT_EQ(ep.channels[0].prn, sky.prns[0]);
      EXPECT_EQ(ep.wavelength, dual ? kWidelaneWavelength : kL1);
      // The DD range of each satellite at the true stations from the
      // sky's own orbits, and the integer it implies: N = -(DD range /
      // wavelength + DD phase) in KAR's sign, off by the noise alone.
      double remote[3];
      sky.TrueRemote(t, remote);
      double master[3];
      for (int c = 0; c < 3; ++c) master[c] = ep.masterPos[c];
      auto sdRange = [&](std::int32_t prn) {
        double s[3];
        sky.SatellitePosition(prn, t, s);
        return Distance(remote, s) - Distance(master, s);
      };
      const double baseSd = sdRange(sky.prns[0]);
      for (std::int32_t k = 1; k < ep.satCount; ++k) {
        const OtfChannel& ch = ep.channels[k];
        const double dd = sdRange(ch.prn) - baseSd;
        const double n1 = -(dd / kL1 + ch.ddL1);
        worst = std::fmax(worst, std::fabs(n1 - sky.TrueN1(ch.prn)));
        if (dual) {
          const double n2 = -(dd / kL2 + ch.ddL2);
          worst = std::fmax(worst, std::fabs(n2 - sky.TrueN2(ch.prn)));
          EXPECT_DOUBLE_EQ(ch.ddPrimary, ch.ddL1 - ch.ddL2);
        }
        if (e == 0) {
          const OtfChannel& last = b.epochs[b.epochsBuffered - 1].channels[k];
          largestMove = std::fmax(largestMove, Distance(ch.satPosMaster, last.satPosMaster));
        }
      }
    }
    // DD of four carriers of 2 mm: sigma 4 mm, 0.021 L1 cycles; 0.12 is
    // more than 5 sigma.
    EXPECT_LT(worst, 0.12);
    // The satellites move: more than 2.5 km/s in the earth-fixed frame for
    // 2 or 8 minutes.
    EXPECT_GT(largestMove, 2.5e3 * (b.epochsBuffered - 1));
  }
}

TEST(KarMovingSky, SearchAndUpdateFindTheTruth) {
  const struct {
    bool dual;
    double span;  // s
    std::uint32_t seed;
  } cases[] = {{false, 480.0, 1}, {false, 480.0, 2}, {true, 120.0, 1}, {true, 120.0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dual << " seed " << c.seed);
    MovingSky sky;
    SkyOptions o;
    o.dual = c.dual;
    o.spanSeconds = c.span;
    o.seed = c.seed;
    ASSERT_EQ(sky.Build(o), 0) << sky.error;
    ASSERT_EQ(sky.FillBuffer(), 0) << sky.error;
    g_sent.clear();
    sky.settings->verbose = 1;
    KarTestAccess::MessageFunc(*sky.kar) = Record;
    ASSERT_EQ(sky.SearchAndUpdate(), 0) << sky.kar->failure.text;
    EXPECT_EQ(sky.BestIsTruth(), 1) << sky.error;
    // Eight satellites: the first stage takes six of them.
    ASSERT_FALSE(g_sent.empty());
    EXPECT_EQ(g_sent[0], "  KAR will be called in two stages (6 then 8 satellites)");
    const KarBaseline& b = KarTestAccess::Baselines(*sky.kar)[0];
    EXPECT_EQ(b.epochsUsed, static_cast<std::int32_t>(c.span) + 1);
    // The best candidate was last solved at the oldest epoch: the true
    // remote there within a few noise sigmas (m).
    double remote[3];
    sky.TrueRemote(0.0, remote);
    EXPECT_LT(Distance(b.intersections[0].position, remote), 0.03);
  }
}

}  // namespace
