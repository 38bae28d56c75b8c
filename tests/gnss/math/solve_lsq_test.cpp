// Weighted least squares: a straight-line fit solved by hand.
#include "gnss/math/solve_lsq.h"

#include <gtest/gtest.h>

#include <cstring>

#include "gnss/math/matrix.h"
#include "gnss/math/vector.h"

namespace {

// y = c0 + c1 x through (0, 1), (1, 3), (2, 4), (3, 8).
struct LineFit : ::testing::Test {
  CMatrix a{4, 2};
  CVector w{4};
  CMatrix n;
  CVector delta;
  char text[512] = "untouched";
  void SetUp() override {
    const double y[4] = {1, 3, 4, 8};
    for (int i = 0; i < 4; ++i) {
      a(i, 0) = 1.0;
      a(i, 1) = i;
      w[i] = y[i];
    }
  }
};

TEST_F(LineFit, UnweightedAndIdentityWeightGiveTheHandSolution) {
  // At A = [[4, 6], [6, 14]], At y = [16, 35]: delta = [0.7, 2.2],
  // (At A)^-1 = [[14, -6], [-6, 4]] / 20.
  CMatrix none;
  ASSERT_EQ(SolveLsq(a, w, none, 0, n, delta, text, sizeof text), 0);
  EXPECT_NEAR(delta[0], 0.7, 1e-14);
  EXPECT_NEAR(delta[1], 2.2, 1e-14);
  EXPECT_NEAR(n(0, 0), 0.7, 1e-14);
  EXPECT_NEAR(n(0, 1), -0.3, 1e-14);
  EXPECT_NEAR(n(1, 1), 0.2, 1e-14);

  CMatrix identity;
  identity.SetDiagonal(1.0, 0.0, 4, -1, -1);
  ASSERT_EQ(SolveLsq(a, w, identity, 1, n, delta, text, sizeof text), 0);
  EXPECT_NEAR(delta[0], 0.7, 1e-14);
  EXPECT_NEAR(delta[1], 2.2, 1e-14);
  EXPECT_STREQ(text, "untouched");
}

TEST_F(LineFit, WeightsAndCovarianceAgree) {
  // P = diag(1, 2, 2, 1): At P A = [[6, 9], [9, 19]], At P y = [23, 46],
  // delta = [23, 69] / 33.
  CMatrix p;
  p.SetDiagonal(1.0, 0.0, 4, -1, -1);
  p(1, 1) = p(2, 2) = 2.0;
  ASSERT_EQ(SolveLsq(a, w, p, 1, n, delta, text, sizeof text), 0);
  EXPECT_NEAR(delta[0], 23.0 / 33.0, 1e-14);
  EXPECT_NEAR(delta[1], 69.0 / 33.0, 1e-14);
  EXPECT_NEAR(n(1, 1), 6.0 / 33.0, 1e-14);

  CMatrix cov;  // the covariance whose inverse is P
  cov.SetDiagonal(1.0, 0.0, 4, -1, -1);
  cov(1, 1) = cov(2, 2) = 0.5;
  ASSERT_EQ(SolveLsq(a, w, cov, 2, n, delta, text, sizeof text), 0);
  EXPECT_NEAR(delta[0], 23.0 / 33.0, 1e-14);
  EXPECT_NEAR(delta[1], 69.0 / 33.0, 1e-14);
  EXPECT_NEAR(cov(1, 1), 2.0, 1e-14);  // the caller's matrix was inverted
}

TEST_F(LineFit, FailureTexts) {
  CMatrix cl;
  // Two equal columns: the normal matrix is singular.
  CMatrix same(4, 2);
  for (int i = 0; i < 4; ++i) same(i, 0) = same(i, 1) = i + 1.0;
  EXPECT_EQ(SolveLsq(same, w, cl, 0, n, delta, text, sizeof text), 1);
  EXPECT_STREQ(text, "Failure to invert normal matrix");

  CMatrix wrong(3, 3);
  wrong.SetDiagonal(1.0, 0.0, 0, -1, -1);
  EXPECT_EQ(SolveLsq(a, w, wrong, 1, n, delta, text, sizeof text), 1);
  EXPECT_STREQ(text, "Failure to do AT * CL");

  CMatrix singular(4, 4);  // all zero: not invertible
  EXPECT_EQ(SolveLsq(a, w, singular, 2, n, delta, text, sizeof text), 1);
  EXPECT_STREQ(text, "Unable to invert CL");

  CVector shortW(3);
  EXPECT_EQ(SolveLsq(a, shortW, cl, 0, n, delta, text, sizeof text), 1);
  EXPECT_STREQ(text, "Failure to compute u-vector");

  CMatrix oneRow(1, 2);  // 1 x 2: At A is singular before anything else
  EXPECT_EQ(SolveLsq(oneRow, w, cl, 0, n, delta, nullptr, 0), 1);

  EXPECT_EQ(SolveLsq(a, w, cl, 3, n, delta, text, 8), 1);
  EXPECT_STREQ(text, "Invalid");  // bounded to the buffer
}

}  // namespace
