/*
 * Solves the remote velocity by iterated least squares on Doppler double differences between two
 * stations and two satellites. The outer function repeats a single step until the step converges,
 * fails or the step limit is reached, then tests the residual RMS. Each step rebuilds unit
 * vectors, design rows and misclosures from the current v, and the shared solver corrects v in
 * place. Unit vectors and the v-independent part of each row stay in the context's least-squares
 * state, so residuals can be formed after the correction.
 */
#include "legacy/filter/doppler_velocity.h"

#include <algorithm>
#include <cmath>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/ephem/ephemeris_records.h"
#include "gnss/math/vec3.h"
#include "legacy/filter/code_lsq.h"
#include "legacy/filter/message_log.h"

namespace {

constexpr const char* kNormalInversion = "Error: Inversion failure for LSQ-VEL Normal Matrix";
constexpr const char* kInversionFailed = "Doppler Inversion failed at this epoch";
constexpr const char* kNotConverged = "This epoch did not converge for Doppler";
constexpr const char* kToleranceFailed = "LSQ Doppler_RMS: %.2lf - Tolerance Failed";

constexpr std::int32_t kMaxSteps = 7;
constexpr int kAxes = 3;
constexpr int kDopplerField = 1;
constexpr double kLight = 299792458.0;   // m/s
constexpr double kGpsL1 = 1575420000.0;  // Hz
constexpr double kGpsL2 = 1227600000.0;  // Hz

// The unit vector from the satellite at `sat` towards `station`.
void Unit(const double station[3], const double sat[3], double u[3]) {
  double d[3];
  Difference3(station, sat, d);
  const double r = std::sqrt(Dot3(d, d));
  for (int a = 0; a < kAxes; ++a) u[a] = d[a] / r;
}

// u . (station velocity - satellite velocity).
double RangeRate(const double u[3], const double station_vel[3], const double sat_vel[3]) {
  double d[3];
  Difference3(station_vel, sat_vel, d);
  // Positive while the range grows, since u points away from the satellite.
  return Dot3(u, d);
}

// The satellite's wavelength: its GLONASS record's frequency (the master's
// record serves both stations), else the GPS frequency.
double Wavelength(const LegacyContext& c, std::uint32_t prn) {
  const bool l2 = c.settings.l2_main != 0;
  const GlnEphRecord* gln = c.tables.master_meas.get()[prn].gln_eph;
  // GPS L1 gives 299792458 / 1575420000, about 0.1903 m; a GLONASS satellite needs its own value
  // because its frequency comes from its record.
  const double f = gln != nullptr ? (l2 ? gln->l2_freq : gln->l1_freq) : (l2 ? kGpsL2 : kGpsL1);
  return kLight / f;
}

}  // namespace

std::int32_t lsq_velocity(LegacyContext& context, double v[3], double dt, double* rms_out) {
  lsq_state& l = context.lsq;
  filter_matrices& m = context.matrices;
  if (!start_lsq_step(context, m.H_doppler)) return kLsqFailure;
  const std::uint32_t* list = context.lists.dd_prn_list;
  const std::uint32_t base = list[0];

  const pos_rec* master_sats = context.tables.master_sats.get();
  const pos_rec* remote_sats = context.tables.remote_sats.get();
  const sat_meas_rec* master_meas = context.tables.master_meas.get();
  const sat_meas_rec* remote_meas = context.tables.remote_meas.get();
  channel_rec* channels = context.tables.channels.get();
  const double nominal = context.settings.l2_main != 0 ? kDdL2Wavelength : kSolutionL1Wavelength;
  const double* xm = context.master.pos;
  const double* vm = context.master.vel;
  double xr[kAxes];
  // v is also the position predictor, so each correction shifts the geometry and the next step
  // must rebuild it.
  for (int a = 0; a < kAxes; ++a) xr[a] = context.remote.pos[a] + v[a] * dt;
  const std::int32_t count = std::clamp(context.lists.state_count, 0, kListEntries);
  const std::int32_t n = count - 1;

  double um_b[kAxes], ur_b[kAxes];
  Unit(xm, master_sats[base].pos, um_b);
  Unit(xr, remote_sats[base].pos, ur_b);
  const double rate_mb = RangeRate(um_b, vm, master_sats[base].vel);
  const double rate_rb = RangeRate(ur_b, v, remote_sats[base].vel);
  const double lambda_b = Wavelength(context, base);
  const double doppler_b = lambda_b * (master_meas[base].doppler - remote_meas[base].doppler);
  double** A = m.H_doppler.get();
  // k counts accepted rows while i follows the list; they part once an entry is skipped, so A and
  // misclosure take k, but unit and observed take i.
  std::int32_t k = 0;
  for (std::int32_t i = 1; i < count; ++i) {
    const std::uint32_t prn = list[i];
    if (!lsq_list_prn(prn)) continue;
    double um_i[kAxes];
    double* ur_i = l.unit[i];
    Unit(xm, master_sats[prn].pos, um_i);
    Unit(xr, remote_sats[prn].pos, ur_i);
    for (int a = 0; a < kAxes; ++a) A[k][a] = ur_i[a] - ur_b[a];
    const double rate_mi = RangeRate(um_i, vm, master_sats[prn].vel);
    const double rate_ri = RangeRate(ur_i, v, remote_sats[prn].vel);
    const double lambda_i = Wavelength(context, prn);
    const double dd =
        (doppler_b - lambda_i * master_meas[prn].doppler + lambda_i * remote_meas[prn].doppler) /
        nominal;
    channels[prn].dd_doppler = dd;
    // A positive Doppler stands for a shrinking range, so the Doppler term and the range rates
    // cancel when v fits. Multiplying by nominal undoes the division in dd and gives m/s.
    l.misclosure[k] = nominal * dd + (rate_mb - rate_rb - rate_mi) + rate_ri;
    // Removes the part that depends on v. With misclosure 0.5 and rate_ri - rate_rb = 3.0 this
    // keeps -2.5; if the corrected v makes that difference 2.6, the residual below is 0.1.
    l.observed[i] = l.misclosure[k] - (rate_ri - rate_rb);
    ++k;
  }

  const std::int32_t result = dd_lsq_step(context, A, k, n, m.lsq_var_doppler.get(),
                                          context.filter.var_doppler, v, kNormalInversion);
  // A failure leaves *rms_out unwritten.
  if (result == kLsqFailure) return kLsqFailure;
  if (rms_out != nullptr) *rms_out = 0.0;
  if (result != kLsqConverged) return kLsqStep;

  // Residual rate of each satellite against the base.
  const double rate_b = RangeRate(ur_b, v, remote_sats[base].vel);
  double sum = 0.0;
  for (std::int32_t i = 1; i < count; ++i) {
    const std::uint32_t prn = list[i];
    if (!lsq_list_prn(prn)) continue;
    const double resid = RangeRate(l.unit[i], v, remote_sats[prn].vel) - rate_b + l.observed[i];
    context.dd_resid_table[i - 1].field[kDopplerField] = resid;
    sum += resid * resid;
  }
  // Three velocity unknowns leave k - 3 degrees of freedom, so three rows or fewer would divide by
  // zero or take a negative root. A zero sum keeps the 0.0 set above.
  if (sum != 0.0 && rms_out != nullptr) {
    *rms_out = k >= 4 ? std::sqrt(sum / static_cast<double>(k - 3)) : std::sqrt(sum);
  }
  return kLsqConverged;
}

std::int32_t doppler_velocity(LegacyContext& context, double v[3], double dt) {
  prepare_dd_variance_matrices(context);
  double rms = 0.0;
  // Starting as kLsqStep lets the loop run; still holding it afterwards means all steps were used
  // without convergence.
  std::int32_t r = kLsqStep;
  for (std::int32_t step = 0; step < kMaxSteps && r == kLsqStep; ++step) {
    r = lsq_velocity(context, v, dt, &rms);
  }
  if (r == kLsqFailure) {
    log_message(context, kInversionFailed);
    return kDopplerInversionFailed;
  }
  if (r == kLsqStep) {
    log_message(context, kNotConverged);
    return kDopplerNotConverged;
  }
  // A velocity outside the Doppler tolerance is refused.
  if (rms > static_cast<double>(context.settings.doppler_tol)) {
    log_format(context, kToleranceFailed, rms);
    return kDopplerTolerance;
  }
  return kDopplerSolved;
}
