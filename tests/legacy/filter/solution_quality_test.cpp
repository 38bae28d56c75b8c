// DD_DOP, the DOPs and the solution quality on hand-made epochs: the line
// fit, the quality's classes, the drift of ambiguities moving at a known
// rate, the history's restarts, a failed fit of the newest samples, and
// the DOPs against an independent computation (closed-form inverse of the
// correlation pattern, 3 x 3 inverses by cofactors).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gnss/core/last_error.h"
#include "tests/legacy/filter/dop_truth.h"
#include "tests/legacy/filter/message_capture.h"
#include "tests/legacy/filter/output_fixture.h"

namespace {

using legacy_test::OutputContext;

struct Quality {
  double dd_dop = 0.0, drift = 0.0, pdop = 0.0, hdop = 0.0, vdop = 0.0;
  std::int32_t q = 0;
};

Quality Call(LegacyContext& c, double t, float carrier, float code, double lat = 0.0,
             double lon = 0.0) {
  c.lists.epoch_time = t;
  Quality r;
  r.q =
      solution_quality(c, lat, lon, carrier, code, &r.dd_dop, &r.drift, &r.pdop, &r.hdop, &r.vdop);
  return r;
}

// Code rows e1, e2, e3, then (1, 1, 1)/sqrt(3) and further copies of e1.
void Rows(LegacyContext& c, int n) {
  double** H = c.matrices.H_code.get();
  const double u = 1.0 / std::sqrt(3.0);
  for (int j = 0; j < n; ++j) {
    for (int k = 0; k < 3; ++k) H[j][k] = j < 3 ? (j == k ? 1.0 : 0.0) : j == 3 ? u : (k == 0);
  }
}

// A base and `dds` further satellites, position variance 1e-4 m^2 per axis,
// ambiguity variances 1e-4 m^2 (sigma 0.01 m: counted at once), fixed.
void Sky(OutputContext& f, int dds) {
  std::uint32_t prns[] = {5, 12, 20, 28, 30, 7, 9};
  f.c.lists.dd_prn_list[0] = prns[0];
  for (int i = 1; i <= dds; ++i) f.c.lists.dd_prn_list[i] = prns[i];
  f.c.lists.dd_prn_list[dds + 1] = 0;
  f.c.lists.state_count = dds + 1;
  for (int k = 0; k < 3; ++k) f.Variance(k, 1e-4);
  for (int i = 1; i <= dds; ++i) f.Variance(6 + i, 1e-4);
  Rows(f.c, dds);
}

void Ambiguities(LegacyContext& c, double t, double rate) {
  for (int i = 1; i < c.lists.state_count; ++i) {
    c.tables.channels[c.lists.dd_prn_list[i]].float_amb = 10.0 * i + rate * t;
  }
}

TEST(LineFit, SlopeInterceptAndRefusals) {
  OutputContext f;
  ASSERT_TRUE(f.ok);
  // y = 0.002 x + 5 through four points (hand values).
  const double x[] = {0.0, -1.0, -2.0, -5.0};
  const double y[] = {5.0, 4.998, 4.996, 4.99};
  double a = 0.0, b = 0.0;
  ASSERT_EQ(line_fit(f.c, 4, x, y, &a, &b), 0);
  EXPECT_NEAR(a, 0.002, 1e-12);
  EXPECT_NEAR(b, 5.0, 1e-12);
  // Every x equal: the normal matrix is singular.
  const double same[] = {0.0, 0.0, 0.0};
  EXPECT_EQ(line_fit(f.c, 3, same, y, &a, &b), 1);
  f.c.dd_dop.line_normal.reset();
  EXPECT_EQ(line_fit(f.c, 4, x, y, &a, &b), 2);
  EXPECT_STREQ(GetLastErrorText(), "Error: Not enough memory");
}

// The quality classes at their edges: two calls build two samples per
// satellite (the first call of a run clears every history), the third is
// graded with the case's values.
TEST(SolutionQuality, Classes) {
  struct Case {
    const char* name;
    float carrier, code;  // m
    double position_var;  // m^2 per axis at the graded call
    std::int32_t not_fixed, dds, quality;
  } cases[] = {
      {"carrier 0.04", 0.04f, 0.3f, 1e-4, 0, 4, 1},
      {"carrier 0.05 in single precision", 0.05f, 0.3f, 1e-4, 0, 4, 2},
      {"carrier 0.2", 0.2f, 0.3f, 1e-4, 0, 4, 3},
      {"carrier 0.9", 0.9f, 0.3f, 1e-4, 0, 4, 4},
      {"carrier 1.5 capped", 1.5f, 0.3f, 1e-4, 0, 4, 4},
      {"code 30 m", 0.04f, 30.0f, 1e-4, 0, 4, 6},
      {"position sigma 1.5 m", 0.04f, 0.3f, 0.75, 0, 4, 3},
      {"code 1 m with sigma 0.5 m", 0.04f, 1.0f, 0.25 / 3.0, 0, 4, 2},
      {"code 2 m with sigma 0.5 m", 0.04f, 2.0f, 0.25 / 3.0, 0, 4, 3},
      {"code 1 m with sigma 0.1 m", 0.04f, 1.0f, 0.01 / 3.0, 0, 4, 1},
      {"float ambiguities", 0.04f, 0.3f, 1e-4, 1, 4, 2},
      {"two satellites with history", 0.04f, 0.3f, 1e-4, 0, 2, 3},
  };
  for (const Case& k : cases) {
    OutputContext f;
    ASSERT_TRUE(f.ok);
    Sky(f, k.dds);
    f.c.lists.not_fixed = k.not_fixed;
    for (double t : {1000.0, 1001.0}) {
      Ambiguities(f.c, t, 0.0);
      Call(f.c, t, 0.01f, 0.3f);
    }
    Ambiguities(f.c, 1002.0, 0.0);
    for (int a = 0; a < 3; ++a) f.Variance(a, k.position_var);
    const Quality r = Call(f.c, 1002.0, k.carrier, k.code);
    EXPECT_EQ(r.q, k.quality) << k.name;
    EXPECT_EQ(r.drift, 0.0) << k.name;
  }
  // Code only: 3 from the start, whatever the carrier.
  OutputContext f;
  Sky(f, 4);
  f.c.settings.code_only = 1;
  EXPECT_EQ(Call(f.c, 1000.0, 1.5f, 0.3f).q, 3);
}

// Four ambiguities moving at 0.001 m/s with sigma 0.01 m: S1 = 4 x 0.1,
// S2 = 4 x 0.01, drift 0.016 (above 0.003: one class worse).
TEST(SolutionQuality, DriftOfMovingAmbiguities) {
  OutputContext f;
  ASSERT_TRUE(f.ok);
  Sky(f, 4);
  Quality r;
  for (double t = 1000.0; t <= 1008.0; t += 1.0) {
    Ambiguities(f.c, t, 0.001);
    r = Call(f.c, t, 0.04f, 0.3f);
    if (t == 1000.0) {
      EXPECT_EQ(r.drift, 0.0);
    }
  }
  EXPECT_NEAR(r.drift, 0.016, 1e-9);
  EXPECT_EQ(r.q, 2);
  EXPECT_EQ(f.c.dd_dop.history[0].entries[12].count, 8);
  // A satellite that is not known at all stays out until its third call.
  f.Variance(6 + 2, 4.0);
  f.c.tables.channels[20].slip_count = 1;
  Ambiguities(f.c, 1009.0, 0.001);
  r = Call(f.c, 1009.0, 0.04f, 0.3f);
  EXPECT_NEAR(r.drift, 9.0 * 0.001 / 0.01 * 0.01, 1e-9);  // 3 used: S1 0.3, S2 0.03
}

// A slip restarts one satellite's samples, a new base all, a gap above 60 s
// all; with a window of 5 samples (15 s data) the sixth pushes out the
// oldest.
TEST(SolutionQuality, HistoryRestarts) {
  OutputContext f;
  ASSERT_TRUE(f.ok);
  ASSERT_EQ(alloc_dd_dop(f.c, 15.0), 0);
  Sky(f, 4);
  const dd_drift_entry* e = f.c.dd_dop.history[0].entries;
  double t = 1000.0;
  for (int call = 0; call < 7; ++call, t += 15.0) {
    Ambiguities(f.c, t, 0.001);
    Call(f.c, t, 0.04f, 0.3f);
  }
  EXPECT_EQ(e[12].count, 5);
  EXPECT_FLOAT_EQ(e[12].times[0], 1090.0f);
  EXPECT_FLOAT_EQ(e[12].times[4], 1030.0f);  // 1015 was pushed out
  EXPECT_DOUBLE_EQ(e[12].values[4], 10.0 + 0.001 * 1030.0);

  f.c.tables.channels[20].slip_count = 1;
  Ambiguities(f.c, t, 0.001);
  Call(f.c, t, 0.04f, 0.3f);
  EXPECT_EQ(e[20].count, 1);
  EXPECT_EQ(e[12].count, 5);
  t += 15.0;

  f.c.lists.dd_prn_list[0] = 7;  // a new base
  Call(f.c, t, 0.04f, 0.3f);
  for (std::uint32_t prn : {12u, 20u, 28u, 30u}) EXPECT_EQ(e[prn].count, 0) << prn;
  Ambiguities(f.c, t + 15.0, 0.001);
  Call(f.c, t + 15.0, 0.04f, 0.3f);
  EXPECT_EQ(e[12].count, 1);
  Call(f.c, t + 76.0, 0.04f, 0.3f);  // 61 s later
  EXPECT_EQ(e[12].count, 0);
  reset_dd_dop_history(f.c);
  EXPECT_EQ(f.c.dd_dop.history[0].last_time, 1000000.0);
}

// The same epoch four times over: the newest four samples share one time,
// their fit fails, and the quality is 6 with drift 0 while DD_DOP and the
// DOPs are this epoch's and the history is stamped.
TEST(SolutionQuality, FailedNewestFit) {
  OutputContext f;
  ASSERT_TRUE(f.ok);
  Sky(f, 4);
  const Quality first = Call(f.c, 1000.0, 0.04f, 0.3f);
  Ambiguities(f.c, 1001.0, 0.001);
  EXPECT_LT(Call(f.c, 1001.0, 0.04f, 0.3f).q, 6);
  Quality r;
  for (int repeat = 0; repeat < 4; ++repeat) {
    Ambiguities(f.c, 1002.0, 0.001);
    r = Call(f.c, 1002.0, 0.04f, 0.3f);
  }
  EXPECT_EQ(f.c.dd_dop.history[0].entries[12].count, 5);
  EXPECT_EQ(r.q, 6);
  EXPECT_EQ(r.drift, 0.0);
  EXPECT_DOUBLE_EQ(r.dd_dop, first.dd_dop);
  EXPECT_GT(r.pdop, 0.0);
  EXPECT_EQ(f.c.dd_dop.history[0].last_time, 1002.0);
}

// Six code rows from satellites of a sky around a point at latitude 0,
// longitude 90 degrees (east = -x, north = z, up = y): DD_DOP =
// trace((At C^-1 A)^-1) with C^-1 = 2 (I - 11t / (n + 1)); PDOP, HDOP, VDOP
// from (At A)^-1.
TEST(SolutionQuality, DopsAgainstIndependentInverse) {
  OutputContext f;
  ASSERT_TRUE(f.ok);
  legacy_test::MessageCapture log(f.c);
  const int n = 6;
  Sky(f, n);
  // Unit vectors base, then six satellites (x, y, z), y up.
  const double dirs[n + 1][3] = {{0.1, 0.95, 0.2},  {0.7, 0.5, 0.1},   {-0.6, 0.6, 0.3},
                                 {0.2, 0.4, -0.8},  {-0.3, 0.3, 0.85}, {0.5, 0.8, -0.4},
                                 {-0.8, 0.35, -0.2}};
  double A[n][3];
  for (int j = 0; j < n; ++j) {
    const double* b = dirs[0];
    const double* s = dirs[j + 1];
    const double nb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    const double ns = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    for (int k = 0; k < 3; ++k) {
      A[j][k] = s[k] / ns - b[k] / nb;
      f.c.matrices.H_code[j][k] = A[j][k];
    }
  }
  double Wi[3][3], Ni[3][3];
  legacy_test::DopInverses(A, n, Wi, Ni);
  const Quality r = Call(f.c, 1000.0, 0.04f, 0.3f, 0.0, 90.0 * kDegreesToRadians);
  EXPECT_NEAR(r.dd_dop, Wi[0][0] + Wi[1][1] + Wi[2][2], 1e-6 * r.dd_dop);  // held as f32
  EXPECT_NEAR(r.pdop, std::sqrt(Ni[0][0] + Ni[1][1] + Ni[2][2]), 1e-12);
  EXPECT_NEAR(r.hdop, std::sqrt(Ni[0][0] + Ni[2][2]), 1e-12);
  EXPECT_NEAR(r.vdop, std::sqrt(Ni[1][1]), 1e-12);

  // No double difference, or rows that fix no position: 100 and no DOPs.
  for (int rows : {0, 3}) {
    Sky(f, rows);
    for (int j = 0; j < rows; ++j) {
      for (int k = 0; k < 3; ++k) f.c.matrices.H_code[j][k] = 0.0;
    }
    const Quality bad = Call(f.c, 1001.0, 0.04f, 0.3f);
    EXPECT_EQ(bad.dd_dop, 100.0) << rows;
    EXPECT_EQ(bad.pdop + bad.hdop + bad.vdop, 0.0) << rows;
  }
  EXPECT_EQ(log.All().size(), 0u);
}

}  // namespace
