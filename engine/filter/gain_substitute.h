// Triangular substitutions and the mirror of the gain step, taken four rows
// at a time. Each element keeps the operations and their order of the plain
// row-by-row loops (subtract the terms k = 0..i-1 one after the other, then
// scale by the inverse diagonal): the rows of a block only share the loads
// of the rows above them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace gain_substitute {

// Y := L^-1 Y in place over the first P columns of t rows, from the lower
// factor's rows l and its inverse diagonal. Four rows take the rows above
// their block together (their 4 P sums in registers), then the small
// triangle inside the block row after row.
template <std::int32_t P>
inline void NarrowRows(double* const* y, const double* const* l, const double* invDiag,
                       std::int32_t t) {
  constexpr std::int32_t kBlock = 4;
  std::int32_t i0 = 0;
  for (; i0 + kBlock <= t; i0 += kBlock) {
    const double* l0 = l[i0];
    const double* l1 = l[i0 + 1];
    const double* l2 = l[i0 + 2];
    const double* l3 = l[i0 + 3];
    double acc[kBlock][static_cast<std::size_t>(P)];
    for (std::int32_t r = 0; r < kBlock; ++r)
      for (std::int32_t q = 0; q < P; ++q) acc[r][q] = y[i0 + r][q];
    for (std::int32_t k = 0; k < i0; ++k) {
      const double* yk = y[k];
      const double f0 = l0[k];
      const double f1 = l1[k];
      const double f2 = l2[k];
      const double f3 = l3[k];
      for (std::int32_t q = 0; q < P; ++q) {
        const double v = yk[q];
        acc[0][q] -= f0 * v;
        acc[1][q] -= f1 * v;
        acc[2][q] -= f2 * v;
        acc[3][q] -= f3 * v;
      }
    }
    for (std::int32_t r = 0; r < kBlock; ++r) {
      const std::int32_t i = i0 + r;
      const double* li = l[i];
      for (std::int32_t k = i0; k < i; ++k) {
        const double* yk = y[k];
        const double f = li[k];
        for (std::int32_t q = 0; q < P; ++q) acc[r][q] -= f * yk[q];
      }
      double* yi = y[i];
      for (std::int32_t q = 0; q < P; ++q) yi[q] = acc[r][q] * invDiag[i];
    }
  }
  for (std::int32_t i = i0; i < t; ++i) {
    const double* li = l[i];
    double acc[static_cast<std::size_t>(P)];
    for (std::int32_t q = 0; q < P; ++q) acc[q] = y[i][q];
    for (std::int32_t k = 0; k < i; ++k) {
      const double* yk = y[k];
      const double f = li[k];
      for (std::int32_t q = 0; q < P; ++q) acc[q] -= f * yk[q];
    }
    double* yi = y[i];
    for (std::int32_t q = 0; q < P; ++q) yi[q] = acc[q] * invDiag[i];
  }
}

// z := L^-1 z for one vector of t entries, four rows at a time as above.
inline void Vector(double* z, const double* const* l, const double* invDiag, std::int32_t t) {
  constexpr std::int32_t kBlock = 4;
  std::int32_t i0 = 0;
  for (; i0 + kBlock <= t; i0 += kBlock) {
    const double* l0 = l[i0];
    const double* l1 = l[i0 + 1];
    const double* l2 = l[i0 + 2];
    const double* l3 = l[i0 + 3];
    double a0 = z[i0];
    double a1 = z[i0 + 1];
    double a2 = z[i0 + 2];
    double a3 = z[i0 + 3];
    for (std::int32_t k = 0; k < i0; ++k) {
      const double v = z[k];
      a0 -= l0[k] * v;
      a1 -= l1[k] * v;
      a2 -= l2[k] * v;
      a3 -= l3[k] * v;
    }
    a0 *= invDiag[i0];
    z[i0] = a0;
    a1 -= l1[i0] * a0;
    a1 *= invDiag[i0 + 1];
    z[i0 + 1] = a1;
    a2 -= l2[i0] * a0;
    a2 -= l2[i0 + 1] * a1;
    a2 *= invDiag[i0 + 2];
    z[i0 + 2] = a2;
    a3 -= l3[i0] * a0;
    a3 -= l3[i0 + 1] * a1;
    a3 -= l3[i0 + 2] * a2;
    a3 *= invDiag[i0 + 3];
    z[i0 + 3] = a3;
  }
  for (std::int32_t i = i0; i < t; ++i) {
    const double* li = l[i];
    double a = z[i];
    for (std::int32_t k = 0; k < i; ++k) a -= li[k] * z[k];
    z[i] = a * invDiag[i];
  }
}

// out (m x m) = the symmetric matrix of the upper triangle of c: the
// diagonal and right of it copied row by row, the left part read from the
// columns above in square tiles so that both sides stay in cache.
inline void MirrorUpper(const double* const* c, double* const* out, std::int32_t m) {
  constexpr std::int32_t kTile = 16;
  for (std::int32_t i = 0; i < m; ++i) std::copy(c[i] + i, c[i] + m, out[i] + i);
  for (std::int32_t i0 = 0; i0 < m; i0 += kTile) {
    const std::int32_t i1 = std::min(m, i0 + kTile);
    for (std::int32_t j0 = 0; j0 < i1; j0 += kTile) {
      for (std::int32_t i = i0; i < i1; ++i) {
        double* oi = out[i];
        const std::int32_t j1 = std::min(i, j0 + kTile);
        for (std::int32_t j = j0; j < j1; ++j) oi[j] = c[j][i];
      }
    }
  }
}

}  // namespace gain_substitute
