// The gain step of the measurement update.
//
// The groups are applied one after the other to one working covariance.
// The observation covariance has no blocks between groups, so this gives
// the result of all groups stacked into one design matrix, while each group
// needs only the factor of its own innovation covariance. Per group, with
// t used rows of a sparse design A and m states:
//   G  = A Cx               t x m: each non-zero of a row picks a row of Cx
//   S  = A Gt + R = L Lt     lower triangle, factored in place
//   X  = L^-1 G             then K A Cx = Gt S^-1 G = Xt X
//   z  = L^-1 (w - A dx)    the misclosures at the state the earlier groups
//                           left (the model is linear about the prediction)
//   dx += Xt z              K (w - A dx)
//   Cx -= Xt X              upper triangle: (I - K A) Cx is symmetric; it is
//                           mirrored once into m_CxPlus at the end
// A group whose rows read only a few states (codes, Doppler, constraints:
// the remote's states) takes the same step through those states' rows of
// Cx, a rank update of that small order in place of one of order t. Its
// p x p products come from the factor of R, kept with the group while its
// records do not change, and a p x p factorisation (NarrowSolve), so that
// no t x t matrix is factored; when R, or that small system, does not
// factor, the group takes the step through S as a wide one would, which
// then decides its failure.
// Nothing is written to the state, m_CxPlus or the validity bits until
// every group has passed.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "engine/dataset/data_set.h"
#include "engine/filter/gain_kernels.h"
#include "engine/filter/gain_substitute.h"
#include "engine/filter/kalman_filter.h"
#include "engine/settings/proc_settings.h"
#include "gnss/core/constants.h"
#include "gnss/core/error_text.h"
#include "gnss/datum/datum_geodetic.h"

namespace {

// Texts of the gain step.
constexpr const char* kNotAllocated =
    "Allocation did not succeed in filter class construction--not enough memory";
constexpr const char* kOneRemote = "Only one remote supported by KF";
constexpr const char* kNoCxMinus = "Internal error: m_CxMinus not available";
constexpr const char* kTotalObs = "InternalError: TotalObs mixup in KF";
constexpr const char* kInvertFailed = "Failure inverting Matrix in KF";
constexpr const char* kXPlusFailed = "Matrix/vector mulitplication failure (XPlus)";

enum GroupResult { kGroupApplied = 0, kGroupNotPositive, kGroupNotFinite };

// The states of the one remote's filter at most: its own seven and 24
// ambiguities of each baseline.
constexpr std::int32_t kMaxGainStates = kStatesPerRemote + kMaxChannels * kMaxBaselines;
// Most states a narrow group may read (the remote's seven and one more).
constexpr std::int32_t kNarrowMax = 8;

// The non-zero columns of a design row (m columns) into cols; their count.
// A row is mostly zeros: blocks of eight are tested at once (their bits
// or-ed, no branch per column) and only a block with a non-zero is
// walked; there every column is written and the count moves only past a
// non-zero (cols holds m entries).
std::int32_t NonZeroColumns(const double* row, std::int32_t m, std::int32_t* cols) {
  constexpr std::int32_t kBlock = 8;
  std::int32_t n = 0;
  std::int32_t c = 0;
  for (; c + kBlock <= m; c += kBlock) {
    // x != 0.0 exactly when its bits without the sign are not all zero
    // (a NaN counts as non-zero, -0.0 as zero, as in the compare).
    std::uint64_t bits = 0;
    for (std::int32_t k = 0; k < kBlock; ++k) bits |= std::bit_cast<std::uint64_t>(row[c + k]) << 1;
    if (bits == 0) continue;
    for (std::int32_t k = c; k < c + kBlock; ++k) {
      cols[n] = k;
      n += row[k] != 0.0 ? 1 : 0;
    }
  }
  for (; c < m; ++c) {
    cols[n] = c;
    n += row[c] != 0.0 ? 1 : 0;
  }
  return n;
}

// Row i of G = A Cx (m columns) from the n non-zeros a[cols[k]] of the
// design row: each picks a row of Cx, four at a time.
TALVO_GAIN_CLONES
void GainRow(double* gi, const double* a, const std::int32_t* cols, std::int32_t n,
             double* const* cx, std::int32_t m) {
  std::fill(gi, gi + m, 0.0);
  // gi -= (-a) Cx rows, four non-zeros at a time.
  std::int32_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const double* rows[4] = {cx[cols[k]], cx[cols[k + 1]], cx[cols[k + 2]], cx[cols[k + 3]]};
    const double f[4] = {-a[cols[k]], -a[cols[k + 1]], -a[cols[k + 2]], -a[cols[k + 3]]};
    SubtractFourRows(gi, rows, f, 0, m);
  }
  for (; k < n; ++k) SubtractRow(gi, cx[cols[k]], -a[cols[k]], 0, m);
}

// out (m x t) = x (t x m) transposed, in square tiles so that both sides
// stay in cache.
void Transpose(double* const* x, double* const* out, std::int32_t t, std::int32_t m) {
  constexpr std::int32_t kTile = 16;
  for (std::int32_t i0 = 0; i0 < t; i0 += kTile) {
    const std::int32_t i1 = std::min(t, i0 + kTile);
    for (std::int32_t c0 = 0; c0 < m; c0 += kTile) {
      const std::int32_t c1 = std::min(m, c0 + kTile);
      for (std::int32_t i = i0; i < i1; ++i) {
        const double* xi = x[i];
        for (std::int32_t c = c0; c < c1; ++c) out[c][i] = xi[c];
      }
    }
  }
}

// Row i of S = A Gt + R over its first `count` columns, from the n non-zeros
// a[cols[k]] of row i of A and G by columns (gt, row c = column c of G):
// element j is R(i, j) + a[cols[0]] G(j, cols[0]) + ... added in the order
// of k, the sum of the row-by-row form, taken over j at once.
TALVO_GAIN_CLONES
void InnovationRow(double* __restrict si, const double* __restrict r, const double* a,
                   const std::int32_t* cols, std::int32_t n, double* const* gt,
                   std::int32_t count) {
  std::copy(r, r + count, si);
  for (std::int32_t k = 0; k < n; ++k) {
    const double ak = a[cols[k]];
    const double* __restrict gc = gt[cols[k]];
    for (std::int32_t j = 0; j < count; ++j) si[j] += ak * gc[j];
  }
}

// Y := L^-1 Y in place over the first P columns of t rows (P the few
// states of a narrow group), with P fixed so that the sums stay in
// registers.
using NarrowSubstituteFn = void (*)(double* const*, const double* const*, const double*,
                                    std::int32_t);
template <std::int32_t... P>
constexpr std::array<NarrowSubstituteFn, sizeof...(P)> NarrowSubstitutes(
    std::integer_sequence<std::int32_t, P...>) {
  return {gain_substitute::NarrowRows<P + 1>...};
}
// Entry p - 1 solves p columns.
constexpr auto kNarrowSubstitutes =
    NarrowSubstitutes(std::make_integer_sequence<std::int32_t, kNarrowMax>());

void NarrowSubstitute(double* const* y, const double* const* l, const double* invDiag,
                      std::int32_t t, std::int32_t p) {
  if (p < 1 || p > kNarrowMax) return;
  kNarrowSubstitutes[static_cast<std::size_t>(p - 1)](y, l, invDiag, t);
}

// a := its lower Cholesky factor in place (p x p of kNarrowMax, lower
// triangle read). Fails on a pivot that is not a number, negative, below
// `share` of its diagonal (so much of the column cancelled against the
// earlier ones that solving with the factor would magnify rounding), or
// whose root is below the tolerance.
bool SmallFactor(double a[kNarrowMax][kNarrowMax], std::int32_t p, double share) {
  for (std::int32_t k = 0; k < p; ++k) {
    const double diagonal = a[k][k];
    double v = diagonal;
    for (std::int32_t j = 0; j < k; ++j) v -= a[k][j] * a[k][j];
    if (!(v >= 0.0) || !(v >= share * diagonal)) return false;
    a[k][k] = std::sqrt(v);
    if (a[k][k] < kCholeskyTolerance) return false;
    for (std::int32_t i = k + 1; i < p; ++i) {
      double w = a[i][k];
      for (std::int32_t j = 0; j < k; ++j) w -= a[i][j] * a[k][j];
      a[i][k] = w / a[k][k];
    }
  }
  return true;
}

// x := L^-1 x for the lower factor l (p x p).
void SmallSubstitute(const double l[kNarrowMax][kNarrowMax], std::int32_t p, double* x) {
  for (std::int32_t i = 0; i < p; ++i) {
    double w = x[i];
    for (std::int32_t k = 0; k < i; ++k) w -= l[i][k] * x[k];
    x[i] = w / l[i][i];
  }
}

// Least share of a pivot of M = Ast R^-1 As in its diagonal: a column of
// As this close to the span of the others (rows that hardly tell its state
// apart) goes the direct way, which needs no inverse of M's factor.
constexpr double kNarrowPivotShare = 1e-8;

// The p x p products of a narrow update from M = Ast R^-1 As and
// v = Ast R^-1 z (p <= kNarrowMax, M's upper triangle read) and Cpp, the
// covariance of the p states, for S = As Cpp Ast + R:
//   h = Ast S^-1 As = M (I + Cpp M)^-1,  u = Ast S^-1 z = (I + M Cpp)^-1 v
// (the inversion lemma). With M = Lm Lmt and Q = I + Lmt Cpp Lm = Lq Lqt
// (Q >= I):  h = Zt Z with Z = Lq^-1 Lmt,  u = Zt Lq^-1 Lm^-1 v; h stays
// symmetric and nothing is a difference of large terms, also when Cpp is
// large against M^-1. h full; false when M or Q does not factor.
bool NarrowSolve(const double m[kNarrowMax][kNarrowMax], const double* v,
                 const double cpp[kNarrowMax][kNarrowMax], std::int32_t p,
                 double h[kNarrowMax][kNarrowMax], double* u) {
  double lm[kNarrowMax][kNarrowMax] = {};
  for (std::int32_t i = 0; i < p; ++i)
    for (std::int32_t j = 0; j <= i; ++j) lm[i][j] = m[j][i];
  if (!SmallFactor(lm, p, kNarrowPivotShare)) return false;
  // Q = I + Lmt (Cpp Lm), its lower triangle.
  double cl[kNarrowMax][kNarrowMax] = {};
  for (std::int32_t i = 0; i < p; ++i)
    for (std::int32_t j = 0; j < p; ++j) {
      double w = 0.0;
      for (std::int32_t k = j; k < p; ++k) w += cpp[i][k] * lm[k][j];
      cl[i][j] = w;
    }
  double q[kNarrowMax][kNarrowMax] = {};
  for (std::int32_t i = 0; i < p; ++i)
    for (std::int32_t j = 0; j <= i; ++j) {
      double w = i == j ? 1.0 : 0.0;
      for (std::int32_t k = i; k < p; ++k) w += lm[k][i] * cl[k][j];
      q[i][j] = w;
    }
  if (!SmallFactor(q, p, 0.0)) return false;
  // Z = Lq^-1 Lmt column by column (column c of Lmt is row c of Lm).
  double z[kNarrowMax][kNarrowMax] = {};
  for (std::int32_t c = 0; c < p; ++c) {
    double col[kNarrowMax] = {};
    for (std::int32_t i = 0; i < p; ++i) col[i] = lm[c][i];
    SmallSubstitute(q, p, col);
    for (std::int32_t i = 0; i < p; ++i) z[i][c] = col[i];
  }
  double w[kNarrowMax] = {};
  for (std::int32_t i = 0; i < p; ++i) w[i] = v[i];
  SmallSubstitute(lm, p, w);
  SmallSubstitute(q, p, w);
  for (std::int32_t a = 0; a < p; ++a) {
    double ua = 0.0;
    for (std::int32_t i = 0; i < p; ++i) ua += z[i][a] * w[i];
    u[a] = ua;
    for (std::int32_t b = a; b < p; ++b) {
      double hab = 0.0;
      for (std::int32_t i = 0; i < p; ++i) hab += z[i][a] * z[i][b];
      h[a][b] = h[b][a] = hab;
    }
  }
  return true;
}

class GainStep {
 public:
  GainStep(UpdateScratch& upd, std::int32_t m) : upd_(upd), m_(m) {
    std::fill(fresh_, fresh_ + kMaxGainStates, false);
    std::fill(narrowIndex_, narrowIndex_ + kMaxGainStates, -1);
  }

  // The group's rows against the working covariance and correction.
  GroupResult Apply(CMeasGroup& g) {
    CMatrix& s = upd_.s;
    std::int32_t t = 0;
    for (std::int32_t r = 0; r < g.obsCount; ++r) {
      if (g.use[r] == 0) continue;
      upd_.usedRows[t] = r;
      upd_.columnCounts[t] = RowNonZeros(g, r, Columns(t));
      ++t;
    }
    const bool narrow = NarrowColumns(t);
    if (!narrow || !NarrowThroughFactor(g, t)) {
      s.Resize(t, t);
      if (narrow) {
        FormNarrow(g, t);
      } else {
        FormWide(g, t);
      }
      if (!Misclosures(g, t)) return kGroupNotFinite;
      if (!FactorLower(s.RowArray(), t, &upd_.invDiag[0])) return kGroupNotPositive;
      SubstituteMisclosures(s, upd_.invDiag, t);
      if (narrow) {
        UpdateNarrow(t);
      } else {
        UpdateWide(t);
      }
    }
    // Only the upper triangle is current now; a row's lower part is copied
    // from it when a later group's design reads the row.
    std::fill(fresh_, fresh_ + m_, false);
    return kGroupApplied;
  }

  // The symmetric matrix of the upper triangle of c (m x m) into out.
  static void MirrorUpper(CMatrix& c, CMatrix& out, std::int32_t m) {
    gain_substitute::MirrorUpper(c.RowArray(), out.RowArray(), m);
  }

 private:
  std::int32_t* Columns(std::int32_t usedRow) const {
    return upd_.columns + static_cast<std::ptrdiff_t>(usedRow) * m_;
  }

  // The non-zero columns of design row r into cols, ascending; their count.
  // A row its builder listed hands over its list (the columns it wrote, of
  // the active states); any other is searched.
  std::int32_t RowNonZeros(const CMeasGroup& g, std::int32_t r, std::int32_t* cols) const {
    const RowColumns* list = g.rowColumns != nullptr ? &g.rowColumns[r] : nullptr;
    if (list == nullptr || list->count < 0 || list->count > kRowColumnsMax)
      return NonZeroColumns(g.design.Row(r), m_, cols);
    std::int32_t n = 0;
    for (std::int32_t k = 0; k < list->count; ++k)
      if (list->cols[k] >= 0 && list->cols[k] < m_) cols[n++] = list->cols[k];
    return n;
  }

  // z = w - A dx over the used rows; false on a misclosure that is not a
  // number or not finite.
  bool Misclosures(const CMeasGroup& g, std::int32_t t) {
    CVector& dx = upd_.dx;
    CVector& z = upd_.z;
    for (std::int32_t i = 0; i < t; ++i) {
      const std::int32_t row = upd_.usedRows[i];
      const double* a = g.design.Row(row);
      const std::int32_t* cols = Columns(i);
      const std::int32_t n = upd_.columnCounts[i];
      double w = g.misclosures[row];
      if (!std::isfinite(w)) return false;
      for (std::int32_t k = 0; k < n; ++k) w -= a[cols[k]] * dx[cols[k]];
      z[i] = w;
    }
    return true;
  }

  // z := L^-1 z for the lower factor l (t x t) with its inverse diagonal.
  void SubstituteMisclosures(CMatrix& l, CVector& invDiag, std::int32_t t) {
    if (t > 0) gain_substitute::Vector(&upd_.z[0], l.RowArray(), &invDiag[0], t);
  }

  // Row r of the working covariance whole again: its part left of the
  // diagonal from the column above it.
  void Refresh(CMatrix& cx, std::int32_t r) {
    if (fresh_[r]) return;
    double* cr = cx.Row(r);
    for (std::int32_t j = 0; j < r; ++j) cr[j] = cx(j, r);
    fresh_[r] = true;
  }

  // A wide group (the carrier: an ambiguity column in each row):
  //   G = A Cx (t x m), S = A Gt + R (lower triangle).
  void FormWide(const CMeasGroup& g, std::int32_t t) {
    CMatrix& cx = upd_.cov;
    CMatrix& gain = upd_.gain;
    gain.Resize(t, m_);
    for (std::int32_t i = 0; i < t; ++i) {
      const std::int32_t* cols = Columns(i);
      const std::int32_t n = upd_.columnCounts[i];
      for (std::int32_t k = 0; k < n; ++k) Refresh(cx, cols[k]);
      GainRow(gain.Row(i), g.design.Row(upd_.usedRows[i]), cols, n, cx.RowArray(), m_);
    }
    CMatrix& gainT = upd_.gainT;
    gainT.Resize(m_, t);
    Transpose(gain.RowArray(), gainT.RowArray(), t, m_);
    for (std::int32_t i = 0; i < t; ++i)
      InnovationRow(upd_.s.Row(i), g.covariance.Row(i), g.design.Row(upd_.usedRows[i]), Columns(i),
                    upd_.columnCounts[i], gainT.RowArray(), i + 1);
  }

  //   X = L^-1 G, dx += Xt z, Cx -= Xt X.
  void UpdateWide(std::int32_t t) {
    CMatrix& gain = upd_.gain;
    ForwardSubstitute(gain.RowArray(), upd_.s.RowArray(), &upd_.invDiag[0], t, m_);
    CVector& dx = upd_.dx;
    // Four rows at a time, each element's terms still added in row order.
    std::int32_t i = 0;
    for (; i + 4 <= t; i += 4) {
      const double* x0 = gain.Row(i);
      const double* x1 = gain.Row(i + 1);
      const double* x2 = gain.Row(i + 2);
      const double* x3 = gain.Row(i + 3);
      const double z0 = upd_.z[i];
      const double z1 = upd_.z[i + 1];
      const double z2 = upd_.z[i + 2];
      const double z3 = upd_.z[i + 3];
      for (std::int32_t c = 0; c < m_; ++c) {
        double v = dx[c];
        v += x0[c] * z0;
        v += x1[c] * z1;
        v += x2[c] * z2;
        v += x3[c] * z3;
        dx[c] = v;
      }
    }
    for (; i < t; ++i) {
      const double* xi = gain.Row(i);
      const double zi = upd_.z[i];
      for (std::int32_t c = 0; c < m_; ++c) dx[c] += xi[c] * zi;
    }
    SubtractProduct(upd_.cov.RowArray(), gain.RowArray(), gain.RowArray(), t, m_);
  }

  // A narrow group (codes, Doppler, constraints) reads only a few states:
  // with E the rows of those p states, A = As E and A Cx = As Cp, Cp = E Cx
  // (p x m), so K A Cx = Cpt (Yt Y) Cp with Y = L^-1 As (t x p): a rank-p
  // update in place of rank t. True when the group's columns, ascending in
  // narrowCols_, are few enough for it to pay.
  bool NarrowColumns(std::int32_t t) {
    std::int32_t p = 0;
    bool narrow = true;
    for (std::int32_t i = 0; i < t && narrow; ++i) {
      const std::int32_t* cols = Columns(i);
      for (std::int32_t k = 0; k < upd_.columnCounts[i]; ++k) {
        if (narrowIndex_[cols[k]] >= 0) continue;
        if (p == kNarrowMax) {
          narrow = false;
          break;
        }
        narrowIndex_[cols[k]] = 0;
        narrowCols_[p++] = cols[k];
      }
    }
    for (std::int32_t q = 0; q < p; ++q) narrowIndex_[narrowCols_[q]] = -1;
    if (!narrow || p >= t || 2 * p > upd_.gain.AllocatedCols() ||
        2 * p > upd_.rows.AllocatedRows() || m_ > upd_.rows.AllocatedCols())
      return false;
    std::sort(narrowCols_, narrowCols_ + p);
    p_ = p;
    return true;
  }

  //   Cp (rows 0..p-1 of upd.rows), Cpp, As (columns 0..p-1 of upd.gain's
  //   rows).
  void GatherNarrow(const CMeasGroup& g, std::int32_t t) {
    CMatrix& cx = upd_.cov;
    CMatrix& gain = upd_.gain;
    CMatrix& cp = upd_.rows;
    const std::int32_t p = p_;
    cp.Resize(2 * p, m_);
    gain.Resize(t, 2 * p);
    for (std::int32_t q = 0; q < p; ++q) {
      Refresh(cx, narrowCols_[q]);
      std::copy(cx.Row(narrowCols_[q]), cx.Row(narrowCols_[q]) + m_, cp.Row(q));
    }
    for (std::int32_t q = 0; q < p; ++q)
      for (std::int32_t r = 0; r < p; ++r) cpp_[q][r] = cp(q, narrowCols_[r]);
    for (std::int32_t i = 0; i < t; ++i) {
      const double* a = g.design.Row(upd_.usedRows[i]);
      double* ai = gain.Row(i);
      for (std::int32_t q = 0; q < p; ++q) ai[q] = a[narrowCols_[q]];
    }
  }

  // The factor of the group's covariance R (t x t): the kept one while the
  // covariance is kept, else factored now from its lower triangle. False
  // when R is not positive definite to the tolerance or there is no room.
  bool CovarianceFactor(CMeasGroup& g, std::int32_t t) {
    CMatrix& l = g.covFactor;
    if (l.AllocatedRows() < t || l.AllocatedCols() < t || g.covInvDiag.AllocatedLength() < t)
      return false;
    if (g.covarianceKept == 0 || g.covFactorState == kCovFactorNone || l.Rows() != t) {
      l.Resize(t, t);
      for (std::int32_t i = 0; i < t; ++i)
        std::copy(g.covariance.Row(i), g.covariance.Row(i) + i + 1, l.Row(i));
      g.covFactorState =
          FactorLower(l.RowArray(), t, &g.covInvDiag[0]) ? kCovFactorReady : kCovFactorFailed;
    }
    return g.covFactorState == kCovFactorReady;
  }

  // A narrow group through R = Lr Lrt: F = Lr^-1 As (t x p), e = Lr^-1 z,
  // M = Ft F, v = Ft e, then the p x p products Yt Y and Yt z of the direct
  // way by NarrowSolve, O(t^2 p) in place of S's O(t^3) factor. False, with
  // nothing of the working covariance or correction changed, when R, M or
  // Q does not factor or a misclosure is not finite: the direct way then
  // takes the group and gives its verdict.
  bool NarrowThroughFactor(CMeasGroup& g, std::int32_t t) {
    if (!CovarianceFactor(g, t)) return false;
    GatherNarrow(g, t);
    if (!Misclosures(g, t)) return false;
    const std::int32_t p = p_;
    CMatrix& gain = upd_.gain;
    NarrowSubstitute(gain.RowArray(), g.covFactor.RowArray(), &g.covInvDiag[0], t, p);
    SubstituteMisclosures(g.covFactor, g.covInvDiag, t);
    double m[kNarrowMax][kNarrowMax] = {};
    double v[kNarrowMax] = {};
    for (std::int32_t i = 0; i < t; ++i) {
      const double* fi = gain.Row(i);
      for (std::int32_t q = 0; q < p; ++q) {
        v[q] += fi[q] * upd_.z[i];
        for (std::int32_t r = q; r < p; ++r) m[q][r] += fi[q] * fi[r];
      }
    }
    double h[kNarrowMax][kNarrowMax] = {};
    double u[kNarrowMax] = {};
    if (!NarrowSolve(m, v, cpp_, p, h, u)) return false;
    ApplyNarrow(h, u);
    return true;
  }

  //   Cp, Cpp and As (GatherNarrow), B = As Cpp (columns p..2p-1 of
  //   upd.gain's rows), S = B Ast + R.
  void FormNarrow(const CMeasGroup& g, std::int32_t t) {
    GatherNarrow(g, t);
    CMatrix& gain = upd_.gain;
    const std::int32_t p = p_;
    for (std::int32_t i = 0; i < t; ++i) {
      double* ai = gain.Row(i);
      for (std::int32_t r = 0; r < p; ++r) {
        double v = 0.0;
        for (std::int32_t q = 0; q < p; ++q) v += ai[q] * cpp_[q][r];
        ai[p + r] = v;
      }
    }
    // As by columns (rows 0..p-1 of upd.gainT), so that row i of S is the
    // p columns scaled by B's row i and added over j at once.
    CMatrix& asT = upd_.gainT;
    asT.Resize(p, t);
    for (std::int32_t i = 0; i < t; ++i)
      for (std::int32_t q = 0; q < p; ++q) asT(q, i) = gain(i, q);
    constexpr std::int32_t kFirstColumns[] = {0, 1, 2, 3, 4, 5, 6, 7};
    static_assert(std::size(kFirstColumns) == kNarrowMax);
    for (std::int32_t i = 0; i < t; ++i)
      InnovationRow(upd_.s.Row(i), g.covariance.Row(i), gain.Row(i) + p, kFirstColumns, p,
                    asT.RowArray(), i + 1);
  }

  //   Y = L^-1 As in place, H = Yt Y, then ApplyNarrow.
  void UpdateNarrow(std::int32_t t) {
    CMatrix& gain = upd_.gain;
    const std::int32_t p = p_;
    NarrowSubstitute(gain.RowArray(), upd_.s.RowArray(), &upd_.invDiag[0], t, p);
    double h[kNarrowMax][kNarrowMax] = {};
    double u[kNarrowMax] = {};
    for (std::int32_t i = 0; i < t; ++i) {
      const double* yi = gain.Row(i);
      for (std::int32_t q = 0; q < p; ++q) {
        u[q] += yi[q] * upd_.z[i];
        for (std::int32_t r = q; r < p; ++r) h[q][r] += yi[q] * yi[r];
      }
    }
    ApplyNarrow(h, u);
  }

  //   dx += Cpt u, W = H Cp (rows p..2p-1 of upd.rows), Cx -= Cpt W, from
  //   H = Ast S^-1 As (upper triangle read) and u = Ast S^-1 z.
  void ApplyNarrow(const double h[kNarrowMax][kNarrowMax], const double* u) {
    CMatrix& cp = upd_.rows;
    const std::int32_t p = p_;
    CVector& dx = upd_.dx;
    for (std::int32_t q = 0; q < p; ++q) {
      const double* cq = cp.Row(q);
      for (std::int32_t c = 0; c < m_; ++c) dx[c] += cq[c] * u[q];
    }
    for (std::int32_t q = 0; q < p; ++q) {
      double* wq = cp.Row(p + q);
      std::fill(wq, wq + m_, 0.0);
      for (std::int32_t r = 0; r < p; ++r) {
        const double hqr = r >= q ? h[q][r] : h[r][q];
        SubtractRow(wq, cp.Row(r), -hqr, 0, m_);
      }
    }
    double** rows = cp.RowArray();
    SubtractProduct(upd_.cov.RowArray(), rows, rows + p, p, m_);
  }

  UpdateScratch& upd_;
  std::int32_t m_;
  bool fresh_[kMaxGainStates];  // rows whose lower part matches the upper triangle
  // The columns of a narrow group: their count, the columns ascending, and
  // a mark per state while they are gathered (-1: not among them).
  std::int32_t p_ = 0;
  std::int32_t narrowCols_[kNarrowMax] = {};
  double cpp_[kNarrowMax][kNarrowMax] = {};  // their block of the working covariance
  std::int32_t narrowIndex_[kMaxGainStates];
};

// A group whose bookkeeping the gain step can rely on: its used rows are
// its true count, its covariance is that square, its design spans the
// states.
bool GroupSound(const CMeasGroup& g, std::int32_t m, std::int32_t maxRows) {
  if (g.use == nullptr || g.obsCount < 0 || g.obsCount > g.capacity) return false;
  if (g.design.Rows() < g.obsCount || g.design.Cols() != m) return false;
  std::int32_t used = 0;
  for (std::int32_t r = 0; r < g.obsCount; ++r)
    if (g.use[r] != 0) ++used;
  const std::int32_t t = g.trueObsCount;
  return used == t && t <= maxRows && g.covariance.Rows() == t && g.covariance.Cols() == t;
}

}  // namespace

// Cx(+) = (I - K A) Cx(-) (made symmetric) and x := x - K w over the
// groups' used rows, the observation covariance block diagonal by group;
// the state written back (remote record, time offset with GLONASS, each
// listed satellite's ambiguity, base mark 0, ambiguity base, status 0,
// lock rejections 0). 0, or 1 with "Only one remote supported by KF",
// "Internal error: m_CxMinus not available", "InternalError: TotalObs
// mixup in KF", "Failure inverting Matrix in KF" or "Matrix/vector
// mulitplication failure (XPlus)" (a non-finite misclosure or correction);
// on failure nothing of the state, m_CxPlus or the validity changes.
FilterStatus CKalmanFilter::ComputeGainAndUpdate(std::int32_t count, CMeasGroup* const* groups) {
  if (allocated == 0 || data == nullptr || !upd.HasIndexes())
    return failure.SetText(kNotAllocated), kFilterError;
  CDataSet& d = *data;
  if (d.remoteCount != 1) return failure.SetText(kOneRemote), kFilterError;
  const std::int32_t m = d.activeStates;
  if ((validity & kCxMinusValid) == 0 || m < kStatesPerRemote || m > m_CxMinus.Rows() ||
      m > m_CxMinus.Cols() || m > upd.cov.AllocatedCols() || m > upd.cov.AllocatedRows() ||
      m > kMaxGainStates)
    return failure.SetText(kNoCxMinus), kFilterError;
  for (std::int32_t g = 0; g < count; ++g)
    if (groups[g] == nullptr || !GroupSound(*groups[g], m, upd.s.AllocatedRows()))
      return failure.SetText(kTotalObs), kFilterError;

  // The working covariance starts as the upper triangle of Cx(-).
  upd.cov.Resize(m, m);
  for (std::int32_t i = 0; i < m; ++i)
    std::copy(m_CxMinus.Row(i) + i, m_CxMinus.Row(i) + m, upd.cov.Row(i) + i);
  upd.dx.Resize(m);
  for (std::int32_t k = 0; k < m; ++k) upd.dx[k] = 0.0;
  GainStep step(upd, m);
  for (std::int32_t g = 0; g < count; ++g) {
    if (groups[g]->trueObsCount == 0) continue;
    const GroupResult r = step.Apply(*groups[g]);
    if (r == kGroupNotPositive) return failure.SetText(kInvertFailed), kFilterError;
    if (r == kGroupNotFinite) return failure.SetText(kXPlusFailed), kFilterError;
  }
  for (std::int32_t k = 0; k < m; ++k)
    if (!std::isfinite(upd.dx[k])) return failure.SetText(kXPlusFailed), kFilterError;

  m_CxPlus.Resize(m, m);
  GainStep::MirrorUpper(upd.cov, m_CxPlus, m);
  validity = (validity | kCxPlusValid) & ~kCxUnrepaired;
  failure.text[0] = '\0';

  // x := x - dx.
  StationData& remote = d.remotes[0];
  StationPosRecord& rec = *remote.pos;
  for (int k = 0; k < 3; ++k) {
    rec.ecef[k] -= upd.dx[k];
    rec.velocity[k] -= upd.dx[kVelocityState + k];
  }
  rec.positionSet = 1;
  rec.time = d.correctedTime;
  const DatumRecord* geo = settings.datum != nullptr ? settings.datum : d.datums.GetWgs84Datum();
  GeodeticPoint point{rec.latitude, rec.longitude, rec.height};
  DatumEcefToGeodetic(rec.ecef[0], rec.ecef[1], rec.ecef[2], &point, geo);
  rec.latitude = point.latitude;
  rec.longitude = point.longitude;
  rec.height = point.height;
  if (settings.useGlonass != 0) timeOffset -= upd.dx[kTimeOffsetState];

  const std::int32_t baselines = std::clamp(d.baselineCount, 0, kMaxBaselines);
  for (std::int32_t b = 0; b < baselines; ++b) {
    BaselineData& bl = d.baselines[b];
    if (bl.valid == 0) continue;
    const std::int32_t sats = std::min(bl.satCount, kMaxChannels);
    for (std::int32_t i = 1; i < sats; ++i) {
      const std::int32_t prn = bl.prns[i];
      const std::int32_t k = bl.firstAmbState + i - 1;
      if (prn < 1 || prn > kMaxPrn || k < kFirstAmbiguityState || k >= m) continue;
      DDSlot& slot = bl.dd[prn];
      slot.ambiguity -= upd.dx[k];
      slot.baseMark = 0;
      slot.ambBasePrn = bl.prns[0];
      slot.status = kAmbContinuing;
      bl.lockRejects[prn] = 0;
    }
  }
  return kFilterOk;
}
