// The legacy matrix routines: products against hand products, and the
// symmetric inversion against its hand results and against A A^-1 = I.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include "legacy/filter/float_filter.h"
#include "legacy/filter/legacy_matrix.h"

namespace {

// Checks the matrix products, the symmetric inversion and the matrix listing on small hand-worked
// cases and on random matrices. The fixture supplies a context with the work matrices allocated
// and owns every matrix a test makes, so tests handle bare row pointers and free nothing. The
// inversion replaces its argument, so a test that needs the original afterwards keeps a copy, and
// one that runs several cases refills the matrix each time.
class LegacyMatrix : public testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no inversion is tried without its
  // work matrices.
  void SetUp() override { ASSERT_EQ(alloc_gain_matrices(*context_), 0); }
  // A zeroed matrix of the test.
  double** Make(int rows, int cols) {
    // Each holder is a heap object of its own, so pointers returned earlier stay valid when the
    // vector grows.
    owned_.push_back(std::make_unique<row_matrix>());
    owned_.back()->adopt(matrix_alloc(rows, cols), rows);
    matrix_zero(owned_.back()->get(), rows, cols);
    return owned_.back()->get();
  }
  std::unique_ptr<LegacyContext> context_ = std::make_unique<LegacyContext>(nullptr);
  std::vector<std::unique_ptr<row_matrix>> owned_;
};

// Each mode against a product worked by hand.
TEST_F(LegacyMatrix, ProductsAndMismatches) {
  double** A = Make(2, 3);  // [[1 2 3] [4 5 6]]
  double** B = Make(4, 3);  // [[1 0 1] [0 1 0] [2 2 2] [1 -1 0]]
  const double a[2][3] = {{1, 2, 3}, {4, 5, 6}};
  const double b[4][3] = {{1, 0, 1}, {0, 1, 0}, {2, 2, 2}, {1, -1, 0}};
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 3; ++j) A[i][j] = a[i][j];
  }
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 3; ++j) B[i][j] = b[i][j];
  }
  // Large enough for each result below, the widest being 2 x 4 and the tallest 3 x 3.
  double** C = Make(4, 4);
  // Mode 2: A Bt, 2 x 4.
  ASSERT_EQ(mat_mult(A, 2, 3, B, 4, 3, C, 2), 0);
  // Row 0 of A times row 2 of B: 1 * 2 + 2 * 2 + 3 * 2 = 12. Small integers are exact in double,
  // so equality is a fair test.
  const double abt[2][4] = {{4, 2, 12, -1}, {10, 5, 30, -1}};
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 4; ++j) EXPECT_EQ(C[i][j], abt[i][j]) << i << j;
  }
  // Mode 0: A (2 x 3) times the first three rows of B as 3 x 3.
  ASSERT_EQ(mat_mult(A, 2, 3, B, 3, 3, C, 0), 0);
  // Element (0,0) is 1 * 1 + 2 * 0 + 3 * 2 = 7.
  const double ab[2][3] = {{7, 8, 7}, {16, 17, 16}};
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_EQ(C[i][j], ab[i][j]);
  }
  // Mode 1: At A, 3 x 3.
  ASSERT_EQ(mat_mult(A, 2, 3, A, 2, 3, C, 1), 0);
  // Element (0,1) is 1 * 2 + 4 * 5 = 22.
  const double ata[3][3] = {{17, 22, 27}, {22, 29, 36}, {27, 36, 45}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_EQ(C[i][j], ata[i][j]);
  }
  // Mismatches and an unknown mode form nothing.
  C[0][0] = 99.0;
  // Mode 0 needs the columns of A to equal the rows of B, 3 against 4 here; mode 1 needs equal
  // rows, 2 against 4; mode 2 needs equal columns, 3 against 2. The last call has sizes that fit
  // mode 0, so only its mode is wrong.
  EXPECT_EQ(mat_mult(A, 2, 3, B, 4, 3, C, 0), 1);
  EXPECT_EQ(mat_mult(A, 2, 3, B, 4, 3, C, 1), 1);
  EXPECT_EQ(mat_mult(A, 2, 3, B, 4, 2, C, 2), 1);
  EXPECT_EQ(mat_mult(A, 2, 3, B, 3, 3, C, 3), 1);
  EXPECT_EQ(C[0][0], 99.0);
  const double x[3] = {1, -1, 2};
  double y[2] = {};
  // 1 - 2 + 6 = 5 and 4 - 5 + 12 = 11.
  ASSERT_EQ(mat_vec_mult(A, 2, 3, x, 3, y), 0);
  EXPECT_EQ(y[0], 5.0);
  EXPECT_EQ(y[1], 11.0);
  // The vector length must equal the columns of A, 2 against 3 here.
  EXPECT_EQ(mat_vec_mult(A, 2, 3, x, 2, y), 1);
}

TEST_F(LegacyMatrix, CholeskiSmallCasesAndFailures) {
  double** A = Make(3, 3);
  // [[4 2] [2 3]]^-1 = [[3 -2] [-2 4]] / 8.
  A[0][0] = 4;
  A[0][1] = 2;
  A[1][0] = 2;
  A[1][1] = 3;
  // The determinant is 4 * 3 - 2 * 2 = 8, so the first element becomes 3 / 8 = 0.375.
  ASSERT_EQ(choleski(*context_, A, 2), 0);
  EXPECT_DOUBLE_EQ(A[0][0], 0.375);
  EXPECT_DOUBLE_EQ(A[0][1], -0.25);
  EXPECT_DOUBLE_EQ(A[1][0], -0.25);
  EXPECT_DOUBLE_EQ(A[1][1], 0.5);
  A[0][0] = 0.5;
  // At size 1 only the first element is read; the rest still holds the previous inverse.
  ASSERT_EQ(choleski(*context_, A, 1), 0);
  EXPECT_EQ(A[0][0], 2.0);

  // Code 3 stands for a negative pivot and code 2 for a zero or NaN one, wherever in the matrix
  // the NaN sits.
  const struct {
    double diagonal[3];
    double off;  // every off-diagonal element
    std::int32_t code;
  } cases[] = {{{1, 1, 1}, 0, 0},
               {{1, -1, 1}, 0, 3},
               {{0, 0, 0}, 0, 2},
               {{1, std::numeric_limits<double>::quiet_NaN(), 1}, 0, 2},
               {{1, 1, 1}, std::numeric_limits<double>::quiet_NaN(), 2}};
  for (const auto& c : cases) {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) A[i][j] = i == j ? c.diagonal[i] : c.off;
    }
    EXPECT_EQ(choleski(*context_, A, 3), c.code) << c.diagonal[1] << " " << c.off;
    if (c.code == 0) {
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_EQ(A[i][j], i == j ? 1.0 : 0.0);
      }
    } else if (!std::isnan(c.diagonal[1]) && !std::isnan(c.off)) {
      // NaN cases are left out above because NaN never compares equal, not even to itself.
      EXPECT_EQ(A[1][1], c.diagonal[1]);  // left unchanged
    }
  }
  // A NaN determinant of a 2 x 2 matrix.
  A[0][0] = 1;
  A[0][1] = std::numeric_limits<double>::quiet_NaN();
  A[1][0] = A[0][1];
  A[1][1] = 1;
  EXPECT_EQ(choleski(*context_, A, 2), 2);
  // No work matrices beyond 32.
  EXPECT_EQ(choleski(*context_, A, 33), 1);
}

// Random symmetric positive-definite matrices S = B Bt + n I of n = 3..32:
// S S^-1 = I to 1e-10.
TEST_F(LegacyMatrix, CholeskiInvertsRandomSpdMatrices) {
  // A fixed seed repeats the same matrices in each run, so a failure can be reproduced.
  std::mt19937 random(2026);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  double** B = Make(32, 32);
  double** S = Make(32, 32);
  double** inverse = Make(32, 32);
  double** product = Make(32, 32);
  for (int n = 3; n <= 32; ++n) {
    SCOPED_TRACE(n);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) B[i][j] = value(random);
    }
    ASSERT_EQ(mat_mult(B, n, n, B, n, n, S, 2), 0);
    for (int i = 0; i < n; ++i) {
      // B Bt has no negative eigenvalues, so adding n lifts them all to at least n and keeps S
      // well conditioned. It must come before the copy of row i, or the inverse would belong to
      // another matrix.
      S[i][i] += n;
      for (int j = 0; j < n; ++j) inverse[i][j] = S[i][j];
    }
    ASSERT_EQ(choleski(*context_, inverse, n), 0);
    ASSERT_EQ(mat_mult(S, n, n, inverse, n, n, product, 0), 0);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) EXPECT_NEAR(product[i][j], i == j ? 1.0 : 0.0, 1e-10);
    }
  }
}

TEST_F(LegacyMatrix, Listing) {
  double** M = Make(2, 2);
  M[0][0] = 1.5;
  M[1][1] = -2.0;
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  print_matrix(M, 2, 2, file, " %6.2lf", "Title");
  // Going from writing to reading on one stream needs a repositioning in between.
  std::rewind(file);
  char text[128] = {};
  const std::size_t read = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  // The format is applied to each element with its own leading blank, so 1.5 takes seven
  // characters. The title is indented by ten blanks, and blank lines surround both it and the
  // rows.
  EXPECT_EQ(std::string(text, read), "\n          Title\n\n   1.50   0.00\n   0.00  -2.00\n\n");
}

}  // namespace
