#include "gnss/math/row_matrix.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "gnss/core/constants.h"

double** matrix_alloc(std::int32_t rows, std::int32_t cols) {
  if (rows < 1 || cols < 1) return nullptr;
  double** m = new (std::nothrow) double*[static_cast<std::size_t>(rows)];
  if (m == nullptr) return nullptr;
  for (std::int32_t r = 0; r < rows; ++r) {
    m[r] = new (std::nothrow) double[static_cast<std::size_t>(cols)];
    if (m[r] == nullptr) {
      matrix_free(m, r);
      return nullptr;
    }
  }
  return m;
}

void matrix_free(double** matrix, std::int32_t rows) {
  if (matrix == nullptr) return;
  for (std::int32_t r = rows - 1; r >= 0; --r) delete[] matrix[r];
  delete[] matrix;
}

void matrix_zero(double** matrix, std::int32_t rows, std::int32_t cols) {
  if (matrix == nullptr || cols < 1) return;
  for (std::int32_t r = 0; r < rows; ++r) std::fill_n(matrix[r], cols, 0.0);
}

std::int32_t matrix_cholesky_invert(double** m, std::int32_t n) {
  if (m == nullptr || n < 0) return 1;
  const double tol = kCholeskyTolerance;

  // Test the diagonal before anything is written, so that a plainly bad
  // matrix comes back unchanged. "Not >= 0" also catches a NaN.
  for (std::int32_t j = 0; j < n; ++j) {
    if (!(m[j][j] >= 0.0)) return 1;
    if (std::fabs(m[j][j]) < tol) return 2;
  }

  // L Lt in place, lower triangle, column by column.
  for (std::int32_t j = 0; j < n; ++j) {
    double d = m[j][j];
    for (std::int32_t k = 0; k < j; ++k) d -= m[j][k] * m[j][k];
    if (!(d >= 0.0)) return 3;
    m[j][j] = std::sqrt(d);
    // Every pivot, the last one included, must allow a division: a zero
    // last pivot means a singular matrix whose "inverse" would be infinite.
    if (std::fabs(m[j][j]) < tol) return 4;
    for (std::int32_t i = j + 1; i < n; ++i) {
      double s = m[i][j];
      for (std::int32_t k = 0; k < j; ++k) s -= m[j][k] * m[i][k];
      m[i][j] = s / m[j][j];
    }
  }

  // X = L^-1 in place (lower triangular). Columns ascend, so row i still
  // holds L(i, k) for k > j while column j is being inverted.
  for (std::int32_t j = 0; j < n; ++j) {
    m[j][j] = 1.0 / m[j][j];
    for (std::int32_t i = j + 1; i < n; ++i) {
      double x = -(m[j][j] * m[i][j]) / m[i][i];
      for (std::int32_t k = j + 1; k < i; ++k) x -= m[k][j] * m[i][k] / m[i][i];
      m[i][j] = x;
    }
  }

  // A^-1 = Xt X into the lower triangle. Element (r, i) needs X(l, i) only
  // for l > r and X of later columns, none of which is overwritten yet.
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t r = i; r < n; ++r) {
      double s = m[r][r] * m[r][i];
      for (std::int32_t l = r + 1; l < n; ++l) s += m[l][i] * m[l][r];
      m[r][i] = s;
    }
  }

  // Mirror the lower triangle into the upper.
  for (std::int32_t j = 1; j < n; ++j) {
    for (std::int32_t k = 0; k < j; ++k) m[k][j] = m[j][k];
  }
  return 0;
}
