#include "legacy/filter/solution_output.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/math/geodesy.h"
#include "legacy/filter/code_lsq.h"
#include "legacy/filter/dd_dop.h"
#include "legacy/filter/message_log.h"
#include "legacy/filter/residual_files.h"
#include "legacy/filter/solution_records.h"
#include "legacy/filter/summary_file.h"
#include "legacy/filter/time_coord_helpers.h"

namespace {

constexpr const char* kZeroBase = "ERROR: Zero base in solution filling program";
constexpr const char* kCodeWarning =
    "Output Warning: CA code RMS is %.2lf.  Worst PRN is %d with resid. %.2lf";
constexpr const char* kPcodeWarning =
    "Output Warning: P code RMS is %.2lf.  Worst PRN is %d with resid. %.2lf";
constexpr const char* kPhaseWarning =
    "Output Warning: L1 phase RMS is %.2lf. Worst PRN is %d with resid. %.2lf";
constexpr const char* kDopRejected = "Epoch rejected, DD_DOP too large at %.2lf";
constexpr const char* kDiskFull = "Error: Unable to write (disk full)";

// Selectors of dd_residual_rms and fields of dd_resid_table.
constexpr std::int32_t kCarrierSelector = 0;
constexpr std::int32_t kCodeSelector = 1;
constexpr std::int32_t kDopplerSelector = 2;
constexpr std::int32_t kPcodeSelector = 3;
constexpr int kCarrierField = 0;
constexpr int kCodeField = 2;
constexpr int kPcodeField = 3;

constexpr std::int32_t kRmsModeNew = 1;
constexpr std::int32_t kListingMode = 0;
constexpr double kHeldTraceLimit = 1.0;  // m^2: a held remote this loose is held no longer

// The ppm factors of the accuracy: single frequency or no ionospheric model,
// dual frequency with one; each lower with a precise orbit file.
constexpr double kPpmSingle = 2.0;
constexpr double kPpmSinglePrecise = 1.75;
constexpr double kPpmDual = 1.25;
constexpr double kPpmDualPrecise = 1.0;

constexpr std::uint32_t kSolutionTypeNormal = 2;
constexpr std::uint32_t kSolutionTypeWarning = 3;
constexpr std::uint32_t kStateTag = TALVO_STATE_TAG;
constexpr double kAmbiguityModulo = 1000.0;  // cycles
constexpr double kHundredths = 100.0;

bool ListPrn(std::uint32_t prn) { return prn != 0 && prn < static_cast<std::uint32_t>(kSatSlots); }

std::int32_t Entries(const LegacyContext& c) {
  return std::clamp(c.lists.state_count, 0, static_cast<std::int32_t>(TALVO_MAX_SOLUTION_SATS));
}

// The largest absolute residual of one field over n double differences and
// the PRN it belongs to (state-list entry j + 1).
void WorstResidual(const LegacyContext& c, std::int32_t n, int field, std::int32_t* prn,
                   double* residual) {
  *prn = 0;
  *residual = 0.0;
  for (std::int32_t j = 0; j < n; ++j) {
    const double v = c.dd_resid_table[j].field[field];
    if (j == 0 || std::fabs(v) > std::fabs(*residual)) {
      *residual = v;
      *prn = static_cast<std::int32_t>(c.lists.dd_prn_list[j + 1]);
    }
  }
}

double PpmFactor(const LegacyContext& c) {
  const proc_settings& s = c.settings;
  const bool precise = CountAltFiles(&c.names.alt_files, kAltFileSp3, 1) > 0;
  if (s.dual_frequency != 0 && s.iono_model != 0) return precise ? kPpmDualPrecise : kPpmDual;
  return precise ? kPpmSinglePrecise : kPpmSingle;
}

// P+'s 3 x 3 block from state `first`, row by row.
void Block3(double** P, int first, double block[9]) {
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) block[3 * r + k] = P[first + r][first + k];
  }
}

double Root(double variance) { return std::sqrt(std::max(variance, 0.0)); }

// The epoch's residual RMS values, m.
struct epoch_rms {
  double ca, pcode, phase;
};

// The RMS warnings: each RMS above its tolerance logged with its worst
// satellite; a worst C/A or carrier residual beyond its tolerance makes the
// epoch bad (*bad set) and counts against its check in the run's outcome.
// kOutputClean, or the warning raised last (carrier after code).
std::int32_t RmsWarnings(LegacyContext& c, std::int32_t n, const epoch_rms& rms, double phase_tol,
                         bool* bad) {
  const proc_settings& s = c.settings;
  const double code_tol = s.code_rms_tol;
  std::int32_t result = kOutputClean;
  std::int32_t prn = 0;
  double worst = 0.0;
  if (rms.ca > code_tol) {
    WorstResidual(c, n, kCodeField, &prn, &worst);
    log_format(c, kCodeWarning, rms.ca, prn, worst);
    result = kOutputCodeWarning;
    if (std::fabs(worst) > code_tol) {
      *bad = true;
      ++c.outcome.rejected[kRejectCodeRms];
    }
  }
  if (s.use_pcode != 0 && rms.pcode > static_cast<double>(s.pcode_rms_tol)) {
    WorstResidual(c, n, kPcodeField, &prn, &worst);
    log_format(c, kPcodeWarning, rms.pcode, prn, worst);
  }
  if (s.code_only == 0 && rms.phase > phase_tol) {
    WorstResidual(c, n, kCarrierField, &prn, &worst);
    log_format(c, kPhaseWarning, rms.phase, prn, worst);
    result = kOutputPhaseWarning;
    if (std::fabs(worst) > phase_tol) {
      *bad = true;
      ++c.outcome.rejected[kRejectPhaseRms];
    }
  }
  return result;
}

}  // namespace

void zero_solution(LegacyContext& context, talvo_solution_struct* solution) {
  context.output.current = solution;
  if (solution == nullptr) return;
  std::memset(solution, 0, sizeof *solution);
  solution->size = TALVO_SOLUTION_STRUCT_SIZE;
}

void fill_solution_header(LegacyContext& context) {
  LegacyContext& c = context;
  talvo_solution_struct* sol = c.output.current;
  const epoch_lists& l = c.lists;
  if (sol == nullptr || l.state_count <= 0) return;
  const std::uint32_t base = l.dd_prn_list[0];
  // The epoch's times.
  sol->epochTime = l.epoch_time;
  sol->correctedTime = ListPrn(base) ? c.tables.remote_meas[base].corrected_time : 0.0;
  // The epoch week, as every week the engine reports.
  if (ListPrn(base)) {
    sol->week = l.eph_week;
  } else {
    log_message(c, kZeroBase);
  }
  // The satellite entries, the base first.
  const std::int32_t count = Entries(c);
  sol->numSats = count;
  std::memset(sol->sats, 0, sizeof sol->sats);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint32_t prn = l.dd_prn_list[i];
    talvo_solution_sat_struct& e = sol->sats[i];
    e.prn = static_cast<std::int32_t>(prn);
    if (!ListPrn(prn)) continue;
    if (i == 0) e.flags |= TALVO_SAT_BASE;
    if (c.tables.channels[prn].slip_count != c.tables.saved_channels[prn].slip_count) {
      e.flags |= TALVO_SAT_SLIPPED;
    }
    const pos_rec& sat = c.tables.remote_sats[prn];
    e.elevation = sat.elevation * kRadiansToDegrees;
    double azimuth = sat.azimuth * kRadiansToDegrees;
    if (azimuth < 0.0) azimuth += 360.0;
    e.azimuth = azimuth;
    e.lockTime = c.tables.channels[prn].lock_time;
    if (prn > static_cast<std::uint32_t>(kMaxGpsPrn)) e.flags |= TALVO_SAT_GLONASS;
  }
  // The epoch's kind.
  sol->solutionType = 0;
  sol->epochsProcessed = static_cast<std::uint32_t>(l.epochs_processed);
  sol->movingBaseline = 0;
  sol->karEngaged = c.kar.state != 0 ? 1u : 0u;
  sol->kinematic = l.kinematic != 0 ? 1u : 0u;
  sol->reverse = c.settings.reverse != 0 ? 1u : 0u;
}

void fill_state_record(LegacyContext& context, talvo_state_struct* state) {
  std::memset(state, 0, sizeof *state);
  state->size = TALVO_STATE_STRUCT_SIZE;
  state->tag = kStateTag;
  const pos_rec& r = context.remote;
  double** Pp = context.matrices.P_post.get();
  for (int k = 0; k < 3; ++k) {
    state->position[k] = r.pos[k];
    state->velocity[k] = r.vel[k];
  }
  for (int row = 0; row < 6; ++row) {
    for (int k = 0; k < 6; ++k) state->covariance[6 * row + k] = Pp[row][k];
  }
}

namespace {

// What the steps of one solution hand on.
struct solution_work {
  talvo_solution_struct* sol = nullptr;
  std::int32_t n = 0;  // double differences
  double ca_rms = 0.0, phase_rms = 0.0, doppler_rms = 0.0, pcode_rms = 0.0;
  double phase_tol = 0.0;  // the epoch's carrier tolerance, m
  bool bad = false;        // the epoch fails a check
  std::int32_t result = kOutputClean;
  double lat = 0.0, lon = 0.0, height = 0.0;  // the remote antenna
  std::int32_t quality = 0;
  double remote_antenna = 0.0;  // the remote's antenna height, m
  double mark_height = 0.0;
  double mark[3] = {};    // the remote mark, ECEF
  double vector[3] = {};  // master mark to remote mark
  double length = 0.0;
  double ppm_factor = 0.0;
  double trace = 0.0;  // of P+'s position block
};

// The residual RMS values of the epoch (into entry 0 and the entry of the
// carrier check's last trial, which later trials compare against), and the
// carrier tolerance of this epoch: the set tolerance and its ppm of the
// baseline, halved for a static epoch with an ionosphere model.
void ResidualRms(LegacyContext& c, solution_work& w) {
  proc_settings& s = c.settings;
  w.n = std::max(c.lists.state_count - 1, 0);
  const std::int32_t weighted = s.rms_mode == kRmsModeNew ? 1 : 0;
  const dd_resid_entry* table = c.dd_resid_table;
  w.ca_rms = dd_residual_rms(c, table, w.n, weighted, kCodeSelector);
  w.phase_rms = s.code_only == 0 ? dd_residual_rms(c, table, w.n, weighted, kCarrierSelector) : 0.0;
  w.doppler_rms =
      s.use_doppler != 0 ? dd_residual_rms(c, table, w.n, weighted, kDopplerSelector) : 0.0;
  w.pcode_rms = s.use_pcode != 0 ? dd_residual_rms(c, table, w.n, weighted, kPcodeSelector) : 0.0;
  post_filter_entry* trials = c.repair.post_filter.entries;
  trials[0] = {w.phase_rms, w.ca_rms};
  const std::int32_t last = c.repair.last_trial;
  if (last > 0 && last < kListEntries) trials[last] = {w.phase_rms, w.ca_rms};

  double ppm_part = static_cast<double>(s.rms_ppm) * c.output.baseline_length * kPartsPerMillion;
  if (c.lists.kinematic == 0 && s.iono_model != 0) ppm_part *= 0.5;
  s.carrier_rms_tol_in_use = static_cast<float>(static_cast<double>(s.carrier_rms_tol) + ppm_part);
  w.phase_tol = s.carrier_rms_tol_in_use;
}

// The run's residual counters (good within the epoch's tolerance) and the
// slip counters, into the solution.
void CountResiduals(LegacyContext& c, const solution_work& w) {
  const proc_settings& s = c.settings;
  solution_output_state& out = c.output;
  const dd_resid_entry* table = c.dd_resid_table;
  const double code_tol = s.code_rms_tol;
  for (std::int32_t j = 0; j < w.n; ++j) {
    ++out.residuals_total;
    bool within = true;
    if (s.strip == 0) {
      within = s.code_only != 0 ? std::fabs(table[j].field[kCodeField]) <= code_tol
                                : std::fabs(table[j].field[kCarrierField]) <= w.phase_tol;
    }
    ++(within ? out.residuals_good : out.residuals_bad);
  }
  talvo_solution_struct* sol = w.sol;
  sol->slipCount1 = c.slips.slips_found;
  sol->slipCount2 = c.slips.slips_real;
  sol->residualsGood = out.residuals_good;
  sol->residualsBad = out.residuals_bad;
  sol->residualsTotal = out.residuals_total;
  sol->disturbedEpochs = static_cast<std::uint32_t>(c.lists.disturbed_epochs);
}

// Quality and DOPs at the remote, summed for the run's averages; a DD_DOP
// at or over its tolerance makes the epoch bad.
void QualityAndDops(LegacyContext& c, solution_work& w) {
  const proc_settings& s = c.settings;
  epoch_lists& l = c.lists;
  solution_output_state& out = c.output;
  pos_rec& remote = c.remote;
  ecef_to_geo(c, remote.pos[0], remote.pos[1], remote.pos[2], &w.lat, &w.lon, &w.height);
  double dd_dop = 0.0, drift = 0.0, pdop = 0.0, hdop = 0.0, vdop = 0.0;
  w.quality = solution_quality(c, w.lat, w.lon, static_cast<float>(w.phase_rms),
                               static_cast<float>(w.ca_rms), &dd_dop, &drift, &pdop, &hdop, &vdop);
  out.prev_dd_dop = out.dd_dop;
  out.dd_dop = dd_dop;
  l.avg_pdop += pdop;
  l.avg_dd_dop += dd_dop;
  ++l.avg_count;
  l.avg_sats += l.state_count;
  if (dd_dop >= s.dop_tol) {
    if (s.write_bad_epochs == 0) log_format(c, kDopRejected, dd_dop);
    w.bad = true;
    ++c.outcome.rejected[kRejectDdDop];
  }
  if (s.strip != 0) w.quality = 1;

  remote.height = w.height;
  talvo_solution_struct* sol = w.sol;
  sol->ddDop = dd_dop;
  sol->pdop = pdop;
  sol->hdop = hdop;
  sol->vdop = vdop;
  sol->ambiguityDrift = drift;
  sol->quality = w.quality;
  sol->phaseRms = w.phase_rms;
  sol->caRms = w.ca_rms;
  sol->dopplerRms = w.doppler_rms;
  sol->pcodeRms = w.pcode_rms;
}

// The velocity at the remote (and the height it gives at the next epoch),
// the marks under both antennas and the baseline between them.
void Baseline(LegacyContext& c, solution_work& w) {
  const proc_settings& s = c.settings;
  const epoch_lists& l = c.lists;
  pos_rec& remote = c.remote;
  double velocity[3];
  EcefToLocal(remote.vel, velocity, w.lat, w.lon);
  remote.height = w.height + static_cast<double>(s.interval[0]) * velocity[2];

  w.remote_antenna = remote.antenna_height;
  w.mark_height = w.height - w.remote_antenna;
  geo_to_ecef(c, w.lat, w.lon, w.mark_height, &w.mark[0], &w.mark[1], &w.mark[2]);
  for (int k = 0; k < 3; ++k) w.vector[k] = w.mark[k] - l.master_mark[k];
  w.length =
      std::sqrt(w.vector[0] * w.vector[0] + w.vector[1] * w.vector[1] + w.vector[2] * w.vector[2]);
  c.output.baseline_length = w.length;
  double local[3];
  EcefToLocal(w.vector, local, l.master_geo[0], l.master_geo[1]);
  // Up is the difference of the marks' heights, not the vector's projection.
  local[2] = w.mark_height - (l.master_geo[2] - static_cast<double>(c.master.antenna_height));
  for (int k = 0; k < 3; ++k) {
    w.sol->baselineEnu[k] = local[k];
    w.sol->velocityEnu[k] = velocity[k];
  }
}

// The satellite entries after the base: ambiguity in cycles, modulo 1000
// cycles in signed hundredths, its standard deviation (m).
void SatelliteEntries(const LegacyContext& c, talvo_solution_struct* sol) {
  const double wavelength = c.settings.l2_main != 0 ? kDdL2Wavelength : kDdL1Wavelength;
  double** Pp = c.matrices.P_post.get();
  const std::int32_t count = Entries(c);
  for (std::int32_t i = 1; i < count; ++i) {
    const std::uint32_t prn = c.lists.dd_prn_list[i];
    talvo_solution_sat_struct& e = sol->sats[i];
    const double a = ListPrn(prn) ? c.tables.channels[prn].float_amb / wavelength : 0.0;
    e.ambiguity = a;
    const double turns = std::fabs(a) / kAmbiguityModulo;
    const double hundredths = (turns - std::trunc(turns)) * kAmbiguityModulo * kHundredths;
    e.ambiguityFrac = static_cast<std::int32_t>(std::trunc(a < 0.0 ? -hundredths : hundredths));
    e.ambiguitySd = Root(Pp[6 + i][6 + i]);
  }
}

// The positions, then the accuracy: P+'s blocks at the remote, the
// position widened by the ppm term of the baseline.
void PositionAndAccuracy(LegacyContext& c, solution_work& w) {
  talvo_solution_struct* sol = w.sol;
  double** Pp = c.matrices.P_post.get();
  sol->latitude = w.lat * kRadiansToDegrees;
  sol->longitude = w.lon * kRadiansToDegrees;
  sol->height = w.mark_height;
  for (int k = 0; k < 3; ++k) {
    sol->remoteEcef[k] = w.mark[k];
    sol->masterEcef[k] = c.master.pos[k];
    sol->velocityEcef[k] = c.remote.vel[k];
    sol->baselineEcef[k] = w.vector[k];
  }

  w.ppm_factor = PpmFactor(c);
  const double ppm_sd = w.ppm_factor * w.length * kPartsPerMillion;
  double block[9];
  double position_cov[9];
  double velocity_cov[9];
  Block3(Pp, 0, block);
  CovarianceToLocal(block, position_cov, w.lat, w.lon);
  Block3(Pp, 3, block);
  CovarianceToLocal(block, velocity_cov, w.lat, w.lon);
  w.trace = Pp[0][0] + Pp[1][1] + Pp[2][2];
  const double cpos = w.trace + ppm_sd * ppm_sd;
  // Without position variance there is nothing to widen by a ratio.
  const double scale = w.trace > 0.0 ? std::sqrt(cpos) / std::sqrt(w.trace) : 1.0;
  sol->filterValid = 1;
  sol->failedGroups = w.bad ? 1 : 0;
  for (int k = 0; k < 9; ++k) {
    sol->positionCov[k] = position_cov[k];
    sol->velocityCov[k] = velocity_cov[k];
  }
  sol->ppmScaleSq = scale * scale;
  sol->cpos = cpos;
  sol->baselineLength = w.length;
  sol->glonassOffsetPresent = 1;
  sol->glonassOffset = c.filter.gln_time_offset;
  sol->glonassOffsetSpread = Root(Pp[6][6]);
  sol->antennaHeight = w.remote_antenna;

  sol->fixed = c.lists.not_fixed == 0 ? 1u : 0u;
  for (int k = 0; k < 3; ++k) {
    sol->positionSd[k] = Root(position_cov[4 * k]) * scale;
    sol->velocitySd[k] = Root(velocity_cov[4 * k]);
  }
}

// The epoch's lines in the solution file: the listing, or the Out record
// within the NOWRITE_HIGH limits; a bad epoch only with WRITE_BAD_EPOCHS.
// The run's outcome counts a good epoch within those limits as a solution,
// whether or not a file takes it. False when the file refused the lines.
bool WriteLines(LegacyContext& c, const solution_work& w) {
  const proc_settings& s = c.settings;
  const high_epoch_filter& high = s.nowrite_high;
  const bool beyond_high = s.output_mode != kListingMode && high.on != 0 &&
                           !(Root(w.trace) <= high.sd && w.quality <= high.quality);
  if (!w.bad) ++(beyond_high ? c.outcome.rejected[kRejectHighLimits] : c.outcome.accepted);
  std::FILE* file = c.files.solution.get();
  const bool wanted = file != nullptr && (!w.bad || s.write_bad_epochs != 0);
  if (wanted && s.output_mode == kListingMode) return write_solution_listing(c, *w.sol, file);
  if (wanted && !beyond_high) return write_out_record(c, *w.sol, w.ppm_factor, file);
  return true;
}

}  // namespace

std::int32_t write_solution(LegacyContext& context, std::int32_t sum) {
  LegacyContext& c = context;
  solution_work w;
  w.sol = c.output.current;
  if (w.sol == nullptr) return kOutputClean;
  proc_settings& s = c.settings;
  double** P = c.matrices.P.get();

  fill_solution_header(c);
  if (s.remote_held != 0 && P[0][0] + P[1][1] + P[2][2] > kHeldTraceLimit) s.remote_held = 0;
  ResidualRms(c, w);
  // Warnings, each with its worst satellite.
  w.result = s.strip == 0
                 ? RmsWarnings(c, w.n, {w.ca_rms, w.pcode_rms, w.phase_rms}, w.phase_tol, &w.bad)
                 : kOutputClean;
  CountResiduals(c, w);
  QualityAndDops(c, w);
  if (sum != 0 && (c.engine_config.flags & TALVO_FLAG_WRITE_FILES) != 0) {
    sum_float(c, w.lat, w.lon, w.height, 0);
  }
  Baseline(c, w);
  SatelliteEntries(c, w.sol);
  if (s.write_residuals != 0) write_residual_rows(c);
  PositionAndAccuracy(c, w);
  if (!WriteLines(c, w)) {
    SetLastErrorText(kDiskFull);
    return kOutputWriteFailed;
  }

  // The state record and the host's solution callback.
  fill_state_record(c, &w.sol->outputState);
  w.sol->solutionType = w.result != kOutputClean ? kSolutionTypeWarning : kSolutionTypeNormal;
  if (c.engine_config.SolutionFunc != nullptr) c.engine_config.SolutionFunc(w.sol);
  return w.result;
}
