#include "legacy/session/legacy_lifecycle.h"

#include <algorithm>
#include <cstring>

#include "gnss/core/last_error.h"
#include "legacy/filter/base_sat.h"
#include "legacy/filter/code_carrier_lsq.h"
#include "legacy/filter/code_lsq.h"
#include "legacy/filter/dd_dop.h"
#include "legacy/filter/float_filter.h"
#include "legacy/filter/kalman_update.h"
#include "legacy/filter/repair_mirror.h"
#include "legacy/filter/residual_files.h"
#include "legacy/filter/sat_tables.h"
#include "legacy/filter/summary_file.h"
#include "legacy/kar/kar_control.h"
#include "legacy/kar/kar_driver.h"
#include "legacy/kar/otf_search.h"
#include "legacy/session/session_start.h"
#include "legacy/session/setup_processing.h"
#include "legacy/static/fixed_init.h"
#include "legacy/static/strips.h"
#include "session_common/export_calls.h"
#include "session_common/export_services.h"
#include "session_common/session_texts.h"

namespace {

// Item names of the tables.
constexpr const char* kSatelliteItem = "satellite";
constexpr const char* kIntersectionItem = "quick static intersection";

// Close statuses.
constexpr std::int32_t kStatusSuccess = 0;
constexpr std::int32_t kStatusNonFatal = 1;
constexpr std::int32_t kStatusFatal = 2;
constexpr std::int32_t kStatusUserQuit = 3;

constexpr std::int32_t kNoBase = -1;  // base PRN: none
constexpr std::int32_t kFirstListing = 1;

// Every run word and record back to the state of a fresh library; the
// storage was released before. The seams stay.
void ClearRun(LegacyContext& c) {
  c.engine_config = talvo_config_struct{};
  c.options = cfg_options{};
  c.settings = proc_settings{};
  c.run = legacy_run_words{};
  c.progress = ProgressText{};
  c.tables.qs_count = 0;
  c.tables.alloc_failed = false;
  c.master = pos_rec{};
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
  c.kalman = kalman_failure_state{};
  c.lsq = lsq_state{};
  c.base = base_sat_state{};
  c.kar = kar_control_state{};
}

// Step 5: the tables, stopping at the first failure.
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

}  // namespace

std::int32_t init_processing(LegacyContext& context, const talvo_config_struct* config) {
  // 1. An open session refuses the call untouched.
  if (context.run.startup_count != 0) return RefuseSecondStart();
  // What a failed earlier start left open or allocated goes first, as the
  // close would release it (without the status block): every start is a
  // first start.
  close_files(context);
  free_tables(context);
  ClearRun(context);

  // 2. Size and version; the .cfg source is the set-up's to judge.
  ClearLastError();
  const std::int32_t check = CheckHostStructure(config);
  if (check != TALVO_OK) return check;

  // 3. The copy and the module's own run words.
  std::memcpy(&context.engine_config, config, sizeof context.engine_config);
  context.run.rel_iono_engaged = 0;
  context.run.pass_word = 1;
  context.base.base_prn = kNoBase;

  // 4. The neighbouring modules.
  reset_lsq_state(context);
  reset_filter_flags(context);
  reset_first_base_message(context);
  context.ephemeris.FreeAll();
  reset_kar_state(context);
  reset_qs_first_time(context);
  context.repair.residual_check_state = 0;
  reset_kalman_failures(context);
  context.otf.listing_count = kFirstListing;

  // 5. The tables, the filter's matrices and the repair mirror.
  if (!AllocateTables(context)) return TALVO_ERR_ALLOC;
  if (alloc_filter_matrices(context) != 0) return TALVO_ERR_ALLOC;
  if (alloc_gain_matrices(context) != 0) return TALVO_ERR_ALLOC;
  if (alloc_mirrors(context) != 0) return TALVO_ERR_ALLOC;

  // 6. Run state, modes and datum files, then the configuration.
  reset_engine_state(context);
  if (apply_config(context, config) != 0) return TALVO_ERR_MODE;
  if (setup_processing(context, config) != 0) return TALVO_ERR_CONFIG;

  // 7. The DD_DOP storage for the larger interval (both still positive).
  const proc_settings& s = context.settings;
  if (alloc_dd_dop(context, std::max(s.interval[0], s.interval[1])) != 0) return TALVO_ERR_STATE;

  // 8. The raw observation files and the output files. The steps after
  // them arrive with open_session, the first step that can let a start
  // reach them; until then a start ends here.
  const std::int32_t write_files = (config->flags & TALVO_FLAG_WRITE_FILES) != 0 ? 1 : 0;
  if (open_session(context, write_files, context.engine_config.outputName) != 0) {
    return TALVO_ERR_FILES;
  }
  return TALVO_ERR_FILES;
}

std::int32_t run_epoch(LegacyContext& context, talvo_solution_struct* solution) {
  if (context.run.startup_count == 0) {
    SetLastErrorText(kUseInitFirst);
    return TALVO_ERR_STATE;
  }
  // A start-up cannot complete in this build, so no epoch is reached here.
  (void)solution;
  SetLastErrorText(kNoEpochProcessing);
  return TALVO_ERR_STATE;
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

void close_processing(LegacyContext& context, std::int32_t status) {
  sum_return_status(context, status, GetLastErrorText());
  close_files(context);
  free_tables(context);
  context.run.startup_count = 0;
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
  filter_matrices& m = context.matrices;
  for (row_matrix* matrix :
       {&m.P,      &m.P_post,  &m.R_code,  &m.R_pcode,   &m.R_phase,      &m.R_doppler,
        &m.H_code, &m.H_pcode, &m.H_phase, &m.H_doppler, &m.lsq_var_code, &m.lsq_var_doppler,
        &m.F,      &m.FP,      &m.PHt,     &m.HPHt,      &m.S_inv,        &m.K,
        &m.KH,     &m.chol_L,  &m.chol_M}) {
    matrix->reset();
  }
  context.filter = filter_values{};
  free_fixed_solution(context);
  free_summary(context);
  free_otf_search(context);
  free_kar_cl(context);
  free_otf_buffer(context);
  free_ccl_matrices(context);
  context.datums.Free();
  context.antennas.Clear();
  free_strips(context);
  context.ephemeris.FreeAll();
}
