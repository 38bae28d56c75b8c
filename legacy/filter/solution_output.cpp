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
  // 1.
  sol->epochTime = l.epoch_time;
  sol->correctedTime = ListPrn(base) ? c.tables.remote_meas[base].corrected_time : 0.0;
  // 2. The epoch week, as every week the engine reports.
  if (ListPrn(base)) {
    sol->week = l.eph_week;
  } else {
    log_message(c, kZeroBase);
  }
  // 3.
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
  // 4.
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

std::int32_t write_solution(LegacyContext& context, std::int32_t sum) {
  LegacyContext& c = context;
  talvo_solution_struct* sol = c.output.current;
  if (sol == nullptr) return kOutputClean;
  proc_settings& s = c.settings;
  epoch_lists& l = c.lists;
  solution_output_state& out = c.output;
  double** P = c.matrices.P.get();
  double** Pp = c.matrices.P_post.get();

  // 1.
  fill_solution_header(c);
  if (s.remote_held != 0 && P[0][0] + P[1][1] + P[2][2] > kHeldTraceLimit) s.remote_held = 0;

  // 3. The residual RMS values (2., the satellite counts, go with the record).
  const std::int32_t n = std::max(l.state_count - 1, 0);
  const std::int32_t weighted = s.rms_mode == kRmsModeNew ? 1 : 0;
  const dd_resid_entry* table = c.dd_resid_table;
  const double ca_rms = dd_residual_rms(c, table, n, weighted, kCodeSelector);
  const double phase_rms =
      s.code_only == 0 ? dd_residual_rms(c, table, n, weighted, kCarrierSelector) : 0.0;
  const double doppler_rms =
      s.use_doppler != 0 ? dd_residual_rms(c, table, n, weighted, kDopplerSelector) : 0.0;
  const double pcode_rms =
      s.use_pcode != 0 ? dd_residual_rms(c, table, n, weighted, kPcodeSelector) : 0.0;
  // Entry 0 and the entry of the carrier check's last trial.
  post_filter_entry* trials = c.repair.post_filter.entries;
  trials[0] = {phase_rms, ca_rms};
  const std::int32_t last = c.repair.last_trial;
  if (last > 0 && last < kListEntries) trials[last] = {phase_rms, ca_rms};

  // 4. The carrier tolerance of this epoch.
  double ppm_part = static_cast<double>(s.rms_ppm) * out.baseline_length * kPartsPerMillion;
  if (l.kinematic == 0 && s.iono_model != 0) ppm_part *= 0.5;
  s.carrier_rms_tol_in_use = static_cast<float>(static_cast<double>(s.carrier_rms_tol) + ppm_part);
  const double phase_tol = s.carrier_rms_tol_in_use;
  const double code_tol = s.code_rms_tol;

  // 5. Warnings, each with its worst satellite.
  bool bad = false;
  const std::int32_t result =
      s.strip == 0 ? RmsWarnings(c, n, {ca_rms, pcode_rms, phase_rms}, phase_tol, &bad)
                   : kOutputClean;

  // 6. The run's residual counters.
  for (std::int32_t j = 0; j < n; ++j) {
    ++out.residuals_total;
    bool within = true;
    if (s.strip == 0) {
      within = s.code_only != 0 ? std::fabs(table[j].field[kCodeField]) <= code_tol
                                : std::fabs(table[j].field[kCarrierField]) <= phase_tol;
    }
    ++(within ? out.residuals_good : out.residuals_bad);
  }
  sol->slipCount1 = c.slips.slips_found;
  sol->slipCount2 = c.slips.slips_real;
  sol->residualsGood = out.residuals_good;
  sol->residualsBad = out.residuals_bad;
  sol->residualsTotal = out.residuals_total;
  sol->disturbedEpochs = static_cast<std::uint32_t>(l.disturbed_epochs);

  // 7. Quality and DOPs at the remote.
  pos_rec& remote = c.remote;
  double lat = 0.0;
  double lon = 0.0;
  double height = 0.0;
  ecef_to_geo(c, remote.pos[0], remote.pos[1], remote.pos[2], &lat, &lon, &height);
  double dd_dop = 0.0, drift = 0.0, pdop = 0.0, hdop = 0.0, vdop = 0.0;
  std::int32_t quality =
      solution_quality(c, lat, lon, static_cast<float>(phase_rms), static_cast<float>(ca_rms),
                       &dd_dop, &drift, &pdop, &hdop, &vdop);
  out.prev_dd_dop = out.dd_dop;
  out.dd_dop = dd_dop;
  l.avg_pdop += pdop;
  l.avg_dd_dop += dd_dop;
  ++l.avg_count;
  l.avg_sats += l.state_count;
  if (dd_dop >= s.dop_tol) {
    if (s.write_bad_epochs == 0) log_format(c, kDopRejected, dd_dop);
    bad = true;
    ++c.outcome.rejected[kRejectDdDop];
  }
  if (s.strip != 0) quality = 1;

  // 8.
  remote.height = height;
  sol->ddDop = dd_dop;
  sol->pdop = pdop;
  sol->hdop = hdop;
  sol->vdop = vdop;
  sol->ambiguityDrift = drift;
  sol->quality = quality;
  sol->phaseRms = phase_rms;
  sol->caRms = ca_rms;
  sol->dopplerRms = doppler_rms;
  sol->pcodeRms = pcode_rms;

  // 9.
  if (sum != 0 && (c.engine_config.flags & TALVO_FLAG_WRITE_FILES) != 0) {
    sum_float(c, lat, lon, height, 0);
  }

  // 10. The velocity at the remote, and the height expected at the next epoch.
  double velocity[3];
  EcefToLocal(remote.vel, velocity, lat, lon);
  remote.height = height + static_cast<double>(s.interval[0]) * velocity[2];

  // 12. The marks and the baseline between them.
  const double remote_antenna = remote.antenna_height;
  const double mark_height = height - remote_antenna;
  double mark[3];
  geo_to_ecef(c, lat, lon, mark_height, &mark[0], &mark[1], &mark[2]);
  double vector[3];
  for (int k = 0; k < 3; ++k) vector[k] = mark[k] - l.master_mark[k];
  const double length =
      std::sqrt(vector[0] * vector[0] + vector[1] * vector[1] + vector[2] * vector[2]);
  out.baseline_length = length;
  double local[3];
  EcefToLocal(vector, local, l.master_geo[0], l.master_geo[1]);
  // Up is the difference of the marks' heights, not the vector's projection.
  local[2] = mark_height - (l.master_geo[2] - static_cast<double>(c.master.antenna_height));
  for (int k = 0; k < 3; ++k) {
    sol->baselineEnu[k] = local[k];
    sol->velocityEnu[k] = velocity[k];
  }

  // 14. Satellite entries after the base: ambiguity in cycles, modulo 1000
  // cycles in signed hundredths, its standard deviation (m).
  const double wavelength = s.l2_main != 0 ? kDdL2Wavelength : kDdL1Wavelength;
  const std::int32_t count = Entries(c);
  for (std::int32_t i = 1; i < count; ++i) {
    const std::uint32_t prn = l.dd_prn_list[i];
    talvo_solution_sat_struct& e = sol->sats[i];
    const double a = ListPrn(prn) ? c.tables.channels[prn].float_amb / wavelength : 0.0;
    e.ambiguity = a;
    const double turns = std::fabs(a) / kAmbiguityModulo;
    const double hundredths = (turns - std::trunc(turns)) * kAmbiguityModulo * kHundredths;
    e.ambiguityFrac = static_cast<std::int32_t>(std::trunc(a < 0.0 ? -hundredths : hundredths));
    e.ambiguitySd = Root(Pp[6 + i][6 + i]);
  }

  // 16.
  if (s.write_residuals != 0) write_residual_rows(c);

  // 17.
  sol->latitude = lat * kRadiansToDegrees;
  sol->longitude = lon * kRadiansToDegrees;
  sol->height = mark_height;
  for (int k = 0; k < 3; ++k) {
    sol->remoteEcef[k] = mark[k];
    sol->masterEcef[k] = c.master.pos[k];
    sol->velocityEcef[k] = remote.vel[k];
    sol->baselineEcef[k] = vector[k];
  }

  // 18. Accuracy: P+'s blocks at the remote, widened by the ppm term.
  const double ppm_factor = PpmFactor(c);
  const double ppm_sd = ppm_factor * length * kPartsPerMillion;
  double block[9];
  double position_cov[9];
  double velocity_cov[9];
  Block3(Pp, 0, block);
  CovarianceToLocal(block, position_cov, lat, lon);
  Block3(Pp, 3, block);
  CovarianceToLocal(block, velocity_cov, lat, lon);
  const double trace = Pp[0][0] + Pp[1][1] + Pp[2][2];
  const double cpos = trace + ppm_sd * ppm_sd;
  // Without position variance there is nothing to widen by a ratio.
  const double scale = trace > 0.0 ? std::sqrt(cpos) / std::sqrt(trace) : 1.0;
  sol->filterValid = 1;
  sol->failedGroups = bad ? 1 : 0;
  for (int k = 0; k < 9; ++k) {
    sol->positionCov[k] = position_cov[k];
    sol->velocityCov[k] = velocity_cov[k];
  }
  sol->ppmScaleSq = scale * scale;
  sol->cpos = cpos;
  sol->baselineLength = length;
  sol->glonassOffsetPresent = 1;
  sol->glonassOffset = c.filter.gln_time_offset;
  sol->glonassOffsetSpread = Root(Pp[6][6]);
  sol->antennaHeight = remote_antenna;

  // 20.
  sol->fixed = l.not_fixed == 0 ? 1u : 0u;
  for (int k = 0; k < 3; ++k) {
    sol->positionSd[k] = Root(position_cov[4 * k]) * scale;
    sol->velocitySd[k] = Root(velocity_cov[4 * k]);
  }

  // 11., 13., 15. and 19.: the epoch's lines. The run's outcome counts a
  // good epoch within the NOWRITE_HIGH limits (those of the Out record) as
  // a solution, whether or not a file takes it.
  const high_epoch_filter& high = s.nowrite_high;
  const bool beyond_high = s.output_mode != kListingMode && high.on != 0 &&
                           !(Root(trace) <= high.sd && quality <= high.quality);
  if (!bad) ++(beyond_high ? c.outcome.rejected[kRejectHighLimits] : c.outcome.accepted);
  std::FILE* file = c.files.solution.get();
  const bool wanted = file != nullptr && (!bad || s.write_bad_epochs != 0);
  bool written = true;
  if (wanted && s.output_mode == kListingMode) {
    written = write_solution_listing(c, *sol, file);
  } else if (wanted && !beyond_high) {
    written = write_out_record(c, *sol, ppm_factor, file);
  }
  if (!written) {
    SetLastErrorText(kDiskFull);
    return kOutputWriteFailed;
  }

  // 21.-22.
  fill_state_record(c, &sol->outputState);
  sol->solutionType = result != kOutputClean ? kSolutionTypeWarning : kSolutionTypeNormal;
  if (c.engine_config.SolutionFunc != nullptr) c.engine_config.SolutionFunc(sol);
  return result;
}
