// Loading integer ambiguities and positions into the float filter, on hand
// fixtures whose answers follow from the carriers' construction
// (intpos_fixture.h), from the Kalman update of a direct observation and
// from the WGS84 ellipsoid.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/legacy/kar/intpos_fixture.h"

namespace {

using legacy_test::IntposContext;
using legacy_test::reports;

constexpr double kLambda = 0.190293672798;  // m, nominal L1 wavelength of the double differences
constexpr double kC = 299792458.0;
constexpr double kF1 = legacy_test::kF1, kF2 = legacy_test::kF2;

// One ionospheric model's load of satellite 5 (state 7).
struct AmbiguityCase {
  const char* name;
  std::int32_t model;  // DUAL_FREQUENCY third value
  bool engaged;        // the relative correction is in use
  bool l2;             // all four L2 carriers present
  bool iono_free;      // all four iono-free carriers present
  std::int32_t use_l2, direct;
  double value;  // cycles, with direct
  double var;    // m^2
  double amb;    // m, expected float ambiguity
  double diag;   // m^2, expected P+[7][7]
  const char* message;
};

// The relative model's offset when the integers explain the delay: -kDelay.
const AmbiguityCase kAmbiguityCases[] = {
    {"no model", 0, false, true, true, 0, 0, 0.0, 0.00005, 7 * kLambda, 0.00005,
     "  Resetting PRN 5 with L1 ambiguity 7.00"},
    {"relative, not engaged", 1, false, true, true, 1, 0, 0.0, 0.001, 7 * kLambda, 0.001,
     "  Resetting PRN 5 with L1 ambiguity 7.00"},
    {"relative with L2", 1, true, true, true, 1, 0, 0.0, 0.00005, 7 * kLambda, 0.00005,
     "  Resetting PRN 5 with RelFree ambiguity 7.00 (Diono=-0.80)"},
    {"relative without L2: variance raised", 1, true, false, true, 1, 0, 0.0, 0.0001, 7 * kLambda,
     0.0004, "  Resetting PRN 5 with RelFree ambiguity 7.00 (Diono=0.00)"},
    {"relative with L2, use_l2 off", 1, true, true, true, 0, 0, 0.0, 0.0001, 7 * kLambda, 0.0004,
     "  Resetting PRN 5 with RelFree ambiguity 7.00 (Diono=0.00)"},
    {"relative, direct", 1, true, true, true, 0, 1, 3.25, 0.0001, 3.25 * kLambda, 0.0001,
     "  Resetting PRN 5 with RelFree ambiguity 3.25 (Diono=0.00)"},
    // The iono-free ambiguity of integers N1, N2: c (f1 N1 - f2 N2) / (f1^2 - f2^2).
    {"iono-free with L2", 2, false, true, true, 1, 0, 0.0, 0.00005,
     kC*(kF1 * 7 - kF2 * 5) / (kF1 * kF1 - kF2 * kF2), 0.00005,
     "  Resetting PRN 5 with IonoFree ambiguity 7.90 (UseL2=1)"},
    {"iono-free direct", 2, false, true, true, 0, 1, 3.25, 0.00005, 3.25 * kLambda, 0.00005,
     "  Resetting PRN 5 with IonoFree ambiguity 3.25 (AmbVar=0.00005000)"},
    {"iono-free carrier missing", 2, false, true, false, 1, 0, 0.0, 0.00005, 0.0, 1.0e10, nullptr},
};

TEST(SetIntegerAmbiguity, EachIonosphericModel) {
  for (const AmbiguityCase& k : kAmbiguityCases) {
    SCOPED_TRACE(k.name);
    auto c = IntposContext(k.l2);
    c->settings.iono_model = k.model;
    c->settings.verbose = 1;
    c->run.rel_iono_engaged = k.engaged ? 1 : 0;
    if (!k.iono_free) c->tables.remote_meas[5].iono_free_ok = 0;
    set_integer_ambiguity(*c, 5, 1, 0, legacy_test::kN1, legacy_test::kN2, k.use_l2, k.var,
                          k.direct, k.value);
    const channel_rec& ch = c->tables.channels[5];
    EXPECT_NEAR(ch.float_amb, k.amb, 1e-9);
    EXPECT_DOUBLE_EQ(c->matrices.P_post[7][7], k.diag);
    EXPECT_EQ(ch.dd_time, 1000.0);
    EXPECT_NEAR(ch.dd_phase, legacy_test::TruthL1(), 1e-8);
    if (k.message != nullptr) {
      EXPECT_EQ(reports().Count(k.message), 1);
    } else {
      EXPECT_TRUE(reports().log->All().empty());
    }
    // A variance below 0.0001 holds the lock in both tables; 0.0001 does not.
    const double lock = k.var < 0.0001 ? 1000.0 : 12.0;
    EXPECT_EQ(ch.lock_time, lock);
    EXPECT_EQ(c->tables.saved_channels[5].lock_time, lock);
    if (k.var < 0.0001) {
      EXPECT_EQ(c->tables.saved_channels[5].lock_stamp, 1000.0);
    }
  }
}

// The relative model with L2: the reference moves to this epoch and the
// corrected carrier is free of the delay, so (N1 + corrected) lambda is
// minus the range alone.
TEST(SetIntegerAmbiguity, RelativeReferenceCarriesTheDelay) {
  for (bool l2 : {true, false}) {
    SCOPED_TRACE(l2);
    auto c = IntposContext(l2);
    c->settings.iono_model = 1;
    c->run.rel_iono_engaged = 1;
    set_integer_ambiguity(*c, 5, 1, 0, legacy_test::kN1, legacy_test::kN2, 1, 0.00005, 0, 0.0);
    const channel_rec& ch = c->tables.channels[5];
    EXPECT_EQ(ch.rel_iono_active, 1);
    EXPECT_DOUBLE_EQ(ch.dd_phase_ref, ch.dd_phase);
    EXPECT_DOUBLE_EQ(ch.dd_l2_phase_ref, ch.dd_l2_phase);
    if (l2) {
      EXPECT_NEAR(ch.sd_iono_ref, -legacy_test::kDelay, 1e-9);
      EXPECT_NEAR(ch.rel_iono_corr, -legacy_test::kDelay, 1e-9);
      EXPECT_EQ(ch.corrected_ok, 1u);
      EXPECT_NEAR((legacy_test::kN1 + ch.corrected_phase) * kLambda, -legacy_test::kRange, 1e-8);
    } else {
      EXPECT_EQ(ch.sd_iono_ref, 0.0);
      EXPECT_EQ(ch.rel_iono_corr, 0.0);
      EXPECT_EQ(ch.corrected_ok, 0u);
      EXPECT_EQ(ch.corrected_phase, ch.dd_phase);
    }
  }
}

// Without L2 the iono-free ambiguity follows from the L1 integer and the
// two carriers of this epoch: lambda (L1 + N1 - IF).
TEST(SetIntegerAmbiguity, IonoFreeFromTheL1Integer) {
  auto c = IntposContext(true);
  c->settings.iono_model = 2;
  set_integer_ambiguity(*c, 5, 1, 0, legacy_test::kN1, 0, 0, 0.001, 0, 0.0);
  const channel_rec& ch = c->tables.channels[5];
  EXPECT_EQ(ch.corrected_ok, 1u);
  EXPECT_NEAR(ch.corrected_phase, legacy_test::kIonoFreeDd, 1e-9);
  EXPECT_NEAR(ch.float_amb, kLambda * (legacy_test::TruthL1() + 7 - legacy_test::kIonoFreeDd),
              1e-9);
}

TEST(SetGivenAmbiguities, PositionAndAmbiguities) {
  auto c = IntposContext(true);
  double** Pp = c->matrices.P_post.get();
  Pp[3][3] = 10.001;
  Pp[0][3] = Pp[3][0] = 0.3;
  Pp[4][6] = Pp[6][4] = 0.2;
  Pp[8][8] = 0.5;
  c->lists.not_fixed = 1;
  const std::int32_t prns[] = {5, 9};
  const double values[] = {2.5, -1.25};
  set_given_ambiguities(*c, 10.0, 20.0, 30.0, 0.00005, 2, prns, values);
  EXPECT_EQ(c->remote.pos[0], 10.0);
  EXPECT_EQ(c->remote.pos[2], 30.0);
  EXPECT_EQ(Pp[0][0], 25.0);
  EXPECT_EQ(Pp[0][3], 0.0);
  EXPECT_EQ(Pp[3][3], 10.001);
  EXPECT_EQ(Pp[4][6], 0.2);
  EXPECT_EQ(Pp[7][7], 0.00005);
  EXPECT_EQ(Pp[8][8], 0.00005);
  EXPECT_EQ(Pp[20][20], 1.0e10);
  EXPECT_NEAR(c->tables.channels[5].float_amb, 2.5 * kLambda, 1e-12);
  EXPECT_NEAR(c->tables.channels[9].float_amb, -1.25 * kLambda, 1e-12);
  for (int i = 0; i < kMaxStates; ++i) EXPECT_EQ(c->matrices.P[i][i], Pp[i][i]) << i;
  EXPECT_EQ(c->lists.not_fixed, 0);
}

TEST(SetGivenAmbiguities, MissingSatelliteStops) {
  auto c = IntposContext(true);
  const double p_before = c->matrices.P[7][7];
  c->lists.not_fixed = 0;
  const std::int32_t prns[] = {5, 11};
  const double values[] = {2.5, 1.0};
  set_given_ambiguities(*c, 10.0, 20.0, 30.0, 0.00005, 2, prns, values);
  EXPECT_EQ(reports().Count("Error: Satellite 11 not found, errors may occur"), 1);
  EXPECT_EQ(c->lists.not_fixed, 1);
  EXPECT_EQ(c->matrices.P[7][7], p_before);  // P = P+ not reached
}

// Position variances 0.9 m^2 observed with 0.1 m^2: the remote moves 0.9
// of the way and its variance becomes 0.9 x 0.1 / 1.0 (a scalar Kalman
// update per axis). The velocity, correlated with the position, keeps its
// estimate.
TEST(PositionUpdate, ScalarUpdatePerAxis) {
  auto c = IntposContext(true);
  double** Pp = c->matrices.P_post.get();
  double** P = c->matrices.P.get();
  for (int i = 0; i < kMaxStates; ++i) {
    for (int j = 0; j < kMaxStates; ++j) P[i][j] = Pp[i][j] = 0.0;
    P[i][i] = Pp[i][i] = i < 3 ? 0.9 : 1.0;
  }
  P[0][3] = P[3][0] = 0.3;
  const double target[3] = {4000000.0, 600000.0, 4900000.0};
  const double offset[3] = {1.0, -2.0, 0.5};
  for (int i = 0; i < 3; ++i) c->remote.pos[i] = target[i] + offset[i];
  c->remote.vel[0] = 0.25;
  position_update(*c, target[0], target[1], target[2], 0.1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(c->remote.pos[i], target[i] + 0.1 * offset[i], 1e-9) << i;
    EXPECT_NEAR(P[i][i], 0.09, 1e-12) << i;
  }
  EXPECT_EQ(c->remote.vel[0], 0.25);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(c->filter.state_corr[i], 0.0) << i;
}

TEST(PositionUpdate, WithoutStorage) {
  auto c = IntposContext(true);
  free_position_update(*c);
  c->remote.pos[0] = 5.0;
  position_update(*c, 1.0, 2.0, 3.0, 0.1);
  EXPECT_EQ(c->remote.pos[0], 5.0);
  EXPECT_EQ(reports().Count("Error: Not enough memory"), 1);
}

// Remote 5000 m from the master (3000, 4000, 0), position block diag 0.01
// m^2 with one correlation 0.002.
struct ScaleCase {
  const char* name;
  double ppm;
  double var_phase;  // m^2
  bool zero_trace;   // the block's diagonal is 0
  double s;          // expected factor
};

const ScaleCase kScaleCases[] = {
    {"ppm 0", 0.0, 1e-4, false, 1.0},
    {"10 ppm over the carrier's 1 cm: (0.05 / 0.01 + 1)^2", 10.0, 1e-4, false, 36.0},
    {"no carrier noise", 10.0, 0.0, false, 1.0},
    {"-2 ppm: (0.01 + 0.005)^2 / 0.03", -2.0, 1e-4, false, 0.0075},
    {"-2 ppm, zero trace", -2.0, 1e-4, true, 1.0},
};

TEST(SetRemotePositionScaled, Factors) {
  for (const ScaleCase& k : kScaleCases) {
    SCOPED_TRACE(k.name);
    auto c = IntposContext(true);
    c->master.pos[0] = 1000.0;
    c->filter.var_phase = k.var_phase;
    double** P = c->matrices.P.get();
    double** Pp = c->matrices.P_post.get();
    for (int i = 0; i < 3; ++i) P[i][i] = k.zero_trace ? 0.0 : 0.01;
    P[0][1] = P[1][0] = 0.002;
    P[3][3] = 7.0;
    set_remote_position_scaled(*c, 4000.0, 4000.0, 0.0, k.ppm);
    EXPECT_EQ(c->remote.pos[0], 4000.0);
    EXPECT_EQ(c->remote.pos[1], 4000.0);
    EXPECT_NEAR(P[0][1], 0.002 * k.s, 1e-15);
    EXPECT_NEAR(P[2][2], (k.zero_trace ? 0.0 : 0.01) * k.s, 1e-15);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) EXPECT_EQ(Pp[i][j], P[i][j]);
    }
    EXPECT_EQ(P[3][3], 7.0);
    EXPECT_EQ(Pp[3][3], 10.001);  // the start value, outside the block
  }
}

// WGS84 points placed with the textbook geodetic formulas.
TEST(PrintPosition, LabelDmsAndHeight) {
  struct Point {
    double lat, lon, h;
    const char* text;
  };
  const Point points[] = {
      {47.5, 8.25, 420.0, "  Integer antenna position is 47 30 00.00000, 8 15 00.00000, 420.000"},
      {-33.75, -70.5, 12.345,
       "  Integer antenna position is -33 45 00.00000, -70 30 00.00000, 12.345"},
  };
  auto c = IntposContext(true);
  const double a = 6378137.0, f = 1.0 / 298.257223563, e2 = f * (2.0 - f);
  for (const Point& p : points) {
    const double phi = p.lat * M_PI / 180.0, lam = p.lon * M_PI / 180.0;
    const double n = a / std::sqrt(1.0 - e2 * std::sin(phi) * std::sin(phi));
    const double x = (n + p.h) * std::cos(phi) * std::cos(lam);
    const double y = (n + p.h) * std::cos(phi) * std::sin(lam);
    const double z = (n * (1.0 - e2) + p.h) * std::sin(phi);
    print_position(*c, x, y, z, "Integer");
    EXPECT_EQ(reports().Count(p.text), 1)
        << (reports().log->All().empty() ? std::string() : reports().log->All().back());
  }
}

}  // namespace
