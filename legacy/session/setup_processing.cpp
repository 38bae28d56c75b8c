/*
 * Turns the configuration file or text into the settings, station records and file names that a
 * run works from. setup_processing parses into the options block and then copies values over in a
 * fixed sequence, with a helper for each group. Several helpers read settings that earlier steps
 * wrote, above all the L2 and code-only flags, so the calls cannot be reordered freely. The work
 * builds on the modes left by apply_config, and load_ephemerides and open_session use its results
 * afterwards. The first failure returns 1 and leaves the settings partly filled.
 */
#include "legacy/session/setup_processing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/datum/processing_datum.h"
#include "gnss/math/vec3.h"
#include "gnss/text/name_text.h"
#include "gnss/text/path_text.h"
#include "legacy/config/parse_config.h"
#include "legacy/filter/float_filter.h"
#include "legacy/filter/sat_positions.h"
#include "legacy/filter/time_coord_helpers.h"
#include "legacy/session/legacy_log.h"

namespace {

// Failure texts.
constexpr const char* kNoCfgSource =
    "Error: Input configuration structure has neither file or buffer defined";
constexpr const char* kNoLog = "Error: Could not open %s";
constexpr const char* kNoEllipsoid =
    "Failure to compute ellipse parameters for processing datum '%s'";
constexpr const char* kL2MainRefused =
    "'L2 Only processing' cannot only be used for dual frequency or glonass processing";
// Announcements.
constexpr const char* kRemoteFixed = "Remote position has been FIXED";
constexpr const char* kTimes = "START_TIME=%.1lf, END_TIME=%.1lf";
constexpr const char* kLongBaseline1 =
    "Warning: Extremely long base-remote separate. Baseline may not process";
constexpr const char* kLongBaseline2 =
    "         If so, check the REMOTE_POS in .cfg file or Remote Coordinate options in Vantrel";
constexpr const char* kGpsOnly = "Processing GPS Only";
constexpr const char* kGpsGlonass = "Processing GPS + GLONASS";
constexpr const char* kGlonassState = "GLONASS/GPS time correction state added";
constexpr const char* kDualSelected = "Dual frequency processing selected:";
constexpr const char* kPcodeUsed = "  P-code used for processing";
constexpr const char* kL2Used = "  L2 used for ambiguity resolution (KAR, Quick Static)";
constexpr const char* kRelIono = "  L2 used for relative ionospheric processing model @ %.1lf km";
constexpr const char* kIonoFreeText = "  L2 used for ionospheric free processing model";
constexpr const char* kCodeIonoRaw = "Correct C/A code for ionosphere using raw corrections";
constexpr const char* kCodeIonoFiltered =
    "Correct C/A code for ionosphere using filtered corrections";
constexpr const char* kBlack = "Using Black's tropospheric model";
constexpr const char* kSaastamoinen = "Using the Saastamoinen tropospheric model";
constexpr const char* kNoTropo = "Warning: Tropospheric model disabled, accuracies may be degraded";
constexpr const char* kDoppler = "Will %s doppler measurements";
constexpr const char* kNoWriteHigh = "Ignoring epochs with StDev > %.3lf and Quality > %d";
constexpr const char* kL2Main = "Using L2 as primary frequency for processing";
constexpr const char* kRmsMode = "Using %s L1/CA RMS computation method";
constexpr const char* kKarCovL2 =
    "Using Ambiguity covariance for KAR search area (SF=%.3lf,Offset=%.2lf)";
constexpr const char* kFastKar = "Using *** Fast KAR ***";

constexpr const char* kUnnamed = "UnnamedFile";
constexpr float kHeldRemoteSd = 0.02f;        // m: a smaller REMOTE_SD holds the remote position
constexpr double kLongBaseline = 7000000.0;   // m
constexpr double kSlipTolPerInterval = 10.0;  // cycles per second of interval
constexpr double kMaxSlipTol = 150.0;         // cycles
constexpr std::int32_t kChannelLimit = 24;
constexpr double kMinQsTolL2 = 0.85;  // quick-static tolerances, with and without L2
constexpr double kMinQsTol = 0.9;
constexpr double kQsStepL2 = 0.06;
constexpr std::int32_t kKarAutomatic = 2;  // KAR mode
constexpr int kHostTextChars = 255;        // host name fields need not hold their zero
constexpr int kCodeIonoRaw_ = 1;
constexpr int kCodeIonoFiltered_ = 2;
// Fast KAR's fixed times (min), epoch sizes and filter (s).
constexpr float kFastMinTime1 = 2.0f, kFastMinTime2 = 0.0f;
constexpr double kFastMinAdd = 0.0;
constexpr std::int32_t kFastMaxTime = 8;
constexpr std::int32_t kFastEpochSize1 = 15, kFastEpochSize2 = 1;
constexpr float kFastEpochFilter = 1.0f;

std::int32_t Fail(const char* text) {
  SetLastErrorText(text);
  return 1;
}

// The message log and the output prefix.
std::int32_t OpenMessageLog(LegacyContext& context, const talvo_config_struct& config) {
  // Room beyond the host's 255 characters, so that a name that outgrows
  // them is refused whole rather than cut.
  char name[2 * kLegacyFileNameSize];
  std::snprintf(name, sizeof name, "%.*s", kHostTextChars, config.outputName);
  // The extension follows the direction, so `reverse` has to be set before this helper runs. A
  // 255-character name without an extension grows to 259 here and is refused by the length test.
  ChangeExtension(name, sizeof name, context.settings.reverse != 0 ? ".rml" : ".fml");
  if (std::strlen(name) > static_cast<std::size_t>(kHostTextChars)) {
    SetLastError(kNoLog, name);
    return 1;
  }
  context.files.message_log.reset(std::fopen(name, "w"));
  if (context.files.message_log == nullptr) {
    SetLastError(kNoLog, name);
    return 1;
  }
  CopyBounded(context.files.message_log_name, name, sizeof context.files.message_log_name - 1);
  char* prefix = context.names.output_prefix;
  // The prefix comes from the configuration, not from the log's name, and drops its extension so
  // that those of the output files can be put on it. An empty result is replaced by
  // setup_processing.
  CopyBounded(prefix, context.options.out_prefix, kLegacyFileNameSize - 1);
  ChangeExtension(prefix, kLegacyFileNameSize, "");
  return 0;
}

// The processing datum, its conversion from WGS84 and its ellipsoid.
std::int32_t SetDatum(LegacyContext& context, const ConvertRecord** conversion) {
  proc_settings& s = context.settings;
  const char* name = context.options.datum_name;
  DatumChoice chosen{};
  const DatumSetup result =
      SetUpProcessingDatum(context.datums, name, context.options.datum_conversion, &chosen);
  // Datum and conversion are stored before the result is tested, so they change on failure too,
  // while the ellipsoid axes and the transform flag change just on success. Of the failures, a
  // missing ellipsoid is the one that gets its text here.
  s.datum = chosen.datum;
  s.conversion = chosen.conversion;
  if (result == DatumSetup::kNoEllipsoid) SetLastError(kNoEllipsoid, name);
  if (result != DatumSetup::kOk) return 1;
  context.lists.ellipsoid_a = chosen.ellipsoid.a;
  context.lists.ellipsoid_b = chosen.ellipsoid.b;
  s.datum_transform = chosen.not_wgs84;
  *conversion = s.conversion;
  return 0;
}

// A station record at its configured point, the antenna
// height added to the height.
void PlaceStation(LegacyContext& context, pos_rec& record, const station_position& at) {
  // The record keeps the configured height, while the coordinates are those of the antenna: a
  // height of 100 m with an antenna height of 1.5 m leaves `height` at 100 and computes `pos` for
  // 101.5.
  record.height = at.height;
  record.antenna_height = at.antenna_height;
  geo_to_ecef(context, at.latitude * kDegreesToRadians, at.longitude * kDegreesToRadians,
              at.height + at.antenna_height, &record.pos[0], &record.pos[1], &record.pos[2]);
}

// The dual-frequency settings and the search fields.
void SetDualFrequency(LegacyContext& context) {
  proc_settings& s = context.settings;
  const cfg_options& o = context.options;
  // Without dual frequency, use_pcode and use_l2 keep what the processing mode gave them, and the
  // ionosphere model and C/A correction keep their reset values. The smoothing in open_session
  // therefore depends on a dual-frequency run.
  if (s.dual_frequency == 0) return;
  s.use_pcode = o.use_pcode;
  s.use_l2 = o.use_l2;
  s.iono_model = o.iono_model;
  log_message(context, kDualSelected);
  if (s.use_pcode != 0) log_message(context, kPcodeUsed);
  if (s.use_l2 != 0) log_message(context, kL2Used);
  // iono_dist is in metres and must be set before this helper runs; 10000 is logged as 10.0 km.
  if (s.iono_model == kIonoRelative) log_format(context, kRelIono, s.iono_dist * 0.001);
  if (s.iono_model == kIonoFree) log_message(context, kIonoFreeText);
  s.ca_iono_corr = o.ca_iono_corr;
  if (s.ca_iono_corr == kCodeIonoRaw_) log_message(context, kCodeIonoRaw);
  if (s.ca_iono_corr == kCodeIonoFiltered_) log_message(context, kCodeIonoFiltered);
}

void SetSearchFields(LegacyContext& context) {
  const cfg_options& o = context.options;
  otf_search_state& otf = context.otf;
  // Element 0 of the configured cubes serves runs without L2, element 1 runs with it. The choice
  // rests on use_l2, so SetDualFrequency has to run first; a strip file clears that flag later
  // without altering what was chosen here.
  otf.qs_span = o.rapid_time;
  if (context.settings.use_l2 != 0) {
    otf.qs_cube = o.rapid_cube[1];
    otf.qs_step = kQsStepL2;
    // The constant is a lower bound: a configured 0.8 becomes 0.85 with L2 and 0.9 without,
    // whereas 2.0 stays 2.0. The step above is different, being fixed with L2 whatever rapid_step
    // says.
    otf.qs_tol = std::max(static_cast<double>(o.rapid_tol), kMinQsTolL2);
    otf.kar_cube = o.kar_cube[1];
  } else {
    otf.qs_cube = o.rapid_cube[0];
    otf.qs_step = o.rapid_step;
    otf.qs_tol = std::max(static_cast<double>(o.rapid_tol), kMinQsTol);
    otf.kar_cube = o.kar_cube[0];
  }
  otf.kar_sat_threshold = o.kar_maxsv;
  otf.rms_keep_tol = o.kar_rmskeeptol;
  otf.rms_use_tol = o.kar_rmsusetol;
}

// Troposphere, KAR, Doppler and the fixed-static choices.
void SetTroposphere(LegacyContext& context) {
  proc_settings& s = context.settings;
  const cfg_options& o = context.options;
  s.nav_tol = o.nav_tol;
  s.tropo_model = o.tropo_model;
  s.write_residuals = o.write_residuals;
  context.names.iono_prn = o.write_iono;
  if (s.tropo_model == 0) log_message(context, kBlack);
  if (s.tropo_model == 1) log_message(context, kSaastamoinen);
  if (s.tropo_model == 3) log_message(context, kNoTropo);
}

void SetKar(LegacyContext& context) {
  proc_settings& s = context.settings;
  const cfg_options& o = context.options;
  // Must run before SetLastChoices, which overwrites the times, epoch sizes and epoch filter
  // copied here when fast KAR is on.
  s.l2_slip_tol = o.l2_slip_tol;
  s.kar_min_time[0] = o.kar_min_time[0];
  s.kar_min_time[1] = o.kar_min_time[1];
  s.kar_min_add = o.kar_min_add;
  s.shotgun = o.shotgun;
  s.fix_l2_noise = o.fix_l2_noise;
  s.kar_max_time = o.kar_max_time;
  s.fix_iono_dist = o.fix_iono_dist;
  s.kar_rms_tol = o.kar_rms_tol;
  s.kar_max_dop = o.kar_max_dop;
  const double single_distance = o.kar_distance[0] * 1000.0;  // km to m
  const double dual_distance = o.kar_distance[1] * 1000.0;
  s.l2_noise = o.kar_l2_noise;
  s.l2_noise_configured = o.kar_l2_noise;
  s.kar_epoch_size[0] = o.kar_epoch_size[0];
  s.kar_epoch_size[1] = o.kar_epoch_size[1];
  s.kar_iono_dist = o.kar_iono_dist;
  s.kar_epoch_filter = o.kar_epoch_filter;
  s.kar_static = o.kar_static;
  s.kar_elev_model = o.kar_elev_model;
  context.otf.first_stage_sats = o.kar_twostage_sats;
  // use_l2 is read after the strip-file block has cleared it, so a strip run gets the
  // single-frequency distance. A configured 7.5 km is stored as 7500 m.
  s.kar_distance = s.use_l2 != 0 ? dual_distance : single_distance;
  s.write_bad_epochs = o.write_bad_epochs;
  s.kar_rel_tol = o.kar_rel_tol;
  s.kar_sep_tol = o.kar_sep_tol;
  s.do_kar_l1 = o.do_kar_l1;
  // Has the last word on the KAR mode: a nonzero do_kar_l1 replaces what apply_config chose,
  // including the 0 of a code-only run, and the 0 set for a strip file. With do_kar_l1 at 0 the
  // mode stays as it was.
  if (s.do_kar_l1 != 0) s.kar_mode = kKarAutomatic;
  s.output_mode = o.output_mode;
}

void SetDopplerAndOutput(LegacyContext& context) {
  proc_settings& s = context.settings;
  const cfg_options& o = context.options;
  // Element 1 is the Doppler choice for code-only runs and element 0 the one for the rest. A strip
  // run counts among the rest, because code_only has been cleared by then.
  s.use_doppler = s.code_only != 0 ? o.use_doppler[1] : o.use_doppler[0];
  s.issue_kar_time = o.issue_kar_time;
  s.issue_kar_dop = o.issue_kar_dop;
  log_format(context, kDoppler, s.use_doppler != 0 ? "USE" : "IGNORE");
  s.unfix_doppler = o.unfix_doppler;
  s.nowrite_high = o.nowrite_high;
  if (s.nowrite_high.on != 0)
    log_format(context, kNoWriteHigh, s.nowrite_high.sd, s.nowrite_high.quality);
  s.kar_use_dist = o.kar_use_dist;
  s.fix_cube = o.fix_cube;
  s.fix_correct_slip = o.fix_correct_slip;
  s.fix_refine = o.fix_refine;
  s.fix_strict[0] = o.fix_strict[0];
  s.fix_strict[1] = o.fix_strict[1];
  s.multipath = o.multipath;
  s.ff_dop_tol = o.ff_dop_tol;
  context.master.l2_offset = o.master_l2_offset;
  context.remote.l2_offset = o.remote_l2_offset;
  CopyBounded(context.master.antenna_name, o.master_profile, kStationNameSize - 1);
  CopyBounded(context.remote.antenna_name, o.remote_profile, kStationNameSize - 1);
}

// The tables of the options.
void SetTables(LegacyContext& context) {
  proc_settings& s = context.settings;
  const cfg_options& o = context.options;
  // The count is bounded before it serves as the copy length: one that is too large loses the
  // entries at the end, and a negative one copies nothing. The user KAR and initex tables below
  // are guarded in the same way.
  s.omit_period_count = std::clamp(o.omit_period_count, 0, kLegacyMaxOmitPeriods);
  std::copy(o.omit_periods, o.omit_periods + s.omit_period_count, s.omit_periods);
  s.user_kar_count = std::clamp(o.user_kar_count, 0, kLegacyMaxUserKar);
  std::copy(o.user_kar, o.user_kar + s.user_kar_count, s.user_kar);
  s.dop_tol = o.dop_tol;
  s.compute_clock = o.compute_clock;
  s.compute_clock_carrier = o.compute_clock_carrier;
  s.initex_count = std::clamp(o.initex_count, 0, kLegacyMaxInitex);
  std::copy(o.initex, o.initex + s.initex_count, s.initex);
  context.names.eph_prn = o.eph_prn;
}

// The last KAR and epoch choices.
void SetLastChoices(LegacyContext& context) {
  proc_settings& s = context.settings;
  const cfg_options& o = context.options;
  s.kar_exact_interval = o.kar_exact_interval;
  s.rms_mode = o.rms_mode;
  log_format(context, kRmsMode, s.rms_mode == 1 ? "New" : "Normal");
  s.kar_cov_l2 = o.kar_cov_l2;
  s.kar_dist_weight = o.kar_dist_weight;
  if (s.kar_cov_l2.on != 0) log_format(context, kKarCovL2, s.kar_cov_l2.scale, s.kar_cov_l2.offset);
  s.kar_strict_tol[0] = o.kar_strict_tol[0];
  s.kar_strict_tol[1] = o.kar_strict_tol[1];
  // Fast KAR replaces values that SetKar copied: the minimum times become 2 and 0 minutes and the
  // maximum 8, whatever the configuration says. kar_fast[0] alone decides; at 0, fast_kar and both
  // kar_fast elements keep their reset values.
  if (o.kar_fast[0] != 0) {
    log_message(context, kFastKar);
    s.kar_fast[0] = o.kar_fast[0];
    s.kar_fast[1] = o.kar_fast[1];
    s.fast_kar = 1;
    s.kar_min_time[0] = kFastMinTime1;
    s.kar_min_time[1] = kFastMinTime2;
    s.kar_min_add = kFastMinAdd;
    s.kar_max_time = kFastMaxTime;
    s.kar_epoch_size[0] = kFastEpochSize1;
    s.kar_epoch_size[1] = kFastEpochSize2;
    s.kar_epoch_filter = kFastEpochFilter;
  }
  std::copy(std::begin(o.skip_epoch), std::end(o.skip_epoch), s.skip_epoch);
  s.kar_refine = o.kar_refine;
  s.kar_manual_reset = o.kar_manual_reset;
  s.fix_rel_tol = o.fix_rel_tol;
  // Adds one to the scan count in open_session and makes it load epochs into memory, so it has to
  // be set before that call.
  s.buffering = o.buffering;
  s.apply_ant = o.apply_ant;
}

}  // namespace

std::int32_t setup_processing(LegacyContext& context, const talvo_config_struct* config) {
  // Expects reset_engine_state and then apply_config to have run: code_only, dual_frequency and
  // glonass come from there, and fields written under a condition, such as remote_held, rely on
  // the reset's zero.
  cfg_options& o = context.options;
  proc_settings& s = context.settings;

  // 1-2. The options: defaults, then the file (which takes precedence) or the text.
  default_options(&o);
  // The file flag decides by itself: if the file cannot be parsed, configuration text is not tried
  // in its place. A text flag with a null pointer counts as no source.
  if ((config->flags & TALVO_FLAG_CFG_FILE) != 0) {
    char file[kHostTextChars + 1];
    std::snprintf(file, sizeof file, "%.*s", kHostTextChars, config->cfgFileName);
    if (parse_config(&o, file, nullptr) != 0) return 1;
  } else if ((config->flags & TALVO_FLAG_CFG_TEXT) != 0 && config->cfgText != nullptr) {
    if (parse_config(&o, nullptr, config->cfgText) != 0) return 1;
  } else {
    return Fail(kNoCfgSource);
  }

  // The first settings the log and the files depend on.
  s.verbose = o.verbose;
  s.locktime_cutoff = o.locktime_cutoff;
  // The match is exact and case-sensitive, and any other text means forward. It is settled this
  // early because the log's extension depends on it.
  s.reverse = std::strcmp(o.process_dir, "REVERSE") == 0 ? 1 : 0;

  // The message log, only when the host asks for files.
  if ((config->flags & TALVO_FLAG_WRITE_FILES) != 0 && OpenMessageLog(context, *config) != 0) {
    return 1;
  }
  // Holds when the host asked for no files, as the prefix is then still empty from the reset, and
  // also when the configured prefix is empty. The diagnostic files thus have a base name either
  // way.
  if (context.names.output_prefix[0] == '\0') {
    CopyBounded(context.names.output_prefix, kUnnamed, kLegacyFileNameSize - 1);
  }

  // A remote known to 2 cm is held.
  const bool held = o.remote_sd < kHeldRemoteSd;
  if (held) {
    log_message(context, kRemoteFixed);
    s.remote_held = 1;
  }

  // The processing datum.
  const ConvertRecord* conversion = nullptr;
  // Has to come before the stations are placed, since geo_to_ecef is handed the context whose
  // ellipsoid axes are filled here. The conversion record is needed again for the datum message
  // below.
  if (SetDatum(context, &conversion) != 0) return 1;

  // 7-8. Times, mask, base satellite, intervals and the slip tolerance.
  s.start_time = o.start_time;
  s.end_time = o.end_time;
  s.elev_mask = o.elev_mask * kDegreesToRadians;
  s.base_sat = o.base_sat;
  s.interval[0] = o.interval[0];
  s.interval[1] = o.interval[1];
  if (s.verbose != 0) log_format(context, kTimes, s.start_time, s.end_time);
  // Zero intervals become 1 s before the slip tolerance is derived from them; with both left at 0
  // the automatic tolerance would also be 0.
  for (float& interval : s.interval) {
    if (interval == 0.0f) interval = 1.0f;
  }
  s.cycle_tol = o.cycle_tol;
  // A tolerance of 0 asks for one derived from the longer interval: 1 s and 5 s give 50 cycles, 15
  // s gives 150, and 30 s is held at 150 by the cap.
  if (s.cycle_tol == 0.0f) {
    const double larger = std::max(s.interval[0], s.interval[1]);
    s.cycle_tol = static_cast<float>(std::min(kSlipTolPerInterval * larger, kMaxSlipTol));
  }

  // Tolerances, files and slip tests.
  s.trend_cycle_tol = o.trend_cycle_tol;
  CopyAltFiles(&context.names.alt_files, &o.alt_files);
  CopyBounded(context.names.master_file, o.master_file, kLegacyFileNameSize - 1);
  CopyBounded(context.names.remote_file, o.remote_file, kLegacyFileNameSize - 1);
  s.carrier_rms_tol_in_use = o.rms_tol[0];
  s.carrier_rms_tol = o.rms_tol[0];
  s.code_rms_tol = o.rms_tol[1];
  s.pcode_rms_tol = o.rms_tol[2];
  s.rms_ppm = o.rms_tol[3];
  s.doppler_tol = o.doppler_tol;
  s.search_forward = o.search_forward;
  // A value of -1 passes through unchanged and is resolved by open_session, after the strip-file
  // block has had its say on fixed_static.
  s.cycle_test = o.cycle_test;
  s.static_cycle_test = o.static_cycle_test;

  // Ambiguities held fixed, in metres of the primary wavelength.
  const double wavelength = o.l2_main != 0 ? kDdL2Wavelength : kDdL1Wavelength;
  const int fixed = std::clamp(o.fixed_amb_count, 0, kLegacyMaxFixedAmbs);
  for (int k = 0; k < fixed; ++k) {
    const std::int32_t prn = o.fixed_ambs[k].prn;
    // The PRN indexes the channel table, so numbers outside 1 to kSatSlots - 1 are skipped without
    // a message. If a PRN is listed twice, the later entry stands.
    if (prn < 1 || prn >= kSatSlots) continue;
    channel_rec& channel = context.tables.channels[static_cast<std::size_t>(prn)];
    channel.fixed_held = 1;
    channel.fixed_value = o.fixed_ambs[k].ambiguity * wavelength;
  }

  // 11-12. The two stations; a remote coordinate of exactly 0 is the master's.
  PlaceStation(context, context.master, o.master);
  set_pos_record(context, context.master, -1.0, nullptr, nullptr);
  // Each coordinate is filled by itself, so a remote given by latitude and longitude alone takes
  // the master's height. The options are changed in place before PlaceStation reads them, and the
  // antenna height is not taken over.
  if (o.remote.latitude == 0.0) o.remote.latitude = o.master.latitude;
  if (o.remote.longitude == 0.0) o.remote.longitude = o.master.longitude;
  if (o.remote.height == 0.0) o.remote.height = o.master.height;
  PlaceStation(context, context.remote, o.remote);
  // Measured between the two antenna positions in a straight line. Beyond 7000 km two warnings are
  // logged, and the setup continues.
  if (EcefDistance(context.master.pos, context.remote.pos) > kLongBaseline) {
    log_message(context, kLongBaseline1);
    log_message(context, kLongBaseline2);
  }

  // 13-14. The constellations and the filter's start values.
  log_message(context, s.glonass != 0 ? kGpsGlonass : kGpsOnly);
  if (s.glonass != 0 && o.gln_toff.on != 0) log_message(context, kGlonassState);
  set_filter_start_values(context);

  // The relative-ionosphere distance and the datum in use.
  s.iono_dist = o.iono_dist;
  char in_use[kLastErrorSize];
  FormatDatumInUse(in_use, sizeof in_use, o.datum_name, *conversion);
  // Passing the text through "%s" keeps a percent sign in it from being read as a format.
  log_format(context, "%s", in_use);

  // 16-17. Dual frequency and the search fields.
  SetDualFrequency(context);
  SetSearchFields(context);

  // 18-19. Omitted satellites, the channel limit and the strip file.
  std::copy(std::begin(o.omit_sats), std::end(o.omit_sats), s.omit_sats);
  s.channel_limit = kChannelLimit;
  context.lists.kinematic = 0;
  // A strip file overrides the host's modes. The block stands after SetDualFrequency, which could
  // set the P-code and L2 flags again, and before SetKar and SetDopplerAndOutput, which read
  // use_l2 and code_only. dual_frequency is left as it was.
  if (o.strip_file[0] != '\0') {
    CopyBounded(s.strip_file, o.strip_file, kLegacyStripFileSize - 1);
    s.strip = 1;
    s.use_pcode = 0;
    s.use_l2 = 0;
    s.code_only = 0;
    s.kar_mode = 0;
    s.fixed_static = 0;
    s.quick_static = 0;
  } else {
    s.strip = 0;
  }

  // 20-24.
  SetTroposphere(context);
  SetKar(context);
  SetDopplerAndOutput(context);

  // The ambiguities are float unless the remote is held.
  context.lists.not_fixed = held ? 0 : 1;

  // 26-27.
  SetTables(context);
  s.l2_main = o.l2_main;
  // The wavelength for held ambiguities has already followed l2_main by now, but a refusal here
  // ends the setup. Since a strip file does not clear dual_frequency, the refusal applies to strip
  // runs as well.
  if (s.l2_main != 0) {
    if (s.dual_frequency != 0 || s.glonass != 0) return Fail(kL2MainRefused);
    log_message(context, kL2Main);
  }

  // 28-31.
  SetLastChoices(context);
  return 0;
}
