// The strip's solutions: the double-difference code solution that starts a
// range and the carrier-phase solution with the biases it leaves.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/math/vec3.h"
#include "legacy/filter/code_lsq.h"
#include "legacy/filter/legacy_matrix.h"
#include "legacy/filter/message_log.h"
#include "legacy/filter/solution_output.h"
#include "legacy/static/strips.h"

namespace {

constexpr const char* kCodeInversion = "Error: Inversion failed, on code solution";
constexpr const char* kCodeConvergence = "Error: No convergence, on code solution";
constexpr const char* kCodeHeader = "\n************* CODE SOLUTION **************\n";
constexpr const char* kPhaseHeader = "\n************* PHASE SOLUTIONS **************\n";
constexpr const char* kWeightFailed = "Error: Unable to create weight matrix for strip processing";
constexpr const char* kNoMemory = "Error: Not enough memory";
constexpr const char* kNoBase = "Fatal Error: No base satellite";
constexpr const char* kNormalMemory =
    "Error: Normal Matrix:Not enough memory in choleski - nobs  %d ";
constexpr const char* kNormalZero = "Error: Normal Matrix:Division by zero in normal matrix";
constexpr const char* kNormalSqrt =
    "Error: Normal Matrix:Can't sqrt a neg. number in normal matrix";

constexpr std::int32_t kCodeSteps = 7;
constexpr double kConverged = 0.0001;          // m, every component of the step
constexpr double kVelocityVariance = 1.0;      // (m/s)^2 given to the velocities
constexpr double kAmbiguityVariance = 0.0001;  // m^2: the biases are held
constexpr std::int32_t kFirstAmbiguity = 7;    // state of the first ambiguity
constexpr int kCarrierField = 0;               // of dd_resid_entry
constexpr int kTextSize = 160;

// Zero marks an empty list entry, and the upper bound keeps the PRN a valid index into tables of
// kSatSlots records.
bool UsablePrn(std::uint32_t prn) {
  return prn != 0 && prn < static_cast<std::uint32_t>(kSatSlots);
}

// The weight of n double-difference rows: the inverse of the leading n x n
// block of the filter's phase covariance (sigma^2 diagonal, sigma^2/2 off it,
// the base being common to every row). Inverted again only when n changes.
std::int32_t PhaseWeight(LegacyContext& c, std::int32_t n) {
  strip_state& st = c.strips;
  if (st.weight.get() == nullptr || c.matrices.R_phase.get() == nullptr) {
    SetLastErrorText(kNoMemory);
    return kPhaseError;
  }
  // Only the row count is compared, so code that changes R_phase must also zero weight_rows to
  // have the weight rebuilt.
  if (st.weight_rows == n) return kPhaseConverged;
  // Zeroed before the old inverse is overwritten: if the inversion fails, the next call cannot
  // take the half-done matrix for a finished one.
  st.weight_rows = 0;
  for (std::int32_t i = 0; i < n; ++i) std::copy_n(c.matrices.R_phase[i], n, st.weight[i]);
  // The inverse replaces the block in place. For n = 2 and sigma = 1 the block {1, 0.5; 0.5, 1}
  // becomes {4/3, -2/3; -2/3, 4/3}.
  if (choleski(c, st.weight.get(), n) != 0) {
    SetLastErrorText(kWeightFailed);
    return kPhaseInversion;
  }
  st.weight_rows = n;
  return kPhaseConverged;
}

// The normal matrix's failure, with its code from choleski.
void NormalFailure(LegacyContext& c, std::int32_t code, std::int32_t n) {
  // Code 1 sets the last-error text with the row count; every other code goes through log_message.
  if (code == 1) {
    char text[kTextSize];
    std::snprintf(text, sizeof text, kNormalMemory, n);
    SetLastErrorText(text);
  } else if (code == 2) {
    log_message(c, kNormalZero);
  } else {
    log_message(c, kNormalSqrt);
  }
}

}  // namespace

// Repeats the code least squares for up to kCodeSteps steps, then takes the carrier biases at the
// position reached. Returns 0 on success and 1 on any failure.
std::int32_t strip_code_solution(LegacyContext& context) {
  LegacyContext& c = context;
  std::int32_t r = kLsqStep;
  for (std::int32_t i = 0; i < kCodeSteps; ++i) {
    r = lsq_position(c, 0, -1, nullptr);
    if (r != kLsqStep) break;
  }
  // Codes above kLsqConverged are reported as a failed inversion, and only then is any other
  // unconverged code reported as no convergence, so the two tests must stay in this order.
  if (r > kLsqConverged) {
    log_message(c, kCodeInversion);
    return 1;
  }
  if (r != kLsqConverged) {
    log_message(c, kCodeConvergence);
    return 1;
  }
  std::FILE* out = c.files.solution.get();
  if (out != nullptr) std::fputs(kCodeHeader, out);
  write_solution(c, 0);
  if (out != nullptr) std::fputs(kPhaseHeader, out);
  // Must follow convergence, since the biases absorb whatever error the remote position has now.
  // Bias mode returns before the covariance is touched.
  return strip_phase_solution(c, 0, c.lists.dd_prn_list, kPhaseBiases) == kPhaseConverged ? 0 : 1;
}

// Each call makes at most one least-squares step on the remote position, so a caller repeats it
// while it returns kPhaseStep. In kPhaseBiases mode the position is held and the biases are
// solved; in any other mode the biases are held and c.remote.pos moves.
std::int32_t strip_phase_solution(LegacyContext& context, std::int32_t set_covariance,
                                  const std::uint32_t* list, std::int32_t mode) {
  LegacyContext& c = context;
  filter_matrices& m = c.matrices;
  sat_tables& t = c.tables;

  std::fill(std::begin(c.dd_resid_table), std::end(c.dd_resid_table), dd_resid_entry{});
  if (m.H_phase.get() == nullptr || m.PHt.get() == nullptr || m.HPHt.get() == nullptr) {
    SetLastErrorText(kNoMemory);
    return kPhaseError;
  }
  matrix_zero(m.H_phase.get(), kMaxDdRows, kMaxStates);
  matrix_zero(m.PHt.get(), kMaxStates, kMaxDdRows);
  matrix_zero(m.HPHt.get(), kMaxDdRows, kMaxDdRows);

  const std::uint32_t b = list[0];
  if (!UsablePrn(b)) {
    SetLastErrorText(kNoBase);
    return kPhaseError;
  }

  // One row per satellite after the base.
  const double lambda = kSolutionL1Wavelength;
  const double* M = c.master.pos;
  double* R = c.remote.pos;
  const double rho_mb = EcefHypotDistance(M, t.master_sats[b].pos);
  const double rho_rb = EcefHypotDistance(R, t.remote_sats[b].pos);
  const double pb = t.remote_meas[b].ca_range;
  double v[kMaxDdRows] = {};
  std::int32_t n = 0;
  // Empty entries are skipped rather than ending the list, so gaps are allowed.
  for (std::int32_t i = 1; i < kListEntries; ++i) {
    const std::uint32_t s = list[i];
    if (s == 0) continue;
    if (!UsablePrn(s)) continue;
    channel_rec& ch = t.channels[s];
    // The double difference is formed once per epoch and reused by later steps, as it depends on
    // the measurements and not on the position.
    if (ch.dd_time != c.lists.epoch_time) {
      ch.dd_time = c.lists.epoch_time;
      ch.dd_phase = (t.master_meas[b].phase - t.remote_meas[b].phase) - t.master_meas[s].phase +
                    t.remote_meas[s].phase;
    }
    const double rho_ms = EcefHypotDistance(M, t.master_sats[s].pos);
    const double rho_rs = EcefHypotDistance(R, t.remote_sats[s].pos);
    if (mode == kPhaseBiases) {
      // The bias, in metres, is what makes the residual below zero at the present position. If
      // lambda * dd_phase is 2.50 and the ranges add up to -2.20, float_amb becomes -0.30.
      ch.float_amb = -(lambda * ch.dd_phase + rho_mb - rho_rb - rho_ms + rho_rs);
      // The counter moves with the new bias, so a comparison with the saved counter, as in the
      // strip scan, sees a change.
      ++ch.slip_count;
      continue;
    }
    v[n] = lambda * ch.dd_phase + (rho_mb - rho_rb - rho_ms) + ch.float_amb + rho_rs;
    // The table is indexed by list position, while rows are packed. In a list {5, 0, 9} satellite
    // 9 fills row 0 but table entry 1.
    c.dd_resid_table[i - 1].field[kCarrierField] = v[n];
    // The remote's pseudoranges stand in for the geometric ranges: the
    // direction is what matters and the steps repeat until they vanish.
    const double ps = t.remote_meas[s].ca_range;
    const double* S = t.remote_sats[s].pos;
    const double* B = t.remote_sats[b].pos;
    // The row is the derivative of rho_rs - rho_rb with respect to the remote position: the
    // direction from the satellite minus the direction from the base satellite.
    for (int a = 0; a < 3; ++a) m.H_phase[n][a] = (R[a] - S[a]) / ps - (R[a] - B[a]) / pb;
    ++n;
  }
  if (mode == kPhaseBiases) return kPhaseConverged;
  if (n == 0) {
    log_message(c, kNormalZero);
    return kPhaseInversion;
  }

  // T = At W (3 x n), N = T A.
  if (const std::int32_t w = PhaseWeight(c, n); w != kPhaseConverged) return w;
  // The filter's PHt and HPHt serve as work space here, so their former contents are lost.
  double** T = m.PHt.get();
  double** N = m.HPHt.get();
  mat_mult(m.H_phase.get(), n, 3, c.strips.weight.get(), n, n, T, 1);
  mat_mult(T, 3, n, m.H_phase.get(), n, 3, N, 0);
  // On success N holds its own inverse, used both for the step and, at convergence, as the
  // position covariance.
  if (const std::int32_t code = choleski(c, N, 3); code != 0) {
    NormalFailure(c, code, n);
    return kPhaseInversion;
  }

  double u[3] = {};
  double dx[3] = {};
  mat_vec_mult(T, 3, n, v, n, u);
  mat_vec_mult(N, 3, 3, u, 3, dx);
  // Subtracted because v is the residual at the current position and H_phase its slope. The step
  // is applied before the test below, so a converged call has moved the position too.
  for (int a = 0; a < 3; ++a) R[a] -= dx[a];

  // Written as a negated "less than" so that a NaN component counts as not converged.
  if (!(std::fabs(dx[0]) < kConverged && std::fabs(dx[1]) < kConverged &&
        std::fabs(dx[2]) < kConverged)) {
    return kPhaseStep;
  }
  if (set_covariance != 0 && m.P.get() != nullptr) {
    double** P = m.P.get();
    // Clears the whole covariance, so no correlation between position, velocity and ambiguities
    // survives from before.
    matrix_zero(P, kMaxStates, kMaxStates);
    for (int i = 0; i < 3; ++i) std::copy_n(N[i], 3, P[i]);
    for (int i = 3; i < 6; ++i) P[i][i] = kVelocityVariance;
    // A state_count of 5 covers states 7 to 11, unless the cap at the last state of P is lower.
    const std::int32_t last = std::min(kFirstAmbiguity - 1 + c.lists.state_count, kMaxStates - 1);
    for (std::int32_t i = kFirstAmbiguity; i <= last; ++i) P[i][i] = kAmbiguityVariance;
  }
  return kPhaseConverged;
}
