/*
 * Finds the remote position by iterated least squares on double-differenced code ranges, and
 * supplies helpers for the variance pattern, position covariance and residual RMS. A driver
 * prepares the cached weights, then repeats a step that clears the work arrays, forms one row per
 * usable satellite, solves a 3 x 3 system and recomputes the residuals at the moved position. The
 * P.Ht and H.P.Ht matrices serve as scratch space, and the inverted normal matrix stays in the
 * latter until the covariance transfer reads it. The cached inverses are keyed by their size
 * alone, so the weights must be prepared for the current list before a step uses all rows.
 */
#include "legacy/filter/code_lsq.h"

#include <algorithm>
#include <cmath>

#include "gnss/core/last_error.h"
#include "legacy/context/legacy_alloc.h"
#include "legacy/filter/legacy_matrix.h"
#include "legacy/filter/message_log.h"
#include "legacy/filter/sat_positions.h"

namespace {

constexpr const char* kNoMemory = "Error: Not enough memory";
constexpr const char* kVarianceInversion = "Error: Inversion failure for Variance Matrix";
constexpr const char* kNoBase = "Fatal Error: No base satellite";
constexpr const char* kNormalInversion = "Error: Inversion failure for LSQ Normal Matrix";
constexpr const char* kRemoteToMaster = "Setting Remote->Master Coords for bl: %.3lf ";
constexpr const char* kInversionFailed = "Inversion failed at this epoch";
constexpr const char* kNotConverged = "This epoch did not converge ";

constexpr std::int32_t kMaxSteps = 7;
constexpr double kFarRemote = 1.0e7;  // m from the master
constexpr int kPosStates = 3;
constexpr int kVelFirst = 3, kVelEnd = 6;  // velocity states 3-5
constexpr int kAmbFirst = 7;               // ambiguity states 7-31
constexpr std::int32_t kRmsModeNew = 1;
constexpr int kFieldOfSelector[4] = {0, 2, 1, 3};
// Must stay equal to kFieldOfSelector[kCodeSelector]: the residuals are written through this index
// and read back for the RMS through the selector.
constexpr int kCodeField = 2;
constexpr std::int32_t kCodeSelector = 1;

// Double differences share the base satellite's noise, so any two of them have a covariance of
// half their variance.
void FillPattern(double** matrix, std::int32_t n, double variance) {
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t j = 0; j < n; ++j) matrix[i][j] = i == j ? variance : 0.5 * variance;
  }
}

// An empty state list gives count - 1 = -1, which becomes 0 here; the upper limit keeps the fills
// inside the matrices.
std::int32_t ClampRows(std::int32_t n) { return std::clamp(n, 0, kMaxDdRows); }

}  // namespace

double lsq_range(const double a[3], const double b[3]) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

// This is the gradient of rho_ri - rho_rb with respect to the remote; the master's ranges do not
// depend on it and drop out.
void lsq_design_row(const double xr[3], const double sat_i[3], double rho_ri, const double sat_b[3],
                    double rho_rb, double row[3]) {
  for (int a = 0; a < kPosStates; ++a)
    row[a] = (xr[a] - sat_i[a]) / rho_ri - (xr[a] - sat_b[a]) / rho_rb;
}

void reset_lsq_state(LegacyContext& context) {
  context.lsq.built_size = 0;
  context.lsq.correlation_size = 0;
}

std::int32_t alloc_lsq_matrices(LegacyContext& context) {
  if (take_matrix(context, context.matrices.lsq_correlation, kMaxDdRows, kMaxDdRows)) return 0;
  SetLastErrorText(kNoMemory);
  return 1;
}

// Overwrites any inverses held in these matrices without touching built_size, so an inversion for
// the same n has to follow.
void build_dd_variance_matrices(LegacyContext& context, std::int32_t n) {
  n = ClampRows(n);
  FillPattern(context.matrices.lsq_var_code.get(), n, context.filter.var_range);
  FillPattern(context.matrices.lsq_var_doppler.get(), n, context.filter.var_doppler);
}

std::int32_t invert_dd_variance_matrices(LegacyContext& context, std::int32_t n) {
  n = ClampRows(n);
  if (matrix_cholesky_invert(context.matrices.lsq_var_code.get(), n) != 0 ||
      matrix_cholesky_invert(context.matrices.lsq_var_doppler.get(), n) != 0) {
    SetLastErrorText(kVarianceInversion);
    log_message(context, kVarianceInversion);
    return 3;
  }
  return 0;
}

void prepare_dd_variance_matrices(LegacyContext& context) {
  const std::int32_t n = context.lists.state_count - 1;
  // Only the size is compared. After a change of var_range or var_doppler at the same satellite
  // count, reset_lsq_state is what forces a rebuild.
  if (context.lsq.built_size == n) return;
  build_dd_variance_matrices(context, n);
  invert_dd_variance_matrices(context, n);
  context.lsq.built_size = n;
}

// Everything is cleared before the base is looked up, so even a false return has already wiped the
// previous residuals.
bool start_lsq_step(LegacyContext& context, row_matrix& H) {
  lsq_state& l = context.lsq;
  filter_matrices& m = context.matrices;
  std::fill(std::begin(l.observed), std::end(l.observed), 0.0);
  std::fill(std::begin(context.dd_resid_table), std::end(context.dd_resid_table), dd_resid_entry{});
  std::fill(std::begin(l.residuals), std::end(l.residuals), dd_resid_entry{});
  matrix_zero(m.PHt.get(), kMaxStates, kMaxDdRows);
  matrix_zero(m.HPHt.get(), kMaxDdRows, kMaxDdRows);
  matrix_zero(H.get(), kMaxDdRows, kMaxStates);
  std::fill(std::begin(l.rhs), std::end(l.rhs), 0.0);
  std::fill(std::begin(l.correction), std::end(l.correction), 0.0);
  if (lsq_list_prn(context.lists.dd_prn_list[0])) return true;
  log_message(context, kNoBase);
  return false;
}

std::int32_t dd_lsq_step(LegacyContext& context, double** A, std::int32_t k, std::int32_t n,
                         double** inverse, double variance, double x[3], const char* failure_text) {
  lsq_state& l = context.lsq;
  double** T = context.matrices.PHt.get();
  double** N = context.matrices.HPHt.get();
  // The cached inverse fits only the full set of rows. The corner of an inverse is not the inverse
  // of the corner, so a reduced set needs the closed form below.
  if (k == n) {
    mat_mult(A, k, kPosStates, inverse, k, k, T, 1);
  } else {
    // The inverse of (variance / 2)(I + 11t) is (2 / variance)(I - 11t / (k + 1)).
    const double scale = 2.0 / variance;
    for (int a = 0; a < kPosStates; ++a) {
      double sum = 0.0;
      for (std::int32_t j = 0; j < k; ++j) sum += A[j][a];
      // Dividing by k + 1 instead of k comes from the inverse's 11t / (k + 1) term. With variance
      // 4 and a column 1, 2, 3 the value is 6 / 4 = 1.5 and the scale 0.5, giving -0.25, 0.25,
      // 0.75; multiplying these by the pattern (4 diagonal, 2 elsewhere) returns 1, 2, 3.
      const double mean = sum / static_cast<double>(k + 1);
      for (std::int32_t j = 0; j < k; ++j) T[a][j] = scale * (A[j][a] - mean);
    }
  }
  // N has at most rank k, so fewer than three rows cannot determine a position.
  mat_mult(T, kPosStates, k, A, k, kPosStates, N, 0);
  if (matrix_cholesky_invert(N, kPosStates) != 0) {
    SetLastErrorText(failure_text);
    log_message(context, failure_text);
    return kLsqFailure;
  }
  mat_vec_mult(T, kPosStates, k, l.misclosure, k, l.rhs);
  mat_vec_mult(N, kPosStates, kPosStates, l.rhs, kPosStates, l.correction);
  bool converged = true;
  bool finite = true;
  for (int a = 0; a < kPosStates; ++a) {
    if (!std::isfinite(l.correction[a])) finite = false;
    // Written as a negated "less than" so that a NaN, which fails every comparison, counts as not
    // converged.
    if (!(std::fabs(l.correction[a]) < kLsqConvergence)) converged = false;
  }
  if (finite) {
    // Subtracted because the misclosure is computed minus observed. One non-finite component holds
    // back all three, leaving x as it was.
    for (int a = 0; a < kPosStates; ++a) x[a] -= l.correction[a];
  }
  return converged ? kLsqConverged : kLsqStep;
}

std::int32_t lsq_position(LegacyContext& context, std::int32_t update_cov, std::int32_t exclude_prn,
                          double* rms_out) {
  lsq_state& l = context.lsq;
  filter_matrices& m = context.matrices;
  if (!start_lsq_step(context, m.H_code)) return kLsqFailure;
  const std::uint32_t* list = context.lists.dd_prn_list;
  const std::uint32_t base = list[0];

  const pos_rec* master_sats = context.tables.master_sats.get();
  const pos_rec* remote_sats = context.tables.remote_sats.get();
  const sat_meas_rec* master_meas = context.tables.master_meas.get();
  const sat_meas_rec* remote_meas = context.tables.remote_meas.get();
  const double* xm = context.master.pos;
  double* xr = context.remote.pos;
  const std::int32_t count = std::clamp(context.lists.state_count, 0, kListEntries);
  const std::int32_t n = count - 1;
  // Applied to entries from 1 on only: naming the base as exclude_prn does not remove it.
  auto used = [&](std::uint32_t prn) {
    return lsq_list_prn(prn) && static_cast<std::int32_t>(prn) != exclude_prn;
  };
  const double rho_mb = lsq_range(xm, master_sats[base].pos);
  const double rho_rb = lsq_range(xr, remote_sats[base].pos);
  const double observed_base = master_meas[base].ca_range - remote_meas[base].ca_range;
  double** A = m.H_code.get();
  std::int32_t k = 0;
  for (std::int32_t i = 1; i < count; ++i) {
    const std::uint32_t prn = list[i];
    if (!used(prn)) continue;
    const double rho_mi = lsq_range(xm, master_sats[prn].pos);
    const double rho_ri = lsq_range(xr, remote_sats[prn].pos);
    const double computed = (rho_mb - rho_rb) - rho_mi + rho_ri;
    const double observed = observed_base - master_meas[prn].ca_range + remote_meas[prn].ca_range;
    l.misclosure[k] = computed - observed;
    // Takes out the part that depends on the remote, so the residual after the step needs only the
    // new ranges. With a misclosure of 5 m and a range difference of 100 m, -95 is stored; if the
    // step makes the difference 96 m, the residual is 1 m.
    l.observed[i] = l.misclosure[k] - (rho_ri - rho_rb);
    lsq_design_row(xr, remote_sats[prn].pos, rho_ri, remote_sats[base].pos, rho_rb, A[k]);
    ++k;
  }

  const std::int32_t result = dd_lsq_step(context, A, k, n, m.lsq_var_code.get(),
                                          context.filter.var_range, xr, kNormalInversion);
  // Leaves before the outputs: *rms_out and both covariances keep their earlier values.
  if (result == kLsqFailure) return kLsqFailure;

  // Residuals at the new position.
  const double new_rho_rb = lsq_range(xr, remote_sats[base].pos);
  std::int32_t rows = 0;
  for (std::int32_t i = 1; i < count; ++i) {
    const std::uint32_t prn = list[i];
    if (!used(prn)) continue;
    const double v = l.observed[i] + lsq_range(xr, remote_sats[prn].pos) - new_rho_rb;
    // The table is indexed by list entry, so a skipped satellite leaves a zero there; l.residuals
    // is packed, so the RMS counts only the rows used.
    context.dd_resid_table[i - 1].field[kCodeField] = v;
    l.residuals[rows++].field[kCodeField] = v;
  }

  if (rms_out != nullptr) {
    *rms_out = dd_residual_rms(context, l.residuals, rows,
                               context.settings.rms_mode == kRmsModeNew ? 1 : 0, kCodeSelector);
  }
  // The position covariance follows the solution when asked.
  if (update_cov != 0) {
    // H.P.Ht still holds the inverted normal matrix from dd_lsq_step. This runs on every step that
    // does not fail, and the successive ratios multiply out to last variance over original, so the
    // cross terms are not scaled twice.
    set_position_covariance(m.HPHt.get(), m.P.get());
    set_position_covariance(m.HPHt.get(), m.P_post.get());
  }
  return result;
}

namespace {

std::int32_t SolveCode(LegacyContext& context, std::int32_t update_cov, std::int32_t exclude_prn,
                       double* rms_out) {
  prepare_dd_variance_matrices(context);
  const double baseline = lsq_range(context.master.pos, context.remote.pos);
  // Restarting from the master gives the linearised steps a nearby starting point.
  if (baseline > kFarRemote) {
    std::copy(std::begin(context.master.pos), std::end(context.master.pos),
              std::begin(context.remote.pos));
    log_format(context, kRemoteToMaster, baseline);
  }
  // Iterate until the step converges or the steps run out.
  for (std::int32_t step = 0; step < kMaxSteps; ++step) {
    // Each successful step overwrites the RMS and covariance, so running out of steps leaves those
    // of the last one.
    const std::int32_t r = lsq_position(context, update_cov, exclude_prn, rms_out);
    if (r == kLsqConverged) return kLsqSolved;
    if (r != kLsqStep) {
      log_message(context, kInversionFailed);
      return kLsqInversionFailed;
    }
  }
  log_message(context, kNotConverged);
  return kLsqNotConverged;
}

}  // namespace

std::int32_t lsq_code_solution(LegacyContext& context, std::int32_t update_cov) {
  const std::int32_t r = SolveCode(context, update_cov, -1, nullptr);
  // Only a converged position is stamped, although failed runs may have moved the remote too.
  if (r == kLsqSolved) set_pos_record(context, context.remote, -1.0, nullptr, nullptr);
  return r;
}

std::int32_t lsq_code_solution_rms(LegacyContext& context, std::int32_t update_cov,
                                   std::int32_t exclude_prn, double* rms_out) {
  return SolveCode(context, update_cov, exclude_prn, rms_out);
}

void set_position_covariance(double** Ninv, double** P) {
  double old[kPosStates];
  // The old variances are saved first because the block copy below destroys them and the ratios
  // need them.
  for (int r = 0; r < kPosStates; ++r) old[r] = P[r][r];
  for (int r = 0; r < kPosStates; ++r) {
    for (int c = 0; c < kPosStates; ++c) P[r][c] = Ninv[r][c];
  }
  for (int r = 0; r < kPosStates; ++r) {
    // A position that had no variance has no correlation to carry.
    const bool carried = old[r] > 0.0;
    // A ratio of variances, not of standard deviations: from 4 to 1 m^2 it is 0.25, and a cross
    // term of 0.8 becomes 0.2.
    const double ratio = carried ? Ninv[r][r] / old[r] : 0.0;
    auto scale = [&](int c) {
      P[r][c] = carried ? P[r][c] * ratio : 0.0;
      P[c][r] = carried ? P[c][r] * ratio : 0.0;
    };
    // The two ranges step over state 6, whose cross terms stay unscaled.
    for (int c = kVelFirst; c < kVelEnd; ++c) scale(c);
    for (int c = kAmbFirst; c < kMaxStates; ++c) scale(c);
  }
}

std::int32_t dd_correlation_inverse(LegacyContext& context, std::int32_t n) {
  double** C = context.matrices.lsq_correlation.get();
  if (C == nullptr || n < 0 || n > kMaxDdRows) return 1;
  lsq_state& l = context.lsq;
  if (l.correlation_size == n) return 0;
  // Unit variance keeps the weighted sum in the squared units of the residuals.
  FillPattern(C, n, 1.0);
  if (matrix_cholesky_invert(C, n) != 0) {
    // The fill has already overwritten the former inverse, so its size must be forgotten or a
    // later call would take the damaged matrix as valid.
    l.correlation_size = 0;
    return 1;
  }
  l.correlation_size = n;
  return 0;
}

double dd_residual_rms(LegacyContext& context, const dd_resid_entry* entries, std::int32_t n,
                       std::int32_t weighted, std::int32_t selector) {
  // The range check also protects the fixed array v; a negative result cannot be mistaken for an
  // RMS.
  if (selector < 0 || selector > 3 || n < 0 || n > kMaxDdRows) return -1.0;
  const int field = kFieldOfSelector[selector];
  double v[kMaxDdRows];
  for (std::int32_t j = 0; j < n; ++j) v[j] = entries[j].field[field];
  double s = 0.0;
  if (weighted == 0) {
    for (std::int32_t j = 0; j < n; ++j) s += v[j] * v[j];
  } else {
    if (dd_correlation_inverse(context, n) != 0) return -1.0;
    double** C = context.matrices.lsq_correlation.get();
    for (std::int32_t i = 0; i < n; ++i) {
      double row = 0.0;
      for (std::int32_t j = 0; j < n; ++j) row += C[i][j] * v[j];
      // For two residuals of 1 the inverse has 4/3 on the diagonal and -2/3 beside it, so s is 4/3
      // where the unweighted sum is 2: an error common to all rows, as the base would cause,
      // weighs less.
      s += v[i] * row;
    }
  }
  // The mean square over the n - 3 degrees of freedom.
  return n - 3 >= 1 ? std::sqrt(s / static_cast<double>(n - 3)) : std::sqrt(s);
}
