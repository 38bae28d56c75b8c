#include "legacy/filter/dd_dop.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "gnss/core/last_error.h"
#include "gnss/math/geodesy.h"
#include "legacy/context/legacy_alloc.h"
#include "legacy/filter/legacy_matrix.h"
#include "legacy/filter/message_log.h"

namespace {

constexpr const char* kNoMemory = "Error: Not enough memory";
constexpr const char* kNoClInverse = "Error: Unable to invert Cl matrix";
constexpr const char* kNoEpochClInverse =
    "Error: Unable to invert Cl matrix for dd_dop computation";

constexpr double kDriftSpan = 60.0;         // s of ambiguity history the drift is fitted over
constexpr std::int32_t kMinWindow = 5;      // samples
constexpr std::int32_t kNoBaseYet = 99;     // a base PRN that no satellite takes
constexpr double kRestartTime = 1000000.0;  // s: beyond any second of week, restarts every history
constexpr double kGap = 60.0;               // s between calls that restarts every history

constexpr float kFailedDdDop = 100.0f;
constexpr std::int32_t kHistoryCalls = 3;  // calls before a satellite's drift counts
constexpr double kSettledSigma = 0.01;     // m: an ambiguity this well known counts at once
constexpr std::int32_t kNewestFit = 4;     // samples of the short fit

// Quality classes; a value equal to a limit stays in the lower class.
constexpr std::int32_t kBest = 1;
constexpr std::int32_t kCodeOnlyStart = 3;
constexpr std::int32_t kDriftCap = 4;
constexpr std::int32_t kWorst = 6;
constexpr double kCarrierLimits[] = {0.05, 0.1, 0.25, 1.0};  // m, classes 1 .. 4; above: 6
constexpr std::int32_t kFewUsed = 3;                         // used satellites below this add 2
constexpr double kDriftSmall = 0.003;                        // adds 1
constexpr double kDriftLarge = 0.05;                         // adds 2
constexpr double kSigmaCodeCheck = 0.15;                     // m: the code and DD_DOP terms
constexpr double kCodeLimits[] = {0.75, 1.5, 3.0};           // m: add 1, 2 or 3
constexpr double kDdDopLimit = 4.5;                          // adds 1
constexpr double kCodeFailure = 25.0;                        // m: adds 6
constexpr double kSigmaLimits[] = {1.0, 2.0, 5.0, 15.0};     // m: at least 3, 4, 5, 6

// The double differences' correlation pattern: 1 on the diagonal, 0.5 off.
void FillCorrelation(double** C, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t j = 0; j < n; ++j) C[i][j] = i == j ? 1.0 : 0.5;
  }
}

// The inverse of the n x n pattern in the correlation matrix, formed when
// another size is held. False when it cannot be inverted.
bool CorrelationInverse(dd_dop_state& d, std::int32_t n) {
  if (d.correlation_size == n) return true;
  FillCorrelation(d.correlation.get(), n);
  d.correlation_size = 0;
  if (matrix_cholesky_invert(d.correlation.get(), n) != 0) return false;
  d.correlation_size = n;
  return true;
}

double Trace3(double** M) { return M[0][0] + M[1][1] + M[2][2]; }

std::int32_t CarrierClass(float carrier_rms) {
  const double r = carrier_rms;
  for (std::int32_t k = 0; k < 4; ++k) {
    if (r <= kCarrierLimits[k]) return k + 1;
  }
  return kWorst;
}

// The sums of a line fit through n points.
struct line_sums {
  double sxx = 0.0, sx = 0.0, sxy = 0.0, sy = 0.0;
  std::int32_t n = 0;
  void Add(double x, double y) {
    sxx += x * x;
    sx += x;
    sxy += x * y;
    sy += y;
    ++n;
  }
};

// [Sxx Sx; Sx n] [slope; intercept] = [Sxy; Sy] with the matrix inverted in
// the line-fit matrix: 0, 1 singular, 2 no matrix.
std::int32_t solve_line(LegacyContext& c, const line_sums& sums, double* slope, double* intercept) {
  double** M = c.dd_dop.line_normal.get();
  if (M == nullptr) {
    SetLastErrorText(kNoMemory);
    return 2;
  }
  M[0][0] = sums.sxx;
  M[0][1] = sums.sx;
  M[1][0] = sums.sx;
  M[1][1] = static_cast<double>(sums.n);
  if (matrix_cholesky_invert(M, 2) != 0) return 1;
  *slope = M[0][0] * sums.sxy + M[0][1] * sums.sy;
  *intercept = M[1][0] * sums.sxy + M[1][1] * sums.sy;
  return 0;
}

// The drift: one sample per list satellite, the fits and the drift sum. False when a fit of the
// newest samples failed.
bool DriftTerm(LegacyContext& c, dd_dop_history& h, double* drift, std::int32_t* used_out) {
  dd_dop_state& d = c.dd_dop;
  const epoch_lists& l = c.lists;
  const channel_rec* channels = c.tables.channels.get();
  const double t = l.epoch_time;
  const std::int32_t count = std::min(l.state_count, static_cast<std::int32_t>(kListEntries));
  // The same epoch again: its sample becomes the current value.
  if (h.last_time == t) {
    for (std::int32_t i = 1; i < count; ++i) {
      const std::uint32_t prn = l.dd_prn_list[i];
      if (prn != 0 && prn < static_cast<std::uint32_t>(kSatSlots)) {
        h.entries[prn].values[0] = channels[prn].float_amb;
      }
    }
  }
  double s1 = 0.0;
  double s2 = 0.0;
  std::int32_t used = 0;
  for (std::int32_t i = 1; i < count; ++i) {
    const std::uint32_t prn = l.dd_prn_list[i];
    if (prn == 0 || prn >= static_cast<std::uint32_t>(kSatSlots)) continue;
    const channel_rec& ch = channels[prn];
    dd_drift_entry& e = h.entries[prn];
    const double variance = c.matrices.P_post[6 + i][6 + i];
    const double sigma = std::sqrt(std::max(variance, 0.0));
    if (static_cast<std::int64_t>(e.last_slip_count) < static_cast<std::int64_t>(ch.slip_count)) {
      e.count = 0;
      e.age = 0;
    }
    ++e.age;
    e.count = std::min(e.count + 1, d.drift_window);
    e.last_slip_count = static_cast<std::int32_t>(ch.slip_count);
    // The kept samples move one place back (the oldest beyond the window
    // drops out).
    const auto kept = static_cast<std::size_t>(e.count - 1);
    std::memmove(e.values + 1, e.values, kept * sizeof e.values[0]);
    std::memmove(e.times + 1, e.times, kept * sizeof e.times[0]);
    e.values[0] = ch.float_amb;
    e.times[0] = static_cast<float>(t);
    if (e.age < kHistoryCalls && sigma > kSettledSigma) {
      e.count = 0;
      continue;
    }
    // d / sigma with sigma 0 would pass every drift limit as NaN.
    if (!(variance > 0.0) || e.count < 2) continue;
    // One pass gives the sums of all samples and of the newest four; the
    // sample times are single precision, and so is their difference.
    line_sums all{};
    line_sums newest{};
    for (std::int32_t j = 0; j < e.count; ++j) {
      const double x = static_cast<double>(e.times[j] - e.times[0]);
      all.Add(x, e.values[j]);
      if (j == kNewestFit - 1) newest = all;
    }
    double slope = 0.0;
    double intercept = 0.0;
    if (solve_line(c, all, &slope, &intercept) != 0) {
      slope = 0.0;
      e.count = 0;
    }
    double rate = std::fabs(slope);
    if (e.count > kNewestFit) {
      double newest_slope = 0.0;
      if (solve_line(c, newest, &newest_slope, &intercept) != 0) return false;
      rate = std::max(rate, std::fabs(newest_slope));
    }
    s1 += rate / sigma;
    s2 += sigma;
    ++used;
  }
  *drift = used > 0 ? s1 * s2 : 0.0;
  *used_out = used;
  return true;
}

// DD_DOP into the history, the DOPs into the outputs.
void DopTerms(LegacyContext& c, dd_dop_history& h, double latitude, double longitude, double* pdop,
              double* hdop, double* vdop) {
  dd_dop_state& d = c.dd_dop;
  *pdop = 0.0;
  *hdop = 0.0;
  *vdop = 0.0;
  const std::int32_t n =
      std::clamp(c.lists.state_count - 1, 0, static_cast<std::int32_t>(kMaxDdRows));
  if (!CorrelationInverse(d, n)) {
    log_message(c, kNoEpochClInverse);
    h.dd_dop = kFailedDdDop;
    return;
  }
  // N = At C^-1 A over the position columns of the code rows.
  double** A = c.matrices.H_code.get();
  double** N = d.normal.get();
  mat_mult(A, n, 3, d.correlation.get(), n, n, d.product.get(), 1);
  mat_mult(d.product.get(), 3, n, A, n, 3, N, 0);
  if (n == 0 || matrix_cholesky_invert(N, 3) != 0) {
    h.dd_dop = kFailedDdDop;
    return;
  }
  h.dd_dop = static_cast<float>(Trace3(N));
  // The same rows without the correlation.
  mat_mult(A, n, 3, A, n, 3, N, 1);
  if (matrix_cholesky_invert(N, 3) != 0) return;
  *pdop = std::sqrt(std::max(Trace3(N), 0.0));
  double cov[9];
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) cov[3 * r + k] = N[r][k];
  }
  CovarianceToLocal(cov, cov, latitude, longitude);
  *hdop = std::sqrt(std::max(cov[0] + cov[4], 0.0));
  *vdop = std::sqrt(std::max(cov[8], 0.0));
}

}  // namespace

std::int32_t alloc_dd_dop(LegacyContext& context, double interval) {
  dd_dop_state& d = context.dd_dop;
  const bool taken = take_table(context, d.history, 1) &&
                     take_matrix(context, d.correlation, kMaxDdRows, kMaxDdRows) &&
                     take_matrix(context, d.product, 3, kMaxDdRows) &&
                     take_matrix(context, d.normal, 3, 3) &&
                     take_matrix(context, d.line_normal, 2, 2);
  if (!taken) {
    SetLastErrorText(kNoMemory);
    return 1;
  }
  FillCorrelation(d.correlation.get(), kMaxDdRows);
  if (matrix_cholesky_invert(d.correlation.get(), kMaxDdRows) != 0) {
    d.correlation_size = 0;
    SetLastErrorText(kNoClInverse);
    return 1;
  }
  d.correlation_size = kMaxDdRows;
  const double step = interval == 0.0 ? 1.0 : std::fabs(interval);
  const double window = std::trunc(kDriftSpan / step + 1.0);
  d.drift_window = static_cast<std::int32_t>(
      std::clamp(window, static_cast<double>(kMinWindow), static_cast<double>(kMaxStates)));
  d.remembered_base = kNoBaseYet;
  return 0;
}

void free_dd_dop(LegacyContext& context) {
  dd_dop_state& d = context.dd_dop;
  d.history.reset();
  d.correlation.reset();
  d.product.reset();
  d.normal.reset();
  d.line_normal.reset();
  d.correlation_size = 0;
}

std::int32_t line_fit(LegacyContext& context, std::int32_t n, const double* x, const double* y,
                      double* slope, double* intercept) {
  line_sums sums{};
  for (std::int32_t j = 0; j < n; ++j) sums.Add(x[j], y[j]);
  return solve_line(context, sums, slope, intercept);
}

void reset_dd_dop_history(LegacyContext& context) {
  if (context.dd_dop.history != nullptr) context.dd_dop.history[0].last_time = kRestartTime;
}

std::int32_t solution_quality(LegacyContext& context, double latitude, double longitude,
                              float carrier_rms, float code_rms, double* dd_dop_out,
                              double* drift_out, double* pdop_out, double* hdop_out,
                              double* vdop_out) {
  LegacyContext& c = context;
  dd_dop_state& d = c.dd_dop;
  dd_dop_history& h = d.history[0];
  const epoch_lists& l = c.lists;
  const double t = l.epoch_time;
  std::int32_t q = kWorst;
  double drift = 0.0;
  bool drift_failed = false;

  if (c.settings.code_only != 0) {
    q = kCodeOnlyStart;
    for (dd_drift_entry& e : h.entries) {
      e.count = 0;
      e.age = 0;
    }
  } else {
    h.carrier_rms = carrier_rms;
    q = CarrierClass(carrier_rms);
    // A gap or a new base: every history restarts, no drift this epoch.
    const auto base = static_cast<std::int32_t>(l.dd_prn_list[0]);
    if (std::fabs(h.last_time - t) > kGap || base != d.remembered_base) {
      for (int prn = 1; prn < kSatSlots; ++prn) {
        h.entries[prn].count = 0;
        h.entries[prn].age = 0;
      }
      d.remembered_base = base;
    } else {
      std::int32_t used = 0;
      if (!DriftTerm(c, h, &drift, &used)) {
        drift_failed = true;
        drift = 0.0;
        q = kWorst;
      } else if (used < kFewUsed) {
        q += 2;
      } else if (drift > kDriftLarge) {
        q += 2;
      } else if (drift > kDriftSmall) {
        q += 1;
      }
    }
    if (!drift_failed) q = std::min(q, kDriftCap);
  }

  double** Pp = c.matrices.P_post.get();
  const double sigma_p = std::sqrt(std::max(Pp[0][0] + Pp[1][1] + Pp[2][2], 0.0));
  DopTerms(c, h, latitude, longitude, pdop_out, hdop_out, vdop_out);
  *dd_dop_out = static_cast<double>(h.dd_dop);
  *drift_out = drift;
  h.code_rms = code_rms;
  // Quality class from the code RMS against the position sigma.
  const double code = code_rms;
  if (sigma_p > kSigmaCodeCheck) {
    if (code > kCodeLimits[2]) {
      q += 3;
    } else if (code > kCodeLimits[1]) {
      q += 2;
    } else if (code > kCodeLimits[0]) {
      q += 1;
    }
    if (static_cast<double>(h.dd_dop) > kDdDopLimit) q += 1;
  }
  if (code > kCodeFailure) q += kWorst;
  for (std::int32_t k = 0; k < 4; ++k) {
    if (sigma_p > kSigmaLimits[k]) q = std::max(q, k + 3);
  }
  if (l.not_fixed != 0 && q == kBest) q = 2;
  h.last_time = t;
  return std::min(q, kWorst);
}
