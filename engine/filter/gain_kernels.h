// The three dense loops of the measurement update's gain step, on
// matrices given as arrays of row pointers (each row contiguous).
//
// They are blocked in registers: a small tile of results stays in vector
// registers while the loop over the shared index runs, and is loaded and
// stored once per tile. Every element still sees its operations in one
// fixed order and grouping, described at each function, so the results
// do not depend on the blocking, on the vector width nor on the processor.
#pragma once

#include <cstdint>

// The dense loops are built for the wider vector units as well and picked
// when the processor has them: the operations are element by element, so
// every width gives the same numbers.
#define TALVO_GAIN_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))

// dst[c] -= f r[c] over c in [from, to), one row and four rows at a time
// (four rows load and store dst once, the products added in pairs). Always
// inlined, so each processor clone of a caller has them for its own
// vector unit.
__attribute__((always_inline)) inline void SubtractRow(double* __restrict dst,
                                                       const double* __restrict r, double f,
                                                       std::int32_t from, std::int32_t to) {
  for (std::int32_t c = from; c < to; ++c) dst[c] -= f * r[c];
}
__attribute__((always_inline)) inline void SubtractFourRows(double* __restrict dst,
                                                            const double* const* r, const double* f,
                                                            std::int32_t from, std::int32_t to) {
  const double* __restrict r0 = r[0];
  const double* __restrict r1 = r[1];
  const double* __restrict r2 = r[2];
  const double* __restrict r3 = r[3];
  const double f0 = f[0], f1 = f[1], f2 = f[2], f3 = f[3];
  for (std::int32_t c = from; c < to; ++c)
    dst[c] -= (f0 * r0[c] + f1 * r1[c]) + (f2 * r2[c] + f3 * r3[c]);
}

// The upper triangle (c >= a) of Cx (m x m) less Ut V over t rows of U and
// V (m columns each; U = V for a Gram matrix). Element (a, c) takes the
// rows in fours from row 0,
//   Cx -= (U[i][a] V[i][c] + U[i+1][a] V[i+1][c])
//         + (U[i+2][a] V[i+2][c] + U[i+3][a] V[i+3][c]),
// then the t % 4 last rows one at a time, Cx -= U[i][a] V[i][c]. The part
// below the diagonal is not touched.
void SubtractProduct(double* const* cx, double* const* u, double* const* v, std::int32_t t,
                     std::int32_t m);

// X := L^-1 X in place (t rows of m columns), L lower triangular with the
// inverses of its diagonal in invDiag. Element (i, c) takes the rows k < i
// above it in fours from row 0 while a whole four fits below i,
//   X[i][c] -= (L[i][k] X[k][c] + L[i][k+1] X[k+1][c])
//              + (L[i][k+2] X[k+2][c] + L[i][k+3] X[k+3][c]),
// then the rest one at a time, X[i][c] -= L[i][k] X[k][c], and is last
// multiplied by invDiag[i].
void ForwardSubstitute(double* const* x, double* const* l, const double* invDiag, std::int32_t t,
                       std::int32_t m);

// S = L Lt in place over the lower triangle (t x t), with 1 / L[i][i] into
// invDiag. Element (i, j), j <= i, takes S[i][j] -= L[i][k] L[j][k] for
// k = 0 .. j-1 one at a time; then L[j][j] = sqrt(S[j][j]) and, below it,
// L[i][j] = S[i][j] * invDiag[j]. Column k of L is also left in row k
// right of the diagonal (S[k][i] = L[i][k], i > k). False when a diagonal
// of S is negative, not a number or below the Cholesky tolerance, or a
// pivot is (S is then partly overwritten).
bool FactorLower(double* const* s, std::int32_t t, double* invDiag);
