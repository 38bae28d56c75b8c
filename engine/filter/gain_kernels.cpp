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

// The right edge of a matrix whose width is not a multiple of four: the
// last columns of n rows copied into whole vectors padded with zeros, and
// pointers to them in the place of the rows.
struct EdgeRows {
  double values[kPassRows][kLanes];
  const double* rows[kPassRows];
};

TALVO_TILE void CopyEdge(EdgeRows& e, const double* const* rows, std::int32_t n, std::int32_t c0,
                         std::int32_t width) {
  for (std::int32_t k = 0; k < n; ++k) {
    for (std::int32_t c = 0; c < kLanes; ++c) e.values[k][c] = c < width ? rows[k][c0 + c] : 0.0;
    e.rows[k] = e.values[k];
  }
}

// A tile of R rows by four columns from c0 of a matrix through a copy:
// the elements left of column c0 + width (and, for an upper triangle, from
// the diagonal on), the rest zeros; only those elements are written back.
template <std::int32_t R>
TALVO_TILE void LoadPart(Vectors<R>& acc, double (&tile)[kTileRows][kLanes], double* const* a,
                         std::int32_t r0, std::int32_t c0, std::int32_t width, bool upper) {
  for (std::int32_t r = 0; r < R; ++r) {
    for (std::int32_t c = 0; c < kLanes; ++c)
      tile[r][c] = c < width && (!upper || c0 + c >= r0 + r) ? a[r0 + r][c0 + c] : 0.0;
    Load(acc[r], tile[r]);
  }
}
template <std::int32_t R>
TALVO_TILE void StorePart(const Vectors<R>& acc, double (&tile)[kTileRows][kLanes],
                          double* const* a, std::int32_t r0, std::int32_t c0, std::int32_t width,
                          bool upper) {
  for (std::int32_t r = 0; r < R; ++r) {
    Store(tile[r], acc[r]);
    for (std::int32_t c = upper ? std::max(0, r0 + r - c0) : 0; c < width; ++c)
      a[r0 + r][c0 + c] = tile[r][c];
  }
}

// Spread factors f[i][r] = u[i][a0 + r] over the n rows of a pass.
template <std::int32_t R>
TALVO_TILE void SpreadRows(Spread& f, const double* const* u, std::int32_t a0, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) {
    const double* ui = u[i] + a0;
#pragma GCC unroll 8
    for (std::int32_t r = 0; r < R; ++r) SpreadOut(f[i][r], ui[r]);
  }
}

// acc (R rows of Cx, four columns each) less Ut V over the n rows of a
// pass, the factors of U spread in f and the four columns of V at column
// vc of its rows: in fours, then one at a time at the tail.
template <std::int32_t R>
TALVO_TILE void ProductTile(Vectors<R>& acc, const Spread& f, const double* const* v,
                            std::int32_t vc, std::int32_t n) {
  std::int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const Vec4* f0 = f[i];
    const Vec4* f1 = f[i + 1];
    const Vec4* f2 = f[i + 2];
    const Vec4* f3 = f[i + 3];
    Vec4 x0, x1, x2, x3;
    Load(x0, v[i] + vc);
    Load(x1, v[i + 1] + vc);
    Load(x2, v[i + 2] + vc);
    Load(x3, v[i + 3] + vc);
#pragma GCC unroll 8
    for (std::int32_t r = 0; r < R; ++r)
      acc[r] -= (f0[r] * x0 + f1[r] * x1) + (f2[r] * x2 + f3[r] * x3);
  }
  for (; i < n; ++i) {
    const Vec4* fi = f[i];
    Vec4 x;
    Load(x, v[i] + vc);
#pragma GCC unroll 8
    for (std::int32_t r = 0; r < R; ++r) acc[r] -= fi[r] * x;
  }
}

// Rows a0 .. a0+R-1 of Cx over one pass of n rows (u and v its rows):
// their tiles from the diagonal to column m4, then the edge's columns
// [m4, m) from its copy. A tile that reaches the diagonal or the edge goes
// through a copy, and only its upper part left of m is written back.
template <std::int32_t R>
TALVO_TILE void ProductRows(double* const* cx, const double* const* u, const double* const* v,
                            const EdgeRows& edge, Spread& f, std::int32_t a0, std::int32_t m4,
                            std::int32_t m, std::int32_t n) {
  SpreadRows<R>(f, u, a0, n);
  double tile[kTileRows][kLanes];
  for (std::int32_t c0 = a0; c0 < m4; c0 += kLanes) {
    Vectors<R> acc;
    if (a0 + R - 1 <= c0) {
#pragma GCC unroll 8
      for (std::int32_t r = 0; r < R; ++r) Load(acc[r], cx[a0 + r] + c0);
      ProductTile<R>(acc, f, v, c0, n);
#pragma GCC unroll 8
      for (std::int32_t r = 0; r < R; ++r) Store(cx[a0 + r] + c0, acc[r]);
      continue;
    }
    LoadPart<R>(acc, tile, cx, a0, c0, kLanes, true);
    ProductTile<R>(acc, f, v, c0, n);
    StorePart<R>(acc, tile, cx, a0, c0, kLanes, true);
  }
  if (m4 == m) return;
  Vectors<R> acc;
  LoadPart<R>(acc, tile, cx, a0, m4, m - m4, true);
  ProductTile<R>(acc, f, edge.rows, 0, n);
  StorePart<R>(acc, tile, cx, a0, m4, m - m4, true);
}

// acc (R rows of X, four columns each) less the fours of the n rows of X
// above them (xk, four columns at column xc), their factors of L spread
// in f.
template <std::int32_t R>
TALVO_TILE void SubstituteGroups(Vectors<R>& acc, const Spread& f, const double* const* xk,
                                 std::int32_t xc, std::int32_t n) {
  for (std::int32_t k = 0; k < n; k += 4) {
    const Vec4* f0 = f[k];
    const Vec4* f1 = f[k + 1];
    const Vec4* f2 = f[k + 2];
    const Vec4* f3 = f[k + 3];
    Vec4 y0, y1, y2, y3;
    Load(y0, xk[k] + xc);
    Load(y1, xk[k + 1] + xc);
    Load(y2, xk[k + 2] + xc);
    Load(y3, xk[k + 3] + xc);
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
    // Only a tile of more than four rows has rows below a whole four.
    if constexpr (R > 4) {
      if (r >= 4) {
        acc[r] -= (lr[0] * acc[0] + lr[1] * acc[1]) + (lr[2] * acc[2] + lr[3] * acc[3]);
        p = 4;
      }
    }
#pragma GCC unroll 8
    for (; p < r; ++p) acc[r] -= lr[p] * acc[p];
    acc[r] *= invDiag[i0 + r];
  }
}

// Rows i0 .. i0+R-1 of X := L^-1 X, i0 a multiple of four: the rows above
// in chunks whose factors are spread once for all the tiles of columns
// (the edge's columns [m4, m) from a copy of the chunk's), the tile's own
// rows with the last chunk.
template <std::int32_t R>
TALVO_TILE void SubstituteRows(double* const* x, double* const* l, const double* invDiag, Spread& f,
                               EdgeRows& edge, std::int32_t i0, std::int32_t m4, std::int32_t m) {
  double tile[kTileRows][kLanes];
  std::int32_t k0 = 0;
  do {
    const std::int32_t k1 = std::min(i0, k0 + kPassRows);
    const std::int32_t n = k1 - k0;
    for (std::int32_t k = k0; k < k1; ++k)
#pragma GCC unroll 8
      for (std::int32_t r = 0; r < R; ++r) SpreadOut(f[k - k0][r], l[i0 + r][k]);
    for (std::int32_t c0 = 0; c0 < m4; c0 += kLanes) {
      Vectors<R> acc;
#pragma GCC unroll 8
      for (std::int32_t r = 0; r < R; ++r) Load(acc[r], x[i0 + r] + c0);
      SubstituteGroups<R>(acc, f, x + k0, c0, n);
      if (k1 == i0) SubstituteOwn<R>(acc, l, invDiag, i0);
#pragma GCC unroll 8
      for (std::int32_t r = 0; r < R; ++r) Store(x[i0 + r] + c0, acc[r]);
    }
    if (m4 < m) {
      CopyEdge(edge, x + k0, n, m4, m - m4);
      Vectors<R> acc;
      LoadPart<R>(acc, tile, x, i0, m4, m - m4, false);
      SubstituteGroups<R>(acc, f, edge.rows, 0, n);
      if (k1 == i0) SubstituteOwn<R>(acc, l, invDiag, i0);
      StorePart<R>(acc, tile, x, i0, m4, m - m4, false);
    }
    k0 = k1;
  } while (k0 < i0);
}

// The factorisation works on tiles of rows [i0, i0 + 4H). While they are
// worked on, their part left of the diagonal is kept by columns in the
// rows above, right of those rows' diagonals (S[k][i0 + r] holds element
// (i0 + r, k)), where the finished factor leaves column k anyway: there
// the H vectors of one column of the tile are contiguous.

// acc (W columns from j0 of the tile's rows, H vectors of rows each) less
// the columns [k0, k1) of L: acc -= L[i][k] L[j][k], one k after the
// other.
template <std::int32_t H, std::int32_t W>
TALVO_TILE void TakeColumns(Tile<W, H>& acc, double* const* s, std::int32_t i0, std::int32_t j0,
                            std::int32_t k0, std::int32_t k1) {
  for (std::int32_t k = k0; k < k1; ++k) {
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

// W columns from j0 of the tile's rows, kept by columns at cols[c], less
// the columns [k0, k1) of L.
template <std::int32_t H, std::int32_t W>
TALVO_TILE void UpdateColumns(double* const* cols, double* const* s, std::int32_t i0,
                              std::int32_t j0, std::int32_t k0, std::int32_t k1) {
  Tile<W, H> acc;
#pragma GCC unroll 4
  for (std::int32_t c = 0; c < W; ++c)
#pragma GCC unroll 4
    for (std::int32_t h = 0; h < H; ++h) Load(acc[c][h], cols[c] + kLanes * h);
  TakeColumns<H, W>(acc, s, i0, j0, k0, k1);
#pragma GCC unroll 4
  for (std::int32_t c = 0; c < W; ++c)
#pragma GCC unroll 4
    for (std::int32_t h = 0; h < H; ++h) Store(cols[c] + kLanes * h, acc[c][h]);
}

// Columns j0 .. j0+W-1 of the tile's rows, all left of the tile's
// diagonal, the columns before k0 already taken off: the columns
// [k0, j0), then those of the tile one at a time, each finished (scaled by
// its inverse pivot) before the next takes it off.
template <std::int32_t H, std::int32_t W>
TALVO_TILE void FactorColumns(double* const* s, std::int32_t i0, std::int32_t j0, std::int32_t k0,
                              const double* invDiag) {
  Tile<W, H> acc;
#pragma GCC unroll 4
  for (std::int32_t c = 0; c < W; ++c)
#pragma GCC unroll 4
    for (std::int32_t h = 0; h < H; ++h) Load(acc[c][h], s[j0 + c] + i0 + kLanes * h);
  TakeColumns<H, W>(acc, s, i0, j0, k0, j0);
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

// Rows [i0, i0 + 4H) of the factor, the rows above finished. The columns
// left of the diagonal go in chunks of about kPassRows, whose part of the
// tile stays in the first-level cache: the chunk's own columns are
// finished, then taken off the columns right of the chunk and off the
// diagonal block. The tiles of columns are the i0 % 4 first, then fours;
// a chunk ends where a tile starts.
template <std::int32_t H>
TALVO_TILE bool FactorRows(double* const* s, std::int32_t i0, double* invDiag) {
  constexpr std::int32_t kRows = kLanes * H;
  for (std::int32_t k = 0; k < i0; ++k)
    for (std::int32_t r = 0; r < kRows; ++r) s[k][i0 + r] = s[i0 + r][k];
  DiagonalBlock d;
  GatherBlock(s, i0, kRows, d);
  const std::int32_t odd = i0 % 4;
  for (std::int32_t k0 = 0; k0 < i0;) {
    const std::int32_t k1 = std::min(i0, k0 + kPassRows + (k0 == 0 ? odd : 0));
    std::int32_t j0 = k0;
    if (j0 == 0) {
      switch (odd) {
        case 1:
          FactorColumns<H, 1>(s, i0, 0, 0, invDiag);
          break;
        case 2:
          FactorColumns<H, 2>(s, i0, 0, 0, invDiag);
          break;
        case 3:
          FactorColumns<H, 3>(s, i0, 0, 0, invDiag);
          break;
        default:
          break;
      }
      j0 = odd;
    }
    for (; j0 < k1; j0 += 4) FactorColumns<H, 4>(s, i0, j0, k0, invDiag);
    for (std::int32_t k = k0; k < k1; ++k)
      for (std::int32_t r = 0; r < kRows; ++r) s[i0 + r][k] = s[k][i0 + r];
    for (; j0 < i0; j0 += 4) {
      double* const cols[4] = {s[j0] + i0, s[j0 + 1] + i0, s[j0 + 2] + i0, s[j0 + 3] + i0};
      UpdateColumns<H, 4>(cols, s, i0, j0, k0, k1);
    }
    for (std::int32_t c0 = 0; c0 < kRows; c0 += 4) {
      double* const cols[4] = {d[c0], d[c0 + 1], d[c0 + 2], d[c0 + 3]};
      UpdateColumns<H, 4>(cols, s, i0, i0 + c0, k0, k1);
    }
    k0 = k1;
  }
  return FactorBlock(s, i0, kRows, d, invDiag);
}

// Small matrices take the plain row loops: there the tiles' set-up (the
// spread factors, the copies at the diagonal and the edge) costs more
// than it saves. Below these sizes the row loops are the faster.
constexpr std::int32_t kTiledMinRows = 16;
constexpr std::int32_t kTiledMinColumns = 48;
constexpr std::int32_t kTiledMinFactor = 32;
constexpr std::int32_t kTiledMinSubstitute = 32;

TALVO_TILE void ProductByRows(double* const* cx, double* const* u, double* const* v, std::int32_t t,
                              std::int32_t m) {
  for (std::int32_t a = 0; a < m; ++a) {
    std::int32_t i = 0;
    for (; i + 4 <= t; i += 4) {
      const double f[4] = {u[i][a], u[i + 1][a], u[i + 2][a], u[i + 3][a]};
      SubtractFourRows(cx[a], v + i, f, a, m);
    }
    for (; i < t; ++i) SubtractRow(cx[a], v[i], u[i][a], a, m);
  }
}

// In panels of 64 columns, whose rows above stay in the first-level cache.
TALVO_TILE void SubstituteByRows(double* const* x, double* const* l, const double* invDiag,
                                 std::int32_t t, std::int32_t m) {
  constexpr std::int32_t kPanel = 64;
  for (std::int32_t c0 = 0; c0 < m; c0 += kPanel) {
    const std::int32_t c1 = std::min(m, c0 + kPanel);
    for (std::int32_t i = 0; i < t; ++i) {
      std::int32_t k = 0;
      for (; k + 4 <= i; k += 4) SubtractFourRows(x[i], x + k, l[i] + k, c0, c1);
      for (; k < i; ++k) SubtractRow(x[i], x[k], l[i][k], c0, c1);
      const double inv = invDiag[i];
      for (std::int32_t c = c0; c < c1; ++c) x[i][c] *= inv;
    }
  }
}

// Right-looking: once column k of L is known it is taken off the rows
// below, S[i][j] -= L[i][k] L[j][k] over j in (k, i], reading column k
// from row k right of the diagonal, where it is kept.
TALVO_TILE bool FactorByColumns(double* const* s, std::int32_t t, double* invDiag) {
  for (std::int32_t k = 0; k < t; ++k) {
    double* sk = s[k];
    const double v = sk[k];
    if (!(v >= 0.0)) return false;
    sk[k] = std::sqrt(v);
    if (sk[k] < kCholeskyTolerance) return false;
    const double inv = 1.0 / sk[k];
    invDiag[k] = inv;
    for (std::int32_t i = k + 1; i < t; ++i) {
      s[i][k] *= inv;
      sk[i] = s[i][k];
    }
    for (std::int32_t i = k + 1; i < t; ++i) SubtractRow(s[i], sk, s[i][k], k + 1, i + 1);
  }
  return true;
}

}  // namespace

// Tiles of 8 rows of Cx (then 4, then those left) by 4 columns, the
// right edge through a copy, one pass of rows of U and V after the other;
// small matrices by rows.
TALVO_GAIN_CLONES
static void ClonedSubtractProduct(double* const* cx, double* const* u, double* const* v,
                                  std::int32_t t, std::int32_t m) {
  if (t < kTiledMinRows || m < kTiledMinColumns) return ProductByRows(cx, u, v, t, m);
  const std::int32_t m4 = m - m % kLanes;
  Spread f;
  EdgeRows edge;
  for (std::int32_t i0 = 0; i0 < t; i0 += kPassRows) {
    const std::int32_t n = std::min(t - i0, kPassRows);
    const double* const* ui = u + i0;
    const double* const* vi = v + i0;
    if (m4 < m) CopyEdge(edge, vi, n, m4, m - m4);
    std::int32_t a0 = 0;
    for (; a0 + kTileRows <= m4; a0 += kTileRows) ProductRows<8>(cx, ui, vi, edge, f, a0, m4, m, n);
    if (a0 < m4) ProductRows<4>(cx, ui, vi, edge, f, a0, m4, m, n);
    switch (m - m4) {
      case 1:
        ProductRows<1>(cx, ui, vi, edge, f, m4, m4, m, n);
        break;
      case 2:
        ProductRows<2>(cx, ui, vi, edge, f, m4, m4, m, n);
        break;
      case 3:
        ProductRows<3>(cx, ui, vi, edge, f, m4, m4, m, n);
        break;
      default:
        break;
    }
  }
}

// Tiles of 8 rows of X (fewer in the last) by 4 columns, the rows top
// down, the right edge through a copy; small matrices by rows.
TALVO_GAIN_CLONES
static void ClonedForwardSubstitute(double* const* x, double* const* l, const double* invDiag,
                                    std::int32_t t, std::int32_t m) {
  if (t < kTiledMinSubstitute || m < kTiledMinColumns) return SubstituteByRows(x, l, invDiag, t, m);
  const std::int32_t m4 = m - m % kLanes;
  Spread f;
  EdgeRows edge;
  for (std::int32_t i0 = 0; i0 < t; i0 += kTileRows) {
    switch (std::min(kTileRows, t - i0)) {
      case 1:
        SubstituteRows<1>(x, l, invDiag, f, edge, i0, m4, m);
        break;
      case 2:
        SubstituteRows<2>(x, l, invDiag, f, edge, i0, m4, m);
        break;
      case 3:
        SubstituteRows<3>(x, l, invDiag, f, edge, i0, m4, m);
        break;
      case 4:
        SubstituteRows<4>(x, l, invDiag, f, edge, i0, m4, m);
        break;
      case 5:
        SubstituteRows<5>(x, l, invDiag, f, edge, i0, m4, m);
        break;
      case 6:
        SubstituteRows<6>(x, l, invDiag, f, edge, i0, m4, m);
        break;
      case 7:
        SubstituteRows<7>(x, l, invDiag, f, edge, i0, m4, m);
        break;
      default:
        SubstituteRows<8>(x, l, invDiag, f, edge, i0, m4, m);
        break;
    }
  }
}

// Left-looking by tiles of rows: the t % 4 first rows on their own, then
// tiles of eight rows (one of four where needed to come out even), so
// that every tile of rows ends inside the matrix; small matrices
// right-looking by columns.
TALVO_GAIN_CLONES
static bool ClonedFactorLower(double* const* s, std::int32_t t, double* invDiag) {
  for (std::int32_t i = 0; i < t; ++i)
    if (!(s[i][i] >= 0.0) || s[i][i] < kCholeskyTolerance) return false;
  if (t < kTiledMinFactor) return FactorByColumns(s, t, invDiag);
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

// The exported kernels call their processor clones: a clone's dispatch is
// resolved within this file, as every compiler that builds the clones
// names them alike only there.
void SubtractProduct(double* const* cx, double* const* u, double* const* v, std::int32_t t,
                     std::int32_t m) {
  ClonedSubtractProduct(cx, u, v, t, m);
}
void ForwardSubstitute(double* const* x, double* const* l, const double* invDiag, std::int32_t t,
                       std::int32_t m) {
  ClonedForwardSubstitute(x, l, invDiag, t, m);
}
bool FactorLower(double* const* s, std::int32_t t, double* invDiag) {
  return ClonedFactorLower(s, t, invDiag);
}
