// The gain step's dense kernels against plain loops that spell out each
// element's order of operations, bit for bit, over sizes on both sides of
// every tile edge; and the factorisation's refusals.
#include "engine/filter/gain_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "gnss/core/constants.h"

namespace {

// Sizes on both sides of the tiles' edges (4, 8, the passes and panels of
// 64) and up to the largest group.
constexpr std::int32_t kSizes[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,   10,  11,
                                   12, 13, 31, 32, 33, 63, 64, 65, 100, 200, 390};

// A matrix of separately allocated rows of exactly its width, so that a
// read past a row's end is caught by the address sanitizer.
class Rows {
 public:
  Rows(std::int32_t rows, std::int32_t cols) : data_(static_cast<std::size_t>(rows)) {
    for (auto& r : data_) r.assign(static_cast<std::size_t>(cols), 0.0);
    Point();
  }
  Rows(const Rows& o) : data_(o.data_) { Point(); }
  Rows& operator=(const Rows& o) {
    data_ = o.data_;
    Point();
    return *this;
  }
  double* const* p() { return ptr_.data(); }
  double& at(std::int32_t r, std::int32_t c) {
    return data_[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
  }
  bool SameBits(const Rows& o) const {
    if (data_.size() != o.data_.size()) return false;
    for (std::size_t r = 0; r < data_.size(); ++r)
      if (data_[r].size() != o.data_[r].size() ||
          std::memcmp(data_[r].data(), o.data_[r].data(), data_[r].size() * sizeof(double)) != 0)
        return false;
    return true;
  }
  void Fill(std::mt19937_64& rng, double lo, double hi) {
    std::uniform_real_distribution<double> d(lo, hi);
    for (auto& r : data_)
      for (double& x : r) x = d(rng);
  }

 private:
  void Point() {
    ptr_.clear();
    for (auto& r : data_) ptr_.push_back(r.data());
  }
  std::vector<std::vector<double>> data_;
  std::vector<double*> ptr_;
};

void PlainProduct(double* const* cx, double* const* u, double* const* v, std::int32_t t,
                  std::int32_t m) {
  for (std::int32_t a = 0; a < m; ++a)
    for (std::int32_t c = a; c < m; ++c) {
      double e = cx[a][c];
      std::int32_t i = 0;
      for (; i + 4 <= t; i += 4)
        e -= (u[i][a] * v[i][c] + u[i + 1][a] * v[i + 1][c]) +
             (u[i + 2][a] * v[i + 2][c] + u[i + 3][a] * v[i + 3][c]);
      for (; i < t; ++i) e -= u[i][a] * v[i][c];
      cx[a][c] = e;
    }
}

void PlainSubstitute(double* const* x, double* const* l, const double* invDiag, std::int32_t t,
                     std::int32_t m) {
  for (std::int32_t i = 0; i < t; ++i)
    for (std::int32_t c = 0; c < m; ++c) {
      double e = x[i][c];
      std::int32_t k = 0;
      for (; k + 4 <= i; k += 4)
        e -= (l[i][k] * x[k][c] + l[i][k + 1] * x[k + 1][c]) +
             (l[i][k + 2] * x[k + 2][c] + l[i][k + 3] * x[k + 3][c]);
      for (; k < i; ++k) e -= l[i][k] * x[k][c];
      x[i][c] = e * invDiag[i];
    }
}

bool PlainFactor(double* const* s, std::int32_t t, double* invDiag) {
  for (std::int32_t i = 0; i < t; ++i)
    if (!(s[i][i] >= 0.0) || s[i][i] < kCholeskyTolerance) return false;
  for (std::int32_t i = 0; i < t; ++i)
    for (std::int32_t j = 0; j <= i; ++j) {
      double e = s[i][j];
      for (std::int32_t k = 0; k < j; ++k) e -= s[i][k] * s[j][k];
      if (j < i) {
        s[i][j] = e * invDiag[j];
        continue;
      }
      if (!(e >= 0.0) || std::sqrt(e) < kCholeskyTolerance) return false;
      s[i][i] = std::sqrt(e);
      invDiag[i] = 1.0 / s[i][i];
    }
  for (std::int32_t i = 0; i < t; ++i)
    for (std::int32_t k = 0; k < i; ++k) s[k][i] = s[i][k];
  return true;
}

// A well-conditioned positive definite t x t: B Bt / t plus the unit
// matrix, B uniform in [-1, 1]; the upper triangle holds other numbers
// (the factorisation reads only the lower one).
Rows PositiveDefinite(std::mt19937_64& rng, std::int32_t t) {
  Rows b(t, t);
  b.Fill(rng, -1.0, 1.0);
  Rows s(t, t);
  s.Fill(rng, 5.0, 6.0);
  for (std::int32_t i = 0; i < t; ++i)
    for (std::int32_t j = 0; j <= i; ++j) {
      double e = i == j ? 1.0 : 0.0;
      for (std::int32_t k = 0; k < t; ++k) e += b.at(i, k) * b.at(j, k) / t;
      s.at(i, j) = e;
    }
  return s;
}

TEST(GainKernels, SubtractProductMatchesPlainOrder) {
  std::mt19937_64 rng(11);
  auto check = [&](std::int32_t t, std::int32_t m, bool gram) {
    Rows u(t, m), v(t, m), cx(m, m);
    u.Fill(rng, -1.0, 1.0);
    v.Fill(rng, -1.0, 1.0);
    cx.Fill(rng, -2.0, 2.0);
    Rows want = cx;
    double* const* vp = gram ? u.p() : v.p();
    PlainProduct(want.p(), u.p(), vp, t, m);
    SubtractProduct(cx.p(), u.p(), vp, t, m);
    EXPECT_TRUE(cx.SameBits(want)) << "t " << t << " m " << m << (gram ? " Gram" : "");
  };
  // Small sizes take the row loops, from 16 rows and 48 columns the tiles.
  for (const std::int32_t n : kSizes) {
    check(n, 37, false);
    check(n, 8, true);
    check(n, 53, true);
    check(66, n, true);
    check(3, n, false);
  }
  for (const std::int32_t m : {49, 50, 51, 52}) check(40, m, false);
  check(390, 390, true);
  check(0, 9, false);
}

TEST(GainKernels, ForwardSubstituteMatchesPlainOrder) {
  std::mt19937_64 rng(12);
  auto check = [&](std::int32_t t, std::int32_t m) {
    // L a true factor, so that the rows stay of one size.
    Rows l = PositiveDefinite(rng, t);
    std::vector<double> invDiag(static_cast<std::size_t>(t) + 1);
    ASSERT_TRUE(PlainFactor(l.p(), t, invDiag.data()));
    Rows x(t, m);
    x.Fill(rng, -1.0, 1.0);
    Rows want = x;
    PlainSubstitute(want.p(), l.p(), invDiag.data(), t, m);
    ForwardSubstitute(x.p(), l.p(), invDiag.data(), t, m);
    EXPECT_TRUE(x.SameBits(want)) << "t " << t << " m " << m;
  };
  // Small sizes take the row loops, from 32 rows and 48 columns the tiles.
  for (const std::int32_t n : kSizes) {
    check(n, 41);
    check(n, 1);
    check(n, 51);
    check(67, n);
    check(2, n);
  }
  for (const std::int32_t t : {34, 35, 36, 37, 38, 39, 129, 130}) check(t, 51);
  check(390, 390);
}

TEST(GainKernels, FactorLowerMatchesPlainOrder) {
  std::mt19937_64 rng(13);
  std::vector<std::int32_t> sizes(std::begin(kSizes), std::end(kSizes));
  sizes.insert(sizes.end(), {14, 15, 16, 17, 20, 23, 24, 36, 101, 102, 103});
  for (const std::int32_t t : sizes) {
    Rows s = PositiveDefinite(rng, t);
    Rows want = s;
    std::vector<double> inv(static_cast<std::size_t>(t), -1.0), wantInv = inv;
    ASSERT_TRUE(PlainFactor(want.p(), t, wantInv.data()));
    EXPECT_TRUE(FactorLower(s.p(), t, inv.data())) << "t " << t;
    EXPECT_TRUE(s.SameBits(want)) << "t " << t;
    EXPECT_EQ(std::memcmp(inv.data(), wantInv.data(), inv.size() * sizeof(double)), 0) << "t " << t;
  }
}

// S = L0 L0t for L0 with small integers below a diagonal of powers of two:
// every step of the factorisation is exact, so it gives L0 back, and a
// zero on L0's diagonal makes an exactly zero pivot.
Rows ExactProduct(std::int32_t t, std::int32_t zeroAt, Rows* l0Out) {
  Rows l0(t, t);
  for (std::int32_t i = 0; i < t; ++i) {
    for (std::int32_t k = 0; k < i; ++k) l0.at(i, k) = static_cast<double>((i * 7 + k * 3) % 5) - 2;
    l0.at(i, i) = i == zeroAt ? 0.0 : static_cast<double>(1 << (i % 3 + 1));
  }
  Rows s(t, t);
  for (std::int32_t i = 0; i < t; ++i)
    for (std::int32_t j = 0; j <= i; ++j) {
      double e = 0.0;
      for (std::int32_t k = 0; k <= j; ++k) e += l0.at(i, k) * l0.at(j, k);
      s.at(i, j) = e;
    }
  if (l0Out != nullptr) *l0Out = l0;
  return s;
}

TEST(GainKernels, FactorLowerGivesAnExactFactorBack) {
  for (const std::int32_t t : {1, 5, 12, 33, 70, 101}) {
    Rows l0(0, 0);
    Rows s = ExactProduct(t, -1, &l0);
    std::vector<double> inv(static_cast<std::size_t>(t));
    ASSERT_TRUE(FactorLower(s.p(), t, inv.data())) << "t " << t;
    for (std::int32_t i = 0; i < t; ++i) {
      EXPECT_EQ(inv[static_cast<std::size_t>(i)], 1.0 / l0.at(i, i));
      for (std::int32_t k = 0; k <= i; ++k) {
        EXPECT_EQ(s.at(i, k), l0.at(i, k)) << i << " " << k;
        EXPECT_EQ(s.at(k, i), l0.at(i, k)) << i << " " << k;
      }
    }
  }
}

TEST(GainKernels, FactorLowerRefusals) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // What is done to the exact product at row `at`.
  enum Change { kSetDiagonal, kZeroPivot, kPivotMinusOne, kSetFirstColumn };
  struct Case {
    const char* what;
    std::int32_t t, at;
    Change change;
    double value;
  };
  const Case cases[] = {
      {"negative diagonal", 9, 6, kSetDiagonal, -1.0},
      {"NaN diagonal", 9, 0, kSetDiagonal, nan},
      {"diagonal below the tolerance", 20, 13, kSetDiagonal, 1e-41},
      {"zero pivot, first row", 6, 0, kZeroPivot, 0.0},
      {"zero pivot, in the first rows", 7, 2, kZeroPivot, 0.0},
      {"zero pivot, first row of a tile", 40, 12, kZeroPivot, 0.0},
      {"zero pivot, last row of a tile", 40, 35, kZeroPivot, 0.0},
      {"zero pivot, last row", 67, 66, kZeroPivot, 0.0},
      {"negative pivot, few rows", 9, 5, kPivotMinusOne, 0.0},
      {"negative pivot, last of few rows", 9, 8, kPivotMinusOne, 0.0},
      {"negative pivot", 40, 17, kPivotMinusOne, 0.0},
      {"negative pivot, last row", 40, 39, kPivotMinusOne, 0.0},
      {"NaN pivot, few rows", 9, 4, kSetFirstColumn, nan},
      {"NaN pivot", 40, 22, kSetFirstColumn, nan},
  };
  for (const Case& c : cases) {
    Rows l0(0, 0);
    Rows s = ExactProduct(c.t, c.change == kZeroPivot ? c.at : -1, &l0);
    if (c.change == kSetDiagonal) s.at(c.at, c.at) = c.value;
    if (c.change == kSetFirstColumn) s.at(c.at, 0) = c.value;
    if (c.change == kPivotMinusOne) s.at(c.at, c.at) -= l0.at(c.at, c.at) * l0.at(c.at, c.at) + 1.0;
    std::vector<double> inv(static_cast<std::size_t>(c.t));
    Rows plain = s;
    EXPECT_FALSE(PlainFactor(plain.p(), c.t, inv.data())) << c.what;
    EXPECT_FALSE(FactorLower(s.p(), c.t, inv.data())) << c.what;
  }
}

}  // namespace
