// Bare row-pointer matrices: an array of row pointers, each to a separately
// allocated block of doubles as long as a row, with no header (the caller
// keeps the dimensions). Used by the orbit and SP3 fitting code and by the
// legacy filter.
#pragma once

#include <cstdint>

// Allocates rows pointers and one block of cols doubles per row (not
// initialised). Returns null when rows or cols is below 1 or any allocation
// fails (what was taken is freed first).
double** matrix_alloc(std::int32_t rows, std::int32_t cols);
// Frees the row blocks (last to first) and the row array; null is ignored.
void matrix_free(double** matrix, std::int32_t rows);
// Sets the top-left rows x cols block to 0.0; null is ignored.
void matrix_zero(double** matrix, std::int32_t rows, std::int32_t cols);
// In-place inverse of a symmetric positive-definite n x n matrix by L Lt
// factorisation; reads the lower triangle and the diagonal, writes the full
// symmetric inverse. Codes:
//   0 success (also for n = 0);
//   1 a diagonal element negative or not a number (also: null matrix or n < 0);
//   2 a diagonal element below 1e-40 in magnitude;
//   3 a negative value under a square root;  4 a pivot below 1e-40.
// M is untouched after 1 and 2 and partly overwritten after 3 and 4.
std::int32_t matrix_cholesky_invert(double** matrix, std::int32_t n);
