#include "legacy/filter/kalman_update.h"

#include <algorithm>
#include <cmath>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/math/row_matrix.h"
#include "legacy/context/legacy_alloc.h"
#include "legacy/filter/code_lsq.h"
#include "legacy/filter/legacy_matrix.h"
#include "legacy/filter/message_log.h"
#include "legacy/filter/remote_check.h"
#include "legacy/filter/sat_positions.h"

namespace {

// Texts of the update and its recovery.
constexpr const char* kNoMemory = "Error: Not enough memory";
constexpr const char* kTobsError = "Error: tobs error";
constexpr const char* kInversionFailure = "**** Inversion Failure in Kalman Filter ****";
constexpr const char* kPerformingReset = "Performing a filter reset";
constexpr const char* kTooManyResets =
    "Too many resets due to Kalman Filter failures.  Try other direction";
constexpr const char* kNoRecovery =
    "Unable to recover from Kalman Filter failure.  Try other direction";
constexpr const char* kGainNegativeDiagonal = "Error: Not enough memory in choleski 1 - nobs  %d ";
constexpr const char* kGainDivisionByZero = "Error: Division by zero in normal matrix 1";
constexpr const char* kGainNegativeSqrt = "Error: Can't sqrt a neg. number in normal matrix 1";
constexpr const char* kListFormat = " %13.5le";
constexpr const char* kListTitle = "Inversion error: Matrix before inversion";

constexpr std::int32_t kMaxFailingEpochs = 10;  // the next failing epoch ends the run

// Results of matrix_cholesky_invert.
constexpr std::int32_t kInvertNegativeDiagonal = 1;
constexpr std::int32_t kInvertNegativePivot = 3;

// The columns of each design row that are not zero: the rows of a double
// difference touch the position, velocity, time offset and one ambiguity,
// so the products below run over a few columns instead of all of them.
struct row_pattern {
  std::int32_t count[kMaxDdRows];
  std::int32_t column[kMaxDdRows][kMaxStates];
};

void FindPattern(double** H, std::int32_t rows, std::int32_t cols, row_pattern& pattern) {
  for (std::int32_t r = 0; r < rows; ++r) {
    std::int32_t count = 0;
    for (std::int32_t j = 0; j < cols; ++j) {
      if (H[r][j] != 0.0) pattern.column[r][count++] = j;
    }
    pattern.count[r] = count;
  }
}

// y[0..n) += a x[0..n); y and x never overlap (rows of different matrices,
// or different rows of one), which lets the loop run on vectors without
// checks.
inline void AddScaled(double* __restrict y, const double* __restrict x, double a, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) y[i] += a * x[i];
}

// y[from..n) += sum over k of a[k] x[k][from..n), four rows x at a time so
// that y is read and written once per four (none of the rows x is y).
void AddCombination(double* __restrict y, double* const* x, const double* a, std::int32_t count,
                    std::int32_t from, std::int32_t n) {
  std::int32_t k = 0;
  for (; k + 4 <= count; k += 4) {
    const double* __restrict x0 = x[k];
    const double* __restrict x1 = x[k + 1];
    const double* __restrict x2 = x[k + 2];
    const double* __restrict x3 = x[k + 3];
    const double a0 = a[k], a1 = a[k + 1], a2 = a[k + 2], a3 = a[k + 3];
    for (std::int32_t i = from; i < n; ++i) {
      y[i] += (a0 * x0[i] + a1 * x1[i]) + (a2 * x2[i] + a3 * x3[i]);
    }
  }
  for (; k < count; ++k) AddScaled(y + from, x[k] + from, a[k], n - from);
}

// HP (m x n) = H P over the non-zero columns of each row; S (m x m, upper
// triangle and diagonal) = HP Ht + R.
void FormInnovationCovariance(double** P, std::int32_t n, const kalman_group& g,
                              const row_pattern& pattern, double** HP, double** S) {
  double* rows[kMaxStates];
  double a[kMaxStates];
  for (std::int32_t r = 0; r < g.rows; ++r) {
    for (std::int32_t k = 0; k < pattern.count[r]; ++k) {
      const std::int32_t j = pattern.column[r][k];
      rows[k] = P[j];
      a[k] = g.H[r][j];
    }
    std::fill_n(HP[r], n, 0.0);
    AddCombination(HP[r], rows, a, pattern.count[r], 0, n);
  }
  for (std::int32_t r = 0; r < g.rows; ++r) {
    for (std::int32_t c = r; c < g.rows; ++c) {
      double sum = 0.0;
      for (std::int32_t k = 0; k < pattern.count[c]; ++k) {
        const std::int32_t j = pattern.column[c][k];
        sum += HP[r][j] * g.H[c][j];
      }
      S[r][c] = sum + g.R[r][c];
    }
  }
}

// S = Ut U in place (upper triangle), with the tests of the symmetric
// inversion: a diagonal element negative, not a number or below the
// tolerance, or a pivot that is, fails.
bool Factor(double** S, std::int32_t m) {
  for (std::int32_t k = 0; k < m; ++k) {
    if (!(S[k][k] >= 0.0) || std::fabs(S[k][k]) < kCholeskyTolerance) return false;
  }
  // Row by row: row i takes off U[k][i] times each finished row k < i.
  double a[kMaxDdRows];
  for (std::int32_t i = 0; i < m; ++i) {
    for (std::int32_t k = 0; k < i; ++k) a[k] = -S[k][i];
    AddCombination(S[i], S, a, i, i, m);
    const double d = S[i][i];
    if (!(d >= 0.0)) return false;
    const double u = std::sqrt(d);
    if (u < kCholeskyTolerance) return false;
    S[i][i] = u;
    const double scale = 1.0 / u;
    for (std::int32_t j = i + 1; j < m; ++j) S[i][j] *= scale;
  }
  return true;
}

bool AllFinite(const double* v, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) {
    if (!std::isfinite(v[i])) return false;
  }
  return true;
}

bool AllFinite(double** M, std::int32_t rows, std::int32_t cols) {
  for (std::int32_t i = 0; i < rows; ++i) {
    if (!AllFinite(M[i], cols)) return false;
  }
  return true;
}

// z (m) and the m rows X (width each) become U^-t z and U^-t X, forward
// substitution with Ut: row t takes off U[r][t] times each finished row
// r < t, then is divided by U[t][t]. False when a result is not finite.
bool SolveTransposed(double** U, std::int32_t m, double* z, double** X, std::int32_t width) {
  double a[kMaxDdRows];
  for (std::int32_t t = 0; t < m; ++t) {
    for (std::int32_t r = 0; r < t; ++r) {
      a[r] = -U[r][t];
      z[t] += a[r] * z[r];
    }
    AddCombination(X[t], X, a, t, 0, width);
    const double scale = 1.0 / U[t][t];
    z[t] *= scale;
    double* row = X[t];
    for (std::int32_t i = 0; i < width; ++i) row[i] *= scale;
    if (!std::isfinite(z[t]) || !AllFinite(row, width)) return false;
  }
  return true;
}

// One group whose rows touch at least as many states as it has rows, on
// the trial covariance and corrections of the work storage. With S = Ut U,
// G = U^-t H P and z = U^-t v (v the misclosure left by the earlier
// groups): K v = Gt z and K H P = Gt G, so neither S^-1 nor K is formed.
// False when the factorisation fails or a result is not finite.
bool UpdateWide(LegacyContext& context, const kalman_group& g, const row_pattern& pattern,
                std::int32_t n) {
  kalman_work& work = context.kalman_scratch;
  double** P = work.P_trial.get();
  double** G = work.HP.get();
  double** U = work.S.get();
  const std::int32_t m = g.rows;
  FormInnovationCovariance(P, n, g, pattern, G, U);
  double* z = work.innovation;
  for (std::int32_t r = 0; r < m; ++r) {
    double predicted = 0.0;
    for (std::int32_t k = 0; k < pattern.count[r]; ++k) {
      const std::int32_t j = pattern.column[r][k];
      predicted += g.H[r][j] * work.corr[j];
    }
    z[r] = g.w[r] - predicted;
  }
  if (!Factor(U, m) || !SolveTransposed(U, m, z, G, n)) return false;
  double a[kMaxStates];
  AddCombination(work.corr, G, z, m, 0, n);
  if (!AllFinite(work.corr, n)) return false;
  // P - Gt G, the upper triangle of each row i, then mirrored.
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t r = 0; r < m; ++r) a[r] = -G[r][i];
    AddCombination(P[i], G, a, m, i, n);
  }
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t j = i + 1; j < n; ++j) P[j][i] = P[i][j];
  }
  return true;
}

// One group whose rows touch only c < m states (the code rows: position
// and time offset; the Doppler rows: position and velocity). With Hc the
// m x c block of those columns and Pc their rows of P: S = Hc Pcc Hct + R =
// Ut U, B = U^-t Hc, z = U^-t v, M = Bt B (c x c), y = Bt z; then K v = Pct y
// and K H P = Pct M Pc, a rank-c change of P instead of a rank-m one.
bool UpdateNarrow(LegacyContext& context, const kalman_group& g, const std::int32_t* col,
                  std::int32_t c, std::int32_t n) {
  kalman_work& work = context.kalman_scratch;
  double** P = work.P_trial.get();
  double** B = work.HP.get();       // Hc, then U^-t Hc
  double** U = work.S.get();        // S, then U
  double** Pc = work.rows.get();    // the c rows of P before the update
  double** X = work.product.get();  // Hc Pcc, then M Pc
  const std::int32_t m = g.rows;
  double* z = work.innovation;
  for (std::int32_t r = 0; r < m; ++r) {
    double predicted = 0.0;
    for (std::int32_t k = 0; k < c; ++k) {
      B[r][k] = g.H[r][col[k]];
      predicted += B[r][k] * work.corr[col[k]];
    }
    z[r] = g.w[r] - predicted;
  }
  // S = Hc Pcc Hct + R, upper triangle.
  double Pcc[kMaxDdRows][kMaxDdRows];
  for (std::int32_t k = 0; k < c; ++k) {
    std::copy_n(P[col[k]], n, Pc[k]);
    for (std::int32_t l = 0; l < c; ++l) Pcc[k][l] = Pc[k][col[l]];
  }
  for (std::int32_t r = 0; r < m; ++r) {
    for (std::int32_t l = 0; l < c; ++l) {
      double sum = 0.0;
      for (std::int32_t k = 0; k < c; ++k) sum += B[r][k] * Pcc[k][l];
      X[r][l] = sum;
    }
  }
  for (std::int32_t r = 0; r < m; ++r) {
    for (std::int32_t t = r; t < m; ++t) {
      double sum = 0.0;
      for (std::int32_t l = 0; l < c; ++l) sum += X[r][l] * B[t][l];
      U[r][t] = sum + g.R[r][t];
    }
  }
  if (!Factor(U, m) || !SolveTransposed(U, m, z, B, c)) return false;
  double a[kMaxStates];
  // M = Bt B and y = Bt z.
  double M[kMaxDdRows][kMaxDdRows];
  double y[kMaxDdRows] = {};
  AddCombination(y, B, z, m, 0, c);
  for (std::int32_t k = 0; k < c; ++k) {
    for (std::int32_t r = 0; r < m; ++r) a[r] = B[r][k];
    std::fill_n(M[k], c, 0.0);
    AddCombination(M[k], B, a, m, 0, c);
  }
  AddCombination(work.corr, Pc, y, c, 0, n);
  if (!AllFinite(work.corr, n)) return false;
  // X = M Pc, then P - Pct X over the upper triangle.
  for (std::int32_t k = 0; k < c; ++k) {
    std::fill_n(X[k], n, 0.0);
    AddCombination(X[k], Pc, M[k], c, 0, n);
  }
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t k = 0; k < c; ++k) a[k] = -Pc[k][i];
    AddCombination(P[i], X, a, c, i, n);
  }
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t j = i + 1; j < n; ++j) P[j][i] = P[i][j];
  }
  return true;
}

// One group: by the narrow form when its rows touch fewer states than it
// has rows.
bool UpdateGroup(LegacyContext& context, const kalman_group& g, std::int32_t n) {
  row_pattern pattern;
  FindPattern(g.H, g.rows, g.cols, pattern);
  bool used[kMaxStates] = {};
  for (std::int32_t r = 0; r < g.rows; ++r) {
    for (std::int32_t k = 0; k < pattern.count[r]; ++k) used[pattern.column[r][k]] = true;
  }
  std::int32_t col[kMaxStates];
  std::int32_t c = 0;
  for (std::int32_t j = 0; j < g.cols; ++j) {
    if (used[j]) col[c++] = j;
  }
  if (c < g.rows) return UpdateNarrow(context, g, col, c, n);
  return UpdateWide(context, g, pattern, n);
}

// The recovery from a failed inversion.
std::int32_t RecoverFromFailure(LegacyContext& context) {
  kalman_failure_state& k = context.kalman;
  const double now = context.lists.epoch_time;
  if (now != k.last_failure_time) {
    log_message(context, kInversionFailure);
    log_message(context, kPerformingReset);
    if (++k.failures > kMaxFailingEpochs) {
      SetLastErrorText(kTooManyResets);
      return kKalmanFailed;
    }
  }
  k.last_failure_time = now;
  check_remote_position(context, 0.0);
  std::fill(std::begin(context.dd_resid_table), std::end(context.dd_resid_table), dd_resid_entry{});
  if (lsq_code_solution(context, 1) == 0) return kKalmanReset;
  SetLastErrorText(kNoRecovery);
  return kKalmanFailed;
}

}  // namespace

void reset_kalman_failures(LegacyContext& context) {
  context.kalman.failures = 0;
  context.kalman.last_failure_time = 0.0;
}

std::int32_t alloc_kalman_work(LegacyContext& context) {
  kalman_work& w = context.kalman_scratch;
  const bool taken = take_matrix(context, w.P_trial, kMaxStates, kMaxStates) &&
                     take_matrix(context, w.HP, kMaxDdRows, kMaxStates) &&
                     take_matrix(context, w.S, kMaxDdRows, kMaxDdRows) &&
                     take_matrix(context, w.rows, kMaxDdRows, kMaxStates) &&
                     take_matrix(context, w.product, kMaxDdRows, kMaxStates);
  if (taken) return 0;
  SetLastErrorText(kNoMemory);
  return 1;
}

void free_kalman_work(LegacyContext& context) {
  kalman_work& w = context.kalman_scratch;
  w.P_trial.reset();
  w.HP.reset();
  w.S.reset();
  w.rows.reset();
  w.product.reset();
}

std::int32_t kalman_step(LegacyContext& context, std::int32_t ngroups, const kalman_group* groups) {
  // The rows and the states.
  if (ngroups < 1 || groups == nullptr) return kKalmanFailed;
  std::int32_t m = 0, n = 0;
  for (std::int32_t g = 0; g < ngroups; ++g) {
    m += std::max(groups[g].rows, 0);
    n = std::max(n, groups[g].cols);
  }
  if (n <= 0 || m <= 0) return kKalmanFailed;
  // The storage and the groups' sizes.
  kalman_work& work = context.kalman_scratch;
  if (work.P_trial.get() == nullptr || work.HP.get() == nullptr || work.S.get() == nullptr ||
      work.rows.get() == nullptr || work.product.get() == nullptr ||
      context.matrices.P.get() == nullptr || context.matrices.P_post.get() == nullptr) {
    SetLastErrorText(kNoMemory);
    return kKalmanFailed;
  }
  for (std::int32_t g = 0; g < ngroups; ++g) {
    const kalman_group& group = groups[g];
    if (group.rows < 0 || group.rows > kMaxDdRows || group.cols > kMaxStates ||
        (group.rows > 0 && (group.H == nullptr || group.R == nullptr || group.w == nullptr))) {
      SetLastErrorText(kTobsError);
      return kKalmanFailed;
    }
  }
  // The groups one after the other on a copy of P.
  double** P = context.matrices.P.get();
  for (std::int32_t i = 0; i < n; ++i) std::copy_n(P[i], n, work.P_trial[i]);
  std::fill_n(work.corr, n, 0.0);
  for (std::int32_t g = 0; g < ngroups; ++g) {
    if (groups[g].rows == 0) continue;
    if (!UpdateGroup(context, groups[g], n)) return RecoverFromFailure(context);
  }
  double** post = context.matrices.P_post.get();
  for (std::int32_t i = 0; i < n; ++i) {
    work.P_trial[i][i] = std::fabs(work.P_trial[i][i]);
    std::copy_n(work.P_trial[i], n, post[i]);
    std::copy_n(work.P_trial[i], n, P[i]);
  }
  std::copy_n(work.corr, n, context.filter.state_corr);
  return kKalmanUpdated;
}

std::int32_t kalman_update(LegacyContext& context, double** H, double** R, const double* w,
                           std::int32_t nobs, std::int32_t nstates, const char* title) {
  (void)title;
  return kalman_gain_update(context, H, R, w, nobs, nstates);
}

std::int32_t kalman_gain_update(LegacyContext& context, double** H, double** R, const double* w,
                                std::int32_t nobs, std::int32_t nstates) {
  filter_matrices& mx = context.matrices;
  const std::int32_t m = nobs, n = nstates;
  if (m < 1 || m > kMaxDdRows || n < 1 || n > kMaxStates || mx.PHt.get() == nullptr) {
    SetLastErrorText(kTobsError);
    return 1;
  }
  double** P = mx.P.get();
  double** PHt = mx.PHt.get();
  double** S = mx.S_inv.get();
  double** K = mx.K.get();
  double** KH = mx.KH.get();
  // P Ht and S = H P Ht + R.
  const auto form_s = [&] {
    mat_mult(P, n, n, H, m, n, PHt, 2);
    mat_mult(H, m, n, PHt, n, m, S, 0);
    for (std::int32_t i = 0; i < m; ++i) {
      for (std::int32_t j = 0; j < m; ++j) S[i][j] += R[i][j];
    }
  };
  form_s();
  // The inverse.
  const std::int32_t inverted = matrix_cholesky_invert(S, m);
  if (inverted == kInvertNegativeDiagonal) {
    log_format(context, kGainNegativeDiagonal, m);
    return 1;
  }
  if (inverted == kInvertNegativePivot) {
    log_message(context, kGainNegativeSqrt);
    form_s();
    print_matrix(S, m, m, context.files.solution.get(), kListFormat, kListTitle);
    return 0;
  }
  if (inverted != 0 || !AllFinite(S, m, m)) {
    log_message(context, kGainDivisionByZero);
    return 0;
  }
  // The gain and the corrections; nothing is kept unless the
  // corrections are finite.
  mat_mult(PHt, n, m, S, m, m, K, 0);
  double dx[kMaxStates];
  mat_vec_mult(K, n, m, w, m, dx);
  for (std::int32_t i = 0; i < n; ++i) {
    if (!std::isfinite(dx[i])) {
      log_message(context, kGainDivisionByZero);
      return 0;
    }
  }
  mat_mult(K, n, m, H, m, n, KH, 0);
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t j = 0; j < n; ++j) KH[i][j] = (i == j ? 1.0 : 0.0) - KH[i][j];
  }
  double** post = mx.P_post.get();
  mat_mult(KH, n, n, P, n, n, post, 0);
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t j = i + 1; j < n; ++j) post[j][i] = post[i][j];
  }
  const std::int32_t states = std::clamp(context.filter.num_states, 0, kMaxStates);
  for (std::int32_t i = 0; i < states; ++i) std::copy_n(post[i], states, P[i]);
  for (std::int32_t i = 0; i < n; ++i) context.filter.state_corr[i] += dx[i];
  return 0;
}

void apply_state_corrections(LegacyContext& context) {
  double* corr = context.filter.state_corr;
  pos_rec& remote = context.remote;
  for (int i = 0; i < 3; ++i) remote.pos[i] -= corr[i];
  set_pos_record(context, remote, -1.0, nullptr, nullptr);
  for (int i = 0; i < 3; ++i) remote.vel[i] -= corr[3 + i];
  if (context.filter.gln_time_state != 0) context.filter.gln_time_offset -= corr[6];
  const epoch_lists& l = context.lists;
  const std::int32_t count = std::min(l.state_count, kListEntries);
  for (std::int32_t k = 1; k < count && 6 + k < kMaxStates; ++k) {
    channel_rec& ch = context.tables.channels[l.dd_prn_list[k]];
    ch.float_amb -= corr[6 + k];
    ch.status = 0;
    ch.base_prn = l.dd_prn_list[0];
    ch.flags = 0;
  }
  std::fill_n(corr, kMaxStates, 0.0);
}
