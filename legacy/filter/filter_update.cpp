#include "legacy/filter/filter_update.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/ephem/ephemeris_records.h"
#include "gnss/math/vec3.h"
#include "legacy/filter/code_lsq.h"
#include "legacy/filter/cycle_slip.h"
#include "legacy/filter/doppler_velocity.h"
#include "legacy/filter/float_filter.h"
#include "legacy/filter/kalman_update.h"
#include "legacy/filter/message_log.h"

namespace {

// Messages.
constexpr const char* kVelocityFailed = "Velocity computation failed";
constexpr const char* kNoBase = "Fatal Error: No base satellite";
constexpr const char* kFixedAmbiguity = "Fixed ambiguity for PRN %d @ %.2lf cycles";
constexpr const char* kIonoFreeSkipped = "Iono-free carrier meas skipped for PRN %d";
constexpr const char* kBadVelocity = "Possible bad velocity at this epoch";

constexpr double kMaxPredictStep = 10.0;        // s: the covariance propagates at most this far
constexpr double kMaxCarryStep = 30.0;          // s: a longer step starts from the code again
constexpr double kFarFromMaster = 5000000.0;    // m: a remote this far starts at the master
constexpr double kMultipathRmsFactor = 2.25;    // code variance + 2.25 rms^2
constexpr double kMinP2Range = 1500.0;          // m: a P2 code range at or below it is absent
constexpr double kBadVelocityVariance = 100.0;  // (m/s)^2 added to each velocity variance
constexpr std::int32_t kCodeOnlyStates = 7;     // position, velocity, time offset
constexpr std::int32_t kMinDopplerRows = 3;     // fewer bad rows are dropped, as many good needed
constexpr std::int32_t kMinCarrierSats = 3;     // continuous satellites for the carrier group
constexpr int kFirstAmbiguityState = 7;

// Fields of the residual table and of the residual bases.
constexpr int kCarrier = 0, kDoppler = 1, kCode = 2, kPcode = 3;

// Residual callbacks: operation, kinds.
constexpr std::uint32_t kResidValue = 0;
constexpr std::uint32_t kCodeKind = 1, kCarrierKind = 0;
constexpr std::int32_t kEndOfEpochPrn = -1;

// The geometry of one station towards one satellite: d = station -
// satellite (m), its length, the unit vector and the range rate (m/s).
struct sight {
  double d[3];
  double range;
  double unit[3];
  double rate;
  double dv[3];  // station velocity - satellite velocity, m/s
};

sight Look(const double station[3], const double station_vel[3], const pos_rec& sat) {
  sight s{};
  Difference3(station, sat.pos, s.d);
  Difference3(station_vel, sat.vel, s.dv);
  s.range = std::sqrt(Dot3(s.d, s.d));
  for (int i = 0; i < 3; ++i) s.unit[i] = s.d[i] / s.range;
  s.rate = Dot3(s.unit, s.dv);
  return s;
}

// d(rate)/d(station position) component j: dv_j / rho - d_j (d . dv) / rho^3.
double RateSlope(const sight& s, int j) {
  const double ddv = Dot3(s.d, s.dv);
  return s.dv[j] / s.range - s.d[j] * ddv / (s.range * s.range * s.range);
}

// The four sights of a double difference: master and remote to the base
// satellite b and to the satellite p.
struct dd_geometry {
  sight mb, mp, rb, rp;
};

dd_geometry LookAll(const LegacyContext& c, std::uint32_t base, std::uint32_t prn) {
  const sat_tables& t = c.tables;
  return {Look(c.master.pos, c.master.vel, t.master_sats[base]),
          Look(c.master.pos, c.master.vel, t.master_sats[prn]),
          Look(c.remote.pos, c.remote.vel, t.remote_sats[base]),
          Look(c.remote.pos, c.remote.vel, t.remote_sats[prn])};
}

// Wavelengths (m) of a satellite: its first and second frequency from the
// master's GLONASS record, else the GPS ones (the primary one L2 with L2MAIN).
struct sat_waves {
  double primary;
  double second;
};

sat_waves Waves(const LegacyContext& c, std::uint32_t prn) {
  double f1 = 0.0, f2 = 0.0;
  sat_frequencies(c, prn, &f1, &f2);
  return {kSpeedOfLight / f1, kSpeedOfLight / f2};
}

double NominalWavelength(const LegacyContext& c) {
  return c.settings.l2_main != 0 ? kDdL2Wavelength : kDdL1Wavelength;
}

// The double difference of a measurement field scaled per satellite:
// remote minus master, satellite p minus base b.
template <typename Field>
double Dd(const LegacyContext& c, std::uint32_t base, std::uint32_t prn, double scale_b,
          double scale_p, Field field) {
  const sat_tables& t = c.tables;
  return (field(t.remote_meas[prn]) - field(t.master_meas[prn])) * scale_p -
         (field(t.remote_meas[base]) - field(t.master_meas[base])) * scale_b;
}

// The double-difference carriers of the epoch, once per epoch.
void FormDdPhases(LegacyContext& c, std::uint32_t base, std::uint32_t prn, channel_rec& ch) {
  if (ch.dd_time == c.lists.epoch_time) return;
  ch.dd_time = c.lists.epoch_time;
  form_dd_carriers(c, base, prn, ch);
  const std::int32_t model = c.settings.iono_model;
  if (model == kIonoFree) {
    form_dd_iono_free(c, base, prn, ch);
  } else if (model == kIonoRelative) {
    ch.corrected_phase = ch.rel_iono_corr / NominalWavelength(c) + ch.dd_phase;
    ch.corrected_ok = 1;
  }
}

// The C/A code variance of the multipath model.
void SetMultipathVariance(LegacyContext& c) {
  const filter_values& f = c.filter;
  const double cap = c.settings.multipath.values[0];
  double variance = f.var_range;
  if (f.code_lsq_valid != 0) variance += kMultipathRmsFactor * f.code_lsq_rms * f.code_lsq_rms;
  if (variance < f.var_range) {
    variance = f.var_range;
  } else if (variance > cap * cap) {
    variance = cap * cap;
  }
  set_code_variance_matrix(c, variance);
}

// The row counts of the epoch's groups.
struct row_counts {
  std::int32_t code = 0;     // also the Doppler rows
  std::int32_t carrier = 0;  // s
  std::int32_t pcode = 0;    // q
  std::int32_t bad_doppler = 0;
  // Per list entry k (index k - 1): 1 when it formed rows, its code and
  // Doppler row, 1 when it has a carrier row.
  std::uint8_t formed[kListEntries] = {};
  std::int32_t code_row[kListEntries] = {};
  std::uint8_t carrier_row[kListEntries] = {};
};

// The filter rows of list entry k: the rows of one satellite.
void FormRows(LegacyContext& c, std::int32_t k, std::int32_t n_used, row_counts& rows) {
  const proc_settings& s = c.settings;
  filter_values& f = c.filter;
  filter_matrices& mx = c.matrices;
  const sat_tables& t = c.tables;
  const std::uint32_t base = c.lists.dd_prn_list[0];
  const std::uint32_t prn = c.lists.dd_prn_list[k];
  channel_rec& ch = c.tables.channels[prn];
  double* bases = f.resid_base[k - 1];
  const double lambda = NominalWavelength(c);

  // Ranges and directions.
  const dd_geometry g = LookAll(c, base, prn);
  const double dd_range = g.rp.range - g.mp.range - g.rb.range + g.mb.range;
  const double remote_part = g.rp.range - g.rb.range;
  double h[3];
  for (int j = 0; j < 3; ++j) h[j] = g.rp.unit[j] - g.rb.unit[j];

  // C/A code.
  const std::int32_t r = rows.code;
  double* h_code = mx.H_code[r];
  f.w_code[r] =
      dd_range - Dd(c, base, prn, 1.0, 1.0, [](const sat_meas_rec& m) { return m.ca_range; });
  if (f.gln_time_state != 0 && t.remote_meas[prn].gln_eph != nullptr) {
    f.w_code[r] += f.gln_time_offset;
    h_code[6] = 1.0;
  } else {
    h_code[6] = 0.0;
  }
  for (int j = 0; j < 3; ++j) h_code[j] = h[j];
  bases[kCode] = f.w_code[r] - remote_part;

  // P code.
  if (s.use_pcode != 0 && t.master_meas[base].p2_range > kMinP2Range &&
      t.master_meas[prn].p2_range > kMinP2Range && t.remote_meas[base].p2_range > kMinP2Range &&
      t.remote_meas[prn].p2_range > kMinP2Range) {
    const std::int32_t q = rows.pcode++;
    f.w_pcode[q] =
        dd_range - Dd(c, base, prn, 1.0, 1.0, [](const sat_meas_rec& m) { return m.p2_range; });
    for (int j = 0; j < 3; ++j) mx.H_pcode[q][j] = h[j];
    bases[kPcode] = f.w_pcode[q] - remote_part;
  }

  // Carrier.
  FormDdPhases(c, base, prn, ch);
  double phase = ch.dd_phase;
  bool carrier_row = true;
  if (s.iono_model == kIonoRelative && c.run.rel_iono_engaged != 0 && ch.corrected_ok != 0) {
    phase = ch.corrected_phase;
  } else if (s.iono_model == kIonoFree) {
    if (ch.corrected_ok != 0) {
      phase = ch.corrected_phase;
    } else {
      log_format(c, kIonoFreeSkipped, static_cast<int>(prn));
      carrier_row = false;
    }
  }
  if (carrier_row) {
    const std::int32_t row = rows.carrier++;
    double* h_phase = mx.H_phase[row];
    for (int j = 0; j < 3; ++j) h_phase[j] = h[j];
    const bool fixed = ch.fixed_held != 0 && ch.slip_count <= 2;
    if (6 + k < n_used) h_phase[6 + k] = fixed ? 0.0 : 1.0;
    if (ch.fixed_held == 1) {
      log_format(c, kFixedAmbiguity, static_cast<int>(prn), ch.float_amb / lambda);
      ++ch.fixed_held;
    }
    f.w_phase[row] = dd_range + lambda * phase + ch.float_amb;
    bases[kCarrier] = f.w_phase[row] - (ch.float_amb - g.rb.range + g.rp.range);
  }

  // Doppler.
  const sat_waves wb = Waves(c, base), wp = Waves(c, prn);
  if (s.unfix_doppler != 0) {
    ch.dd_doppler = (g.mp.rate - g.mb.rate + wp.primary * t.remote_meas[prn].doppler -
                     wb.primary * t.remote_meas[base].doppler) /
                    lambda;
  } else {
    ch.dd_doppler =
        Dd(c, base, prn, wb.primary, wp.primary, [](const sat_meas_rec& m) { return m.doppler; }) /
        lambda;
  }
  double* h_dop = mx.H_doppler[r];
  for (int j = 0; j < 3; ++j) {
    h_dop[j] = RateSlope(g.rp, j) - RateSlope(g.rb, j);
    h_dop[3 + j] = h[j];
  }
  f.w_doppler[r] = g.mb.rate - g.rb.rate - g.mp.rate + g.rp.rate + lambda * ch.dd_doppler;
  bases[kDoppler] = f.w_doppler[r] - (g.rp.rate - g.rb.rate);
  f.doppler_bad[k - 1] = 0;
  if (s.use_doppler != 0) {
    const bool zero = t.master_meas[base].doppler == 0.0 || t.master_meas[prn].doppler == 0.0 ||
                      t.remote_meas[base].doppler == 0.0 || t.remote_meas[prn].doppler == 0.0;
    if (std::fabs(f.w_doppler[r]) > static_cast<double>(s.doppler_tol) || zero) {
      f.doppler_bad[k - 1] = 1;
      ++rows.bad_doppler;
    }
  }
  ++rows.code;
}

// With fewer than 3 bad Doppler rows and at least 3 good ones
// the bad rows are dropped (zeroed); otherwise all stay and the velocity
// is loosened ("Possible bad velocity at this epoch", once per epoch).
void ScreenDoppler(LegacyContext& c, const row_counts& rows) {
  filter_values& f = c.filter;
  filter_matrices& mx = c.matrices;
  const std::int32_t good = rows.code - rows.bad_doppler;
  if (rows.bad_doppler < kMinDopplerRows && good >= kMinDopplerRows) {
    for (std::int32_t e = 0; e < kListEntries; ++e) {
      if (rows.formed[e] == 0 || f.doppler_bad[e] == 0) continue;
      const std::int32_t r = rows.code_row[e];
      std::fill_n(mx.H_doppler[r], kMaxStates, 0.0);
      f.w_doppler[r] = 0.0;
    }
    return;
  }
  if (f.bad_velocity_time != c.lists.epoch_time) {
    log_message(c, kBadVelocity);
    f.bad_velocity_time = c.lists.epoch_time;
  }
  for (int i = 3; i < 6; ++i) mx.P[i][i] += kBadVelocityVariance;
}

// The residuals at the corrected position and velocity, to the
// table and the host.
void ReportResiduals(LegacyContext& c, std::int32_t ncont, std::int32_t skip_prn,
                     const row_counts& rows) {
  const proc_settings& s = c.settings;
  const filter_values& f = c.filter;
  const ResidValueFuncType report = c.engine_config.ResidValueFunc;
  const std::uint32_t base = c.lists.dd_prn_list[0];
  const std::int32_t count = std::min(c.lists.state_count, kListEntries);
  for (std::int32_t k = 1; k < count; ++k) {
    const std::uint32_t prn = c.lists.dd_prn_list[k];
    dd_resid_entry& entry = c.dd_resid_table[k - 1];
    entry = dd_resid_entry{};
    if (static_cast<std::int32_t>(prn) == skip_prn || rows.formed[k - 1] == 0) continue;
    const double* bases = f.resid_base[k - 1];
    const sat_tables& t = c.tables;
    const sight rb = Look(c.remote.pos, c.remote.vel, t.remote_sats[base]);
    const sight rp = Look(c.remote.pos, c.remote.vel, t.remote_sats[prn]);
    const auto p = static_cast<std::int32_t>(prn);
    entry.field[kCode] = bases[kCode] - rb.range + rp.range;
    if (report != nullptr) report(kResidValue, p, kCodeKind, entry.field[kCode]);
    if (bases[kPcode] != 0.0) entry.field[kPcode] = bases[kPcode] - rb.range + rp.range;
    // A satellite without a carrier row (iono-free model, no iono-free
    // phase) has no carrier residual.
    if (ncont >= kMinCarrierSats && rows.carrier_row[k - 1] != 0) {
      entry.field[kCarrier] = bases[kCarrier] - rb.range + t.channels[prn].float_amb + rp.range;
      if (report != nullptr) report(kResidValue, p, kCarrierKind, entry.field[kCarrier]);
    }
    if (s.use_doppler != 0) entry.field[kDoppler] = bases[kDoppler] - rb.rate + rp.rate;
  }
  if (report != nullptr) {
    report(kResidValue, kEndOfEpochPrn, static_cast<std::uint32_t>(c.lists.eph_week),
           c.lists.epoch_time);
  }
  for (std::int32_t e = 0; e < count - 1; ++e) {
    if (f.doppler_bad[e] != 0) c.dd_resid_table[e].field[kDoppler] = 0.0;
  }
}

// The code solution for the multipath model's RMS alone.
void CodeRms(LegacyContext& c) {
  filter_values& f = c.filter;
  f.code_lsq_valid = lsq_code_solution_rms(c, 0, -1, &f.code_lsq_rms) == 0 ? 1 : 0;
}

}  // namespace

void sat_frequencies(const LegacyContext& context, std::uint32_t prn, double* primary,
                     double* second) {
  const GlnEphRecord* gln = context.tables.master_meas[prn].gln_eph;
  if (gln != nullptr) {
    *primary = gln->l1_freq;
    *second = gln->l2_freq;
    return;
  }
  *primary = context.settings.l2_main != 0 ? kGpsL2Freq : kGpsL1Freq;
  *second = kGpsL2Freq;
}

void form_dd_carriers(const LegacyContext& context, std::uint32_t base, std::uint32_t prn,
                      channel_rec& ch) {
  const LegacyContext& c = context;
  const sat_waves wb = Waves(c, base), wp = Waves(c, prn);
  ch.dd_phase =
      Dd(c, base, prn, wb.primary, wp.primary, [](const sat_meas_rec& m) { return m.phase; }) /
      NominalWavelength(c);
  ch.dd_l2_phase =
      Dd(c, base, prn, wb.second, wp.second, [](const sat_meas_rec& m) { return m.l2_phase; }) /
      kDdL2Wavelength;
}

void form_dd_iono_free(const LegacyContext& context, std::uint32_t base, std::uint32_t prn,
                       channel_rec& ch) {
  const LegacyContext& c = context;
  const sat_tables& t = c.tables;
  const bool all = t.master_meas[base].iono_free_ok != 0 && t.master_meas[prn].iono_free_ok != 0 &&
                   t.remote_meas[base].iono_free_ok != 0 && t.remote_meas[prn].iono_free_ok != 0;
  ch.corrected_ok = all ? 1 : 0;
  if (!all) return;
  const sat_waves wb = Waves(c, base), wp = Waves(c, prn);
  ch.corrected_phase = Dd(c, base, prn, wb.primary, wp.primary,
                          [](const sat_meas_rec& m) { return m.iono_free_phase; }) /
                       NominalWavelength(c);
}

void calc_velocity(LegacyContext& context, double* dt_in) {
  const proc_settings& s = context.settings;
  pos_rec& remote = context.remote;
  const pos_rec& master = context.master;
  const double dt = *dt_in;
  // Propagate the position over the interval.
  double p0[3];
  std::copy_n(remote.pos, 3, p0);
  if (s.multipath.on != 0 && dt == 0.0) {
    CodeRms(context);
    std::copy_n(p0, 3, remote.pos);
  }
  if (dt == 0.0) return;
  // The velocity from the Doppler solution where there is one.
  double v[3];
  std::copy_n(remote.vel, 3, v);
  if (s.use_doppler != 0) {
    if (doppler_velocity(context, v, dt) == 0) {
      std::copy_n(v, 3, remote.vel);
    } else {
      std::copy_n(remote.vel, 3, v);
      log_message(context, kVelocityFailed);
    }
  }
  double d[3];
  for (int i = 0; i < 3; ++i) d[i] = v[i] * dt;
  // A position the step cannot carry starts from the code.
  const bool at_master = remote.pos[0] == master.pos[0] && remote.pos[1] == master.pos[1] &&
                         remote.pos[2] == master.pos[2];
  if (std::sqrt(Dot3(d, d)) > static_cast<double>(s.nav_tol) || s.code_only != 0 || at_master ||
      std::fabs(dt) > kMaxCarryStep) {
    if (EcefDistance(remote.pos, master.pos) > kFarFromMaster)
      std::copy_n(master.pos, 3, remote.pos);
    filter_values& f = context.filter;
    if (lsq_code_solution_rms(context, 0, -1, &f.code_lsq_rms) == 0) {
      f.code_lsq_valid = 1;
    } else {
      for (int i = 0; i < 3; ++i) remote.pos[i] = p0[i] + d[i];
      f.code_lsq_valid = 0;
    }
    return;
  }
  // The code weights of this epoch.
  if (s.multipath.on != 0) {
    CodeRms(context);
  } else {
    context.filter.code_lsq_valid = 0;
  }
  for (int i = 0; i < 3; ++i) remote.pos[i] = p0[i] + d[i];
}

void filter_predict(LegacyContext& context, double dt) {
  update_lock_times(context);
  // The transition keeps the sign of the step, so that a reverse run
  // correlates position and velocity as it moves the position (by v dt);
  // the noise grows with the elapsed time alone.
  const double a = std::min(std::fabs(dt), kMaxPredictStep);
  if (a == 0.0) return;
  const double tau = std::copysign(a, dt);
  filter_values& f = context.filter;
  double** P = context.matrices.P.get();
  const std::int32_t n = std::clamp(f.num_states, 0, kMaxStates);
  // F P Ft with F = I + tau E (E takes velocity i + 3 into position
  // i): only the position rows and columns change. The position block
  // reads the velocity rows before they are changed below.
  if (n >= 6) {
    for (std::int32_t i = 0; i < 3; ++i) {
      for (std::int32_t j = 0; j < 3; ++j) {
        P[i][j] += tau * (P[i + 3][j] + P[i][j + 3]) + tau * tau * P[i + 3][j + 3];
      }
    }
    for (std::int32_t k = 3; k < n; ++k) {
      for (std::int32_t j = 0; j < 3; ++j) {
        P[k][j] += tau * P[k][j + 3];
        P[j][k] += tau * P[j + 3][k];
      }
    }
  }
  // The process noise.
  const multipath_model& mp = context.settings.multipath;
  const double t1 = mp.values[2], t2 = mp.values[3];
  const bool aged_noise = mp.on != 0 && !(t1 < 1.0 || t1 >= t2);
  for (std::int32_t i = 0; i < n; ++i) {
    if (!aged_noise || i < kFirstAmbiguityState) {
      P[i][i] += a * f.proc_noise[i];
      continue;
    }
    const std::uint32_t prn = context.lists.dd_prn_list[i - 6];
    if (prn == 0) continue;
    const double t = std::trunc(context.tables.channels[prn].lock_time);
    if (t < 0.0 || t >= t2) continue;
    P[i][i] += mp.values[1] * std::exp(-t / t1) * std::cos(t / t2 * std::numbers::pi / 2.0) * a;
  }
}

std::int32_t filter_update(LegacyContext& context, std::int32_t ncont, std::int32_t skip_prn) {
  LegacyContext& c = context;
  const proc_settings& s = c.settings;
  filter_values& f = c.filter;
  filter_matrices& mx = c.matrices;
  // Clear the work of the previous epoch.
  for (auto& b : f.resid_base) std::fill(std::begin(b), std::end(b), 0.0);
  std::fill(std::begin(f.doppler_bad), std::end(f.doppler_bad), std::uint8_t{0});
  std::fill(std::begin(c.dd_resid_table), std::end(c.dd_resid_table), dd_resid_entry{});
  for (row_matrix* h : {&mx.H_code, &mx.H_phase, &mx.H_doppler, &mx.H_pcode}) {
    matrix_zero(h->get(), kMaxDdRows, kMaxStates);
  }
  if (s.multipath.on != 0) SetMultipathVariance(c);
  if (c.lists.dd_prn_list[0] == 0) {
    log_format(c, "%s", kNoBase);
    return kUpdateFailed;
  }
  const std::int32_t n_used =
      std::clamp(s.code_only != 0 ? kCodeOnlyStates : f.num_states, 0, kMaxStates);
  // The rows of every list satellite.
  row_counts rows;
  const std::int32_t count = std::min(c.lists.state_count, kListEntries);
  for (std::int32_t k = 1; k < count; ++k) {
    const std::uint32_t prn = c.lists.dd_prn_list[k];
    if (prn == 0 || static_cast<std::int32_t>(prn) == skip_prn) continue;
    rows.formed[k - 1] = 1;
    rows.code_row[k - 1] = rows.code;
    const std::int32_t carriers = rows.carrier;
    FormRows(c, k, n_used, rows);
    rows.carrier_row[k - 1] = rows.carrier != carriers ? 1 : 0;
  }
  // The groups.
  kalman_group groups[4];
  std::int32_t ngroups = 0;
  if (s.code_only == 0 && ncont >= kMinCarrierSats) {
    groups[ngroups++] = {mx.H_phase.get(), mx.R_phase.get(), f.w_phase, rows.carrier, n_used};
  }
  if (s.use_doppler != 0 && f.prev_continuous != 0) {
    ScreenDoppler(c, rows);
    groups[ngroups++] = {mx.H_doppler.get(), mx.R_doppler.get(), f.w_doppler, rows.code, n_used};
  }
  f.prev_continuous = ncont;
  if (s.use_pcode != 0 && rows.pcode >= kMinCarrierSats) {
    if (ncont < kMinCarrierSats) build_variance_matrices(c);
    groups[ngroups++] = {mx.H_pcode.get(), mx.R_pcode.get(), f.w_pcode, rows.pcode, n_used};
  }
  groups[ngroups++] = {mx.H_code.get(), mx.R_code.get(), f.w_code, rows.code, n_used};
  // The Kalman update over the groups of rows.
  const std::int32_t step = kalman_step(c, ngroups, groups);
  if (step == kKalmanFailed) return kUpdateFailed;
  if (step == kKalmanReset) return kUpdateDone;
  apply_state_corrections(c);
  ReportResiduals(c, ncont, skip_prn, rows);
  return kUpdateDone;
}
