// The legacy engine's run context: its copy of the caller's configuration,
// the options record and the settings block, the run words, the station,
// satellite and channel tables, the session's readers, stores and files, the
// float filter's storage and the records of the steps around it. Data only:
// the routines live in the folders above, which receive the context by
// reference. The library keeps one (legacy/session/legacy_library.h), tests
// build their own.
#pragma once

#include <atomic>
#include <cstdint>

#include "gnss/antenna/antenna_profiles.h"
#include "gnss/corr/alt_file_table.h"
#include "gnss/datum/datum_library.h"
#include "gnss/ephem/ephemeris_store.h"
#include "gnss/rvx/rvx_class.h"
#include "gnss/tropo/tropo_record.h"
#include "interface/talvo.h"
#include "legacy/config/cfg_options.h"
#include "legacy/config/proc_settings.h"
#include "legacy/context/filter_storage.h"
#include "legacy/context/legacy_records.h"
#include "legacy/context/legacy_storage.h"
#include "legacy/context/static_records.h"
#include "session_common/progress_text.h"

// Results that neither the simulator nor real data can produce.
struct legacy_seams {
  // Asked before every start-up allocation; false refuses it (null: every
  // allocation is tried).
  bool (*grant_allocation)() = nullptr;
};

// Results of three epoch steps that no simulated or real set gives on
// demand: a failed float-filter update, a remote position check that resets
// the filter, a failed KAR. A test points the context at one of these; the
// epoch step reads it where it calls the step, and the step's `at`th call
// (counted from 1) answers `result` in place of the step's own. A run of the
// library leaves the pointer null and every step runs itself.
struct scripted_call {
  std::int32_t at;      // the call that is replaced (0: none)
  std::int32_t result;  // what it answers
  std::int32_t calls;   // the calls counted so far
};
struct LegacyScriptedResults {
  scripted_call filter_update;
  scripted_call remote_check;
  scripted_call kar_control;
};

// The lifecycle's words and the run counters cleared at every start-up.
struct legacy_run_words {
  std::uint32_t startup_count;  // 1 while a started session is open
  // 1 after start-up; 2 second quick-static pass; 3 kinematic after fixed static
  std::uint32_t pass_word;
  double nominal_interval;       // s, negative in a reverse run
  double working_start;          // GPS seconds of week
  std::int32_t no_base_epochs;   // epochs without a base satellite
  std::int32_t few_sat_epochs;   // epochs with fewer than four satellites
  std::uint32_t prev_kinematic;  // previous epoch's kinematic flag
  std::uint32_t qs_started;      // quick static started, finished, skipped
  std::uint32_t qs_finished;
  std::uint32_t qs_skipped;
  std::int32_t rel_iono_engaged;  // the relative ionosphere is in use
  double qs_first_time;           // first epoch of the quick-static pass; -1.0 unset
  std::int32_t scan_count;        // scans of the raw files at open: 0 reads forward by offsets
};

// Why epochs of the run gave no accepted solution: one counter per reason.
// An epoch turned down by several output checks counts for each of them.
enum epoch_reject_reason : int {
  kRejectNoBase,        // no usable base satellite
  kRejectFewSats,       // fewer than four satellites
  kRejectBaseSlip,      // the base satellite slipped
  kRejectZeroStep,      // no time since the previous epoch
  kRejectRestart,       // the filter restarted or the remote position was reset
  kRejectOutsideStrip,  // strip processing: not in a strip
  kRejectCodeRms,       // a C/A code residual beyond RMS_TOL's code value
  kRejectPhaseRms,      // a carrier residual beyond the epoch's carrier tolerance
  kRejectDdDop,         // DD_DOP at or above DOP_TOL
  kRejectHighLimits,    // beyond the NOWRITE_HIGH limits
  kRejectReasons
};

// What a static solution the run was started for came to.
enum static_outcome : int {
  kStaticNotAsked,
  kStaticPending,      // asked for, none computed yet
  kStaticSolved,       // computed, its tests passed
  kStaticTestsFailed,  // computed, a test failed
};

// What the run solved, judged at the close; cleared at every start.
struct run_outcome {
  std::int32_t epochs;    // epochs taken into the processing
  std::int32_t accepted;  // solutions that passed every output check
  std::int32_t rejected[kRejectReasons];
  static_outcome fixed_static;
  static_outcome quick_static;
};

// The tables allocated at start-up.
struct sat_tables {
  owned_table<sat_meas_rec> master_meas, remote_meas;  // current epoch
  owned_table<sat_meas_rec> prev_master_meas, prev_remote_meas;
  owned_table<pos_rec> master_sats, remote_sats;  // satellites seen from each station
  owned_table<channel_rec> channels, saved_channels;
  owned_table<qs_intersection> qs_table;
  std::int32_t qs_count = 0;
  bool alloc_failed = false;  // a table of this start-up could not be allocated
};

// Names and satellites of the session's files.
struct session_names {
  char master_file[kLegacyFileNameSize];
  char remote_file[kLegacyFileNameSize];
  char output_prefix[kLegacyFileNameSize];
  AltFileTable alt_files;
  std::int32_t iono_prn;  // WRITE_IONO, 0 none
  std::int32_t eph_prn;   // EPH_PRN, 0 none
};

// The session's open files and troposphere records.
struct session_files {
  owned_file solution;     // .fwd or .rev
  owned_file message_log;  // .fml or .rml
  owned_file iono;         // .ION
  owned_file eph;          // .EPH
  // The names the solution file, the message log and the summary file
  // (summary_state) were opened with, for the text of a write that fails.
  char solution_name[kLegacyFileNameSize] = {};
  char message_log_name[kLegacyFileNameSize] = {};
  char summary_name[kLegacyFileNameSize] = {};
  owned_table<TropoRecord> master_tropo, remote_tropo;
  std::int32_t master_tropo_count = 0, remote_tropo_count = 0;
};

struct LegacyContext {
  // `stopRequest` is the stop counter the caller's thread raises; it belongs
  // to the library's export words.
  explicit LegacyContext(const std::atomic<std::uint32_t>* stopRequest)
      : stopRequest_(stopRequest) {}
  LegacyContext(const LegacyContext&) = delete;
  LegacyContext& operator=(const LegacyContext&) = delete;

  // Non-zero when a stop was requested since the counter was last cleared.
  std::uint32_t StopRequest() const { return stopRequest_ != nullptr ? stopRequest_->load() : 0; }

  talvo_config_struct engine_config{};  // the caller's structure, copied whole at start-up
  cfg_options options{};                // what the .cfg text says, defaults first
  proc_settings settings{};             // what the processing reads, zeroed at every start
  legacy_run_words run{};
  run_outcome outcome{};
  ProgressText progress;  // the text of the current long step
  legacy_seams seams;     // kept across starts
  // A test's scripted step results (null in a library run); kept across starts.
  LegacyScriptedResults* scripted = nullptr;

  sat_tables tables;
  pos_rec master{};  // the station records
  pos_rec remote{};
  station_frame master_frame{};  // the satellite computations' per-station terms
  station_frame remote_frame{};
  epoch_lists lists{};
  raw_screen_state raw_screen{};  // the epoch reading's reports of values that are not numbers
  otf_search_state otf{};
  otf_matrices otf_work;

  session_names names{};
  RvxClass master_rvx, remote_rvx;
  CEphemeris ephemeris;
  CDatumLibrary datums;
  CAntennaProfiles antennas;
  session_files files;

  filter_matrices matrices;
  filter_values filter{};
  repair_mirror mirror;
  repair_words repair{};
  dd_dop_state dd_dop;
  solution_output_state output{};
  kalman_failure_state kalman{};
  kalman_work kalman_scratch;
  position_obs_storage position_obs;
  lsq_state lsq{};
  ccl_storage ccl;
  dd_resid_entry dd_resid_table[kListEntries]{};  // the epoch's residuals per double difference
  base_sat_state base{};
  single_point_matrices single_point;
  cycle_slip_state slips{};
  kar_control_state kar{};
  kar_buffer_state kar_buffer{};
  kar_storage kar_store;
  position_fix_storage fix_store;
  qs_test_values qs_tests{};
  quick_static_state quick{};
  fixed_test_values fixed_tests{};
  fixed_static_state fixed{};
  strip_state strips{};
  summary_state summary;
  residual_file_state residuals;

 private:
  const std::atomic<std::uint32_t>* stopRequest_;
};
