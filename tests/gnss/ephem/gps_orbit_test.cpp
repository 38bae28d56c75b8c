// GPS broadcast orbits and clocks of the real broadcast file of 2010-07-02
// against a second, short implementation of the IS-GPS-200 user algorithm
// written here (earth-fixed position at transmission, turned to the frame of
// reception), with the same five Kepler passes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gnss/ephem/ephemeris_store.h"
#include "gnss/math/vec3.h"
#include "tests/support/data_skip.h"

namespace {

const std::string kBrdc = std::string(TALVO_DATA_DIR) + "/brdc1830.epp";

// IS-GPS-200 constants, typed again so that the check shares nothing with
// the code it judges.
constexpr double kMu = 3.986005e14;          // m^3/s^2
constexpr double kOmegaE = 7.2921151467e-5;  // rad/s
constexpr double kC = 299792458.0;           // m/s
constexpr double kRelF = -4.442809305e-10;   // s/m^(1/2)

// Earth-fixed position of the record at transmission time t (seconds of
// week, same week as TOE within half a week).
void IcdPosition(const GpsEphRecord& r, double t, double out[3]) {
  double tk = t - r.toe;
  if (tk > 302400.0) tk -= 604800.0;
  if (tk < -302400.0) tk += 604800.0;
  const double a = r.sqrt_a * r.sqrt_a;
  const double n = std::sqrt(kMu / (a * a * a)) + r.delta_n;
  const double m = r.m0 + n * tk;
  double e_anom = m;
  for (int i = 0; i < 5; ++i) e_anom = m + r.e * std::sin(e_anom);
  const double nu =
      std::atan2(std::sqrt(1.0 - r.e * r.e) * std::sin(e_anom), std::cos(e_anom) - r.e);
  const double phi = nu + r.omega;
  const double du = r.cus * std::sin(2 * phi) + r.cuc * std::cos(2 * phi);
  const double dr = r.crs * std::sin(2 * phi) + r.crc * std::cos(2 * phi);
  const double di = r.cis * std::sin(2 * phi) + r.cic * std::cos(2 * phi);
  const double u = phi + du;
  const double rad = a * (1.0 - r.e * std::cos(e_anom)) + dr;
  const double inc = r.i0 + di + r.idot * tk;
  const double xp = rad * std::cos(u);
  const double yp = rad * std::sin(u);
  const double om = r.omega0 + (r.omega_dot - kOmegaE) * tk - kOmegaE * r.toe;
  out[0] = xp * std::cos(om) - yp * std::cos(inc) * std::sin(om);
  out[1] = xp * std::sin(om) + yp * std::cos(inc) * std::cos(om);
  out[2] = yp * std::sin(inc);
}

// The earth-fixed position rotated by the earth's turn during tau.
void TurnFrame(const double in[3], double tau, double out[3]) {
  const double a = kOmegaE * tau;
  out[0] = in[0] * std::cos(a) + in[1] * std::sin(a);
  out[1] = -in[0] * std::sin(a) + in[1] * std::cos(a);
  out[2] = in[2];
}

// Position seen at reception time t by the receiver: the light-time equation
// solved to convergence.
double IcdSeenPosition(const GpsEphRecord& r, double t, const double rcv[3], double out[3]) {
  double tau = 0.07;
  for (int i = 0; i < 20; ++i) {
    double p[3];
    IcdPosition(r, t - tau, p);
    TurnFrame(p, tau, out);
    tau = std::hypot(out[0] - rcv[0], out[1] - rcv[1], out[2] - rcv[2]) / kC;
  }
  return tau;
}

// Satellites flagged unhealthy in the day's broadcast message.
bool Unhealthy(std::int32_t prn) { return prn == 1 || prn == 17 || prn == 25; }

class BroadcastGps : public testing::Test {
 protected:
  void SetUp() override {
    if (FILE* f = std::fopen(kBrdc.c_str(), "r")) {
      std::fclose(f);
    } else {
      GTEST_SKIP() << test_support::MissingDataText(kBrdc);
    }
    ASSERT_EQ(store_.LoadEppFile(kBrdc.c_str(), 1), 0) << store_.MessageText();
  }
  CEphemeris store_;
  // A receiver in Delft (ECEF, m).
  const double rcv_[3] = {3924687.7327, 301132.7684, 5001910.8144};
};

TEST_F(BroadcastGps, PositionsVelocitiesAndLightTimeAgreeWithTheInterfaceAlgorithm) {
  int checked = 0;
  for (const GpsEphNode* n = store_.GpsList(); n != nullptr; n = n->next) {
    const GpsEphRecord& r = n->record;
    if (Unhealthy(r.prn)) continue;
    SCOPED_TRACE(testing::Message() << "PRN " << r.prn << " TOE " << r.toe);
    // Within the record's two hours, with the week given.
    for (double dt : {-3599.0, -1234.5, 0.0, 1800.25, 3599.0}) {
      const double t = r.toe + dt;
      if (t < 0.0 || t >= 604800.0) continue;
      double truth[3];
      const double tau = IcdSeenPosition(r, t, rcv_, truth);
      double pos[3];
      double vel[3];
      ASSERT_EQ(store_.GetSatPosWk(r.prn, t, r.week, 1, 2.2e7, rcv_, pos, vel), 0)
          << store_.MessageText();
      // The lookup may hand out a neighbouring record of the PRN; compare
      // with the record the store used.
      const GpsEphRecord* used = store_.FindGpsEph(r.prn, t, r.week);
      ASSERT_NE(used, nullptr);
      if (used != &r) IcdSeenPosition(*used, t, rcv_, truth);
      const double err = std::hypot(pos[0] - truth[0], pos[1] - truth[1], pos[2] - truth[2]);
      EXPECT_LT(err, 1e-3) << "m";

      // Light-time closure: the transmit time kept is t - |pos - rcv| / c to
      // the loop's 1e-10 s, plus the rounding of a second of week near
      // 5e5 s (one unit in the last place is 5.8e-11 s).
      const double rho = EcefDistance(pos, rcv_);
      EXPECT_NEAR(t - store_.TransmitTime(), rho / kC, 1e-10 + 6e-11) << "s";
      (void)tau;

      // Velocity: central difference of the earth-fixed track, turned like
      // the position. Error of a 1 s difference: jerk x h^2 / 6, ~1e-5 m/s.
      const double tt = store_.TransmitTime();
      double p1[3], p2[3], d1[3], d2[3];
      IcdPosition(*used, tt + 0.5, p1);
      IcdPosition(*used, tt - 0.5, p2);
      TurnFrame(p1, t - tt, d1);
      TurnFrame(p2, t - tt, d2);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(vel[k], d1[k] - d2[k], 1e-3) << "m/s axis " << k;
      ++checked;
    }
  }
  EXPECT_GT(checked, 1500);
}

TEST_F(BroadcastGps, ClockIsThePolynomialPlusTheRelativisticTerm) {
  for (const GpsEphNode* n = store_.GpsList(); n != nullptr; n = n->next) {
    const GpsEphRecord& r = n->record;
    if (Unhealthy(r.prn)) continue;
    const double t = r.toe + 600.0;
    if (t >= 604800.0) continue;
    const GpsEphRecord* used = store_.FindGpsEph(r.prn, t, r.week);
    ASSERT_NE(used, nullptr);
    // Hand computation of the interface clock at t - 0.075 s.
    const double a = used->sqrt_a * used->sqrt_a;
    const double nn = std::sqrt(kMu / (a * a * a)) + used->delta_n;
    const double m = used->m0 + nn * (t - used->toe - 0.075);
    double e_anom = m;
    for (int i = 0; i < 5; ++i) e_anom = m + used->e * std::sin(e_anom);
    const double dt = t - used->toc - 0.075;
    const double expected = used->af0 + used->af1 * dt + used->af2 * dt * dt +
                            kRelF * used->e * used->sqrt_a * std::sin(e_anom);
    double clock = 0.0;
    ASSERT_EQ(store_.GetSatClockWk(r.prn, t, r.week, &clock), 0);
    EXPECT_NEAR(clock, expected, 1e-15) << "s, PRN " << r.prn;
    EXPECT_NEAR(store_.RelativisticTerm(), kRelF * used->e * used->sqrt_a * std::sin(e_anom),
                1e-18);
  }
}

TEST_F(BroadcastGps, ClockAppliedFlagAndRangeGuess) {
  const double t = 475200.0;  // 12:00 of the day, a TOE of the file
  double clock = 0.0;
  ASSERT_EQ(store_.GetSatClock(2, t, &clock), 0);
  double with_clock[3], v1[3], corrected[3], v2[3];
  ASSERT_EQ(store_.GetSatPosWk(2, t, -1, 0, 2.2e7, rcv_, with_clock, v1), 0);
  ASSERT_EQ(store_.GetSatPosWk(2, t - clock, -1, 1, 2.2e7, rcv_, corrected, v2), 0);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(with_clock[k], corrected[k], 1e-6);
  // A range guess of 0 still converges within the four passes to the
  // millimetre (the first pass starts at tau = 0).
  double zero_guess[3], v3[3];
  ASSERT_EQ(store_.GetSatPos(2, t, 1, 0.0, rcv_, zero_guess, v3), 0);
  double truth[3];
  IcdSeenPosition(*store_.FindGpsEph(2, t, -1), t, rcv_, truth);
  EXPECT_LT(
      std::hypot(zero_guess[0] - truth[0], zero_guess[1] - truth[1], zero_guess[2] - truth[2]),
      1e-3);
}

}  // namespace
