// The broadcast orbits and clocks form their time-independent terms once per
// record and share the Runge-Kutta stages' common work. Kept here are the
// formulas as every call formed them in full before; over the real
// broadcast files (GPS of 2010-07-02, GPS and GLONASS of 2021-01-01) and
// many times, range guesses and receivers, the store's results must be the
// same bits, not merely close: the solution files must not move by a digit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include "gnss/core/constants.h"
#include "gnss/ephem/ephemeris_store.h"
#include "gnss/ephem/orbit_common.h"
#include "gnss/ephem/satellite_orbit.h"
#include "gnss/math/vec3.h"
#include "gnss/time/gps_time.h"
#include "tests/support/data_skip.h"

namespace {

const std::string kBrdc = std::string(TALVO_DATA_DIR) + "/brdc1830.epp";
const std::string kNl = std::string(TALVO_DATA_DIR) + "/real/nl2021.epp";

// Receivers (ECEF, m): Delft, the far side of the earth, and one at the
// earth's centre (a range guess of 0 and a long light time).
const double kReceivers[3][3] = {{3924687.7327, 301132.7684, 5001910.8144},
                                 {-3959400.631, 3385704.533, 3667523.111},
                                 {0.0, 0.0, 0.0}};

bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

double Fold(double d) {
  if (d > 302400.0) return d - kSecondsPerWeek;
  if (d < -302400.0) return d + kSecondsPerWeek;
  return d;
}

double Kepler(double m, double e) {
  double ecc = m;
  for (int i = 0; i < 5; ++i) ecc = m + e * std::sin(ecc);
  return ecc;
}

// The GPS clock as formed in full on every call.
double FullGpsClock(const GpsEphRecord& r, double time) {
  const double tk = Fold(time - r.toe - kGpsNominalTravelTime);
  const double dt = Fold(time - r.toc - kGpsNominalTravelTime);
  const double a = r.sqrt_a * r.sqrt_a;
  const double n = std::sqrt(kGmEarth / (a * a * a)) + r.delta_n;
  const double ecc = Kepler(r.m0 + n * tk, r.e);
  const double rel = kGpsRelativityF * r.e * r.sqrt_a * std::sin(ecc);
  return (r.af2 * dt + r.af1) * dt + r.af0 + rel;
}

// The GPS position and velocity as formed in full on every light-time pass
// (clock already applied to t); returns the transmit time.
double FullGpsPos(const GpsEphRecord& r, double t, double range_guess, const double rcv[3],
                  double pos[3], double vel[3]) {
  const double a = r.sqrt_a * r.sqrt_a;
  const double n = std::sqrt(kGmEarth / (a * a * a)) + r.delta_n;
  const double one_minus_e2 = 1.0 - r.e * r.e;
  const double sqrt_1me2 = std::sqrt(one_minus_e2);
  double tau = range_guess / kSpeedOfLight;
  for (int pass = 0; pass < 4; ++pass) {
    const double tk = Fold(t - tau - r.toe);
    const double ecc = Kepler(r.m0 + n * tk, r.e);
    const double sin_e = std::sin(ecc);
    const double cos_e = std::cos(ecc);
    const double v = std::atan2(sqrt_1me2 * sin_e, cos_e - r.e);
    const double phi = v + r.omega;
    const double s2 = std::sin(2.0 * phi);
    const double c2 = std::cos(2.0 * phi);
    const double u = phi + r.cus * s2 + r.cuc * c2;
    const double radius = a * (1.0 - r.e * cos_e) + r.crs * s2 + r.crc * c2;
    const double incl = r.i0 + r.idot * tk + r.cis * s2 + r.cic * c2;
    const double node = r.omega0 + (r.omega_dot - kOmegaEarth) * tk -
                        kOmegaEarth * (static_cast<double>(r.toe) + tau);
    const double cos_u = std::cos(u);
    const double sin_u = std::sin(u);
    const double cos_i = std::cos(incl);
    const double sin_i = std::sin(incl);
    const double cos_n = std::cos(node);
    const double sin_n = std::sin(node);
    const double x = radius * cos_u;
    const double y = radius * sin_u;
    pos[0] = x * cos_n - y * cos_i * sin_n;
    pos[1] = x * sin_n + y * cos_i * cos_n;
    pos[2] = y * sin_i;
    const double cos_v = std::cos(v);
    const double v_dot = n * (1.0 + r.e * cos_v) * (1.0 + r.e * cos_v) / (one_minus_e2 * sqrt_1me2);
    const double radius_dot =
        2.0 * v_dot * (r.crs * c2 - r.crc * s2) + a * r.e * n * std::sin(v) / sqrt_1me2;
    const double u_dot = v_dot * (1.0 + 2.0 * (r.cus * c2 - r.cuc * s2));
    const double incl_dot = 2.0 * v_dot * (r.cis * c2 - r.cic * s2) + r.idot;
    const double node_dot = r.omega_dot - kOmegaEarth;
    const double x_dot = radius_dot * cos_u - y * u_dot;
    const double y_dot = radius_dot * sin_u + x * u_dot;
    vel[0] =
        x_dot * cos_n - y_dot * cos_i * sin_n + y * sin_i * sin_n * incl_dot - node_dot * pos[1];
    vel[1] =
        x_dot * sin_n + y_dot * cos_i * cos_n - y * sin_i * cos_n * incl_dot + node_dot * pos[0];
    vel[2] = y_dot * sin_i + y * cos_i * incl_dot;
    const double rho = EcefDistance(pos, rcv);
    if (std::fabs(tau - rho / kSpeedOfLight) < 1e-10) break;
    tau = rho / kSpeedOfLight;
  }
  return t - tau;
}

// The GLONASS derivatives and the integration as each stage formed them.
void FullDerivatives(const double s[6], const double acc[3], double d[6]) {
  const double r2 = s[0] * s[0] + s[1] * s[1] + s[2] * s[2];
  const double r = std::sqrt(r2);
  const double r3 = r2 * r;
  const double r5 = r3 * r2;
  const double z2_r2 = s[2] * s[2] / r2;
  const double j2 = kGlonassJ2Term / r5;
  const double central = kGlonassGm / r3;
  const double common = -j2 * (1.0 - 5.0 * z2_r2) - central + kGlonassOmega2;
  d[0] = s[3];
  d[1] = s[4];
  d[2] = s[5];
  d[3] = common * s[0] + kGlonassTwoOmega * s[4] + acc[0];
  d[4] = common * s[1] - kGlonassTwoOmega * s[3] + acc[1];
  d[5] = (-j2 * (3.0 - 5.0 * z2_r2) - central) * s[2] + acc[2];
}

void FullIntegrate(const GlnEphRecord& rec, double target, double max_step, double out[6]) {
  const double span = TimeDiffWeekWrap(target, rec.gps_ref_time);
  int steps = 1;
  if (std::fabs(span) >= max_step) steps = static_cast<int>(std::fabs(span) / max_step);
  if (steps < 1) steps = 1;
  const double h = span / steps;
  double s[6] = {rec.pos[0], rec.pos[1], rec.pos[2], rec.vel[0], rec.vel[1], rec.vel[2]};
  // Stage j + 1 starts at s + c[j] k[j].
  const double c[3] = {0.5 * h, 0.5 * h, h};
  for (int n = 0; n < steps; ++n) {
    double k[4][6], m[6];
    FullDerivatives(s, rec.acc, k[0]);
    for (int j = 0; j < 3; ++j) {
      for (int i = 0; i < 6; ++i) m[i] = s[i] + c[j] * k[j][i];
      FullDerivatives(m, rec.acc, k[j + 1]);
    }
    for (int i = 0; i < 6; ++i)
      s[i] += h / 6.0 * (k[0][i] + 2.0 * k[1][i] + 2.0 * k[2][i] + k[3][i]);
  }
  for (int i = 0; i < 6; ++i) out[i] = s[i] * kMetresPerKilometre;
}

// The GLONASS position seen from the receiver (clock applied, a record of
// PZ-90.02 or later): the light-time loop over the full integration; false
// when the loop does not settle in its passes.
bool FullGlnPos(const GlnEphRecord& r, double t, double range_guess, const double rcv[3],
                double pos[3], double vel[3]) {
  double tau = range_guess / kSpeedOfLight;
  for (int pass = 0; pass < 10; ++pass) {
    const double target = t - tau - TimeDiffWeekWrap(t, r.gps_ref_time) * r.drift;
    double s[6];
    FullIntegrate(r, target, kGlonassMaxStep, s);
    for (int i = 0; i < 3; ++i) vel[i] = s[3 + i];
    const double rho = EcefDistance(s, rcv);
    if (std::fabs(rho / kSpeedOfLight - tau) <= 1e-12) {
      const double angle = rho * kOmegaEarthOverC;
      pos[0] = s[0] * std::cos(angle) + s[1] * std::sin(angle);
      pos[1] = s[1] * std::cos(angle) - s[0] * std::sin(angle);
      pos[2] = s[2];
      return true;
    }
    tau = rho / kSpeedOfLight;
  }
  return false;
}

class OrbitBits : public testing::Test {
 protected:
  void Load(const std::string& path) {
    if (!std::filesystem::exists(path)) GTEST_SKIP() << test_support::MissingDataText(path);
    ASSERT_EQ(store_.LoadEppFile(path.c_str(), 1), 0) << store_.MessageText();
  }
  CEphemeris store_;
};

// Offsets from a record's reference time (s), range guesses (m).
constexpr double kOffsets[] = {-3599.0, -1234.567, -60.0, 0.0, 0.125, 89.9, 777.7, 3599.0};
constexpr double kGuesses[] = {0.0, 2.0e7, 2.3456789e7};

TEST_F(OrbitBits, GpsClockPositionAndVelocityOverTwoBroadcastFiles) {
  int compared = 0;
  for (const std::string& path : {kBrdc, kNl}) {
    Load(path);
    if (IsSkipped()) return;
    for (const GpsEphNode* node = store_.GpsList(); node != nullptr; node = node->next) {
      for (double dt : kOffsets) {
        const double t = node->record.toe + dt;
        if (t < 0.0 || t >= kSecondsPerWeek) continue;
        // The record the store takes for the time, which may be a neighbour.
        const GpsEphRecord* r = store_.FindGpsEph(node->prn, t, node->record.week);
        ASSERT_NE(r, nullptr);
        double clock = 0.0;
        ASSERT_EQ(store_.GpsSatClock(node->prn, t, node->record.week, &clock), 0);
        ASSERT_TRUE(SameBits(clock, FullGpsClock(*r, t))) << "PRN " << node->prn << " at " << t;
        for (const auto& rcv : kReceivers) {
          for (double guess : kGuesses) {
            double p[3], v[3], fp[3], fv[3];
            ASSERT_EQ(store_.GpsSatPos(node->prn, t, node->record.week, 1, guess, rcv, p, v), 0);
            const double transmit = FullGpsPos(*r, t, guess, rcv, fp, fv);
            ASSERT_TRUE(SameBits(store_.TransmitTime(), transmit));
            for (int i = 0; i < 3; ++i) {
              ASSERT_TRUE(SameBits(p[i], fp[i])) << "PRN " << node->prn << " axis " << i;
              ASSERT_TRUE(SameBits(v[i], fv[i])) << "PRN " << node->prn << " axis " << i;
            }
            ++compared;
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 20000);
}

TEST_F(OrbitBits, GlonassIntegrationAndPositionOverADayOfRecords) {
  Load(kNl);
  if (IsSkipped()) return;
  int compared = 0;
  for (const GlnEphNode* node = store_.GlonassList(); node != nullptr; node = node->next) {
    const GlnEphRecord& r = node->record;
    for (double dt : kOffsets) {
      // Largest steps: the orbit's own, and shorter ones (more steps).
      for (double max_step : {kGlonassMaxStep, 60.0, 7.5}) {
        double p[3], v[3], full[6];
        ASSERT_EQ(store_.GlnIntegrate(r, r.gps_ref_time + dt, max_step, p, v), 0);
        FullIntegrate(r, r.gps_ref_time + dt, max_step, full);
        for (int i = 0; i < 3; ++i) {
          ASSERT_TRUE(SameBits(p[i], full[i])) << "slot " << r.slot << " dt " << dt;
          ASSERT_TRUE(SameBits(v[i], full[3 + i])) << "slot " << r.slot << " dt " << dt;
        }
      }
      // Through the store's lookup and light-time loop, as the engine calls it.
      const double t = r.gps_ref_time + dt;
      if (t < 0.0 || t >= kSecondsPerWeek || std::fabs(dt) > 800.0) continue;
      const GlnEphRecord* used = store_.FindGlnEph(node->prn, t, -1);
      ASSERT_NE(used, nullptr);
      for (const auto& rcv : kReceivers) {
        for (double guess : kGuesses) {
          double p[3], v[3], fp[3], fv[3];
          ASSERT_EQ(store_.GlnSatPos(node->prn, t, -1, 1, guess, rcv, p, v), 0);
          ASSERT_TRUE(FullGlnPos(*used, t, guess, rcv, fp, fv)) << "slot " << r.slot;
          for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(SameBits(p[i], fp[i])) << "slot " << r.slot << " axis " << i;
            ASSERT_TRUE(SameBits(v[i], fv[i])) << "slot " << r.slot << " axis " << i;
          }
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 5000);
}

// Positions solved in pairs ahead (PrepareGlnPositions) must be the bits of
// the full loop, for every slot of the day at times across the records,
// whether they pair with a slot of the same or another step count; a
// request that differs from the call in its receiver must not hand its
// solution to that call.
TEST_F(OrbitBits, GlonassPositionsPreparedInPairsOverADayOfRecords) {
  Load(kNl);
  if (IsSkipped()) return;
  int compared = 0;
  int slots[kMaxChannels];
  ASSERT_NE(store_.GlonassList(), nullptr);
  const double start = store_.GlonassList()->record.gps_ref_time;
  for (double t = start + 100.0; t < start + 86400.0; t += 3599.75) {
    int count = 0;
    for (int slot = kFirstGlonassPrn; slot <= kMaxPrn && count < kMaxChannels; ++slot) {
      // The lookup the engine makes first (the clock) caches the record.
      if (store_.FindGlnEph(slot, t, -1) != nullptr) slots[count++] = slot;
    }
    ASSERT_GE(count, 4) << t;
    for (const auto& rcv : kReceivers) {
      for (double guess : kGuesses) {
        CEphemeris::GlnPositionRequest requests[kMaxChannels];
        for (int i = 0; i < count; ++i) {
          // Guesses apart by slot, so that the paired loops take different
          // numbers of passes.
          requests[i] = {slots[i], t, guess + 1000.0 * i, {rcv[0], rcv[1], rcv[2]}};
        }
        store_.PrepareGlnPositions(requests, count);
        // One call with a receiver a metre away from its request.
        double moved[3] = {rcv[0] + 1.0, rcv[1], rcv[2]};
        for (int i = 0; i < count; ++i) {
          const double* asked = i == 1 ? moved : rcv;
          const GlnEphRecord* used = store_.FindGlnEph(slots[i], t, -1);
          ASSERT_NE(used, nullptr);
          double p[3], v[3], fp[3], fv[3];
          ASSERT_EQ(store_.GlnSatPos(slots[i], t, -1, 1, requests[i].range_guess, asked, p, v), 0);
          ASSERT_TRUE(FullGlnPos(*used, t, requests[i].range_guess, asked, fp, fv));
          for (int a = 0; a < 3; ++a) {
            ASSERT_TRUE(SameBits(p[a], fp[a])) << "slot " << slots[i] << " t " << t;
            ASSERT_TRUE(SameBits(v[a], fv[a])) << "slot " << slots[i] << " t " << t;
          }
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 1000);
}

int g_messages = 0;
void CountMessage(double, const char*) { ++g_messages; }

// Requests that GlnSatPos would refuse (a GPS PRN, a slot out of range or
// without records, a time or receiver that is not a number, a record too
// far) are passed over: no text, no message, and the calls that follow
// fail as they fail unprepared.
TEST_F(OrbitBits, GlonassPreparationPassesOverBadRequestsSilently) {
  Load(kNl);
  if (IsSkipped()) return;
  const double t = store_.GlonassList()->record.gps_ref_time;
  const int slot = store_.GlonassList()->prn;
  ASSERT_NE(store_.FindGlnEph(slot, t, -1), nullptr);
  const double nan = std::nan("");
  const CEphemeris::GlnPositionRequest bad[] = {{5, t, 2.0e7, {1.0, 2.0, 3.0}},
                                                {0, t, 2.0e7, {1.0, 2.0, 3.0}},
                                                {slot, nan, 2.0e7, {1.0, 2.0, 3.0}},
                                                {slot, t, 2.0e7, {nan, 2.0, 3.0}},
                                                {slot, t + 1.0e5, 2.0e7, {1.0, 2.0, 3.0}},
                                                {200, t, 2.0e7, {1.0, 2.0, 3.0}},
                                                {slot, t, nan, {1.0, 2.0, 3.0}}};
  g_messages = 0;
  store_.SetMessageFunc(CountMessage);
  store_.PrepareGlnPositions(bad, 7);
  store_.PrepareGlnPositions(nullptr, 4);
  EXPECT_STREQ(store_.MessageText(), "");
  EXPECT_EQ(g_messages, 0);
  double p[3], v[3];
  EXPECT_EQ(store_.GlnSatPos(slot, t, -1, 1, nan, bad[0].receiver, p, v), 1);
  EXPECT_EQ(std::string(store_.MessageText()),
            "Invalid time or position for PRN " + std::to_string(slot));
  store_.SetMessageFunc(nullptr);
}

TEST(OrbitBitsDerivatives, GlnDerivativesOverStatesOfEveryShape) {
  // States on and off the equator and the poles, near and far, with and
  // without luni-solar terms (km, km/s, km/s^2).
  const double acc[2][3] = {{0.0, 0.0, 0.0}, {-2.79e-9, 1.86e-9, -9.31e-10}};
  int compared = 0;
  for (double x : {-25510.0, -1234.5, 0.0, 7000.125, 19100.0})
    for (double y : {-19100.0, 0.0, 3.5, 25510.0})
      for (double z : {-25510.0, -0.001, 0.0, 12000.0, 25510.0}) {
        if (x == 0.0 && y == 0.0 && z == 0.0) continue;
        for (const auto& a : acc) {
          const double s[6] = {x, y, z, 3.1 - x * 1e-4, -0.7 + y * 1e-4, 2.9};
          double d[6], full[6];
          GlnDerivatives(s, a, d);
          FullDerivatives(s, a, full);
          for (int i = 0; i < 6; ++i)
            ASSERT_TRUE(SameBits(d[i], full[i])) << x << " " << y << " " << z;
          ++compared;
        }
      }
  EXPECT_EQ(compared, 198);
}

TEST(OrbitBitsSinCos, GivesTheBitsOfSinAndCos) {
  // Each angle is read twice through a volatile, so that the compiler cannot
  // pair the reference's std::sin and std::cos into one sincos itself.
  std::mt19937_64 random(1980);
  std::uniform_real_distribution<double> wide(-1.0e6, 1.0e6);
  std::uniform_real_distribution<double> small(-1.0e-5, 1.0e-5);
  for (int i = 0; i < 100000; ++i) {
    volatile double angle = (i % 2 == 0) ? wide(random) : small(random);
    const double sine = std::sin(angle);
    const double cosine = std::cos(angle);
    double s = 0.0;
    double c = 0.0;
    SinCos(angle, &s, &c);
    ASSERT_TRUE(SameBits(s, sine) && SameBits(c, cosine)) << "angle " << angle;
  }
}

}  // namespace
