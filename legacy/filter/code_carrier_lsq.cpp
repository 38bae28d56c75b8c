/*
 * Solves for the remote station's position by iterated weighted least squares on double-difference
 * code ranges, carrier phases or both. RunCodeCarrierLsq repeats CodeCarrierLsq, which has
 * FormRows fill the shared ccl storage with misclosures and design rows, weights them by the
 * inverse from build_ccl_variance, and moves context.remote.pos in place. The ambiguities are not
 * estimated here: carrier rows take them from the channel records and their variances from the
 * filter's P. alloc_ccl_matrices must have succeeded before a solve, and the first pass must have
 * iteration 0, because later passes reuse its weights.
 */
#include "legacy/filter/code_carrier_lsq.h"

#include <algorithm>
#include <cmath>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "legacy/context/legacy_alloc.h"
#include "legacy/filter/atmos_correction.h"
#include "legacy/filter/code_lsq.h"
#include "legacy/filter/legacy_matrix.h"
#include "legacy/filter/message_log.h"

namespace {

constexpr const char* kNoTypes = "Internal Error in CodeCarrierLsq - no meas types defined";
constexpr const char* kNoArange = "Error: Not enough memory for ARANGE";
constexpr const char* kNoClinv = "Error: Not enough memory for CLINV";
constexpr const char* kNoCxat = "Error: Not enough memory in CXAT";
constexpr const char* kNoAcxat = "Error: Not enough memory in ACXAT";
constexpr const char* kNoBase = "Fatal Error: No base satellite";
// The single %d takes the row count, so the argument passed with this text must be an int.
constexpr const char* kTooFew =
    "Num Obs = %d: Too many measurements rejected to implement CodeCarrier LSQ";
constexpr const char* kVarianceInversion = "Error: Inversion failure for Variance Matrix";
constexpr const char* kNormalInversion = "Error: Inversion failure for LSQ Normal Matrix";
constexpr const char* kUnknownReturn = "Internal Error: Unknown return in CodeCarrierLSQ";

constexpr int kPosStates = 3;
constexpr std::int32_t kIterations = 5;
// Three position coordinates need at least three rows; with exactly three the fit has no
// redundancy.
constexpr std::int32_t kMinObservations = 3;
// States 0-6 come before the ambiguities, so list entry i, which is double difference i - 1, has
// its variance at P[6 + i][6 + i]; entry 3 is double difference 2 at index 9.
constexpr int kFirstAmbiguity = 7;  // filter state of double difference 0

// One wavelength shared by the carrier rows, whatever the satellite; it scales the combined phase
// to cycles and back to metres.
double NominalWavelength(const LegacyContext& c) {
  return c.settings.l2_main != 0 ? kDdL2Wavelength : kDdL1Wavelength;
}

// The satellite's primary wavelength (m).
double Wavelength(const LegacyContext& c, std::uint32_t prn) {
  double f1 = 0.0;
  double f2 = 0.0;
  carrier_frequencies(c, static_cast<std::int32_t>(prn), &f1, &f2);
  return kSpeedOfLight / f1;
}

// Both stations must have the ionosphere-free phase, since a double difference uses the
// satellite's value from each.
bool HasSecond(const LegacyContext& c, std::uint32_t prn) {
  return c.tables.master_meas[prn].iono_free_ok != 0 && c.tables.remote_meas[prn].iono_free_ok != 0;
}

// Sizes of the two row blocks: code rows fill indices 0 to code - 1, and carrier rows follow from
// index code.
struct row_counts {
  std::int32_t code = 0;
  std::int32_t carrier = 0;
};

// The rows of the epoch at the remote's current position: misclosures (m)
// and design rows, code first; the carrier rows' variances.
row_counts FormRows(LegacyContext& c, std::int32_t use_code, std::int32_t use_carrier,
                    double amb_var_limit, std::int32_t exclude_prn) {
  ccl_storage& s = c.ccl;
  const sat_tables& t = c.tables;
  const filter_values& f = c.filter;
  const std::uint32_t* list = c.lists.dd_prn_list;
  const std::uint32_t base = list[0];
  const double* xm = c.master.pos;
  const double* xr = c.remote.pos;
  // The clamp keeps the loops inside the list; a count of 0 or 1 yields no rows, as entry 0 is the
  // base itself.
  const std::int32_t count = std::clamp(c.lists.state_count, 0, kListEntries);
  const double rho_mb = lsq_range(xm, t.master_sats[base].pos);
  const double rho_rb = lsq_range(xr, t.remote_sats[base].pos);
  // An exclude_prn that matches no listed satellite leaves nothing out.
  auto used = [&](std::uint32_t prn) {
    return lsq_list_prn(prn) && static_cast<std::int32_t>(prn) != exclude_prn;
  };
  // The computed double difference of entry i and its design row.
  auto geometry = [&](std::uint32_t prn, double row[3]) {
    const double rho_mi = lsq_range(xm, t.master_sats[prn].pos);
    const double rho_ri = lsq_range(xr, t.remote_sats[prn].pos);
    lsq_design_row(xr, t.remote_sats[prn].pos, rho_ri, t.remote_sats[base].pos, rho_rb, row);
    // Signs are base minus satellite and master minus remote; the observed differences below must
    // be combined in the same order. With ranges mb 100, rb 90, mi 80 and ri 75 the result is 100
    // - 90 - 80 + 75 = 5.
    return rho_mb - rho_rb - rho_mi + rho_ri;
  };

  row_counts n;
  // Code rows: double-difference ranges against the base satellite.
  if (use_code != 0) {
    const double observed_base = t.master_meas[base].ca_range - t.remote_meas[base].ca_range;
    for (std::int32_t i = 1; i < count; ++i) {
      const std::uint32_t prn = list[i];
      if (!used(prn)) continue;
      const double computed = geometry(prn, s.ARANGE[n.code]);
      double w =
          computed - (observed_base - t.master_meas[prn].ca_range + t.remote_meas[prn].ca_range);
      // The offset is added just for satellites whose remote record has a gln_eph, and while
      // gln_time_state is set.
      if (f.gln_time_state != 0 && t.remote_meas[prn].gln_eph != nullptr) w += f.gln_time_offset;
      s.misclosure[n.code++] = w;
    }
  }
  // Carrier rows, in metres of the nominal wavelength.
  if (use_carrier != 0) {
    const std::int32_t mode = c.settings.iono_model;
    const double lambda = NominalWavelength(c);
    const double lambda_b = Wavelength(c, base);
    double** P = c.matrices.P.get();
    for (std::int32_t i = 1; i < count; ++i) {
      const std::uint32_t prn = list[i];
      // carrier_usable counts double differences from 0, hence i - 1 for list entry i.
      if (!used(prn) || !carrier_usable(c, i - 1, amb_var_limit)) continue;
      // If the base lacks the ionosphere-free phase at either station, no carrier row is formed in
      // this mode.
      if (mode == kIonoFree && !(HasSecond(c, base) && HasSecond(c, prn))) continue;
      const sat_meas_rec& mb = t.master_meas[base];
      const sat_meas_rec& rb = t.remote_meas[base];
      const sat_meas_rec& mi = t.master_meas[prn];
      const sat_meas_rec& ri = t.remote_meas[prn];
      const double lambda_i = Wavelength(c, prn);
      const channel_rec& ch = t.channels[prn];
      double phi;
      if (mode == kIonoFree) {
        phi = (mb.iono_free_phase * lambda_b - rb.iono_free_phase * lambda_b -
               mi.iono_free_phase * lambda_i + ri.iono_free_phase * lambda_i) /
              lambda;
      } else {
        // Each phase is scaled by its own satellite's wavelength before differencing, so
        // satellites on different frequencies can be combined; dividing by lambda then gives
        // nominal cycles.
        phi = (mb.phase * lambda_b - rb.phase * lambda_b - mi.phase * lambda_i +
               ri.phase * lambda_i) /
              lambda;
        // Divided by lambda because the whole of phi is multiplied by it below, so the correction
        // enters the misclosure unscaled.
        if (mode == kIonoRelative) phi += ch.rel_iono_corr / lambda;
      }
      const std::int32_t row = n.code + n.carrier;
      const double computed = geometry(prn, s.ARANGE[row]);
      // The phase term is added where the code row subtracts its observation, so phases here count
      // with the opposite sign to ranges; float_amb joins in the same units as the ranges.
      s.misclosure[row] = lambda * phi + computed + ch.float_amb;
      // The ambiguity is held fixed in this solution, so its uncertainty is added to the phase
      // variance and a poorly known ambiguity weighs its row down. carrier_var is indexed from 0
      // for the first carrier row, unlike misclosure.
      s.carrier_var[n.carrier++] = f.var_phase + P[6 + i][6 + i];
    }
  }
  return n;
}

// Divides by the redundancy n - 3 from four rows up; with fewer it returns the plain root of the
// sum, avoiding a zero or negative divisor. Five rows with a square sum of 8 give sqrt(8 / 2) = 2;
// no rows give 0.
double RowRms(const double* v, std::int32_t n) {
  double sum = 0.0;
  for (std::int32_t j = 0; j < n; ++j) sum += v[j] * v[j];
  return n >= 4 ? std::sqrt(sum / static_cast<double>(n - 3)) : std::sqrt(sum);
}

}  // namespace

// Stops at the first matrix that cannot be had, with its text in the last-error text, and returns
// 1. Matrices taken before that stay in the ccl storage until free_ccl_matrices.
std::int32_t alloc_ccl_matrices(LegacyContext& context) {
  ccl_storage& s = context.ccl;
  const struct {
    row_matrix* matrix;
    std::int32_t rows, cols;
    const char* text;
  } wanted[] = {{&s.ARANGE, kCclRows, kPosStates, kNoArange},
                {&s.CLINV, kCclRows, kCclRows, kNoClinv},
                {&s.CXAT, kPosStates, kCclRows, kNoCxat},
                {&s.ACXAT, kPosStates, kPosStates, kNoAcxat}};
  for (const auto& w : wanted) {
    if (!take_matrix(context, *w.matrix, w.rows, w.cols)) {
      SetLastErrorText(w.text);
      return 1;
    }
  }
  return 0;
}

// After this CodeCarrierLsq finds null matrices and returns kCclSetupFailure until they are
// allocated again.
void free_ccl_matrices(LegacyContext& context) {
  ccl_storage& s = context.ccl;
  s.ARANGE.reset();
  s.CLINV.reset();
  s.CXAT.reset();
  s.ACXAT.reset();
}

// Tells whether double difference i, list entry i + 1, may give a carrier row: ambiguity variance
// within the limit, channel status 0, and a slip count unchanged from the saved channel record, as
// a slip would make the stored ambiguity wrong. Out-of-range indices and absent tables give false.
bool carrier_usable(LegacyContext& context, std::int32_t i, double amb_var_limit) {
  if (i < 0 || i + 1 >= kListEntries) return false;
  const std::uint32_t prn = context.lists.dd_prn_list[i + 1];
  const sat_tables& t = context.tables;
  if (!lsq_list_prn(prn) || t.channels == nullptr || t.saved_channels == nullptr ||
      context.matrices.P.get() == nullptr) {
    return false;
  }
  const double variance = context.matrices.P[kFirstAmbiguity + i][kFirstAmbiguity + i];
  return variance <= amb_var_limit && t.channels[prn].status == 0 &&
         t.channels[prn].slip_count == t.saved_channels[prn].slip_count;
}

// Fills CLINV with the covariance of the rows and inverts it in place, so on success it holds
// weights. Code and carrier blocks stay uncorrelated. Returns 0, or -1 when the inversion fails.
std::int32_t build_ccl_variance(LegacyContext& context, double** CLINV,
                                const double* carrier_variances, std::int32_t n_code,
                                std::int32_t n_carrier) {
  const double var_range = context.filter.var_range;
  const double var_phase = context.filter.var_phase;
  const std::int32_t n = n_code + n_carrier;
  matrix_zero(CLINV, n, n);
  for (std::int32_t i = 0; i < n_code; ++i) {
    // Double differences share the base satellite, which contributes half of each variance and so
    // a covariance of half: a var_range of 4 gives 4 on the diagonal and 2 beside it.
    for (std::int32_t j = 0; j < n_code; ++j) CLINV[i][j] = i == j ? var_range : 0.5 * var_range;
  }
  for (std::int32_t i = 0; i < n_carrier; ++i) {
    for (std::int32_t j = 0; j < n_carrier; ++j) {
      // The correlated part is half the phase variance alone; the ambiguity variance appears just
      // on the diagonal.
      CLINV[n_code + i][n_code + j] = i == j ? carrier_variances[i] : 0.5 * var_phase;
    }
  }
  return matrix_cholesky_invert(CLINV, n) == 0 ? 0 : -1;
}

// Makes one iteration and returns kCclStep when another is needed. Early failure returns leave the
// three outputs untouched, so the caller must preset them.
std::int32_t CodeCarrierLsq(LegacyContext& context, std::int32_t use_code, std::int32_t use_carrier,
                            double amb_var_limit, std::int32_t exclude_prn, std::int32_t iteration,
                            double* code_rms_out, double* carrier_rms_out, double* sigma_out) {
  ccl_storage& s = context.ccl;
  if (use_code == 0 && use_carrier == 0) {
    log_message(context, kNoTypes);
    return kCclSetupFailure;
  }
  // With code_only set and use_code 0 no rows remain, and the call ends in kCclTooFew.
  if (context.settings.code_only != 0) use_carrier = 0;
  // The matrices come from the start-up; a run without them cannot solve.
  const struct {
    const row_matrix* matrix;
    const char* text;
  } needed[] = {
      {&s.ARANGE, kNoArange}, {&s.CLINV, kNoClinv}, {&s.CXAT, kNoCxat}, {&s.ACXAT, kNoAcxat}};
  for (const auto& m : needed) {
    if (m.matrix->get() == nullptr) {
      SetLastErrorText(m.text);
      return kCclSetupFailure;
    }
  }
  std::fill(std::begin(s.u), std::end(s.u), 0.0);
  std::fill(std::begin(s.dx), std::end(s.dx), 0.0);
  if (!lsq_list_prn(context.lists.dd_prn_list[0])) {
    log_message(context, kNoBase);
    return kCclSetupFailure;
  }
  const row_counts rows = FormRows(context, use_code, use_carrier, amb_var_limit, exclude_prn);
  const std::int32_t n = rows.code + rows.carrier;
  // Too few rows leave the position undetermined.
  if (n < kMinObservations) {
    log_format(context, kTooFew, static_cast<int>(n));
    return kCclTooFew;
  }
  // The rows chosen do not depend on the position, so the weights built
  // on the first iteration hold for the later ones.
  if (iteration == 0 &&
      build_ccl_variance(context, s.CLINV.get(), s.carrier_var, rows.code, rows.carrier) != 0) {
    SetLastErrorText(kVarianceInversion);
    log_message(context, kVarianceInversion);
    return kCclSingular;
  }
  // The final 1 transposes the first factor: (3 x n)(n x n) gives the 3 x n product used for both
  // the normal matrix and the right-hand side.
  mat_mult(s.ARANGE.get(), n, kPosStates, s.CLINV.get(), n, n, s.CXAT.get(), 1);
  mat_mult(s.CXAT.get(), kPosStates, n, s.ARANGE.get(), n, kPosStates, s.ACXAT.get(), 0);
  if (matrix_cholesky_invert(s.ACXAT.get(), kPosStates) != 0) {
    SetLastErrorText(kNormalInversion);
    log_message(context, kNormalInversion);
    return kCclSingular;
  }
  // A non-finite step is neither applied nor counted as converged.
  mat_vec_mult(s.CXAT.get(), kPosStates, n, s.misclosure, n, s.u);
  mat_vec_mult(s.ACXAT.get(), kPosStates, kPosStates, s.u, kPosStates, s.dx);
  bool finite = true;
  bool converged = true;
  for (int a = 0; a < kPosStates; ++a) {
    if (!std::isfinite(s.dx[a])) finite = false;
    // Written as a negated less-than so that a NaN, which fails every comparison, also clears
    // converged.
    if (!(std::fabs(s.dx[a]) < kLsqConvergence)) converged = false;
  }
  if (finite) {
    // Misclosures are computed minus observed, so the step is subtracted: a dx of 2 moves a
    // coordinate from 10 to 8. Steps already applied remain if a later iteration fails.
    for (int a = 0; a < kPosStates; ++a) context.remote.pos[a] -= s.dx[a];
  }
  *code_rms_out = 0.0;
  *carrier_rms_out = 0.0;
  *sigma_out = 0.0;
  if (!converged) return kCclStep;
  // The residuals are the misclosures at the new position; the
  // inverted normal matrix is kept apart from the rows formed again.
  const row_counts again = FormRows(context, use_code, use_carrier, amb_var_limit, exclude_prn);
  *code_rms_out = RowRms(s.misclosure, again.code);
  *carrier_rms_out = RowRms(s.misclosure + again.code, again.carrier);
  double** N = s.ACXAT.get();
  // The inverted normal matrix is the position covariance, so sigma is the root of the summed
  // coordinate variances: 0.04 + 0.04 + 0.01 gives 0.3.
  const double trace = N[0][0] + N[1][1] + N[2][2];
  *sigma_out = trace > 0.0 ? std::sqrt(trace) : 0.0;
  return kCclConverged;
}

std::int32_t RunCodeCarrierLsq(LegacyContext& context, std::int32_t use_code,
                               std::int32_t use_carrier, double amb_var_limit,
                               std::int32_t exclude_prn, double* code_rms_out,
                               double* carrier_rms_out, double* sigma_out) {
  *code_rms_out = 0.0;
  *carrier_rms_out = 0.0;
  *sigma_out = 0.0;
  std::int32_t r = kCclStep;
  // Any result but kCclStep ends the loop; kCclStep after the last pass means the position was
  // still not converged.
  for (std::int32_t iteration = 0; iteration < kIterations && r == kCclStep; ++iteration) {
    r = CodeCarrierLsq(context, use_code, use_carrier, amb_var_limit, exclude_prn, iteration,
                       code_rms_out, carrier_rms_out, sigma_out);
  }
  switch (r) {
    case kCclConverged:
    case kCclStep:
    case kCclSingular:
    case kCclTooFew:
    case kCclSetupFailure:
      return r;
    default:
      log_message(context, kUnknownReturn);
      return kCclStep;
  }
}
