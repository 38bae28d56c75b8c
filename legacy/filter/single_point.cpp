/*
 * Solves a station's position and clock term by iterated least squares on code ranges, then tests
 * the fit by its residuals and looks for one satellite to leave out when a residual is too large.
 * Misclosure feeds both the solver and the residual test, so the two share one model and one sign.
 * alloc_single_point has to run before a solve, because single_point_lsq works in matrices kept in
 * the context and overwrites them on each iteration. single_point_check chains the steps on the
 * master's tables: list the satellites without a code, solve, then hand the estimate to
 * reject_worst_satellite.
 */
#include "legacy/filter/single_point.h"

#include <cmath>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/math/vec3.h"
#include "legacy/context/legacy_alloc.h"
#include "legacy/filter/legacy_matrix.h"

namespace {

// Texts of the single-point solution.
constexpr const char* kNoMemory = "Error: Not enough memory";
constexpr const char* kFewSats = "Error: Not enough satellites, need at least 4";
constexpr const char* kCholeskiMemory = "Error: Not enough memory in choleski";
constexpr const char* kDivisionByZero = "Error: Division by zero in normal matrix";
constexpr const char* kNegativeRoot = "Error: Can't sqrt a neg. number in normal matrix";
constexpr const char* kNoConvergence = "Error: Solution did not converge";
constexpr const char* kCheckFewSats = "Error: Not enough satellites for single point solution";
constexpr const char* kCheckBadData = "Error: Could not calculate single point position, bad data";

constexpr std::int32_t kParams = 4;  // X, Y, Z and the receiver clock term
constexpr std::int32_t kMinRows = 4;
constexpr std::int32_t kMaxIterations = 7;
constexpr double kConverged = 0.001;         // m, every step component below this
constexpr std::int32_t kMinToExclude = 6;    // one left out still leaves a redundant fit
constexpr double kNoCode = 100.0;            // m, a code range below this is missing
constexpr double kOutlierThreshold = 500.0;  // m, the master check's residual limit

// Codes of choleski.
constexpr std::int32_t kCholeskiNoWork = 1;
constexpr std::int32_t kCholeskiPivot = 2;

// The PRN's entry of a station table: PRNs 1-71 only.
bool UsablePrn(std::uint32_t prn) {
  return prn >= 1 && prn < static_cast<std::uint32_t>(kSatSlots);
}

bool InList(std::uint32_t prn, const std::uint32_t* list) {
  // The list ends at its first zero or after kListEntries entries, so a full list needs no
  // terminator.
  for (int i = 0; i < kListEntries && list[i] != 0; ++i) {
    if (list[i] == prn) return true;
  }
  return false;
}

// The list entries a solution looks at: the first n, at most 24.
std::int32_t Entries(std::int32_t n) { return n < kListEntries ? n : kListEntries; }

// A PRN of the station tables that is not rejected.
bool Used(std::uint32_t prn, const std::uint32_t* rejected) {
  return UsablePrn(prn) && !InList(prn, rejected);
}

// w = C - O of the PRN at the estimate; `unit` (when given) receives the
// design row's position part (X - Xj) / |X - Xj|.
double Misclosure(const pos_rec& sat, const sat_meas_rec& meas, const double x[kParams],
                  double* unit) {
  double d[3];
  Difference3(x, sat.pos, d);
  const double range = std::sqrt(Dot3(d, d));
  if (unit != nullptr) {
    // These are the derivatives of the range by X, Y and Z. With d = (3, 4, 0) the range is 5 and
    // the row part is (0.6, 0.8, 0).
    for (int i = 0; i < 3; ++i) unit[i] = d[i] / range;
  }
  const double computed = range + x[3];
  // The satellite clock offset is in seconds and is scaled to metres: an offset of 0.000001 s adds
  // about 299.8 m to the code range.
  const double observed = meas.ca_range + kSpeedOfLight * meas.sat_clock;
  return computed - observed;
}

}  // namespace

std::int32_t alloc_single_point(LegacyContext& context) {
  single_point_matrices& m = context.single_point;
  if (take_matrix(context, m.design, kListEntries, kParams) &&
      take_matrix(context, m.normal, kParams, kParams)) {
    return 0;
  }
  SetLastErrorText(kNoMemory);
  return 1;
}

void free_single_point(LegacyContext& context) {
  // After this single_point_lsq finds no matrices and returns kPointNoMemory until
  // alloc_single_point has run again.
  context.single_point.design.reset();
  context.single_point.normal.reset();
}

std::int32_t single_point_lsq(LegacyContext& context, std::int32_t n, const std::uint32_t* prns,
                              const std::uint32_t* rejected, const pos_rec* sat_table,
                              const sat_meas_rec* meas_table, double* X, double* Y, double* Z,
                              double* clk) {
  // The matrices come from the start-up.
  double** A = context.single_point.design.get();
  double** N = context.single_point.normal.get();
  if (A == nullptr || N == nullptr) {
    SetLastErrorText(kNoMemory);
    return kPointNoMemory;
  }

  double x[kParams] = {*X, *Y, *Z, 0.0};

  // Iterate the linearised solution.
  const std::int32_t entries = Entries(n);
  // Ranges and directions both depend on x, so every pass rebuilds w, A and N at the latest
  // estimate.
  for (std::int32_t iteration = 0; iteration < kMaxIterations; ++iteration) {
    if (n < 1) {
      SetLastErrorText(kFewSats);
      return kPointFewSats;
    }
    double w[kListEntries];
    std::int32_t rows = 0;
    for (std::int32_t i = 0; i < entries; ++i) {
      const std::uint32_t prn = prns[i];
      if (!Used(prn, rejected)) continue;
      // Rows are packed by `rows`, not by i, so skipped PRNs leave no gaps. Misclosure fills only
      // the three position columns; the clock column is set separately.
      w[rows] = Misclosure(sat_table[prn], meas_table[prn], x, A[rows]);
      A[rows][3] = 1.0;
      ++rows;
    }
    // Four unknowns need four rows; with fewer, the normal matrix would be singular.
    if (rows < kMinRows) {
      SetLastErrorText(kFewSats);
      return kPointFewSats;
    }

    mat_mult(A, rows, kParams, A, rows, kParams, N, 1);
    // choleski leaves the inverse in N itself, which is why N serves as the inverse in the product
    // with u below.
    const std::int32_t inverted = choleski(context, N, kParams);
    if (inverted == kCholeskiNoWork) {
      SetLastErrorText(kCholeskiMemory);
      return kPointNoMemory;
    }
    if (inverted != 0) {
      SetLastErrorText(inverted == kCholeskiPivot ? kDivisionByZero : kNegativeRoot);
      return kPointSingular;
    }

    double u[kParams] = {};
    // The sum stops at `rows`, since later rows of A can still hold values from an earlier
    // solution with more satellites.
    for (std::int32_t r = 0; r < rows; ++r) {
      for (std::int32_t j = 0; j < kParams; ++j) u[j] += A[r][j] * w[r];
    }
    double dx[kParams];
    mat_vec_mult(N, kParams, kParams, u, kParams, dx);
    bool converged = true;
    for (std::int32_t j = 0; j < kParams; ++j) {
      // The step is subtracted because w is computed minus observed. If only the clock term is 10
      // m too high, every w is 10, dx is (0, 0, 0, 10) and the subtraction removes the error.
      x[j] -= dx[j];
      // A NaN step fails the comparison: it never converges.
      if (!(std::fabs(dx[j]) < kConverged)) converged = false;
    }
    *X = x[0];
    *Y = x[1];
    *Z = x[2];
    *clk = x[3];
    // The outputs were stored before this test, so a solve that runs out of iterations still
    // leaves its last estimate in them.
    if (converged) return kPointSolved;
  }
  SetLastErrorText(kNoConvergence);
  return kPointNoConvergence;
}

std::int32_t worst_code_residual(LegacyContext& context, std::int32_t n, const std::uint32_t* prns,
                                 const sat_meas_rec* meas_table, const std::uint32_t* rejected,
                                 const pos_rec* sat_table, double threshold, double X, double Y,
                                 double Z, double clk, double* worst_out) {
  (void)context;
  const double x[kParams] = {X, Y, Z, clk};
  std::int32_t worst_prn = kNoWorstPrn;
  double worst = 0.0;
  const std::int32_t entries = Entries(n);
  for (std::int32_t i = 0; i < entries; ++i) {
    const std::uint32_t prn = prns[i];
    if (!Used(prn, rejected)) continue;
    const double r = std::fabs(Misclosure(sat_table[prn], meas_table[prn], x, nullptr));
    // Starting from worst = 0 with strict comparisons, the first of equal residuals wins. With a
    // threshold of 500 and residuals 620, 900, 900 and 450, the second entry's PRN is returned.
    if (r > threshold && r > worst) {
      worst = r;
      worst_prn = static_cast<std::int32_t>(prn);
    }
  }
  *worst_out = worst;
  return worst_prn;
}

std::int32_t reject_worst_satellite(LegacyContext& context, std::int32_t n,
                                    const std::uint32_t* prns, const sat_meas_rec* meas_table,
                                    const std::uint32_t* rejected, const pos_rec* sat_table,
                                    double threshold, double* X, double* Y, double* Z,
                                    double* clk) {
  double worst = 0.0;
  if (worst_code_residual(context, n, prns, meas_table, rejected, sat_table, threshold, *X, *Y, *Z,
                          *clk, &worst) == kNoWorstPrn) {
    return kRejectClean;
  }

  // The worst satellite goes only while enough are left.
  const std::int32_t entries = Entries(n);
  std::int32_t free_prns = 0;
  for (std::int32_t i = 0; i < entries; ++i) {
    if (Used(prns[i], rejected)) ++free_prns;
  }
  // With five usable PRNs, a trial would fit four unknowns to four rows. The residuals would then
  // vanish whichever satellite was left out and could not show which one is at fault.
  if (free_prns < kMinToExclude) return kRejectBadData;

  // Each trial leaves one more PRN out; the rejected list holds at most
  // 18 here, so the copy has room for it.
  std::int32_t held = 0;
  // Zero filling supplies the terminator behind the one entry each trial adds.
  std::uint32_t trial[kListSize] = {};
  while (held < kListEntries && rejected[held] != 0) {
    trial[held] = rejected[held];
    ++held;
  }
  for (std::int32_t i = 0; i < entries && held < kListEntries; ++i) {
    const std::uint32_t prn = prns[i];
    if (!Used(prn, rejected)) continue;
    // The same slot is overwritten on each pass, so a trial leaves out exactly one PRN beyond
    // those already rejected.
    trial[held] = prn;
    const std::int32_t solved =
        single_point_lsq(context, n, prns, trial, sat_table, meas_table, X, Y, Z, clk);
    // Missing memory says nothing about the satellite left out, so the search ends here. Other
    // solver failures only move on to the next PRN.
    if (solved == kPointNoMemory) return kRejectNoMemory;
    // The residuals are tested with the trial list, so the satellite left out cannot fail the very
    // solution that excludes it.
    if (solved == kPointSolved &&
        worst_code_residual(context, n, prns, meas_table, trial, sat_table, threshold, *X, *Y, *Z,
                            *clk, &worst) == kNoWorstPrn) {
      return kRejectExcluded;
    }
  }

  return kRejectBadData;
}

std::int32_t single_point_check(LegacyContext& context) {
  const pos_rec* sats = context.tables.master_sats.get();
  const sat_meas_rec* meas = context.tables.master_meas.get();
  if (sats == nullptr || meas == nullptr) {
    SetLastErrorText(kNoMemory);
    return kPointCheckFailed;
  }

  const std::uint32_t* prns = context.lists.master_prns;
  std::uint32_t rejected[kListSize] = {};
  std::int32_t n = 0;
  std::int32_t held = 0;
  for (; n < kListEntries && prns[n] != 0; ++n) {
    const std::uint32_t prn = prns[n];
    // UsablePrn comes first because the PRN indexes the table. Unusable PRNs need no entry in the
    // list, as Used drops them anyway. A range of 0.0 or -50.0 counts as missing, 100.0 does not.
    if (UsablePrn(prn) && std::fabs(meas[prn].ca_range) < kNoCode) rejected[held++] = prn;
  }

  // Working copies of the master's position.
  double X = context.master.pos[0];
  double Y = context.master.pos[1];
  double Z = context.master.pos[2];
  double clk = 0.0;

  const std::int32_t solved =
      single_point_lsq(context, n, prns, rejected, sats, meas, &X, &Y, &Z, &clk);
  // Only this failure gets the check's own text; the others keep the one single_point_lsq has set.
  if (solved == kPointFewSats) {
    SetLastErrorText(kCheckFewSats);
    return kPointCheckFailed;
  }
  if (solved != kPointSolved) return kPointCheckFailed;

  // Reject the worst outlier, if any.
  const std::int32_t cleared = reject_worst_satellite(context, n, prns, meas, rejected, sats,
                                                      kOutlierThreshold, &X, &Y, &Z, &clk);
  // The memory text from the trial solution stays in place here, while bad data gets its own text
  // below.
  if (cleared == kRejectNoMemory) return kPointCheckFailed;
  if (cleared == kRejectBadData) {
    SetLastErrorText(kCheckBadData);
    return kPointCheckFailed;
  }

  return kPointCheckPassed;
}
