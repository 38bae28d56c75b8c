// Products, the symmetric inversion and the listing of the legacy engine's
// row-pointer matrices (gnss/math/row_matrix.h). Dimensions are passed
// explicitly; a matrix may be larger than the part used.
#pragma once

#include <cstdint>
#include <cstdio>

#include "legacy/context/legacy_context.h"

// C = op(A) op(B), C's used part zeroed first and then accumulated (C must
// not be A or B):
//   mode 0: C (rA x cB) = A B,   needs cA = rB;
//   mode 1: C (cA x cB) = At B,  needs rA = rB;
//   mode 2: C (rA x rB) = A Bt,  needs cA = cB.
// 0; 1 for a dimension mismatch or another mode (nothing formed).
std::int32_t mat_mult(double** A, std::int32_t rA, std::int32_t cA, double** B, std::int32_t rB,
                      std::int32_t cB, double** C, std::int32_t mode);

// y (rows) = A x, needs cols = n; y zeroed first. 0, or 1 for a mismatch.
std::int32_t mat_vec_mult(double** A, std::int32_t rows, std::int32_t cols, const double* x,
                          std::int32_t n, double* y);

// Replaces the symmetric positive-definite n x n matrix A (its lower
// triangle is read) by its inverse: n = 1 and n = 2 directly; n >= 3 by
// A = L Lt, M = L^-1 and A^-1 = Mt M in the context's two 32 x 32 work
// matrices (nothing is allocated). Codes:
//   0 success;
//   1 no work matrices (n above 32, or none allocated);
//   2 a pivot or determinant below 1e-20 in magnitude or not finite;
//   3 a negative value under a square root.
// For n >= 3 a failure leaves A unchanged; for n = 2 code 2 leaves the
// diagonal exchanged.
std::int32_t choleski(LegacyContext& context, double** A, std::int32_t n);

// Writes "\n          title\n\n", then each row's elements with
// `element_format` (one double each, a literal of the caller) and "\n",
// then "\n".
void print_matrix(double** M, std::int32_t rows, std::int32_t cols, std::FILE* file,
                  const char* element_format, const char* title);
