/*
 * Multiplies, inverts and lists matrices held as row pointers, with the used size passed in by the
 * caller. The products compare the dimensions first and then write straight into the output. The
 * inversion works in place: orders 1 and 2 use closed formulas, larger ones go through two scratch
 * matrices of the context, so two inversions on one context must not overlap. For those larger
 * orders the input is overwritten only after every pivot has passed.
 */
#include "legacy/filter/legacy_matrix.h"

#include <cmath>

namespace {

constexpr double kTinyPivot = 1e-20;  // pivots and determinants this small are division by zero

// Listing formats.
constexpr const char* kTitleLine = "\n          %s\n\n";

// A pivot fit to divide by: large enough and finite (a NaN fails both).
bool UsablePivot(double value) { return std::fabs(value) >= kTinyPivot && std::isfinite(value); }

void Zero(double** m, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t j = 0; j < n; ++j) m[i][j] = 0.0;
  }
}

}  // namespace

std::int32_t mat_mult(double** A, std::int32_t rA, std::int32_t cA, double** B, std::int32_t rB,
                      std::int32_t cB, double** C, std::int32_t mode) {
  switch (mode) {
    case 0:
      if (cA != rB) return 1;
      for (std::int32_t i = 0; i < rA; ++i) {
        for (std::int32_t j = 0; j < cB; ++j) {
          C[i][j] = 0.0;
          for (std::int32_t k = 0; k < cA; ++k) C[i][j] += A[i][k] * B[k][j];
        }
      }
      return 0;
    case 1:
      if (rA != rB) return 1;
      for (std::int32_t i = 0; i < cA; ++i) {
        for (std::int32_t j = 0; j < cB; ++j) {
          C[i][j] = 0.0;
          for (std::int32_t k = 0; k < rA; ++k) C[i][j] += A[k][i] * B[k][j];
        }
      }
      return 0;
    case 2:
      if (cA != cB) return 1;
      for (std::int32_t i = 0; i < rA; ++i) {
        for (std::int32_t j = 0; j < rB; ++j) {
          C[i][j] = 0.0;
          for (std::int32_t k = 0; k < cA; ++k) C[i][j] += A[i][k] * B[j][k];
        }
      }
      return 0;
    default:
      return 1;
  }
}

std::int32_t mat_vec_mult(double** A, std::int32_t rows, std::int32_t cols, const double* x,
                          std::int32_t n, double* y) {
  if (cols != n) return 1;
  for (std::int32_t i = 0; i < rows; ++i) {
    y[i] = 0.0;
    for (std::int32_t k = 0; k < cols; ++k) y[i] += A[i][k] * x[k];
  }
  return 0;
}

std::int32_t choleski(LegacyContext& context, double** A, std::int32_t n) {
  if (n < 1) return 0;
  if (n == 1) {
    if (!UsablePivot(A[0][0])) return 2;
    A[0][0] = 1.0 / A[0][0];
    return 0;
  }
  if (n == 2) {
    // All four entries are copied first, because the lines below overwrite A while its old values
    // are still needed. Both off-diagonals enter here, while the larger orders read the lower
    // triangle only.
    const double a00 = A[0][0], a01 = A[0][1], a10 = A[1][0], a11 = A[1][1];
    A[0][0] = a11;
    A[1][1] = a00;
    // For rows (4 2) and (2 3) the determinant is 8 and the inverse has rows (0.375 -0.25) and
    // (-0.25 0.5).
    const double det = a00 * a11 - a01 * a10;
    if (!UsablePivot(det)) return 2;
    A[0][0] = a11 / det;
    A[0][1] = -a01 / det;
    A[1][0] = -a10 / det;
    A[1][1] = a00 / det;
    return 0;
  }
  double** L = context.matrices.chol_L.get();
  double** M = context.matrices.chol_M.get();
  if (L == nullptr || M == nullptr || n > context.matrices.chol_L.rows()) return 1;
  Zero(L, n);
  Zero(M, n);

  // A = L Lt, column by column.
  if (A[0][0] < 0.0) return 3;
  L[0][0] = std::sqrt(A[0][0]);
  // The limit applies to the root, not to the diagonal value itself: 1e-30 has the root 1e-15 and
  // passes.
  if (!UsablePivot(L[0][0])) return 2;
  for (std::int32_t i = 1; i < n; ++i) L[i][0] = A[i][0] / L[0][0];
  for (std::int32_t j = 1; j < n; ++j) {
    double d = A[j][j];
    // What the finished columns leave of the diagonal: with A00 = 4, A10 = 2 and A11 = 3, L10 is 1
    // and d is 2.
    for (std::int32_t k = 0; k < j; ++k) d -= L[j][k] * L[j][k];
    // A negative remainder means A is not positive definite; it has to be caught before the root
    // turns it into a NaN.
    if (d < 0.0) return 3;
    L[j][j] = std::sqrt(d);
    // A NaN in the lower triangle reaches a pivot: it is caught here.
    if (!UsablePivot(L[j][j])) return 2;
    for (std::int32_t i = j + 1; i < n; ++i) {
      double s = A[i][j];
      for (std::int32_t k = 0; k < j; ++k) s -= L[i][k] * L[j][k];
      L[i][j] = s / L[j][j];
    }
  }
  // M = L^-1, lower triangular.
  for (std::int32_t i = 0; i < n; ++i) M[i][i] = 1.0 / L[i][i];
  for (std::int32_t j = 0; j < n - 1; ++j) {
    for (std::int32_t i = j + 1; i < n; ++i) {
      double s = 0.0;
      // Forward substitution for L M = I: row i needs the entries of column j in rows j to i-1, so
      // i must ascend.
      for (std::int32_t k = j; k < i; ++k) s += L[i][k] * M[k][j];
      M[i][j] = -s * M[i][i];
    }
  }
  // A^-1 = Mt M.
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t j = 0; j <= i; ++j) {
      double s = 0.0;
      // M is zero above its diagonal and j <= i, so terms with k below i vanish and the sum can
      // start at i.
      for (std::int32_t k = i; k < n; ++k) s += M[k][i] * M[k][j];
      A[i][j] = s;
      A[j][i] = s;
    }
  }
  return 0;
}

void print_matrix(double** M, std::int32_t rows, std::int32_t cols, std::FILE* file,
                  const char* element_format, const char* title) {
  if (file == nullptr) return;
  std::fprintf(file, kTitleLine, title);
  for (std::int32_t i = 0; i < rows; ++i) {
    for (std::int32_t j = 0; j < cols; ++j) {
      // The element format is one of the callers' literals.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
      std::fprintf(file, element_format, M[i][j]);
#pragma GCC diagnostic pop
    }
    std::fputs("\n", file);
  }
  std::fputs("\n", file);
}
