// In-place Cholesky inverse of the class and of the bare row-pointer routine:
// the failure-code table, and A A^-1 = I for random positive-definite
// matrices whose upper triangle holds junk (only the lower one is read).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "gnss/math/matrix.h"
#include "gnss/math/row_matrix.h"

namespace {

// One failing input with the code each routine must return for it. In this table the class code is
// the bare code plus 2, because the class uses 1 and 2 for shape and storage errors.
struct CodeCase {
  const char* what;
  int n;
  std::vector<double> lowerRowMajor;  // n x n, row-major
  int classCode;
  int bareCode;
  // When false, the contents after the failure are simply not compared.
  bool untouched;  // matrix unchanged after the failure
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The first three rows fail on a diagonal element as given, so nothing may have been written yet.
// The others fail on a reduced pivot: {1, 0, 2, 1} gives 1 - 2*2 = -3, and {1, 0, 1, 1} gives 1 -
// 1*1 = 0.
const CodeCase kCodeCases[] = {
    {"negative diagonal", 2, {4, 0, 1, -1}, 3, 1, true},
    {"diagonal not a number", 2, {4, 0, 1, kNaN}, 3, 1, true},
    {"diagonal below 1e-40", 2, {1e-41, 0, 0.5, 1}, 4, 2, true},
    {"negative under the root", 2, {1, 0, 2, 1}, 5, 3, false},
    // Singular: the last pivot is 0, which must not "succeed" into infinities.
    {"singular 2x2, last pivot 0", 2, {1, 0, 1, 1}, 6, 4, false},
    {"singular inner pivot", 3, {1, 0, 0, 1, 1, 0, 0, 0, 1}, 6, 4, false},
};

TEST(CholeskyInverse, FailureCodeTableForClassAndBareRoutine) {
  for (const CodeCase& tc : kCodeCases) {
    SCOPED_TRACE(tc.what);
    CMatrix m(tc.n, tc.n);
    double** bare = matrix_alloc(tc.n, tc.n);
    ASSERT_NE(bare, nullptr);
    for (int r = 0; r < tc.n; ++r)
      for (int c = 0; c < tc.n; ++c)
        m(r, c) = bare[r][c] = tc.lowerRowMajor[static_cast<std::size_t>(r * tc.n + c)];
    EXPECT_EQ(m.InvertCholesky(0), tc.classCode);
    EXPECT_EQ(matrix_cholesky_invert(bare, tc.n), tc.bareCode);
    if (tc.untouched) {
      for (int r = 0; r < tc.n; ++r) {
        for (int c = 0; c < tc.n; ++c) {
          const double v = tc.lowerRowMajor[static_cast<std::size_t>(r * tc.n + c)];
          // NaN compares unequal even to itself, so EXPECT_EQ would fail on an element that was
          // left alone.
          if (std::isnan(v)) continue;
          EXPECT_EQ(m(r, c), v);
          EXPECT_EQ(bare[r][c], v);
        }
      }
    }
    matrix_free(bare, tc.n);
  }
}

TEST(CholeskyInverse, ShapeAndStorageCodes) {
  CMatrix wide(3, 4);
  EXPECT_EQ(wide.InvertCholesky(0), 1);  // not square
  // The shape is checked even though a leading 2 x 2 block would fit into 3 x 4.
  EXPECT_EQ(wide.InvertCholesky(2), 1);
  CMatrix sq(2, 2);
  EXPECT_EQ(sq.InvertCholesky(3), 1);  // n larger than the matrix
  CMatrix none;
  EXPECT_EQ(none.InvertCholesky(0), 2);  // no storage
  // The bare routine has no separate code for a null matrix: 1 also stands for a bad diagonal.
  EXPECT_EQ(matrix_cholesky_invert(nullptr, 2), 1);
}

TEST(CholeskyInverse, SmallHandCases) {
  CMatrix one(1, 1);
  one(0, 0) = 4.0;
  ASSERT_EQ(one.InvertCholesky(0), 0);
  EXPECT_DOUBLE_EQ(one(0, 0), 0.25);

  // [[4, 2], [2, 3]]^-1 = [[3, -2], [-2, 4]] / 8; junk above the diagonal.
  CMatrix two(2, 2);
  two(0, 0) = 4, two(0, 1) = 1e300, two(1, 0) = 2, two(1, 1) = 3;
  ASSERT_EQ(two.InvertCholesky(0), 0);
  EXPECT_NEAR(two(0, 0), 0.375, 1e-15);
  // The junk 1e300 must be replaced, since the result fills both triangles.
  EXPECT_NEAR(two(0, 1), -0.25, 1e-15);
  EXPECT_NEAR(two(1, 0), -0.25, 1e-15);
  EXPECT_NEAR(two(1, 1), 0.5, 1e-15);

  // Only the leading block is inverted; the rest stays.
  CMatrix three(3, 3);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) three(r, c) = 7.0;
  three(0, 0) = 4, three(1, 0) = 2, three(1, 1) = 3;
  // The argument is the size of the block to invert; 0 in the other calls means the whole matrix.
  ASSERT_EQ(three.InvertCholesky(2), 0);
  EXPECT_NEAR(three(1, 1), 0.5, 1e-15);
  EXPECT_EQ(three(2, 0), 7.0);
  EXPECT_EQ(three(0, 2), 7.0);
  EXPECT_EQ(three(2, 2), 7.0);
}

TEST(CholeskyInverse, RandomPositiveDefiniteWithJunkAbove) {
  // A fixed seed keeps a failing matrix reproducible from run to run.
  std::mt19937 rng(20261218);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int n = 1; n <= 12; ++n) {
    SCOPED_TRACE(n);
    // A = M Mt + n I is symmetric positive definite.
    std::vector<double> mm(static_cast<std::size_t>(n * n));
    for (double& v : mm) v = u(rng);
    std::vector<double> a(static_cast<std::size_t>(n * n));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        // The n on the diagonal bounds the condition number: M Mt has eigenvalues from 0 to at
        // most n*n, so those of A lie between n and n + n*n, a ratio of at most n + 1, or 13 for n
        // = 12. That leaves ample room for the 1e-12 tolerance below.
        double s = i == j ? n : 0.0;
        for (int k = 0; k < n; ++k)
          s += mm[static_cast<std::size_t>(i * n + k)] * mm[static_cast<std::size_t>(j * n + k)];
        a[static_cast<std::size_t>(i * n + j)] = s;
      }
    CMatrix m(n, n);
    double** bare = matrix_alloc(n, n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const double v =
            j <= i ? a[static_cast<std::size_t>(i * n + j)] : 1e6 * u(rng);  // junk above
        m(i, j) = v;
        bare[i][j] = v;
      }
    ASSERT_EQ(m.InvertCholesky(0), 0);
    ASSERT_EQ(matrix_cholesky_invert(bare, n), 0);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        double s = 0.0;
        // The product needs the full symmetric copy in a, because m now holds the inverse.
        for (int k = 0; k < n; ++k) s += a[static_cast<std::size_t>(i * n + k)] * m(k, j);
        EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
        EXPECT_EQ(m(i, j), m(j, i));
        // Exact equality, so a change to the order of arithmetic in just one of the two routines
        // can fail here.
        EXPECT_EQ(bare[i][j], m(i, j));
      }
    }
    matrix_free(bare, n);
  }
}

TEST(RowMatrix, AllocZeroFree) {
  EXPECT_EQ(matrix_alloc(0, 3), nullptr);
  double** m = matrix_alloc(3, 2);
  ASSERT_NE(m, nullptr);
  for (int r = 0; r < 3; ++r) m[r][0] = m[r][1] = 5.0;
  // Clears 2 rows by 1 column of the 3 x 2 matrix; the 5.0 checks below catch a write past either
  // limit.
  matrix_zero(m, 2, 1);
  EXPECT_EQ(m[0][0], 0.0);
  EXPECT_EQ(m[1][0], 0.0);
  EXPECT_EQ(m[0][1], 5.0);
  EXPECT_EQ(m[2][0], 5.0);
  matrix_free(m, 3);
  // Freeing a null matrix must do nothing, whatever the row count.
  matrix_free(nullptr, 3);
}

}  // namespace
