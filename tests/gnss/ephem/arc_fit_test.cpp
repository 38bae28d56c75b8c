// Chebyshev and polynomial fits of the precise arcs against hand values:
// T_k(cos a) = cos(k a) and dT_k/dx = k sin(k a) / sin a, and series and
// polynomials that the fits must recover exactly.
#include "gnss/ephem/arc_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(ArcFit, ChebyshevBasisAndDerivative) {
  for (double a : {0.3, 1.1, 2.5}) {
    const double x = std::cos(a);
    double t[8], dt[8];
    ChebyshevBasis(x, 8, t);
    ChebyshevDerivBasis(x, 8, t, dt);
    for (int k = 0; k < 8; ++k) {
      EXPECT_NEAR(t[k], std::cos(k * a), 1e-14) << k;
      EXPECT_NEAR(dt[k], k * std::sin(k * a) / std::sin(a), 1e-12) << k;
    }
  }
}

TEST(ArcFit, ChebyshevFitRecoversASeries) {
  // 25 samples over 6 hours of a 6-term series; evaluation between the
  // samples and the time derivative by the chain rule 2 / (t1 - t0).
  const double t0 = 1000.0, t1 = 22600.0;
  const double c[6] = {2.0e7, -3.0e6, 1.5e5, 4.0e3, -20.0, 0.5};
  auto series = [&](double t, double* derivative) {
    const double x = 2.0 * (t - 0.5 * (t0 + t1)) / (t1 - t0);
    double tk[6], dk[6];
    ChebyshevBasis(x, 6, tk);
    ChebyshevDerivBasis(x, 6, tk, dk);
    double v = 0.0, d = 0.0;
    for (int k = 0; k < 6; ++k) {
      v += c[k] * tk[k];
      d += c[k] * dk[k];
    }
    *derivative = d * 2.0 / (t1 - t0);
    return v;
  };
  std::vector<double> times, values;
  double unused = 0.0;
  for (int i = 0; i < 25; ++i) {
    times.push_back(t0 + 900.0 * i);
    values.push_back(series(times.back(), &unused));
  }
  double fit[8];
  ASSERT_EQ(ChebyshevFit(t0, t1, times.data(), values.data(), 25, 8, fit), 0);
  for (int k = 0; k < 8; ++k) EXPECT_NEAR(fit[k], k < 6 ? c[k] : 0.0, 1e-6) << k;
  for (double t : {t0, 5555.5, 17000.0, t1}) {
    double derivative = 0.0;
    const double v = series(t, &derivative);
    EXPECT_NEAR(ChebyshevEval(t0, t1, t, 8, fit), v, 1e-6);
    EXPECT_NEAR(ChebyshevEvalDeriv(t0, t1, t, 8, fit), derivative, 1e-9);
  }
  // Outside the arc: 0.0; no coefficients: 1.0.
  EXPECT_EQ(ChebyshevEval(t0, t1, t1 + 1.0, 8, fit), 0.0);
  EXPECT_EQ(ChebyshevEvalDeriv(t0, t1, t0 - 1.0, 8, fit), 0.0);
  EXPECT_EQ(ChebyshevEval(t0, t1, 5000.0, 0, fit), 1.0);
  EXPECT_EQ(ChebyshevEvalDeriv(t0, t1, 5000.0, 0, fit), 1.0);
}

TEST(ArcFit, ChebyshevFitRefusals) {
  const double times[3] = {0.0, 10.0, 20.0};
  const double values[3] = {1.0, 2.0, 3.0};
  const double outside[3] = {0.0, 10.0, 20.1};
  double fit[4];
  EXPECT_EQ(ChebyshevFit(0.0, 20.0, times, values, 3, 0, fit), 1);    // no coefficients
  EXPECT_EQ(ChebyshevFit(0.0, 20.0, times, values, 3, 4, fit), 1);    // more than samples
  EXPECT_EQ(ChebyshevFit(5.0, 5.0, times, values, 3, 2, fit), 1);     // zero span
  EXPECT_EQ(ChebyshevFit(0.0, 20.0, outside, values, 3, 2, fit), 1);  // sample off the arc
  const double same[3] = {10.0, 10.0, 10.0};
  EXPECT_EQ(ChebyshevFit(0.0, 20.0, same, values, 3, 2, fit), 1);  // singular
  EXPECT_EQ(ChebyshevFit(0.0, 20.0, times, values, 3, 3, fit), 0);
}

TEST(ArcFit, PolyFitRecoversAClockOverSixHours) {
  // A satellite clock of 1e-4 s drifting 2e-11 s/s with 1e-18 s/s^2, over
  // 0..21600 s: the scaled normal equations recover it to picoseconds.
  std::vector<double> x, y;
  for (int i = 0; i < 25; ++i) {
    x.push_back(900.0 * i);
    y.push_back(1e-4 + 2e-11 * x.back() + 1e-18 * x.back() * x.back());
  }
  double c[5];
  ASSERT_EQ(PolyFit(x.data(), y.data(), 25, 3, c), 3);
  EXPECT_NEAR(c[0], 1e-4, 1e-16);
  EXPECT_NEAR(c[1], 2e-11, 1e-20);
  EXPECT_NEAR(c[2], 1e-18, 1e-24);
  for (double t : {0.0, 10000.0, 21600.0})
    EXPECT_NEAR(PolyEval(t, c, 3), 1e-4 + 2e-11 * t + 1e-18 * t * t, 1e-16);
  // Terms: the fewest of samples, the asked and 5.
  EXPECT_EQ(PolyFit(x.data(), y.data(), 2, 3, c), 2);
  EXPECT_EQ(PolyFit(x.data(), y.data(), 25, 9, c), 5);
  EXPECT_EQ(PolyFit(x.data(), y.data(), 0, 3, c), 0);
  // One term is the mean; PolyEval of fewer than 2 terms is c0.
  ASSERT_EQ(PolyFit(x.data(), y.data(), 1, 3, c), 1);
  EXPECT_EQ(PolyEval(5000.0, c, 1), c[0]);
  // Equal abscissae cannot carry a slope.
  const double same[3] = {5.0, 5.0, 5.0};
  EXPECT_EQ(PolyFit(same, y.data(), 3, 3, c), 0);
}

}  // namespace
