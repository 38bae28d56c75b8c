// The dense loops of the gain step, blocked in registers. The header gives
// the order of operations each element sees; the tiles below keep it:
// they change which elements are worked on together, never the sequence
// of one element's operations, and they use no fused multiply-add (the
// build does not contract), so the numbers are those of the plain loops.
#include "engine/filter/gain_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gnss/core/constants.h"

namespace {

// Four doubles side by side: one register with AVX, two halves of one
// without. The operations on it are lane by lane.
typedef double Vec4 __attribute__((vector_size(32)));
constexpr std::int32_t kLanes = 4;
// n vectors, and r x n of them (a tile of accumulators).
template <std::int32_t N>
using Vectors = Vec4[static_cast<std::size_t>(N)];
template <std::int32_t R, std::int32_t N>
using Tile = Vec4[static_cast<std::size_t>(R)][static_cast<std::size_t>(N)];

// The tile helpers are inlined into each processor clone of the kernels
// below, so that every clone has them built for its own vector unit.
#define TALVO_TILE inline __attribute__((always_inline))
#define TALVO_GAIN_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))

TALVO_TILE void Load(Vec4& v, const double* p) { std::memcpy(&v, p, sizeof v); }
TALVO_TILE void Store(double* p, const Vec4& v) { std::memcpy(p, &v, sizeof v); }

// Rows of U and V per pass of the rank update, and of L per chunk of the
// forward substitution. A multiple of four, so that the fours of every
// element start at multiples of four from row 0.
constexpr std::int32_t kPassRows = 64;
static_assert(kPassRows % 4 == 0);
// Most rows of a tile: its accumulators are one vector per row.
constexpr std::int32_t kTileRows = 8;

// The scalar factors of a tile's rows over a pass, each spread over a
// whole vector: a multiply reads one from memory as it is, where a scalar
// would first be spread out in a register by a shuffle on the same units
// as the multiplies and adds. Filled once for a tile's rows, read by all
// the tiles of columns beside them.
using Spread = Vec4[kPassRows][kTileRows];

TALVO_TILE void SpreadOut(Vec4& v, double x) { v = Vec4{x, x, x, x}; }

// Spread factors f[i - i0][r] = u[i][a0 + r] over rows [i0, i1).
template <std::int32_t R>
TALVO_TILE void SpreadRows(Spread& f, double* const* u, std::int32_t a0, std::int32_t i0,
                           std::int32_t i1) {
  for (std::int32_t i = i0; i < i1; ++i) {
    const double* ui = u[i] + a0;
#pragma GCC unroll 8
    for (std::int32_t r = 0; r < R; ++r) SpreadOut(f[i - i0][r], ui[r]);
  }
}

// acc (rows a0 .. a0+R-1 of Cx, four columns from c0 each) less rows
// [i0, i1) of Ut V, the factors of U spread in f: in fours, then one at a
// time at the tail.
template <std::int32_t R>
TALVO_TILE void ProductTile(Vectors<R>& acc, const Spread& f, double* const* v, std::int32_t c0,
                            std::int32_t i0, std::int32_t i1) {
  std::int32_t i = i0;
  for (; i + 4 <= i1; i += 4) {
    const Vec4* f0 = f[i - i0];
    const Vec4* f1 = f[i - i0 + 1];
    const Vec4* f2 = f[i - i0 + 2];
    const Vec4* f3 = f[i - i0 + 3];
    Vec4 x0, x1, x2, x3;
    Load(x0, v[i] + c0);
    Load(x1, v[i + 1] + c0);
    Load(x2, v[i + 2] + c0);
    Load(x3, v[i + 3] + c0);
#pragma GCC unroll 8
    for (std::int32_t r = 0; r < R; ++r)
      acc[r] -= (f0[r] * x0 + f1[r] * x1) + (f2[r] * x2 + f3[r] * x3);
  }
  for (; i < i1; ++i) {
    const Vec4* fi = f[i - i0];
    Vec4 x;
    Load(x, v[i] + c0);
#pragma GCC unroll 8
    for (std::int32_t r = 0; r < R; ++r) acc[r] -= fi[r] * x;
  }
}

// One tile of the rank update over rows [i0, i1). A tile across the
// diagonal goes through a copy whose elements below the diagonal are
// zeros, and only its upper part is written back.
template <std::int32_t R>
TALVO_TILE void ProductUpdate(double* const* cx, const Spread& f, double* const* v, std::int32_t a0,
                              std::int32_t c0, std::int32_t i0, std::int32_t i1) {
  Vectors<R> acc;
  if (a0 + R - 1 <= c0) {
#pragma GCC unroll 8
    for (std::int32_t r = 0; r < R; ++r) Load(acc[r], cx[a0 + r] + c0);
    ProductTile<R>(acc, f, v, c0, i0, i1);
#pragma GCC unroll 8
    for (std::int32_t r = 0; r < R; ++r) Store(cx[a0 + r] + c0, acc[r]);
    return;
  }
  double tile[static_cast<std::size_t>(R)][kLanes];
  for (std::int32_t r = 0; r < R; ++r)
    for (std::int32_t c = 0; c < kLanes; ++c)
      tile[r][c] = c0 + c >= a0 + r ? cx[a0 + r][c0 + c] : 0.0;
  for (std::int32_t r = 0; r < R; ++r) Load(acc[r], tile[r]);
  ProductTile<R>(acc, f, v, c0, i0, i1);
  for (std::int32_t r = 0; r < R; ++r) Store(tile[r], acc[r]);
  for (std::int32_t r = 0; r < R; ++r)
    for (std::int32_t c = std::max(0, a0 + r - c0); c < kLanes; ++c)
      cx[a0 + r][c0 + c] = tile[r][c];
}

// Rows a0 .. a0+R-1 of Cx from their diagonal to column m4 over rows
// [i0, i1) of U and V.
template <std::int32_t R>
TALVO_TILE void ProductRows(double* const* cx, double* const* u, double* const* v, Spread& f,
                            std::int32_t a0, std::int32_t m4, std::int32_t i0, std::int32_t i1) {
  SpreadRows<R>(f, u, a0, i0, i1);
  for (std::int32_t c0 = a0; c0 < m4; c0 += kLanes) ProductUpdate<R>(cx, f, v, a0, c0, i0, i1);
}

// The last columns [c0, m) of the rank update (fewer than four), element
// by element over rows [i0, i1).
TALVO_TILE void ProductColumns(double* const* cx, double* const* u, double* const* v,
                               std::int32_t c0, std::int32_t m, std::int32_t i0, std::int32_t i1) {
  for (std::int32_t a = 0; a < m; ++a) {
    for (std::int32_t c = std::max(a, c0); c < m; ++c) {
      double e = cx[a][c];
      std::int32_t i = i0;
      for (; i + 4 <= i1; i += 4)
        e -= (u[i][a] * v[i][c] + u[i + 1][a] * v[i + 1][c]) +
             (u[i + 2][a] * v[i + 2][c] + u[i + 3][a] * v[i + 3][c]);
      for (; i < i1; ++i) e -= u[i][a] * v[i][c];
      cx[a][c] = e;
    }
  }
}

// acc (rows i0 .. i0+R-1 of X, four columns from c0 each) less the fours
// of rows [k0, k1) of X above them, their factors of L spread in f.
template <std::int32_t R>
TALVO_TILE void SubstituteGroups(Vectors<R>& acc, const Spread& f, double* const* x,
                                 std::int32_t c0, std::int32_t k0, std::int32_t k1) {
  for (std::int32_t k = k0; k < k1; k += 4) {
    const Vec4* f0 = f[k - k0];
    const Vec4* f1 = f[k - k0 + 1];
    const Vec4* f2 = f[k - k0 + 2];
    const Vec4* f3 = f[k - k0 + 3];
    Vec4 y0, y1, y2, y3;
    Load(y0, x[k] + c0);
    Load(y1, x[k + 1] + c0);
    Load(y2, x[k + 2] + c0);
    Load(y3, x[k + 3] + c0);
#pragma GCC unroll 8
    for (std::int32_t r = 0; r < R; ++r)
      acc[r] -= (f0[r] * y0 + f1[r] * y1) + (f2[r] * y2 + f3[r] * y3);
  }
}

// The tile's own rows, i0 a multiple of four, once the rows above it are
// taken off: row r takes the four rows i0 .. i0+3 as a four when it lies
// below them (r >= 4), the rest one at a time, each row finished (scaled)
// before the rows below take it off.
template <std::int32_t R>
TALVO_TILE void SubstituteOwn(Vectors<R>& acc, double* const* l, const double* invDiag,
                              std::int32_t i0) {
#pragma GCC unroll 8
  for (std::int32_t r = 0; r < R; ++r) {
    const double* lr = l[i0 + r] + i0;
    std::int32_t p = 0;
    if (r >= 4) {
      acc[r] -= (lr[0] * acc[0] + lr[1] * acc[1]) + (lr[2] * acc[2] + lr[3] * acc[3]);
      p = 4;
    }
#pragma GCC unroll 8
    for (; p < r; ++p) acc[r] -= lr[p] * acc[p];
    acc[r] *= invDiag[i0 + r];
  }
}

// Rows i0 .. i0+R-1 of X := L^-1 X over columns [0, m4), i0 a multiple of
// four: the rows above in chunks whose factors are spread once for all
// the tiles of columns, the tile's own rows with the last chunk.
template <std::int32_t R>
TALVO_TILE void SubstituteRows(double* const* x, double* const* l, const double* invDiag, Spread& f,
                               std::int32_t i0, std::int32_t m4) {
  std::int32_t k0 = 0;
  do {
    const std::int32_t k1 = std::min(i0, k0 + kPassRows);
    for (std::int32_t k = k0; k < k1; ++k)
#pragma GCC unroll 8
      for (std::int32_t r = 0; r < R; ++r) SpreadOut(f[k - k0][r], l[i0 + r][k]);
    for (std::int32_t c0 = 0; c0 < m4; c0 += kLanes) {
      Vectors<R> acc;
#pragma GCC unroll 8
      for (std::int32_t r = 0; r < R; ++r) Load(acc[r], x[i0 + r] + c0);
      SubstituteGroups<R>(acc, f, x, c0, k0, k1);
      if (k1 == i0) SubstituteOwn<R>(acc, l, invDiag, i0);
#pragma GCC unroll 8
      for (std::int32_t r = 0; r < R; ++r) Store(x[i0 + r] + c0, acc[r]);
    }
    k0 = k1;
  } while (k0 < i0);
}

// The last columns [c0, c1) of X (fewer than four) for rows i0 .. i0+R-1,
// element by element.
TALVO_TILE void SubstituteColumns(double* const* x, double* const* l, const double* invDiag,
                                  std::int32_t i0, std::int32_t rows, std::int32_t c0,
                                  std::int32_t c1) {
  for (std::int32_t i = i0; i < i0 + rows; ++i) {
    const double* li = l[i];
    for (std::int32_t c = c0; c < c1; ++c) {
      double e = x[i][c];
      std::int32_t k = 0;
      for (; k + 4 <= i; k += 4)
        e -= (li[k] * x[k][c] + li[k + 1] * x[k + 1][c]) +
             (li[k + 2] * x[k + 2][c] + li[k + 3] * x[k + 3][c]);
      for (; k < i; ++k) e -= li[k] * x[k][c];
      x[i][c] = e * invDiag[i];
    }
  }
}

// The factorisation works on tiles of rows [i0, i0 + 4H). While they are
// worked on, their part left of the diagonal is kept by columns in the
// rows above, right of those rows' diagonals (S[k][i0 + r] holds element
// (i0 + r, k)), where the finished factor leaves column k anyway: there
// the H vectors of one column of the tile are contiguous.

// acc (W columns from j0 of the tile's rows, H vectors of rows each) less
// the columns k < kEnd of L: acc -= L[i][k] L[j][k], one k after the
// other.
template <std::int32_t H, std::int32_t W>
TALVO_TILE void TakeColumns(Tile<W, H>& acc, double* const* s, std::int32_t i0, std::int32_t j0,
                            std::int32_t kEnd) {
  for (std::int32_t k = 0; k < kEnd; ++k) {
    const double* tk = s[k] + i0;
    Vectors<H> lk;
#pragma GCC unroll 4
    for (std::int32_t h = 0; h < H; ++h) Load(lk[h], tk + kLanes * h);
#pragma GCC unroll 4
    for (std::int32_t c = 0; c < W; ++c) {
      const double b = s[j0 + c][k];
#pragma GCC unroll 4
      for (std::int32_t h = 0; h < H; ++h) acc[c][h] -= lk[h] * b;
    }
  }
}

// Columns j0 .. j0+W-1 of the tile's rows, all left of the tile's
// diagonal: the columns before j0, then those of the tile one at a time,
// each finished (scaled by its inverse pivot) before the next takes it off.
template <std::int32_t H, std::int32_t W>
TALVO_TILE void FactorColumns(double* const* s, std::int32_t i0, std::int32_t j0,
                              const double* invDiag) {
  Tile<W, H> acc;
#pragma GCC unroll 4
  for (std::int32_t c = 0; c < W; ++c)
#pragma GCC unroll 4
    for (std::int32_t h = 0; h < H; ++h) Load(acc[c][h], s[j0 + c] + i0 + kLanes * h);
  TakeColumns<H, W>(acc, s, i0, j0, j0);
#pragma GCC unroll 4
  for (std::int32_t c = 0; c < W; ++c) {
    const double inv = invDiag[j0 + c];
#pragma GCC unroll 4
    for (std::int32_t h = 0; h < H; ++h) acc[c][h] *= inv;
#pragma GCC unroll 4
    for (std::int32_t n = c + 1; n < W; ++n) {
      const double b = s[j0 + n][j0 + c];
#pragma GCC unroll 4
      for (std::int32_t h = 0; h < H; ++h) acc[n][h] -= acc[c][h] * b;
    }
  }
#pragma GCC unroll 4
  for (std::int32_t c = 0; c < W; ++c)
#pragma GCC unroll 4
    for (std::int32_t h = 0; h < H; ++h) Store(s[j0 + c] + i0 + kLanes * h, acc[c][h]);
}

// The diagonal block of rows [i0, i0 + n), n <= 8, held by columns:
// d[c][r] is element (i0 + r, i0 + c) for r >= c (zeros above).
constexpr std::int32_t kMaxBlock = 8;
using DiagonalBlock = double[kMaxBlock][kMaxBlock];

TALVO_TILE void GatherBlock(double* const* s, std::int32_t i0, std::int32_t n, DiagonalBlock& d) {
  for (std::int32_t c = 0; c < n; ++c)
    for (std::int32_t r = 0; r < kMaxBlock; ++r)
      d[c][r] = r >= c && r < n ? s[i0 + r][i0 + c] : 0.0;
}

// The block finished once the columns left of it are taken off: its own
// columns one at a time, each pivot checked, its root and inverse taken
// and the column below it scaled; then written back with its columns
// right of the diagonal as well.
TALVO_TILE bool FactorBlock(double* const* s, std::int32_t i0, std::int32_t n, DiagonalBlock& d,
                            double* invDiag) {
  for (std::int32_t c = 0; c < n; ++c) {
    for (std::int32_t p = 0; p < c; ++p) {
      const double b = d[p][c];
      for (std::int32_t r = c; r < n; ++r) d[c][r] -= d[p][r] * b;
    }
    const double v = d[c][c];
    if (!(v >= 0.0)) return false;
    const double root = std::sqrt(v);
    if (root < kCholeskyTolerance) return false;
    const double inv = 1.0 / root;
    d[c][c] = root;
    invDiag[i0 + c] = inv;
    for (std::int32_t r = c + 1; r < n; ++r) d[c][r] *= inv;
  }
  for (std::int32_t c = 0; c < n; ++c)
    for (std::int32_t r = c; r < n; ++r) {
      s[i0 + r][i0 + c] = d[c][r];
      s[i0 + c][i0 + r] = d[c][r];
    }
  return true;
}

// Rows [i0, i0 + 4H) of the factor, the rows above finished.
template <std::int32_t H>
TALVO_TILE bool FactorRows(double* const* s, std::int32_t i0, double* invDiag) {
  constexpr std::int32_t kRows = kLanes * H;
  for (std::int32_t k = 0; k < i0; ++k)
    for (std::int32_t r = 0; r < kRows; ++r) s[k][i0 + r] = s[i0 + r][k];
  // The columns left of the diagonal: the odd ones first, then fours.
  const std::int32_t odd = i0 % 4;
  switch (odd) {
    case 1:
      FactorColumns<H, 1>(s, i0, 0, invDiag);
      break;
    case 2:
      FactorColumns<H, 2>(s, i0, 0, invDiag);
      break;
    case 3:
      FactorColumns<H, 3>(s, i0, 0, invDiag);
      break;
    default:
      break;
  }
  for (std::int32_t j0 = odd; j0 < i0; j0 += 4) FactorColumns<H, 4>(s, i0, j0, invDiag);
  for (std::int32_t k = 0; k < i0; ++k)
    for (std::int32_t r = 0; r < kRows; ++r) s[i0 + r][k] = s[k][i0 + r];
  DiagonalBlock d;
  GatherBlock(s, i0, kRows, d);
  for (std::int32_t c0 = 0; c0 < kRows; c0 += 4) {
    Tile<4, H> acc;
#pragma GCC unroll 4
    for (std::int32_t c = 0; c < 4; ++c)
#pragma GCC unroll 4
      for (std::int32_t h = 0; h < H; ++h) Load(acc[c][h], &d[c0 + c][kLanes * h]);
    TakeColumns<H, 4>(acc, s, i0, i0 + c0, i0);
#pragma GCC unroll 4
    for (std::int32_t c = 0; c < 4; ++c)
#pragma GCC unroll 4
      for (std::int32_t h = 0; h < H; ++h) Store(&d[c0 + c][kLanes * h], acc[c][h]);
  }
  return FactorBlock(s, i0, kRows, d, invDiag);
}

}  // namespace

// Tiles of 4 rows of Cx by 8 columns (then 4, then single columns at the
// right edge), one pass of rows of U and V after the other.
TALVO_GAIN_CLONES
void SubtractProduct(double* const* cx, double* const* u, double* const* v, std::int32_t t,
                     std::int32_t m) {
  const std::int32_t m4 = m - m % kLanes;
  Spread f;
  for (std::int32_t i0 = 0; i0 < t; i0 += kPassRows) {
    const std::int32_t i1 = std::min(t, i0 + kPassRows);
    std::int32_t a0 = 0;
    for (; a0 + kTileRows <= m4; a0 += kTileRows) ProductRows<8>(cx, u, v, f, a0, m4, i0, i1);
    if (a0 < m4) ProductRows<4>(cx, u, v, f, a0, m4, i0, i1);
    if (m4 < m) ProductColumns(cx, u, v, m4, m, i0, i1);
  }
}

// Tiles of 8 rows of X (fewer in the last) by 4 columns, the rows top
// down; the last columns (fewer than four) element by element.
TALVO_GAIN_CLONES
void ForwardSubstitute(double* const* x, double* const* l, const double* invDiag, std::int32_t t,
                       std::int32_t m) {
  const std::int32_t m4 = m - m % kLanes;
  Spread f;
  for (std::int32_t i0 = 0; i0 < t; i0 += kTileRows) {
    switch (std::min(kTileRows, t - i0)) {
      case 1:
        SubstituteRows<1>(x, l, invDiag, f, i0, m4);
        break;
      case 2:
        SubstituteRows<2>(x, l, invDiag, f, i0, m4);
        break;
      case 3:
        SubstituteRows<3>(x, l, invDiag, f, i0, m4);
        break;
      case 4:
        SubstituteRows<4>(x, l, invDiag, f, i0, m4);
        break;
      case 5:
        SubstituteRows<5>(x, l, invDiag, f, i0, m4);
        break;
      case 6:
        SubstituteRows<6>(x, l, invDiag, f, i0, m4);
        break;
      case 7:
        SubstituteRows<7>(x, l, invDiag, f, i0, m4);
        break;
      default:
        SubstituteRows<8>(x, l, invDiag, f, i0, m4);
        break;
    }
  }
  if (m4 < m) SubstituteColumns(x, l, invDiag, 0, t, m4, m);
}

// Left-looking by tiles of rows: the t % 4 first rows on their own, then
// tiles of eight rows (one of four where needed to come out even), so
// that every tile of rows ends inside the matrix.
TALVO_GAIN_CLONES
bool FactorLower(double* const* s, std::int32_t t, double* invDiag) {
  for (std::int32_t i = 0; i < t; ++i)
    if (!(s[i][i] >= 0.0) || s[i][i] < kCholeskyTolerance) return false;
  std::int32_t i0 = t % 4;
  DiagonalBlock d;
  GatherBlock(s, 0, i0, d);
  if (!FactorBlock(s, 0, i0, d, invDiag)) return false;
  if ((t - i0) % 8 != 0) {
    if (!FactorRows<1>(s, i0, invDiag)) return false;
    i0 += 4;
  }
  for (; i0 < t; i0 += 8)
    if (!FactorRows<2>(s, i0, invDiag)) return false;
  return true;
}
