// The legacy engine's settings block (`proc_settings`): what the processing
// reads while it runs. The start-up zeroes it, fills the mode settings from
// the caller's configuration structure and the rest from the options record
// (cfg_options.h), deriving some values on the way; the processing then only
// reads it. Fields in their order, each with the keyword or source it comes
// from; the run state of the single steps lives with those steps.
#pragma once

#include <cstdint>

#include "gnss/datum/datum_records.h"
#include "gnss/text/initex.h"
#include "legacy/config/cfg_options.h"

constexpr int kLegacyStripFileSize = 128;  // the strip file name, zero included

// The ionospheric model words (DUAL_FREQUENCY's third value, `iono_model`).
constexpr std::int32_t kIonoRelative = 1;
constexpr std::int32_t kIonoFree = 2;
// The L2 noise model words (KAR_L2_NOISE, FIX_L2_NOISE; `l2_noise`).
constexpr std::int32_t kL2NoiseLow = 0;
constexpr std::int32_t kL2NoiseMedium = 1;
constexpr std::int32_t kL2NoiseHigh = 2;
constexpr std::int32_t kL2NoiseIono = 3;
constexpr std::int32_t kL2NoiseAuto = 4;

struct proc_settings {
  double elev_mask;                         // ELEV_MASK, rad
  double start_time;                        // s, after TIMERANGE
  double end_time;                          // s, after TIMERANGE
  std::int32_t base_sat;                    // BASE_SAT
  float interval[2];                        // INTERVAL, s; 0 becomes 1, negative for a reverse run
  const DatumRecord* datum;                 // DATUM value 1
  const ConvertRecord* conversion;          // DATUM value 2
  std::int32_t datum_transform;             // 1 when the datum is not WGS84
  std::int32_t reverse;                     // 1 when PROCESS_DIR is REVERSE
  float carrier_rms_tol_in_use;             // RMS_TOL value 1, recomputed per epoch
  float carrier_rms_tol;                    // RMS_TOL value 1
  float code_rms_tol;                       // RMS_TOL value 2
  float pcode_rms_tol;                      // RMS_TOL value 3
  float rms_ppm;                            // RMS_TOL value 4, distance part
  float doppler_tol;                        // DOPPLER_TOL, m/s
  std::int32_t cycle_test;                  // CYCLE_TEST
  std::int32_t static_cycle_test;           // STATIC_CYCLE_TEST
  double trend_cycle_tol;                   // TREND_CYCLE_TOL
  std::int32_t search_forward;              // SEARCH_FORWARD
  std::int32_t verbose;                     // VERBOSE
  std::int32_t dual_frequency;              // from the configuration structure
  std::int32_t use_pcode;                   // DUAL_FREQUENCY value 1 with dual frequency
  std::int32_t use_l2;                      // DUAL_FREQUENCY value 2 with dual frequency
  std::int32_t iono_model;                  // DUAL_FREQUENCY value 3 with dual frequency, else 0
  std::int32_t code_only;                   // from the configuration structure
  std::int32_t strip;                       // 1 with STRIP_FILE
  std::int32_t glonass;                     // from the configuration structure
  std::int32_t kar_mode;                    // 0 off, 2 automatic, 3 on request
  std::int32_t fixed_static;                // from the configuration structure
  std::int32_t remote_held;                 // 1 when REMOTE_SD is below 0.02 m
  std::int32_t quick_static;                // from the configuration structure
  std::int32_t omit_sats[kLegacyOmitSats];  // OMIT_SATS
  std::int32_t channel_limit;               // 24
  float cycle_tol;                          // CYCLE_TOL, or derived from the intervals; cycles
  float locktime_cutoff;                    // LOCKTIME_CUTOFF, s
  char strip_file[kLegacyStripFileSize];    // STRIP_FILE
  float nav_tol;                            // NAV_TOL, m
  std::int32_t write_residuals;             // WRITE_RESIDUALS
  std::int32_t tropo_model;                 // TROPO_MODEL
  std::int32_t ca_iono_corr;                // DUAL_FREQUENCY value 4 with dual frequency, else 0
  double iono_dist;                         // IONO_DIST, m
  float l2_slip_tol;                        // L2_SLIP_TOL
  float kar_min_time[2];                    // KAR_MIN_TIME, min
  std::int32_t kar_max_time;                // KAR_MAX_TIME, min
  double kar_min_add;                       // KAR_MIN_ADD
  std::int32_t kar_epoch_size[2];           // KAR_EPOCH_SIZE
  float kar_epoch_filter;                   // KAR_EPOCH_FILTER
  std::int32_t shotgun;                     // SHOTGUN
  std::int32_t moving_master;               // the options record's moving-master word
  float kar_rms_tol;                        // KAR_RMS_TOL
  float kar_max_dop;                        // KAR_MAX_DOP
  std::int32_t l2_noise;                    // KAR_L2_NOISE, working (the KAR driver changes it)
  std::int32_t l2_noise_configured;         // KAR_L2_NOISE as configured
  std::int32_t kar_elev_model;              // KAR_ELEV_MODEL
  double kar_iono_dist;                     // KAR_IONO_DIST, m
  std::int32_t kar_static;                  // KAR_STATIC
  std::int32_t write_bad_epochs;            // WRITE_BAD_EPOCHS
  float kar_sep_tol;                        // KAR_SEP_TOL
  float kar_rel_tol;                        // KAR_REL_TOL
  std::int32_t do_kar_l1;                   // DO_KAR_L1
  std::int32_t use_doppler;                 // USE_DOPPLER value 1, value 2 in code-only processing
  std::int32_t output_mode;                 // OUTPUT_MODE
  switch_value issue_kar_time;              // ISSUE_KAR_TIME
  switch_value issue_kar_dop;               // ISSUE_KAR_DOP
  std::int32_t unfix_doppler;               // UNFIX_DOPPLER
  double kar_distance;                      // KAR_DISTANCE value 2 with L2, else value 1; m
  high_epoch_filter nowrite_high;           // NOWRITE_HIGH
  kar_use_distance kar_use_dist;            // KAR_USE_DIST
  fix_cube_options fix_cube;                // FIX_CUBE
  std::int32_t fix_l2_noise;                // FIX_L2_NOISE
  double fix_iono_dist;                     // FIX_IONO_DIST, m
  std::int32_t fix_correct_slip;            // FIX_CORRECT_SLIP
  std::int32_t kar_exact_interval;          // KAR_EXACT_INTERVAL
  std::int32_t rms_mode;                    // RMS_MODE
  kar_cov_search kar_cov_l2;                // KAR_COV_L2
  std::int32_t kar_dist_weight;             // KAR_DIST_WEIGHT
  std::int32_t kar_strict_tol[2];           // KAR_STRICT_TOL
  std::int32_t fast_kar;                    // 1 when KAR_FAST value 1 is on
  std::int32_t kar_fast[2];                 // KAR_FAST
  std::int32_t kar_refine;                  // KAR_REFINE
  multipath_model multipath;                // MULTIPATH
  double ff_dop_tol;                        // FF_DOP_TOL
  std::int32_t omit_period_count;           // OMITSATSEX
  omit_period omit_periods[kLegacyMaxOmitPeriods];
  std::int32_t user_kar_count;  // USERKAR
  user_kar_request user_kar[kLegacyMaxUserKar];
  double dop_tol;                      // DOP_TOL
  std::int32_t compute_clock;          // COMPUTE_CLOCK value 1
  std::int32_t compute_clock_carrier;  // COMPUTE_CLOCK value 2
  std::int32_t initex_count;           // INITEX
  InitexEntry initex[kLegacyMaxInitex];
  std::int32_t l2_main;            // L2MAIN
  std::int32_t skip_epoch[3];      // SKIP_EPOCH
  std::int32_t fix_refine;         // FIX_REFINE
  std::int32_t fix_strict[2];      // FIX_STRICT
  std::int32_t kar_manual_reset;   // KAR_MANUAL_RESET
  fix_rel_tolerances fix_rel_tol;  // FIX_REL_TOL
  std::int32_t buffering;          // BUFFERING
  std::int32_t apply_ant;          // APPLY_ANT
  // Mode settings that no keyword sets (from the configuration structure).
  std::int32_t occupation;           // processing mode 3
  std::int32_t code_only_kinematic;  // processing mode 4
  std::int32_t doppler_predict;      // Doppler prediction mode of the slip test, 2
};
