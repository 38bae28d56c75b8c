#include "legacy/session/legacy_lifecycle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gnss/core/last_error.h"
#include "gnss/text/path_text.h"
#include "legacy/filter/base_sat.h"
#include "legacy/filter/code_carrier_lsq.h"
#include "legacy/filter/code_lsq.h"
#include "legacy/filter/dd_dop.h"
#include "legacy/filter/epoch_reading.h"
#include "legacy/filter/float_filter.h"
#include "legacy/filter/kalman_update.h"
#include "legacy/filter/message_log.h"
#include "legacy/filter/repair_mirror.h"
#include "legacy/filter/residual_files.h"
#include "legacy/filter/sat_tables.h"
#include "legacy/filter/single_point.h"
#include "legacy/filter/summary_file.h"
#include "legacy/filter/time_coord_helpers.h"
#include "legacy/kar/integer_positions.h"
#include "legacy/kar/kar_control.h"
#include "legacy/kar/kar_conversion.h"
#include "legacy/kar/kar_driver.h"
#include "legacy/kar/otf_search.h"
#include "legacy/kar/position_fix.h"
#include "legacy/session/run_outcome.h"
#include "legacy/session/session_start.h"
#include "legacy/session/setup_processing.h"
#include "legacy/static/fixed_init.h"
#include "legacy/static/quick_static.h"
#include "legacy/static/strips.h"
#include "session_common/export_calls.h"
#include "session_common/export_services.h"
#include "session_common/output_checks.h"
#include "session_common/session_texts.h"

namespace {

// Item names of the tables.
constexpr const char* kSatelliteItem = "satellite";
constexpr const char* kIntersectionItem = "quick static intersection";

constexpr std::int32_t kNoBase = -1;  // base PRN: none
constexpr std::int32_t kFirstListing = 1;

// Texts of the start-up's later steps.
constexpr const char* kAntennaOn = "Elevation based antenna corrections will be applied";
constexpr const char* kAntennaReverse = "  Note: Using REVERSE correction";
constexpr const char* kFewAntennas = "  WARNING: Very few profiles loaded";
constexpr const char* kNoMasterAntenna = "  No antenna specified for master station";
constexpr const char* kNoRemoteAntenna = "  No antenna specified for remote station";
constexpr const char* kMasterAntennaMissing = "Error! Antenna %s not found on master station";
constexpr const char* kRemoteAntennaMissing = "Error! Antenna %s not found on remote station";
constexpr const char* kSameTimes = "ERROR: Start Time and End Time are the Same: %.3lf %.3lf";
constexpr const char* kLastTimes = "MasterTime=%.1lf, RemoteTime=%.1lf";
constexpr const char* kEndOfDataLines[] = {
    "Error: Reached end of file", "- Check Start/End Times in the .RVX Files",
    "- Check Raw Data in the .RVX files", "- Check size of the .EPP ephemeris file"};
constexpr const char* kNoValidData = "ERROR: Reached End of Data, no valid data found";
constexpr const char* kFewAtStart = "There were %d epochs with < 4 sats at start";
constexpr const char* kInitFixed = "Init Fixed Static Solution";
constexpr const char* kInitQuick = "Init Quick Static Solution";
constexpr const char* kScanningTimes = "\nScanning Data for Optimal Times\n";
constexpr const char* kFloatFirst = "\nProcessing float solution first\n";
constexpr const char* kQuickTooShort =
    "Warning: Not enough data for QUICK STATIC--Need at least 4 minutes";

constexpr std::int32_t kSmoothedIono = 2;  // DUAL_FREQUENCY fourth value SMOOTHED
constexpr float kSummaryStep = 1.0f;       // summary slots: span / step + 50
constexpr float kSummarySpan = 180.0f;
constexpr std::int32_t kFewProfiles = 2;
constexpr int kHostTextChars = 255;         // host name fields need not hold their zero
constexpr double kReverseStart = 999999.0;  // s, a reverse run from the end of the data
constexpr double kWeekSeconds = 604800.0;
constexpr double kKnownRemoteVariance = 100.0;  // m^2, the remote is known to 10 m

// Every run word and record back to the state of a fresh library; the
// storage was released before. The seams stay.
void ClearRun(LegacyContext& c) {
  c.engine_config = talvo_config_struct{};
  c.options = cfg_options{};
  c.settings = proc_settings{};
  c.run = legacy_run_words{};
  c.outcome = run_outcome{};
  c.progress = ProgressText{};
  c.tables.qs_count = 0;
  c.tables.alloc_failed = false;
  c.master = pos_rec{};
  c.master_frame = station_frame{};
  c.remote_frame = station_frame{};
  c.remote = pos_rec{};
  c.lists = epoch_lists{};
  c.otf = otf_search_state{};
  c.names = session_names{};
  c.filter = filter_values{};
  c.mirror.remote = pos_rec{};
  c.mirror.gln_time_offset = 0.0;
  std::fill(std::begin(c.mirror.state_corr), std::end(c.mirror.state_corr), 0.0);
  c.repair = repair_words{};
  c.dd_dop.drift_window = 0;
  c.dd_dop.remembered_base = 0;
  c.dd_dop.correlation_size = 0;
  c.output = solution_output_state{};
  c.kalman = kalman_failure_state{};
  c.lsq = lsq_state{};
  std::fill(std::begin(c.dd_resid_table), std::end(c.dd_resid_table), dd_resid_entry{});
  c.base = base_sat_state{};
  c.slips = cycle_slip_state{};
  c.kar = kar_control_state{};
  c.kar_buffer = kar_buffer_state{};
  c.qs_tests = qs_test_values{};
  c.quick = quick_static_state{};
  c.fixed_tests = fixed_test_values{};
  reset_fixed_solution(c);
}

// The tables, stopping at the first failure.
bool AllocateTables(LegacyContext& c) {
  sat_tables& t = c.tables;
  t.alloc_failed = false;
  alloc_sat_table(c, t.master_meas, kSatSlots, kSatelliteItem);
  alloc_sat_table(c, t.remote_meas, kSatSlots, kSatelliteItem);
  alloc_sat_table(c, t.prev_master_meas, kSatSlots, kSatelliteItem);
  alloc_sat_table(c, t.prev_remote_meas, kSatSlots, kSatelliteItem);
  alloc_sat_table(c, t.master_sats, kSatSlots, kSatelliteItem);
  alloc_sat_table(c, t.remote_sats, kSatSlots, kSatelliteItem);
  alloc_sat_table(c, t.channels, kSatSlots, kSatelliteItem);
  alloc_sat_table(c, t.saved_channels, kSatSlots, kSatelliteItem);
  alloc_sat_table(c, t.qs_table, kQsCandidates, kIntersectionItem);
  return !t.alloc_failed;
}

// The antenna profiles of both stations, with APPLY_ANT. 0, or 1
// with the missing antenna's text.
std::int32_t load_antennas(LegacyContext& c) {
  const proc_settings& s = c.settings;
  if (s.apply_ant == 0) return 0;
  log_message(c, kAntennaOn);
  if (s.apply_ant < 0) log_message(c, kAntennaReverse);
  char directory[kHostTextChars + 1];
  std::snprintf(directory, sizeof directory, "%.*s", kHostTextChars, c.engine_config.programDir);
  c.antennas.SetDirectory(directory);
  c.antennas.Load(0);
  if (c.antennas.Count() < kFewProfiles) log_message(c, kFewAntennas);
  for (pos_rec* station : {&c.master, &c.remote}) {
    const bool master = station == &c.master;
    if (station->antenna_name[0] == '\0') {
      log_message(c, master ? kNoMasterAntenna : kNoRemoteAntenna);
      continue;
    }
    station->profile = c.antennas.Find(station->antenna_name);
    if (station->profile == nullptr) {
      if (master) {
        SetLastError(kMasterAntennaMissing, station->antenna_name);
      } else {
        SetLastError(kRemoteAntennaMissing, station->antenna_name);
      }
      return 1;
    }
  }
  return 0;
}

// The direction's start, end and intervals.
void set_direction(LegacyContext& c) {
  proc_settings& s = c.settings;
  legacy_run_words& run = c.run;
  if (s.reverse != 0) {
    if (run.working_start == 0.0) {
      run.working_start = kReverseStart;
      s.start_time = kReverseStart;
    }
    if (s.end_time >= kWeekSeconds) s.end_time = 0.0;
    for (float& interval : s.interval) {
      if (interval > 0.0f) interval = -interval;
    }
    run.nominal_interval = std::min(s.interval[0], s.interval[1]);
  } else {
    run.nominal_interval = std::max(s.interval[0], s.interval[1]);
  }
}

// The first common epoch with four common satellites. 0, or
// the start-up code.
std::int32_t find_first_epoch(LegacyContext& c) {
  const legacy_run_words& run = c.run;
  epoch_lists& l = c.lists;
  const std::int32_t direction = c.settings.reverse != 0 ? 1 : 0;
  std::int32_t passed = 0;
  bool first_read = true;
  for (;;) {
    if (c.StopRequest() != 0) return TALVO_USER_QUIT;
    const std::int32_t r = read_next_epoch(c, run.working_start - run.nominal_interval,
                                           run.nominal_interval, direction);
    if (first_read && l.master_time != l.remote_time) {
      double& later = l.master_time > l.remote_time ? l.master_time : l.remote_time;
      later = std::trunc(later);
    }
    first_read = false;
    if (r == kLineupEnd) {
      if (c.settings.verbose != 0) log_format(c, kLastTimes, l.master_time, l.remote_time);
      for (const char* line : kEndOfDataLines) log_message(c, line);
      log_message(c, kNoValidData);
      SetLastErrorText(kNoValidData);
      return TALVO_ERR_TIMES;
    }
    if (r != kLineupEpoch) continue;
    if (few_common_sats(c) == 0) break;
    ++passed;
  }
  if (passed != 0) log_format(c, kFewAtStart, passed);
  l.prev_epoch_time = l.master_time;
  sat_tables& t = c.tables;
  std::copy(t.master_meas.get(), t.master_meas.get() + kSatSlots, t.prev_master_meas.get());
  std::copy(t.remote_meas.get(), t.remote_meas.get() + kSatSlots, t.prev_remote_meas.get());
  return 0;
}

void ShowText(ShowTextFuncType show, const char* title, const char* text) {
  if (show != nullptr) show(title, text, 0);
}

// The fixed-static scan and the quick-static times, each when
// on, read on from the first common epoch at `first_epoch_time`. 0, -9 or
// -10.
std::int32_t set_up_static_modes(LegacyContext& c, double first_epoch_time) {
  const proc_settings& s = c.settings;
  const legacy_run_words& run = c.run;
  const ShowTextFuncType show = c.engine_config.ShowTextFunc;
  if (s.fixed_static != 0) {
    ShowText(show, kInitFixed, kScanningTimes);
    if (init_fixed_solution(c, run.working_start, s.end_time) != 0) {
      ShowText(show, "", "");
      return TALVO_ERR_FIXED_STATIC;
    }
    ShowText(show, kInitFixed, kFloatFirst);
  }
  if (s.quick_static != 0) {
    ShowText(show, kInitQuick, kScanningTimes);
    if (find_quick_static_times(c, run.nominal_interval, first_epoch_time) != 0) {
      ShowText(show, "", "");
      log_message(c, kQuickTooShort);
      SetLastErrorText(kQuickTooShort);
      return TALVO_ERR_QUICK_STATIC;
    }
    c.lists.master_time = s.start_time;
    c.lists.remote_time = s.start_time;
    ShowText(show, "", "");
  }
  return 0;
}

// The file `name` could not be written: its text to the host, -18.
std::int32_t write_failed(const char* name) {
  SetLastError(kCannotWriteOutput, name);
  return TALVO_ERR_WRITE;
}

// The solution file, the message log and the summary closed, each when
// open: 0, or -18 as flush_text_outputs says it, naming the first that
// failed.
std::int32_t close_text_outputs(LegacyContext& c) {
  std::FILE* solution = c.files.solution.release();
  std::FILE* log = c.files.message_log.release();
  std::FILE* summary = c.summary.file.release();
  // All are closed before any is reported. The solution file is fully
  // buffered: its last records meet a full device only here.
  const bool solution_failed = CloseOutputFailed(solution);
  const bool log_failed = CloseOutputFailed(log);
  const bool summary_failed = CloseOutputFailed(summary);
  if (solution_failed) return write_failed(c.files.solution_name);
  if (log_failed) return write_failed(c.files.message_log_name);
  if (summary_failed) return write_failed(c.files.summary_name);
  return TALVO_OK;
}

}  // namespace

std::int32_t init_processing(LegacyContext& context, const talvo_config_struct* config) {
  // An open session refuses the call untouched.
  if (context.run.startup_count != 0) return RefuseSecondStart();
  // What a failed earlier start left open or allocated goes first, as the
  // close would release it (without the status block): every start is a
  // first start.
  close_files(context);
  free_tables(context);
  ClearRun(context);

  // Size and version; the .cfg source is the set-up's to judge.
  ClearLastError();
  const std::int32_t check = CheckHostStructure(config);
  if (check != TALVO_OK) return check;

  // The copy and the module's own run words.
  std::memcpy(&context.engine_config, config, sizeof context.engine_config);
  context.run.rel_iono_engaged = 0;
  context.run.pass_word = 1;
  context.base.base_prn = kNoBase;

  // The neighbouring modules.
  reset_lsq_state(context);
  reset_filter_flags(context);
  reset_first_base_message(context);
  context.ephemeris.FreeAll();
  reset_kar_state(context);
  reset_qs_first_time(context);
  context.repair.residual_check_state = 0;
  reset_kalman_failures(context);
  context.otf.listing_count = kFirstListing;

  // The tables, the filter's matrices, the repair mirror, the
  // single-point, the code and carrier least squares', the ambiguity
  // search's and the position observation's matrices, the position fix's
  // records.
  if (!AllocateTables(context)) return TALVO_ERR_ALLOC;
  if (alloc_filter_matrices(context) != 0) return TALVO_ERR_ALLOC;
  if (alloc_gain_matrices(context) != 0) return TALVO_ERR_ALLOC;
  if (alloc_lsq_matrices(context) != 0) return TALVO_ERR_ALLOC;
  if (alloc_kalman_work(context) != 0) return TALVO_ERR_ALLOC;
  if (alloc_mirrors(context) != 0) return TALVO_ERR_ALLOC;
  if (alloc_single_point(context) != 0) return TALVO_ERR_ALLOC;
  if (alloc_ccl_matrices(context) != 0) return TALVO_ERR_ALLOC;
  if (alloc_otf_search(context) != 0) return TALVO_ERR_ALLOC;
  if (alloc_kar_conversion(context) != 0) return TALVO_ERR_ALLOC;
  if (alloc_kar_driver(context) != 0) return TALVO_ERR_ALLOC;
  if (alloc_position_update(context) != 0) return TALVO_ERR_ALLOC;
  if (alloc_position_fix(context) != 0) return TALVO_ERR_ALLOC;

  // Run state, modes and datum files, then the configuration.
  reset_engine_state(context);
  if (apply_config(context, config) != 0) return TALVO_ERR_MODE;
  if (setup_processing(context, config) != 0) return TALVO_ERR_CONFIG;

  // The DD_DOP storage for the larger interval (both still positive).
  const proc_settings& s = context.settings;
  if (alloc_dd_dop(context, std::max(s.interval[0], s.interval[1])) != 0) return TALVO_ERR_STATE;

  // The raw observation files and the output files. With SMOOTHED and
  // GLONASS the ephemerides come first: the raw files' ionosphere of a
  // GLONASS satellite needs its own carriers.
  const std::int32_t write_files = (config->flags & TALVO_FLAG_WRITE_FILES) != 0 ? 1 : 0;
  const bool ephemerides_first = s.ca_iono_corr == kSmoothedIono && s.glonass != 0;
  if (ephemerides_first && load_ephemerides(context) != 0) return TALVO_ERR_EPHEMERIS;
  if (open_session(context, write_files, context.engine_config.outputName) != 0) {
    return TALVO_ERR_FILES;
  }
  if (s.strip != 0 && read_strip_file(context, s.strip_file, context.names.output_prefix) != 0) {
    return TALVO_ERR_FILES;
  }

  // The summary file.
  if (write_files != 0) {
    char name[kLegacyFileNameSize];
    std::snprintf(name, sizeof name, "%s", context.names.output_prefix);
    if (ChangeExtension(name, sizeof name, s.reverse != 0 ? ".rss" : ".fss") != 0 ||
        open_summary(context, name, kSummaryStep, kSummarySpan) != 0) {
      return TALVO_ERR_FILES;
    }
  }

  build_variance_matrices(context);
  context.run.working_start = s.start_time;
  if (!ephemerides_first && load_ephemerides(context) != 0) return TALVO_ERR_EPHEMERIS;

  if (load_antennas(context) != 0) return TALVO_ERR_STATE;
  if (s.write_residuals != 0 && write_files != 0 &&
      open_residual_files(context, context.names.output_prefix) != 0) {
    return TALVO_ERR_FILES;
  }

  // The master's mark below its antenna.
  epoch_lists& l = context.lists;
  pos_rec& m = context.master;
  ecef_to_geo(context, m.pos[0], m.pos[1], m.pos[2], &l.master_geo[0], &l.master_geo[1],
              &l.master_geo[2]);
  geo_to_ecef(context, l.master_geo[0], l.master_geo[1],
              l.master_geo[2] - static_cast<double>(m.antenna_height), &l.master_mark[0],
              &l.master_mark[1], &l.master_mark[2]);

  if (s.start_time == s.end_time) {
    log_format(context, kSameTimes, s.start_time, s.end_time);
    return TALVO_ERR_TIMES;
  }
  set_direction(context);

  const std::int32_t first = find_first_epoch(context);
  if (first != 0) return first;
  // The estimate below reads on from the first common epoch.
  const double first_epoch_time = l.epoch_time;

  // The remote's start from the code when it is not known to 10 m.
  const legacy_run_words& run = context.run;
  const std::int32_t direction = s.reverse != 0 ? 1 : 0;
  if (context.matrices.P_post[0][0] > kKnownRemoteVariance) {
    if (estimate_remote_position(context, direction, run.nominal_interval, run.working_start) !=
        0) {
      return TALVO_ERR_POSITION;
    }
    pos_rec& r = context.remote;
    double lat = 0.0;
    double lon = 0.0;
    ecef_to_geo(context, r.pos[0], r.pos[1], r.pos[2], &lat, &lon, &r.height);
    build_variance_matrices(context);
  }

  if (const std::int32_t set_up = set_up_static_modes(context, first_epoch_time); set_up != 0) {
    return set_up;
  }

  // All that the start-up wrote out in the message log and the summary
  // (a device that refuses it ends the start); a held remote position has
  // nothing left to fix. The static solutions asked for are awaited by the
  // close.
  if (const std::int32_t written = flush_text_outputs(context); written != TALVO_OK) {
    return written;
  }
  context.run.startup_count = 1;
  context.outcome.fixed_static = s.fixed_static != 0 ? kStaticPending : kStaticNotAsked;
  context.outcome.quick_static = s.quick_static != 0 ? kStaticPending : kStaticNotAsked;
  l.not_fixed = s.remote_held != 0 ? 0 : 1;
  return TALVO_OK;
}

std::int32_t close_status(std::int32_t last_result) {
  if (last_result == TALVO_USER_QUIT) return kStatusUserQuit;
  if (last_result > 0) return kStatusNonFatal;
  if (last_result == TALVO_OK || last_result == TALVO_END_OF_FILE ||
      last_result == TALVO_END_TIME) {
    return kStatusSuccess;
  }
  return kStatusFatal;
}

std::int32_t flush_text_outputs(LegacyContext& context) {
  if (OutputWriteFailed(context.files.message_log.get())) {
    return write_failed(context.files.message_log_name);
  }
  if (OutputWriteFailed(context.summary.file.get()))
    return write_failed(context.files.summary_name);
  return TALVO_OK;
}

std::int32_t close_processing(LegacyContext& context, std::int32_t status) {
  // A success that solved nothing says so, in the log once and in the
  // summary's status block; a second close finds nothing left to judge.
  char verdict[kLastErrorSize];
  const std::int32_t judged = judge_run(context.outcome, status, verdict, sizeof verdict);
  context.outcome = run_outcome{};
  if (judged != status) {
    SetLastErrorText(verdict);
    log_message(context, verdict);
  }
  sum_return_status(context, judged, GetLastErrorText());
  const std::int32_t closed = close_text_outputs(context);
  close_files(context);
  free_tables(context);
  context.run.startup_count = 0;
  return closed;
}

void close_files(LegacyContext& context) {
  close_residual_files(context);
  close_summary(context);
  context.remote_rvx.Close();
  context.master_rvx.Close();
  session_files& f = context.files;
  f.solution.reset();
  f.message_log.reset();
  f.iono.reset();
  f.eph.reset();
  f.master_tropo.reset();
  f.remote_tropo.reset();
  f.master_tropo_count = 0;
  f.remote_tropo_count = 0;
}

void free_tables(LegacyContext& context) {
  sat_tables& t = context.tables;
  free_ptr(t.master_meas);
  free_ptr(t.remote_meas);
  free_ptr(t.prev_master_meas);
  free_ptr(t.prev_remote_meas);
  free_ptr(t.master_sats);
  free_ptr(t.remote_sats);
  free_ptr(t.channels);
  free_ptr(t.saved_channels);
  free_ptr(t.qs_table);
  free_ptr(context.mirror.mirror1);
  context.mirror.mirror2.reset();
  context.mirror.mirror3.reset();
  free_dd_dop(context);
  free_single_point(context);
  filter_matrices& m = context.matrices;
  // The filter's matrices, then the work matrices of its updates.
  for (row_matrix* matrix :
       {&m.P, &m.P_post, &m.R_code, &m.R_pcode, &m.R_phase, &m.R_doppler, &m.H_code, &m.H_pcode,
        &m.H_phase, &m.H_doppler, &m.lsq_var_code, &m.lsq_var_doppler, &m.lsq_correlation}) {
    matrix->reset();
  }
  for (row_matrix* matrix : {&m.FP, &m.PHt, &m.HPHt, &m.S_inv, &m.K, &m.KH, &m.chol_L, &m.chol_M}) {
    matrix->reset();
  }
  free_kalman_work(context);
  context.filter = filter_values{};
  free_fixed_solution(context);
  free_summary(context);
  free_otf_search(context);
  free_kar_conversion(context);
  free_kar_cl(context);
  free_otf_buffer(context);
  free_ccl_matrices(context);
  free_position_update(context);
  free_position_fix(context);
  context.datums.Free();
  context.antennas.Clear();
  free_strips(context);
  context.ephemeris.FreeAll();
}
