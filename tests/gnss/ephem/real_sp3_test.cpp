// The IGS final orbit of 2010-07-02 (GPS week 1590, day 5; 96 epochs of 15
// minutes, SP3-c) against the same day's broadcast ephemerides. G01 has no
// clocks in its first and last six hours; G01, G17 and G25 are unhealthy
// in the broadcast and are left out of the comparisons.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "gnss/ephem/ephemeris_store.h"
#include "tests/gnss/ephem/epp_fixture.h"
#include "tests/support/data_skip.h"

namespace {

using ephem_test::EphemerisTest;
using ephem_test::HasMessage;

class RealSp3Test : public EphemerisTest {
 protected:
  void SetUp() override {
    EphemerisTest::SetUp();
    sp3_ = std::string(TALVO_DATA_DIR) + "/igs15905.sp3";
    epp_ = std::string(TALVO_DATA_DIR) + "/brdc1830.epp";
    if (!std::filesystem::exists(sp3_) || !std::filesystem::exists(epp_))
      GTEST_SKIP() << test_support::MissingDataText(sp3_ + " or " + epp_);
  }
  // The broadcast day into broadcast_, and broadcast and precise into store_.
  void LoadBoth() {
    ASSERT_EQ(broadcast_.LoadEppFile(epp_.c_str(), 1), 0);
    ASSERT_EQ(store_.LoadEppFile(epp_.c_str(), 1), 0);
    ASSERT_EQ(store_.LoadPreciseEphemeris(sp3_.c_str(), kPreciseFormatSp3), 0);
  }
  std::string sp3_;
  std::string epp_;
  CEphemeris broadcast_;
};

TEST_F(RealSp3Test, LoadsTheDayIntoArcs) {
  ASSERT_EQ(store_.LoadPreciseEphemeris(sp3_.c_str(), kPreciseFormatSp3), 0)
      << store_.MessageText();
  EXPECT_TRUE(HasMessage("    Read 96 epochs"));
  EXPECT_TRUE(HasMessage("    Found 128 precise ephemeris arcs"));
  // G01: 999999.999999 for the clock from 00:00 to 07:00 and from 17:15 on.
  EXPECT_TRUE(HasMessage("Unable to compute dt coef for arc 432000-453600, prn 1, return 0"));
  EXPECT_TRUE(HasMessage("Arc: 1  , Unable to compute arc"));
  EXPECT_TRUE(HasMessage("Arc: 4  , Unable to compute arc"));
  ASSERT_EQ(store_.PreciseArcCount(), 128);
  const PreciseArc* arcs = store_.PreciseArcs();
  ASSERT_NE(arcs, nullptr);
  // The refused arcs: G01's first and fourth.
  std::vector<int> refused;
  for (int i = 0; i < 128; ++i)
    if (arcs[i].valid == 0) refused.push_back(i + 1);
  EXPECT_EQ(refused, (std::vector<int>{1, 4}));
  // 2010-07-02 00:00:00 is 432000 s of week 1590.
  EXPECT_EQ(store_.PreciseFirstTime(), 1590 * 604800.0 + 432000.0);
  EXPECT_EQ(store_.PreciseLastTime(), 1590 * 604800.0 + 432000.0 + 95 * 900.0);

  // At a node the fit gives the file's value: PG02 at 00:00 (km, us), less
  // the radial offset of PRN 2.
  const double t = 1590 * 604800.0 + 432000.0;
  const double file[3] = {-14738.498707e3, -5798.484533e3, -21362.115024e3};
  double p[3], v[3], clock = 0.0;
  ASSERT_EQ(store_.GetPrecisePosVel(2, t, p, v), 0);
  const double r = std::sqrt(file[0] * file[0] + file[1] * file[1] + file[2] * file[2]);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], file[i] * (1.0 - 1.023 / r), 2e-3) << i;
  ASSERT_EQ(store_.GetPreciseClock(2, t, &clock), 0);
  EXPECT_NEAR(clock, 269.382613e-6 - 1.023 / 299792458.0, 2e-10);  // 6 cm: the clock fit's
                                                                   // quadratic over 6 hours
  // The velocity at 00:00 against the positions a node either side:
  // (x(900) - x(0)) / 900 for PG02 would need the file; instead the
  // speed of a GPS satellite in the earth-fixed frame, 3.0..3.9 km/s.
  const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  EXPECT_GT(speed, 1500.0);
  EXPECT_LT(speed, 3900.0);
}

TEST_F(RealSp3Test, AgreesWithTheBroadcastOrbitsAndClocks) {
  ASSERT_NO_FATAL_FAILURE(LoadBoth());
  // A receiver on the equator at 0 E; every satellite at every quarter hour
  // and a half (between the nodes), 00:07:30 to 23:37:30.
  const double receiver[3] = {6378137.0, 0.0, 0.0};
  double sum_p = 0.0;
  int n_p = 0;
  double sum_c = 0.0;
  int n_c = 0;
  for (int k = 0; k < 95; ++k) {
    const double sow = 432000.0 + 900.0 * k + 450.0;
    double diff[33];
    bool have[33] = {};
    double mean = 0.0;
    int count = 0;
    for (int prn = 2; prn <= 32; ++prn) {
      if (prn == 17 || prn == 25) continue;
      double p[3], v[3], pb[3], vb[3], clock = 0.0, clock_b = 0.0;
      ASSERT_EQ(store_.GetSatPosWk(prn, sow, 1590, 1, 2.2e7, receiver, p, v), 0);
      ASSERT_EQ(broadcast_.GetSatPosWk(prn, sow, 1590, 1, 2.2e7, receiver, pb, vb), 0);
      const double d[3] = {p[0] - pb[0], p[1] - pb[1], p[2] - pb[2]};
      const double d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
      EXPECT_LT(d2, 100.0) << prn << " at " << sow;  // no satellite beyond 10 m
      sum_p += d2;
      ++n_p;
      ASSERT_EQ(store_.GetSatClockWk(prn, sow, 1590, &clock), 0);
      ASSERT_EQ(broadcast_.GetSatClockWk(prn, sow, 1590, &clock_b), 0);
      diff[prn] = clock - clock_b;
      have[prn] = true;
      mean += diff[prn];
      ++count;
    }
    // The broadcast clocks share one reference and the IGS clocks another:
    // the mean of the epoch is that difference.
    mean /= count;
    for (int prn = 2; prn <= 32; ++prn) {
      if (!have[prn]) continue;
      sum_c += (diff[prn] - mean) * (diff[prn] - mean);
      ++n_c;
    }
  }
  const double rms_p = std::sqrt(sum_p / n_p);
  const double rms_c = std::sqrt(sum_c / n_c);
  std::printf("precise vs broadcast over %d positions: %.3f m RMS 3-D; clocks %.2f ns RMS\n", n_p,
              rms_p, rms_c * 1e9);
  // Broadcast orbits of 2010 are good to about 1-2 m, their clocks to a
  // few ns (IGS product table).
  EXPECT_GT(rms_p, 0.5);
  EXPECT_LT(rms_p, 2.5);
  EXPECT_LT(rms_c, 8e-9);
}

TEST_F(RealSp3Test, RefusedArcsFallBackToTheBroadcastOrbit) {
  ASSERT_NO_FATAL_FAILURE(LoadBoth());
  // G01 at 03:00 lies in its refused first arc; at 09:00 in a fitted one.
  // The lookup is made at the transmit time, 0.07 s before reception.
  const double receiver[3] = {6378137.0, 0.0, 0.0};
  double p[3], v[3], pb[3], vb[3];
  ASSERT_EQ(store_.GetSatPosWk(1, 442800.5, 1590, 1, 2.2e7, receiver, p, v), 0);
  ASSERT_EQ(broadcast_.GetSatPosWk(1, 442800.5, 1590, 1, 2.2e7, receiver, pb, vb), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(p[i], pb[i]);
  EXPECT_TRUE(HasMessage("Missing Precise ephemeris for PRN 1 (03:00:00 on 07/02/2010)"));
  ASSERT_EQ(store_.GetSatPosWk(1, 464400.0, 1590, 1, 2.2e7, receiver, p, v), 0);
  EXPECT_NE(p[0], pb[0]);
}

}  // namespace
