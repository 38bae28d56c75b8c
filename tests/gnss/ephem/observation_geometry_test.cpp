// Corrected code ranges, ranges carried over a short time, elevation and
// azimuth, the broadcast ionosphere, and the half-week fold of the GPS clock
// and orbit times.
#include <gtest/gtest.h>

#include <cmath>

#include "gnss/ephem/ephemeris_store.h"
#include "gnss/ephem/satellite_orbit.h"

namespace {

constexpr double kC = 299792458.0;

TEST(CorrectedPseudorange, ReceiverClockOfBothKindsAndUnusableCodes) {
  RvxClass rvx;
  RvxPositionRecord rec;
  rec.RcvTime = 345600.0;
  rec.corrected_time = 345600.0 - 2.0e-4;  // receiver clock 0.2 ms ahead
  rec.clock_offset = 12345.0;              // m
  RvxChannel ch;
  ch.prn = 7;
  ch.flags = kRvxHasCode;
  ch.code = 21000000.0;
  const double sat_clock = 1.5e-5;  // s
  // Receiver types whose clock sits in the position record in metres.
  rvx.receiver_type = 20;
  EXPECT_DOUBLE_EQ(CorrectedPseudorange(rvx, rec, ch, sat_clock),
                   21000000.0 - 12345.0 + 1.5e-5 * kC);
  // Other types: the clock is the difference of the two time tags.
  rvx.receiver_type = 3;
  // (the clock is the difference of the two f64 tags as stored: 2e-4 s
  // less the rounding of a second of week, 5.8e-11 s or 1.7 cm)
  EXPECT_NEAR(CorrectedPseudorange(rvx, rec, ch, sat_clock),
              21000000.0 - (rec.RcvTime - rec.corrected_time) * kC + 1.5e-5 * kC, 1e-6);
  EXPECT_NEAR(CorrectedPseudorange(rvx, rec, ch, sat_clock), 21000000.0 - 2.0e-4 * kC + 1.5e-5 * kC,
              0.02);
  // No code, a code below 1 m, a clock that is not finite: unusable.
  RvxChannel none = ch;
  none.flags = kRvxHasPhase;
  EXPECT_EQ(CorrectedPseudorange(rvx, rec, none, sat_clock), 0.0);
  RvxChannel small = ch;
  small.code = 0.5;
  EXPECT_EQ(CorrectedPseudorange(rvx, rec, small, sat_clock), 0.0);
  EXPECT_EQ(CorrectedPseudorange(rvx, rec, ch, std::nan("")), 0.0);
  // A PRN without a channel (here: a reader with no file).
  EXPECT_EQ(CorrectedPseudorange(rvx, 7, &rec, &ch, sat_clock), 0.0);
}

TEST(ExtrapolatedRange, SixtySecondsAtMost) {
  const double rcv[3] = {0.0, 0.0, 6.4e6};
  const double sat[3] = {0.0, 0.0, 2.6e7};
  const double vel[3] = {0.0, 10.0, -20.0};
  // 60 s: the satellite 1200 m lower and 600 m aside.
  EXPECT_DOUBLE_EQ(ExtrapolatedRange(60.0, rcv, sat, vel),
                   std::hypot(600.0, 2.6e7 - 1200.0 - 6.4e6));
  EXPECT_DOUBLE_EQ(ExtrapolatedRange(-60.0, rcv, sat, vel),
                   std::hypot(600.0, 2.6e7 + 1200.0 - 6.4e6));
  EXPECT_EQ(ExtrapolatedRange(60.001, rcv, sat, vel), 0.0);
  EXPECT_EQ(ExtrapolatedRange(std::nan(""), rcv, sat, vel), 0.0);
  const double bad[3] = {INFINITY, 0.0, 0.0};
  EXPECT_EQ(ExtrapolatedRange(1.0, rcv, bad, vel), 0.0);
}

TEST(ComputeElevAzimuth, LocalDirections) {
  // A receiver on the equator at 90 degrees east: up is +y, east is -x,
  // north is +z.
  const double rcv[3] = {0.0, 6378137.0, 0.0};
  const struct {
    double d[3];
    double elevation, azimuth;  // degrees
  } cases[] = {
      {{0.0, 1000.0, 0.0}, 90.0, 0.0},   {{0.0, 0.0, 1000.0}, 0.0, 0.0},
      {{-1000.0, 0.0, 0.0}, 0.0, 90.0},  {{1000.0, 0.0, 0.0}, 0.0, -90.0},
      {{0.0, 0.0, -1000.0}, 0.0, 180.0}, {{-1000.0, 1000.0, 1000.0}, 35.26438968, 45.0},
  };
  for (const auto& c : cases) {
    const double sat[3] = {rcv[0] + c.d[0], rcv[1] + c.d[1], rcv[2] + c.d[2]};
    double el = 0.0, az = 0.0;
    ComputeElevAzimuth(rcv, 0.0, 90.0, sat, &el, &az);
    EXPECT_NEAR(el * 180.0 / 3.14159265358979323846, c.elevation, 1e-7);
    if (c.elevation == 90.0) continue;  // no azimuth at the zenith
    EXPECT_NEAR(std::fabs(az * 180.0 / 3.14159265358979323846), std::fabs(c.azimuth), 1e-7);
    if (c.azimuth != 180.0 && c.azimuth != 0.0) {
      EXPECT_GT(az * c.azimuth, 0.0);
    }
    double el2 = 0.0, az2 = 0.0;
    ComputeElevAzimuth(rcv, GeodeticPoint{0.0, 90.0, 0.0f}, sat, &el2, &az2);
    EXPECT_EQ(el, el2);
    EXPECT_EQ(az, az2);
  }
}

// The broadcast terms of 2010-07-02 (brdc1830.epp).
GpsIonTerms Brdc1830Terms() {
  GpsIonTerms t{};
  t.flags = kIonHasUtc | kIonHasAlpha | kIonHasBeta;
  t.utc_offset = 15;
  const double alpha[4] = {4.657e-09, 1.49e-08, -5.96e-08, -1.192e-07};
  const double beta[4] = {8.192e4, 8.192e4, -6.554e4, -5.243e5};
  for (int i = 0; i < 4; ++i) {
    t.alpha[i] = alpha[i];
    t.beta[i] = beta[i];
  }
  return t;
}

TEST(KlobucharDelay, NightDayAndMissingTerms) {
  CEphemeris store;
  const GpsIonTerms terms = Brdc1830Terms();
  const double deg = 3.14159265358979323846 / 180.0;
  // Hand computations of the published model:
  // - zenith at 0 N 0 E, 14:00 local time: psi = 0.0137 / 0.61 - 0.022,
  //   phi_m = 0.023457122, amplitude 4.9721785e-9 s, F = 1.000432:
  //   -F (5e-9 + A) c = -2.990875406 m;
  // - the same at 02:00 (night): -F 5e-9 c = -1.499609842 m;
  // - 30 deg elevation, azimuth 0.5 rad at 45 N 10 E with the pierce point's
  //   local time at 14:00 (t = 47125.17069 s): -3.405263587 m.
  const struct {
    double lat, lon, t, el, az, expected;
  } cases[] = {
      {0.0, 0.0, 50400.0, 90.0 * deg, 0.0, -2.9908754057438856},
      {0.0, 0.0, 7200.0, 90.0 * deg, 0.0, -1.49960984170928},
      {45.0, 10.0, 47125.17069156612, 30.0 * deg, 0.5, -3.405263586642126},
  };
  for (const auto& c : cases) {
    double corr = 1.0;
    ASSERT_EQ(store.KlobucharDelay(c.lat, c.lon, c.t, c.el, c.az, &corr, &terms), 0);
    EXPECT_NEAR(corr, c.expected, 1e-8) << "m at " << c.t;
  }
  // Local time is taken modulo a day: a week later gives the same delay.
  double a = 0.0, b = 0.0;
  store.KlobucharDelay(45.0, 10.0, 47125.0, 0.5, 0.5, &a, &terms);
  store.KlobucharDelay(45.0, 10.0, 47125.0 + 6 * 86400.0, 0.5, 0.5, &b, &terms);
  EXPECT_NEAR(a, b, 1e-12);

  // Terms with the UTC offset only, and a store without terms.
  GpsIonTerms utc_only{};
  utc_only.flags = kIonHasUtc;
  double corr = 1.0;
  EXPECT_EQ(store.KlobucharDelay(0.0, 0.0, 50400.0, 1.0, 0.0, &corr, &utc_only), 1);
  EXPECT_EQ(corr, 0.0);
  EXPECT_STREQ(store.MessageText(), "Missing broadcast GPS ephemeris ionospheric terms");
  corr = 1.0;
  EXPECT_EQ(store.KlobucharDelay(0.0, 0.0, 50400.0, 1.0, 0.0, &corr), 1);
  EXPECT_EQ(corr, 0.0);
}

// A GPS record with a plain circular orbit and a clock drift.
GpsEphRecord Record(std::int32_t toe, std::int32_t toc) {
  GpsEphRecord r{};
  r.prn = 5;
  r.week = 2449;
  r.toe = toe;
  r.toc = toc;
  r.sqrt_a = 5153.7;
  r.i0 = 0.96;
  r.af0 = 1.0e-5;
  r.af1 = 1.0e-9;
  return r;
}

TEST(GpsSatClock, TimesBeyondHalfAWeekAreFolded) {
  CEphemeris store;
  ASSERT_EQ(store.AddGpsEph(Record(302400, 0)), 0);
  double clock = 0.0;
  // t - TOC - 0.075 = 302400.001 s is used as 302400.001 - 604800.
  ASSERT_EQ(store.GetSatClock(5, 302400.076, &clock), 0) << store.MessageText();
  EXPECT_NEAR(clock, 1.0e-5 + 1.0e-9 * (302400.001 - 604800.0), 1e-15);
  // 302399.999 s stays as it is.
  ASSERT_EQ(store.GetSatClock(5, 302400.074, &clock), 0);
  EXPECT_NEAR(clock, 1.0e-5 + 1.0e-9 * 302399.999, 1e-15);
  // The PRN test comes first.
  EXPECT_EQ(store.GpsSatClock(33, 302400.0, -1, &clock), 1);
  EXPECT_STREQ(store.MessageText(), "Invalid GPS PRN number");
}

TEST(GpsSatPos, RecordOfTheNextWeekStartServesTheWeekEnd) {
  // A record of TOE 0 serves the end of the week before: t - TOE = 604000 s
  // is used as -800 s; the same orbit then stands where a record of TOE
  // 604800 would put it.
  CEphemeris store;
  GpsEphRecord r = Record(0, 0);
  ASSERT_EQ(store.AddGpsEph(r), 0);
  const double rcv[3] = {6378137.0, 0.0, 0.0};
  double pos[3], vel[3];
  ASSERT_EQ(store.GetSatPosWk(5, 604000.0, -1, 1, 2.0e7, rcv, pos, vel), 0) << store.MessageText();
  // At tk = -800 s the circular equatorial-node orbit has moved n x -800 s
  // from the node; the radius is sqrt(A)^2.
  const double a = 5153.7 * 5153.7;
  EXPECT_NEAR(std::hypot(pos[0], pos[1], pos[2]), a, 1e-6);
  const double n = std::sqrt(3.986005e14 / (a * a * a));
  const double tau = 604000.0 - store.TransmitTime();
  const double u = n * (-800.0 - tau);  // argument of latitude at transmission
  EXPECT_NEAR(pos[2], a * std::sin(u) * std::sin(0.96), 1e-3);
}

}  // namespace
