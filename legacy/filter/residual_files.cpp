/*
 * Writes comma-separated rows from values the context already holds: the residuals go to two files
 * that share one column layout, the ionospheric quantities of one satellite to a third. Opening
 * fixes the column list in context.residuals, the row writer finds each satellite's column there
 * by PRN, and closing empties the list, so residual rows need a successful open first. The
 * ionospheric row goes to a file held elsewhere in the context, but its phase reference lives in
 * the same residual state and is zeroed by the same close.
 */
#include "legacy/filter/residual_files.h"

#include <cmath>
#include <cstdio>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/text/path_text.h"
#include "legacy/filter/message_log.h"
#include "legacy/filter/rel_iono.h"
#include "legacy/filter/time_coord_helpers.h"

namespace {

constexpr const char* kNoFile = "Error: Unable to open %s";
constexpr const char* kNoBuffer = "Error: Not enough memory";
constexpr const char* kFound = "Found %d satellites for writing residuals";
constexpr const char* kNotListed = "Warning: Did not find prn %d in residual print list";
constexpr const char* kHeaderTime = "TIME";
constexpr const char* kHeaderColumn = ",%d";
constexpr const char* kRowTime = "%.2lf";
constexpr const char* kCarrierColumn = ",%.4lf";
constexpr const char* kCodeColumn = ",%.2lf";
constexpr const char* kNotForGlonass = "Not valid for glonass processing\n";
constexpr const char* kIonoRow = "%.1lf,%.2lf,%.3lf,%.1lf,%.3lf,%.1lf,%.1lf,%.1lf,%.1lf,%.1lf\n";

constexpr std::size_t kFileBuffer = 4096;  // bytes, fully buffered
constexpr int kCarrierField = 0;           // dd_resid_entry fields
constexpr int kCodeField = 2;
constexpr double kReferenceAge = 20000.0;  // s
constexpr double kReferenceJump = 2000.0;  // cycles
constexpr double kMetresPerKm = 1000.0;
constexpr int kLevelledIono = 1;  // GetIonoCorrection mode

// `base` with `extension`, opened for writing with its header. 0 or 1.
std::int32_t open_one(const LegacyContext& c, owned_file& file, const char* base,
                      const char* extension) {
  char name[kLegacyFileNameSize];
  std::snprintf(name, sizeof name, "%s", base);
  if (ChangeExtension(name, sizeof name, extension) != 0) {
    SetLastError(kNoFile, base);
    return 1;
  }
  file.reset(std::fopen(name, "w"));
  if (file == nullptr) {
    SetLastError(kNoFile, name);
    return 1;
  }
  // The buffering mode has to be set before anything is written to the stream, so this stands
  // ahead of the header.
  if (std::setvbuf(file.get(), nullptr, _IOFBF, kFileBuffer) != 0) {
    SetLastErrorText(kNoBuffer);
    return 1;
  }
  std::fputs(kHeaderTime, file.get());
  for (std::int32_t i = 0; i < c.residuals.count; ++i) {
    std::fprintf(file.get(), kHeaderColumn, c.residuals.prns[i]);
  }
  std::fputc('\n', file.get());
  return 0;
}

// Index of PRN among the columns, -1 when none.
std::int32_t column_of(const residual_file_state& r, std::uint32_t prn) {
  for (std::int32_t i = 0; i < r.count; ++i) {
    if (static_cast<std::uint32_t>(r.prns[i]) == prn) return i;
  }
  return -1;
}

// True when PRN is a state-list satellite after the base.
bool in_state_list(const epoch_lists& l, std::uint32_t prn) {
  for (std::int32_t i = 1; i < l.state_count && i < kListEntries; ++i) {
    if (l.dd_prn_list[i] == prn) return true;
  }
  return false;
}

}  // namespace

std::int32_t open_residual_files(LegacyContext& context, const char* base_name) {
  residual_file_state& r = context.residuals;
  // The list is filled first because both headers print it. If the second file fails to open, the
  // first stays open, but the row writer does nothing until both are there.
  context.ephemeris.ListPrns(&r.count, r.prns, kSatSlots);
  if (open_one(context, r.rl1, base_name, ".RL1") != 0) return 1;
  if (open_one(context, r.rca, base_name, ".RCA") != 0) return 1;
  log_format(context, kFound, r.count);
  return 0;
}

void write_residual_rows(LegacyContext& context) {
  residual_file_state& r = context.residuals;
  if (r.rl1 == nullptr || r.rca == nullptr) return;
  // Cleared every epoch, so a satellite that has left the state list prints 0 and not its last
  // residual.
  for (std::int32_t i = 0; i < r.count; ++i) r.carrier[i] = r.code[i] = 0.0;
  const epoch_lists& l = context.lists;
  for (std::int32_t i = 1; i < l.state_count && i < kListEntries; ++i) {
    const std::int32_t column = column_of(r, l.dd_prn_list[i]);
    if (column < 0) {
      log_format(context, kNotListed, static_cast<int>(l.dd_prn_list[i]));
      continue;
    }
    // The base has no double difference with itself, so the residual table is one entry shorter
    // than the state list: the satellite at i = 1 has its residuals in entry 0.
    r.carrier[column] = context.dd_resid_table[i - 1].field[kCarrierField];
    r.code[column] = context.dd_resid_table[i - 1].field[kCodeField];
  }
  // Field by field: a row of 72 columns does not fit a line buffer.
  std::FILE* rl1 = r.rl1.get();
  std::FILE* rca = r.rca.get();
  std::fprintf(rl1, kRowTime, l.epoch_time);
  std::fprintf(rca, kRowTime, l.epoch_time);
  for (std::int32_t i = 0; i < r.count; ++i) {
    std::fprintf(rl1, kCarrierColumn, r.carrier[i]);
    std::fprintf(rca, kCodeColumn, r.code[i]);
  }
  std::fputc('\n', rl1);
  std::fputc('\n', rca);
}

void write_iono_row(LegacyContext& context) {
  std::FILE* file = context.files.iono.get();
  if (file == nullptr) return;
  const proc_settings& s = context.settings;
  if (s.glonass != 0) {
    std::fputs(kNotForGlonass, file);
    return;
  }
  // The ionosphere record of the chosen satellite.
  const epoch_lists& l = context.lists;
  const std::int32_t wanted = context.names.iono_prn;
  // Checked while still signed, since a negative value would become a huge index after the cast.
  if (wanted < 1 || wanted >= kSatSlots) return;
  const auto p = static_cast<std::uint32_t>(wanted);
  const std::uint32_t b = l.dd_prn_list[0];
  // Both PRNs index the measurement tables below, so each must lie in 1 to kSatSlots - 1. With p
  // equal to b every double difference would be zero.
  if (p == b || b == 0 || b >= static_cast<std::uint32_t>(kSatSlots) || !in_state_list(l, p)) {
    return;
  }

  // Double differences (master b - remote b) - (master p - remote p).
  const sat_meas_rec* master = context.tables.master_meas.get();
  const sat_meas_rec* remote = context.tables.remote_meas.get();
  // Taking the field as a member pointer gives all four observables the same sign and order of
  // differencing.
  auto dd = [&](double sat_meas_rec::*field) {
    return (master[b].*field - remote[b].*field) - (master[p].*field - remote[p].*field);
  };
  const double dd_ca = dd(&sat_meas_rec::ca_range);
  const double dd_p2 = dd(&sat_meas_rec::p2_range);
  const double dd_phase = dd(&sat_meas_rec::phase);
  const double dd_l2 = dd(&sat_meas_rec::l2_phase);
  const double f1 = s.l2_main != 0 ? kGpsL2Freq : kGpsL1Freq;
  const double f2 = kGpsL2Freq;
  // With L1 as primary the frequencies stand as 154 to 120, so k = 14400 / (23716 - 14400), about
  // 1.546; a C/A range 3 m shorter than P2 then gives about -4.64 m.
  const double k = f2 * f2 / (f1 * f1 - f2 * f2);

  const double range_iono = (dd_ca - dd_p2) * k;
  // Scaling L2 cycles by f1 / f2 cancels the geometric range and leaves the ionosphere plus a
  // constant from the ambiguities, which subtracting the reference takes out.
  const double g = dd_phase - f1 * dd_l2 / f2;
  const double absolute = (remote[p].ca_range - remote[p].p2_range) * k;
  // Half a millisecond is added because the cast truncates: 100.0199999 s becomes 100020 ms, where
  // the bare product would give 100019.
  const auto ms = static_cast<std::uint32_t>((l.epoch_time + 0.0005) * 1000.0);
  const double smoothed =
      context.remote_rvx.GetIonoCorrection(static_cast<int>(p), ms, s.reverse, kLevelledIono);
  const pos_rec& r = context.remote;
  double latitude = 0.0, longitude = 0.0, height = 0.0;
  ecef_to_geo(context, r.pos[0], r.pos[1], r.pos[2], &latitude, &longitude, &height);
  double model = 0.0;
  double model_error = 0.0;
  if (iono_model_delay(latitude, longitude, remote[p].corrected_time, 0.0, wanted, &model) !=
      kIonoModelNoValue) {
    model_error = absolute - model;
  }

  // The reference restarts after a gap or a jump.
  residual_file_state& res = context.residuals;
  // The reference time is set only here, so the age counts from the taking of the reference and
  // not from the last row. One taken at 100000 s is replaced at the first row past 120000 s even
  // in unbroken data, and that row prints 0 for the phase.
  if (std::fabs(l.epoch_time - res.iono_ref_time) > kReferenceAge ||
      std::fabs(g - res.iono_ref) > kReferenceJump) {
    res.iono_ref = g;
    res.iono_ref_time = l.epoch_time;
  }

  const pos_rec& m = context.master;
  const double distance = std::sqrt((r.pos[0] - m.pos[0]) * (r.pos[0] - m.pos[0]) +
                                    (r.pos[1] - m.pos[1]) * (r.pos[1] - m.pos[1]) +
                                    (r.pos[2] - m.pos[2]) * (r.pos[2] - m.pos[2])) /
                          kMetresPerKm;
  std::fprintf(file, kIonoRow, l.epoch_time, range_iono, g - res.iono_ref, distance,
               context.tables.channels[p].rel_iono_corr, absolute, smoothed, model, model_error,
               context.tables.remote_sats[p].elevation * kRadiansToDegrees);
}

void close_residual_files(LegacyContext& context) {
  residual_file_state& r = context.residuals;
  // With the pointers null again, a later call of write_residual_rows returns without writing.
  r.rl1.reset();
  r.rca.reset();
  r.count = 0;
  r.iono_ref = 0.0;
  r.iono_ref_time = 0.0;
}
