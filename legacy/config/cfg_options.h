// The legacy engine's options record (`cfg_options`): what its .cfg text
// says, one slot per keyword value. default_options fills it with the
// defaults, parse_config (parse_config.h) overwrites what the text sets, and
// the set-up turns it into the settings block (proc_settings.h). Fields in
// the order of the record, each with the keyword that sets it; units as the
// keywords give them.
#pragma once

#include <cstdint>

#include "gnss/corr/alt_file_table.h"
#include "gnss/text/initex.h"

constexpr int kLegacyFileNameSize = 256;   // file names and the output prefix, zero included
constexpr int kLegacyDatumNameSize = 32;   // DATUM value 1
constexpr int kLegacyConversionSize = 64;  // DATUM value 2
constexpr int kLegacyDirectionSize = 20;   // PROCESS_DIR
constexpr int kLegacyProfileSize = 32;     // antenna profile names
constexpr int kLegacyOmitSats = 12;        // OMIT_SATS slots
constexpr int kLegacyMaxFixedAmbs = 12;    // FIX_AMB lines
constexpr int kLegacyMaxOmitPeriods = 16;  // OMITSATSEX lines
constexpr int kLegacyMaxUserKar = 32;      // USERKAR lines
constexpr int kLegacyMaxInitex = 64;       // INITEX lines kept

constexpr std::int32_t kLegacyNoBaseSat = 99;      // BASE_SAT: no request (0 stores it)
constexpr double kLegacyWholeDataEnd = 1000000.0;  // s: END_TIME 0 and TIMERANGE ALL, beyond
                                                   // any second of week
constexpr float kLegacyRemoteSdOfZero = 0.001f;    // m: REMOTE_SD 0 stores this, which holds
                                                   // the remote position
constexpr double kLegacyKarUseMargin1 = 5.0;       // km added to KAR_DISTANCE value 1 and
constexpr double kLegacyKarUseMargin2 = 10.0;      // value 2 for KAR_USE_DIST when no line gives it

// Bits of the station position flags.
constexpr std::uint8_t kPositionGiven = 0x01;       // the _POS line's position
constexpr std::uint8_t kAntennaHeightGiven = 0x02;  // its eighth value

// MASTER_POS or REMOTE_POS, and the antenna height that the _ANT line also sets.
struct station_position {
  std::uint8_t flags;    // kPositionGiven, kAntennaHeightGiven
  double latitude;       // degrees, signed
  double longitude;      // degrees, signed
  double height;         // m
  float antenna_height;  // m, to the L1 phase centre; the later of _POS value 8 and _ANT value 1
};

// A switch and the number of its line (ISSUE_KAR_TIME, ISSUE_KAR_DOP).
struct switch_value {
  std::int32_t on;
  double value;
};

// FIX_AMB: an ambiguity held fixed.
struct fixed_ambiguity {
  std::int32_t prn;
  double ambiguity;  // cycles
};

// OMITSATSEX: a satellite left out for a period.
struct omit_period {
  std::int32_t prn;
  std::int32_t scope;  // 0 "ALL", 1 any other word
  double from;         // s, whole seconds
  double to;           // s, whole seconds
};

// USERKAR: a KAR attempt asked for at a time.
struct user_kar_request {
  double time;             // s
  std::int32_t direction;  // 0 forward, 1 reverse, 2 both
  std::int32_t used;       // 0 when read
};

// NOWRITE_HIGH: epochs that are not written.
struct high_epoch_filter {
  std::int32_t on;
  std::int32_t quality;  // written only up to this quality ...
  double sd;             // ... or up to this standard deviation, m
};

// KAR_USE_DIST: where the backward pass stops.
struct kar_use_distance {
  std::int32_t on;
  double distance[2];  // km: L1 alone, with L2
};

// FIX_CUBE: the fixed-static search cube.
struct fix_cube_options {
  std::int32_t mode;  // 0 NORMAL, 1 AUTOREDUCE, 2 USER
  double values[2];   // values 2 and 3 of a USER line
};

// MULTIPATH: the multipath model.
struct multipath_model {
  std::int32_t on;
  double values[4];  // code-variance cap, ambiguity noise scale, decay time, age limit
};

// KAR_COV_L2: a search area from the ambiguity covariance.
struct kar_cov_search {
  std::int32_t on;
  double scale;
  double offset;
};

// FIX_REL_TOL: the user's reliability tolerances of the fixed-static solution.
struct fix_rel_tolerances {
  std::int32_t on;
  double single_frequency;
  double dual_frequency;
};

// GLN_TOFF: the GLONASS-GPS time-offset state.
struct glonass_offset {
  std::int32_t on;
  double value;  // m, initial offset
  double sd;     // m, its standard deviation
  double noise;  // its process noise
};

struct cfg_options {
  char master_file[kLegacyFileNameSize];  // MASTER_FILE, ".rvx" added without an extension
  char remote_file[kLegacyFileNameSize];  // REMOTE_FILE, the same
  char out_prefix[kLegacyFileNameSize];   // OUT_PREFIX, else the .cfg file name without extension
  AltFileTable alt_files;                 // EPH_FILE, PRECISE_EPH_FILE, ALT_FILE
  char datum_name[kLegacyDatumNameSize];  // DATUM value 1, "WGS84"
  char datum_conversion[kLegacyConversionSize];  // DATUM value 2, "AUTO"
  std::int32_t elev_mask;                        // ELEV_MASK, whole degrees
  std::int32_t base_sat;                         // BASE_SAT PRN, 99 no request
  double start_time;                             // START_TIME, TIMERANGE; s
  double end_time;                               // END_TIME, TIMERANGE; s
  float interval[2];                             // INTERVAL, s
  station_position master;                       // MASTER_POS, MASTER_ANT value 1
  station_position remote;                       // REMOTE_POS, REMOTE_ANT value 1
  float remote_sd;                               // REMOTE_SD, m
  float cycle_tol;                               // CYCLE_TOL, cycles (0: derived at set-up)
  float range_sd;                                // RANGE_SD, m
  float phase_sd;                                // PHASE_SD, m
  float phase_rate_sd;                           // PHASE_RATE_SD, m/s
  float pcode_sd;                                // PCODE_SD, m
  double bias_density;                           // BIAS_DENSITY
  double pos_density;                            // POS_DENSITY
  double vel_density;                            // VEL_DENSITY
  std::int32_t rapid_time;                       // RAPID_TIME, s
  float rapid_cube[2];                           // RAPID_CUBE, m: L1 alone, with L2
  float rapid_step;                              // RAPID_STEP
  float rapid_tol;                               // RAPID_TOL
  std::int32_t kar_maxsv;                        // KAR_MAXSV
  float kar_rmskeeptol;                          // KAR_RMSKEEPTOL
  float kar_rmsusetol;                           // KAR_RMSUSETOL
  float kar_reltol;                              // KAR_RELTOL (kept, not used)
  float kar_cube[2];                             // KAR_CUBE, OTF_CUBE, m: L1 alone, with L2
  float kar_time[2];                             // KAR_TIME (kept, not used)
  std::int32_t omit_sats[kLegacyOmitSats];       // OMIT_SATS PRNs, 0 empty
  char process_dir[kLegacyDirectionSize];        // PROCESS_DIR, "FORWARD" or "REVERSE"
  char gen_file[kLegacyFileNameSize];            // GEN_FILE (kept, not used)
  char excel_file[kLegacyFileNameSize];          // EXCEL_FILE (kept, not used)
  float rms_tol[4];              // RMS_TOL: carrier, code, P code (m), distance part (ppm)
  float doppler_tol;             // DOPPLER_TOL, m/s
  std::int32_t fixed_amb_count;  // FIX_AMB lines read
  fixed_ambiguity fixed_ambs[kLegacyMaxFixedAmbs];  // FIX_AMB
  std::int32_t cycle_test;                   // CYCLE_TEST: 0 Doppler, 1 lock time, 2 both, -1 none
  std::int32_t static_cycle_test;            // STATIC_CYCLE_TEST: as CYCLE_TEST, 3 trend
  double trend_cycle_tol;                    // TREND_CYCLE_TOL
  std::int32_t search_forward;               // SEARCH_FORWARD
  std::int32_t verbose;                      // VERBOSE
  float locktime_cutoff;                     // LOCKTIME_CUTOFF, s
  float range_cutoff;                        // RANGE_CUTOFF (kept, not used)
  double time_corr[2];                       // TIME_CORR (kept, not used)
  char strip_file[kLegacyFileNameSize];      // STRIP_FILE
  std::int32_t ins_calib_write;              // INS_CALIB_WRITE (kept, not used)
  char ins_calib_file[kLegacyFileNameSize];  // INS_CALIB_FILE (kept, not used)
  float nav_tol;                             // NAV_TOL, m
  std::int32_t use_l2;                       // DUAL_FREQUENCY value 2: L2 for ambiguities
  std::int32_t iono_model;         // DUAL_FREQUENCY value 3: 0 none, 1 relative, 2 iono-free
  std::int32_t use_pcode;          // DUAL_FREQUENCY value 1
  std::int32_t write_residuals;    // WRITE_RESIDUALS
  std::int32_t write_iono;         // WRITE_IONO PRN, 0 none
  std::int32_t tropo_model;        // TROPO_MODEL: 0 BLACK, 1 SAAS, 2 SAAS1, 3 OFF
  std::int32_t ca_iono_corr;       // DUAL_FREQUENCY value 4: 0 none, 1 raw, 2 smoothed
  std::int32_t iono_dist;          // IONO_DIST, m
  float l2_slip_tol;               // L2_SLIP_TOL
  std::int32_t kar_output;         // KAR_OUTPUT (kept, not used)
  float kar_min_time[2];           // KAR_MIN_TIME, min: L1 alone, with L2
  double kar_min_add;              // KAR_MIN_ADD
  std::int32_t kar_epoch_size[2];  // KAR_EPOCH_SIZE, s: L1 alone, with L2
  float kar_epoch_filter;          // KAR_EPOCH_FILTER, s
  std::int32_t kar_max_time;       // KAR_MAX_TIME, min
  std::int32_t shotgun;            // SHOTGUN: filter restart allowed
  float kar_rms_tol;               // KAR_RMS_TOL
  float kar_rel_tol;               // KAR_REL_TOL
  float kar_max_dop;               // KAR_MAX_DOP
  float kar_sep_tol;               // KAR_SEP_TOL
  std::int32_t kar_l2_noise;       // KAR_L2_NOISE: 0 LOW, 1 MEDIUM, 2 HIGH, 3 IONO, 4 AUTO
  std::int32_t kar_elev_model;     // KAR_ELEV_MODEL
  std::int32_t kar_twostage_sats;  // KAR_TWOSTAGE_SATS
  std::int32_t do_kar_l1;          // DO_KAR_L1
  double kar_iono_dist;            // KAR_IONO_DIST, m
  std::int32_t kar_static;         // KAR_STATIC
  std::int32_t write_bad_epochs;   // WRITE_BAD_EPOCHS
  std::int32_t use_doppler[2];     // USE_DOPPLER: carrier modes, code-only modes
  std::int32_t output_mode;        // OUTPUT_MODE: 1 NORMAL, 2 EXTENDED, 3 MIRAVEL, 0 other
  switch_value issue_kar_time;     // ISSUE_KAR_TIME, min
  switch_value issue_kar_dop;      // ISSUE_KAR_DOP, DD_DOP
  std::int32_t unfix_doppler;      // UNFIX_DOPPLER
  double kar_distance[2];          // KAR_DISTANCE, km: L1 alone, with L2
  high_epoch_filter nowrite_high;  // NOWRITE_HIGH
  kar_use_distance kar_use_dist;   // KAR_USE_DIST, or derived when the text ends
  fix_cube_options fix_cube;       // FIX_CUBE
  std::int32_t fix_l2_noise;       // FIX_L2_NOISE: 0 none, 3 IONO, 4 AUTO
  double fix_iono_dist;            // FIX_IONO_DIST, m
  std::int32_t fix_correct_slip;   // FIX_CORRECT_SLIP
  double remote_l2_offset;         // REMOTE_ANT value 2, m
  double master_l2_offset;         // MASTER_ANT value 2, m
  char remote_profile[kLegacyProfileSize];  // REMOTE_ANT value 5, blanks restored
  char master_profile[kLegacyProfileSize];  // MASTER_ANT value 5, blanks restored
  multipath_model multipath;                // MULTIPATH
  double ff_dop_tol;                        // FF_DOP_TOL
  std::int32_t omit_period_count;           // OMITSATSEX lines read
  omit_period omit_periods[kLegacyMaxOmitPeriods];
  std::int32_t user_kar_count;  // USERKAR lines read
  user_kar_request user_kar[kLegacyMaxUserKar];
  double dop_tol;                      // DOP_TOL
  std::int32_t compute_clock;          // COMPUTE_CLOCK value 1
  std::int32_t compute_clock_carrier;  // COMPUTE_CLOCK value 2 "CARRIER"
  std::int32_t initex_count;           // INITEX lines kept
  InitexEntry initex[kLegacyMaxInitex];
  glonass_offset gln_toff;          // GLN_TOFF
  std::int32_t eph_prn;             // EPH_PRN, 0 none
  std::int32_t rms_mode;            // RMS_MODE: 1 NEW, 0 other
  std::int32_t kar_exact_interval;  // KAR_EXACT_INTERVAL
  kar_cov_search kar_cov_l2;        // KAR_COV_L2
  std::int32_t kar_dist_weight;     // KAR_DIST_WEIGHT
  std::int32_t l2_main;             // L2MAIN
  std::int32_t kar_strict_tol[2];   // KAR_STRICT_TOL: RMS, reliability
  std::int32_t kar_fast[2];         // KAR_FAST
  std::int32_t kar_refine;          // KAR_REFINE
  std::int32_t skip_epoch[3];       // SKIP_EPOCH: flag, 1 master / 2 remote / 3 both, count
  std::int32_t fix_refine;          // FIX_REFINE
  std::int32_t fix_strict[2];       // FIX_STRICT: RMS, reliability
  std::int32_t kar_manual_reset;    // KAR_MANUAL_RESET
  fix_rel_tolerances fix_rel_tol;   // FIX_REL_TOL
  std::int32_t buffering;           // BUFFERING
  std::int32_t apply_ant;           // APPLY_ANT: 0 off, 1 on, -1 reversed sign
  std::int32_t moving_master;       // no keyword sets it; 0
};

// Zeroes the whole record, clears its alternate-file table and sets every
// default of the keywords (f32 defaults at their nearest single-precision
// values; both values of RAPID_CUBE and of KAR_CUBE start at the
// single-frequency default). Nothing of an earlier text survives.
void default_options(cfg_options* options);
