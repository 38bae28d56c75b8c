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
