// GLONASS orbits: the step count of the integration, the integration in the
// rotating PZ-90 frame against one written here in an inertial frame (same
// central and J2 forces, no luni-solar term), the week boundary, the old
// frame rotation of broadcasts before PZ-90.02, the clock, and input that is
// not finite.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gnss/ephem/ephemeris_store.h"
#include "gnss/ephem/satellite_orbit.h"
#include "gnss/math/vec3.h"
#include "tests/gnss/ephem/epp_fixture.h"

namespace {

using ephem_test::EphemerisTest;

// PZ-90 constants of the GLONASS interface control document, typed again.
constexpr double kMu = 398600.44;       // km^3/s^2
constexpr double kAe = 6378.136;        // km
constexpr double kJ2 = 1.08263e-3;      // the J2 of the broadcast equations of motion
constexpr double kOmega = 7.292115e-5;  // rad/s

// A GLONASS-like state: 25510 km radius, 64.8 deg inclination, circular in
// the inertial frame, written in the rotating frame (km, km/s).
GlnEphRecord RealisticRecord(double ref_time) {
  GlnEphRecord r{};
  r.slot = 45;
  const double v = std::sqrt(kMu / 25510.0);
  const double inc = 64.8 * 3.14159265358979323846 / 180.0;
  r.pos[0] = 25510.0;
  r.pos[1] = 0.0;
  r.pos[2] = 0.0;
  r.vel[0] = 0.0;
  r.vel[1] = v * std::cos(inc) - kOmega * 25510.0;  // less the frame's turn
  r.vel[2] = v * std::sin(inc);
  r.gps_ref_time = ref_time;
  return r;
}

// Inertial accelerations: central term and J2 (km/s^2).
void Inertial(const double s[6], double d[6]) {
  const double r2 = s[0] * s[0] + s[1] * s[1] + s[2] * s[2];
  const double r = std::sqrt(r2);
  const double k = 1.5 * kJ2 * kMu * kAe * kAe / (r2 * r2 * r);
  const double z2 = s[2] * s[2] / r2;
  d[0] = s[3];
  d[1] = s[4];
  d[2] = s[5];
  d[3] = -kMu * s[0] / (r2 * r) - k * s[0] * (1.0 - 5.0 * z2);
  d[4] = -kMu * s[1] / (r2 * r) - k * s[1] * (1.0 - 5.0 * z2);
  d[5] = -kMu * s[2] / (r2 * r) - k * s[2] * (3.0 - 5.0 * z2);
}

// The record's state carried over dt seconds in the inertial frame that
// coincides with PZ-90 at the reference time (1 s RK4 steps), then written
// back in the rotating frame (m).
void InertialTruth(const GlnEphRecord& rec, double dt, double out[3]) {
  double s[6] = {rec.pos[0],
                 rec.pos[1],
                 rec.pos[2],
                 rec.vel[0] - kOmega * rec.pos[1],
                 rec.vel[1] + kOmega * rec.pos[0],
                 rec.vel[2]};
  const int n = static_cast<int>(std::fabs(dt));
  const double h = dt / n;
  for (int i = 0; i < n; ++i) {
    double k1[6], k2[6], k3[6], k4[6], m[6];
    Inertial(s, k1);
    for (int j = 0; j < 6; ++j) m[j] = s[j] + 0.5 * h * k1[j];
    Inertial(m, k2);
    for (int j = 0; j < 6; ++j) m[j] = s[j] + 0.5 * h * k2[j];
    Inertial(m, k3);
    for (int j = 0; j < 6; ++j) m[j] = s[j] + h * k3[j];
    Inertial(m, k4);
    for (int j = 0; j < 6; ++j) s[j] += h / 6.0 * (k1[j] + 2 * k2[j] + 2 * k3[j] + k4[j]);
  }
  const double a = kOmega * dt;  // the frame has turned by this angle
  out[0] = (s[0] * std::cos(a) + s[1] * std::sin(a)) * 1000.0;
  out[1] = (-s[0] * std::sin(a) + s[1] * std::cos(a)) * 1000.0;
  out[2] = s[2] * 1000.0;
}

// The record integrated in `steps` equal RK4 steps with the library's
// derivatives (m).
void Steps(const GlnEphRecord& rec, double dt, int steps, double out[3]) {
  double s[6] = {rec.pos[0], rec.pos[1], rec.pos[2], rec.vel[0], rec.vel[1], rec.vel[2]};
  const double h = dt / steps;
  for (int i = 0; i < steps; ++i) {
    double k1[6], k2[6], k3[6], k4[6], m[6];
    GlnDerivatives(s, rec.acc, k1);
    for (int j = 0; j < 6; ++j) m[j] = s[j] + 0.5 * h * k1[j];
    GlnDerivatives(m, rec.acc, k2);
    for (int j = 0; j < 6; ++j) m[j] = s[j] + 0.5 * h * k2[j];
    GlnDerivatives(m, rec.acc, k3);
    for (int j = 0; j < 6; ++j) m[j] = s[j] + h * k3[j];
    GlnDerivatives(m, rec.acc, k4);
    for (int j = 0; j < 6; ++j) s[j] += h / 6.0 * (k1[j] + 2 * k2[j] + 2 * k3[j] + k4[j]);
  }
  for (int j = 0; j < 3; ++j) out[j] = s[j] * 1000.0;
}

double Gap(const double a[3], const double b[3]) { return EcefDistance(a, b); }

TEST(GlnIntegrate, AgreesWithAnInertialIntegrationOverAnHour) {
  const GlnEphRecord rec = RealisticRecord(200000.0);
  CEphemeris store;
  for (double dt : {-3599.0, -1000.0, 1000.0, 3599.0}) {
    double pos[3], vel[3], truth[3];
    ASSERT_EQ(store.GlnIntegrate(rec, rec.gps_ref_time + dt, 120.0, pos, vel), 0);
    InertialTruth(rec, dt, truth);
    // A sign fault in the Coriolis or centrifugal term moves the satellite by
    // kilometres in an hour; the 29 steps of about 124 s leave centimetres.
    EXPECT_LT(Gap(pos, truth), 0.1) << "m at " << dt << " s";
  }
}

TEST(GlnIntegrate, StepCountAndLimits) {
  const GlnEphRecord rec = RealisticRecord(200000.0);
  CEphemeris store;
  const struct {
    double dt;
    int steps;
  } cases[] = {{100.0, 1}, {-100.0, 1},  {119.9, 1},   {120.0, 1},
               {250.0, 2}, {3599.0, 29}, {-3599.0, 29}};
  for (const auto& c : cases) {
    double pos[3], vel[3], expected[3], other[3];
    ASSERT_EQ(store.GlnIntegrate(rec, rec.gps_ref_time + c.dt, 120.0, pos, vel), 0);
    Steps(rec, c.dt, c.steps, expected);
    Steps(rec, c.dt, c.steps + 1, other);
    EXPECT_LT(Gap(pos, expected), 1e-6) << c.dt << " s in " << c.steps << " steps";
    // The table above is what the comparison sees: one step more moves the
    // result measurably (RK4 error of steps of this length).
    if (std::fabs(c.dt) >= 250.0) {
      EXPECT_GT(Gap(pos, other), 1e-5) << c.dt;
    }
  }
  double pos[3], vel[3];
  EXPECT_EQ(store.GlnIntegrate(rec, rec.gps_ref_time + 3600.0, 120.0, pos, vel), 0);
  EXPECT_EQ(store.GlnIntegrate(rec, rec.gps_ref_time + 3601.0, 120.0, pos, vel), 1);
  EXPECT_STREQ(store.MessageText(), "Cannot compute orbit for Glonass PRN 45, time too far out");
  EXPECT_EQ(store.GlnIntegrate(rec, std::nan(""), 120.0, pos, vel), 1);
}

TEST(GlnIntegrate, RecordOfTheWeekEndServesTheNextWeek) {
  // A record of 604500 s and a target 300 s into the next week: 600 s on.
  const GlnEphRecord rec = RealisticRecord(604500.0);
  CEphemeris store;
  double next_week[3], v1[3], same_week[3], v2[3];
  ASSERT_EQ(store.GlnIntegrate(rec, 300.0, 120.0, next_week, v1), 0);
  ASSERT_EQ(store.GlnIntegrate(rec, 605100.0, 120.0, same_week, v2), 0);
  EXPECT_LT(Gap(next_week, same_week), 1e-9);
}

// A store with one GPS record (week and TOE of its day), the UTC offset and a
// GLONASS record whose GPS reference time is `ref` seconds of the week.
class GlonassStore : public EphemerisTest {
 protected:
  void Load(int week, int toe, int ref, int utc) {
    const int tod = (ref % 86400) + 10800 - utc;  // Moscow time of day
    std::string text = "$EPHREC\n";
    text += ephem_test::GpsIonText(std::to_string(utc), true, true);
    text += ephem_test::GpsEphText({1, week, toe});
    text += "GlnEph {\n Prn: 45 0\n Tkb: 0 " + std::to_string(tod) +
            "\n Lte: 1.0e-12 -2.5e-5 0\n"
            " Pos: 25510.0 0.0 0.0\n Vel: 0.0 -0.1773245 3.5767891\n Acc: 0.0 0.0 0.0\n"
            " Flg: 0 0\n Ash: 0 0.0 1 0\n}\n";
    ASSERT_EQ(store_.ReadEppRecords(Write("gln.epp", text).c_str()), 0) << store_.MessageText();
    ASSERT_EQ(store_.GlonassCount(), 1);
  }
  const double rcv_[3] = {2850000.0, 2200000.0, 5250000.0};
  double clock3_[3] = {};
};

TEST_F(GlonassStore, OldFrameRotationOnlyBeforePz9002) {
  // The same record broadcast in 2026 and in 2005.
  double p2026[3], p2005[3], v[3];
  const double t = 216000.0 + 900.0;
  Load(2449, 216000, 216000, 18);
  ASSERT_EQ(store_.GetSatPosWk(45, t, -1, 1, 2.0e7, rcv_, p2026, v), 0) << store_.MessageText();
  CEphemeris& old_store = store_;
  old_store.FreeAll();
  old_store.SetMessageFunc(ephem_test::CollectMessage);
  Load(1300, 216000, 216000, 18);
  ASSERT_EQ(old_store.GetSatPosWk(45, t, -1, 1, 2.0e7, rcv_, p2005, v), 0);
  // X' = X - 1.6e-6 Y, Y' = Y + 1.6e-6 X': about 40 m at this radius; the
  // light time moves with it by well under a millimetre.
  EXPECT_NEAR(p2005[0], p2026[0] - 1.6e-6 * p2026[1], 2e-3);
  EXPECT_NEAR(p2005[1], p2026[1] + 1.6e-6 * p2005[0], 2e-3);
  EXPECT_NEAR(p2005[2], p2026[2], 2e-3);
  EXPECT_GT(Gap(p2005, p2026), 20.0);
}

TEST_F(GlonassStore, RecordOfTheWeekEndFoundAndUsedInTheNextWeek) {
  // GPS record of Saturday 22:00, GLONASS record of 604500 s; asked for at
  // 300 s of the next week, the record is found across the week's end and
  // integrated 600 s on, as if asked for at 605100 s of its own week.
  Load(2449, 597600, 604500, 18);
  double next_week[3], same_week[3], v[3];
  ASSERT_EQ(store_.GetSatPosWk(45, 300.0, -1, 1, 2.0e7, rcv_, next_week, v), 0)
      << store_.MessageText();
  ASSERT_EQ(store_.GetSatPosWk(45, 605100.0, -1, 1, 2.0e7, rcv_, same_week, v), 0);
  EXPECT_LT(Gap(next_week, same_week), 1e-6);
}

TEST_F(GlonassStore, PositionClosesTheLightTimeAndTurnsTheFrame) {
  Load(2449, 216000, 216000, 18);
  const double t = 216000.0 + 1500.0;
  double pos[3], vel[3];
  ASSERT_EQ(store_.GetSatPosWk(45, t, -1, 1, 0.0, rcv_, pos, vel), 0);
  // Truth: the integration at t - tau (drift term included), turned by
  // omega tau with the GPS earth rate over c.
  const GlnEphRecord* r = store_.FindGlnEph(45, t, -1);
  ASSERT_NE(r, nullptr);
  double tau = 0.0;
  double seen[3] = {0, 0, 0};
  for (int i = 0; i < 30; ++i) {
    double p[3], v[3];
    const double target = t - tau - (t - r->gps_ref_time) * r->drift;
    ASSERT_EQ(store_.GlnIntegrate(*r, target, 120.0, p, v), 0);
    tau = EcefDistance(p, rcv_) / 299792458.0;
    const double a = tau * 299792458.0 * 7.2921151467e-5 / 299792458.0;
    seen[0] = p[0] * std::cos(a) + p[1] * std::sin(a);
    seen[1] = p[1] * std::cos(a) - p[0] * std::sin(a);
    seen[2] = p[2];
  }
  EXPECT_LT(Gap(pos, seen), 1e-4) << "m";
}

TEST_F(GlonassStore, ClockIsBiasAndOffsetLessTheDrift) {
  Load(2449, 216000, 216000, 18);
  double clock = 0.0;
  ephem_test::Messages().clear();
  // The correction bias + offset - drift dt; the record's GPS reference time
  // carries the bias (216000 - 2.5e-5 s), so dt = +-2000.000025 s. (The
  // lookup hands out records within 2500 s only, so the clock never gets as
  // far as the 5000 s of its "Long DT" message.) The satellite clock offset
  // that GetSatClock gives is its negative.
  ASSERT_EQ(store_.GlnSatClock(45, 218000.0, -1, &clock), 0) << store_.MessageText();
  EXPECT_NEAR(clock, -2.5e-5 - 1e-12 * 2000.000025, 1e-19);
  ASSERT_EQ(store_.GetSatClock(45, 218000.0, &clock), 0);
  EXPECT_NEAR(clock, 2.5e-5 + 1e-12 * 2000.000025, 1e-19);
  ASSERT_EQ(store_.GlnSatClock(45, 214000.0, -1, &clock), 0);
  EXPECT_NEAR(clock, -2.5e-5 + 1e-12 * 1999.999975, 1e-19);
  EXPECT_TRUE(ephem_test::Messages().empty());
  // Satellite numbers outside the GLONASS slots.
  EXPECT_EQ(store_.GlnSatClock(72, 216000.0, -1, &clock), 1);
  EXPECT_STREQ(store_.MessageText(), "Invalid GLONASS PRN number");
  EXPECT_EQ(store_.GlnSatPos(32, 216000.0, -1, 1, 2e7, rcv_, clock3_, clock3_), 1);
  EXPECT_STREQ(store_.MessageText(), "Invalid GLONASS PRN number");
}

TEST_F(GlonassStore, InputThatIsNotFiniteFails) {
  Load(2449, 216000, 216000, 18);
  const double nan = std::nan("");
  const double inf = INFINITY;
  const double bad_rcv[3] = {nan, 0.0, 0.0};
  double pos[3], vel[3], clock = 0.0;
  for (std::int32_t prn : {1, 45}) {
    SCOPED_TRACE(prn);
    const std::string text = "Invalid time or position for PRN " + std::to_string(prn);
    EXPECT_EQ(store_.GetSatPosWk(prn, nan, -1, 1, 2.0e7, rcv_, pos, vel), 1);
    EXPECT_EQ(store_.MessageText(), text);
    EXPECT_EQ(store_.GetSatPosWk(prn, 216000.0, -1, 1, inf, rcv_, pos, vel), 1);
    EXPECT_EQ(store_.GetSatPosWk(prn, 216000.0, -1, 1, 2.0e7, bad_rcv, pos, vel), 1);
    EXPECT_EQ(store_.GetSatClockWk(prn, inf, -1, &clock), 1);
    EXPECT_EQ(store_.MessageText(), text);
  }
}

}  // namespace
