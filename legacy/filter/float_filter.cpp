/*
 * Sets up the float filter's storage and numbers before any epoch is processed. The allocators
 * fill the context's matrices, and the start-value step turns the options into initial covariance,
 * process noise and scalar measurement variances. The variance builder then spreads those scalars
 * over the R matrices, so it has to run after both. All results stay in the shared context, where
 * the prediction and the update read them.
 */
#include "legacy/filter/float_filter.h"

#include "gnss/core/last_error.h"
#include "legacy/context/legacy_alloc.h"

namespace {

constexpr const char* kNoMemory = "Error: Not enough memory";

// The error text is set here, so callers need only pass on the failure.
bool Take(LegacyContext& context, row_matrix& matrix, std::int32_t rows, std::int32_t cols) {
  if (take_matrix(context, matrix, rows, cols)) return true;
  SetLastErrorText(kNoMemory);
  return false;
}

// Filling the full size lets an update with fewer rows use the leading block as it stands. A
// variance of 0.25 gives 0.25 on the diagonal and 0.125 elsewhere.
void FillDdVariance(row_matrix& matrix, double variance) {
  for (int i = 0; i < kMaxDdRows; ++i) {
    for (int j = 0; j < kMaxDdRows; ++j) matrix[i][j] = i == j ? variance : 0.5 * variance;
  }
}

// Widening before the multiplication keeps the product from being rounded to single precision.
double Squared(float sd) {
  const double value = sd;
  return value * value;
}

}  // namespace

void reset_filter_flags(LegacyContext& context) {
  context.filter.prev_continuous = 0;
  context.filter.prev_kinematic = 0;
}

std::int32_t alloc_filter_matrices(LegacyContext& context) {
  filter_matrices& m = context.matrices;
  // The && chain stops at the first failure; matrices taken before it stay in the context.
  const bool taken = Take(context, m.P, kMaxStates, kMaxStates) &&
                     Take(context, m.P_post, kMaxStates, kMaxStates) &&
                     Take(context, m.R_code, kMaxDdRows, kMaxDdRows) &&
                     Take(context, m.R_pcode, kMaxDdRows, kMaxDdRows) &&
                     Take(context, m.R_phase, kMaxDdRows, kMaxDdRows) &&
                     Take(context, m.R_doppler, kMaxDdRows, kMaxDdRows) &&
                     Take(context, m.H_code, kMaxDdRows, kMaxStates) &&
                     Take(context, m.H_pcode, kMaxDdRows, kMaxStates) &&
                     Take(context, m.H_phase, kMaxDdRows, kMaxStates) &&
                     Take(context, m.H_doppler, kMaxDdRows, kMaxStates) &&
                     Take(context, m.lsq_var_code, kMaxDdRows, kMaxDdRows) &&
                     Take(context, m.lsq_var_doppler, kMaxDdRows, kMaxDdRows);
  return taken ? 0 : 1;
}

std::int32_t alloc_gain_matrices(LegacyContext& context) {
  filter_matrices& m = context.matrices;
  const bool taken =
      Take(context, m.FP, kMaxStates, kMaxStates) && Take(context, m.PHt, kMaxStates, kMaxDdRows) &&
      Take(context, m.HPHt, kMaxDdRows, kMaxDdRows) &&
      Take(context, m.S_inv, kMaxDdRows, kMaxDdRows) &&
      Take(context, m.K, kMaxStates, kMaxDdRows) && Take(context, m.KH, kMaxStates, kMaxStates) &&
      Take(context, m.chol_L, kMaxStates, kMaxStates) &&
      Take(context, m.chol_M, kMaxStates, kMaxStates);
  return taken ? 0 : 1;
}

void build_variance_matrices(LegacyContext& context) {
  filter_matrices& m = context.matrices;
  const filter_values& f = context.filter;
  FillDdVariance(m.R_code, f.var_range);
  FillDdVariance(m.R_phase, f.var_phase);
  FillDdVariance(m.R_doppler, f.var_doppler);
  FillDdVariance(m.R_pcode, f.var_pcode);
}

// var_range is left alone, so a later build_variance_matrices call puts the option's variance back
// into R_code.
void set_code_variance_matrix(LegacyContext& context, double variance) {
  FillDdVariance(context.matrices.R_code, variance);
}

void set_filter_start_values(LegacyContext& context) {
  const cfg_options& o = context.options;
  filter_values& f = context.filter;
  row_matrix& post = context.matrices.P_post;

  // The GLONASS-GPS time offset is a state only with GLONASS satellites.
  if (context.settings.glonass != 0 && o.gln_toff.on != 0) {
    f.gln_time_state = 1;
    f.gln_time_offset = o.gln_toff.value;
    f.gln_initial = o.gln_toff.value;
    f.gln_initial_var = o.gln_toff.sd * o.gln_toff.sd;
    f.gln_noise = o.gln_toff.noise;
    f.proc_noise[6] = o.gln_toff.noise;
    post[6][6] = f.gln_initial_var;
  } else {
    // With zero variance and zero noise, row and column 6 of P stay zero if they start so, and the
    // gain never moves this state. The later states keep their indices either way.
    f.gln_time_state = 0;
    f.gln_time_offset = 0.0;
    f.gln_initial = 0.0;
    f.proc_noise[6] = 0.0;
    post[6][6] = 0.0;
  }
  // The a-posteriori covariance.
  for (int i = 0; i < 3; ++i) post[i][i] = Squared(o.remote_sd);
  for (int i = 3; i < 6; ++i) post[i][i] = kVelocityStartVariance;
  for (int i = 7; i < kMaxStates; ++i) post[i][i] = kAmbiguityStartVariance;
  // The process noise.
  for (int i = 0; i < 3; ++i) f.proc_noise[i] = o.pos_density;
  for (int i = 3; i < 6; ++i) f.proc_noise[i] = o.vel_density;
  for (int i = 7; i < kMaxStates; ++i) f.proc_noise[i] = o.bias_density;
  // P = P+.
  for (int i = 0; i < kMaxStates; ++i) {
    // Only the diagonal was written above, so any old off-diagonal terms in P+ would be carried
    // into P.
    for (int j = 0; j < kMaxStates; ++j) context.matrices.P[i][j] = post[i][j];
  }
  // The measurement variances.
  f.var_range = Squared(o.range_sd);
  // These are scalars only; the R matrices keep their old contents until build_variance_matrices
  // runs.
  f.var_phase = Squared(o.phase_sd);
  f.var_doppler = Squared(o.phase_rate_sd);
  f.var_pcode = Squared(o.pcode_sd);
  f.amb_reset_var = kAmbiguityStartVariance;
}
