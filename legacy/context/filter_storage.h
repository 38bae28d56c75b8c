// The legacy float filter's storage and the records of the steps around it:
// the covariances, process noise, corrections, measurement variances and
// the work matrices of the filter; the repair mirror; the DD_DOP history;
// the memories of the Kalman update, the code least squares, the base
// satellite and KAR control. Plain data owned by the run context.
#pragma once

#include <cstdint>

#include "interface/talvo.h"
#include "legacy/context/legacy_records.h"
#include "legacy/context/legacy_storage.h"

// Matrices of the filter; all are allocated at start-up.
struct filter_matrices {
  row_matrix P;       // working covariance, 32 x 32
  row_matrix P_post;  // a-posteriori covariance of the last update, 32 x 32
  row_matrix R_code, R_pcode, R_phase, R_doppler;  // 24 x 24 each
  row_matrix H_code, H_pcode, H_phase, H_doppler;  // 24 x 32 each
  row_matrix lsq_var_code, lsq_var_doppler;        // 24 x 24, the least-squares variances
  row_matrix lsq_correlation;  // 24 x 24, the residual RMS's correlation inverse
  // Work matrices of the time update and the gain update.
  row_matrix FP;           // 32 x 32, F.P
  row_matrix PHt;          // 32 x 24
  row_matrix HPHt, S_inv;  // 24 x 24
  row_matrix K;            // 32 x 24
  row_matrix KH;           // 32 x 32
  // The lower factor and its inverse of the symmetric inversion (choleski).
  row_matrix chol_L, chol_M;  // 32 x 32
};

// The values of the filter (reset as a whole).
struct filter_values {
  double proc_noise[kMaxStates];  // process-noise density per state
  double state_corr[kMaxStates];  // correction vector of the last update
  double w_code[kMaxDdRows], w_phase[kMaxDdRows], w_doppler[kMaxDdRows], w_pcode[kMaxDdRows];
  double var_range;      // m^2, C/A code
  double var_phase;      // m^2, carrier
  double var_doppler;    // m^2/s^2
  double var_pcode;      // m^2
  double amb_reset_var;  // m^2, given to an ambiguity that is reset
  std::int32_t num_states;
  std::uint32_t state_prn[kMaxStates];  // PRN of state i >= 7
  // The GLONASS-GPS time-offset state.
  std::int32_t gln_time_state;
  double gln_time_offset;  // m
  double gln_initial;      // m
  double gln_initial_var;  // m^2
  double gln_noise;
  // The measurement update's memory of its previous call.
  std::int32_t prev_continuous;
  std::int32_t prev_kinematic;
  // The epoch's code solution RMS for the multipath model, and whether it is valid.
  double code_lsq_rms;  // m
  std::int32_t code_lsq_valid;
  double bad_velocity_time = -1.0;  // s of week the bad-velocity message was last logged
  // Per list entry the residual bases of the update: carrier, Doppler, code, P code.
  double resid_base[kListEntries][4];
  std::uint8_t doppler_bad[kListEntries];  // the entry's Doppler row was bad
};

// Work storage of the measurement update, taken at start-up: one group of
// at most 24 rows is processed at a time over at most 32 states.
struct kalman_work {
  row_matrix P_trial;  // 32 x 32, the covariance being updated
  row_matrix HP;       // 24 x 32, H P, then U^-t H P (S = Ut U)
  row_matrix S;        // 24 x 24, the innovation covariance, then its factor U
  row_matrix rows;     // 24 x 32, rows of P (a group touching few states)
  row_matrix product;  // 24 x 32, products of such a group
  double corr[kMaxStates];
  double innovation[kMaxDdRows];
};

// A direct observation of the remote position (position_update): its
// design and covariance, taken at start-up.
struct position_obs_storage {
  row_matrix H;  // 32 x 32, rows 0-2 used
  row_matrix R;  // 3 x 3
};

// The state before an epoch's prediction, restored by every repair.
struct repair_mirror {
  owned_table<channel_rec> mirror1;  // the 72 channel records
  row_matrix mirror2;                // P
  row_matrix mirror3;                // P+
  pos_rec remote{};
  double gln_time_offset = 0.0;
  double state_corr[kMaxStates] = {};
};

// The carrier and code residual RMS of each trial of the residual checks.
struct post_filter_entry {
  double carrier_rms;  // m
  double code_rms;     // m
};

struct post_filter_table {
  post_filter_entry entries[kListEntries];  // one per double difference, in list order
};

// The remote position and its covariance rows kept at the end of a static
// epoch for a restart.
struct static_position_save {
  std::int32_t kept;
  double pos[3];       // m, earth-centred
  double block[3][6];  // rows 0-2, columns 0-5 of P+
};

// Words of the residual checks.
struct repair_words {
  post_filter_table post_filter;
  std::int32_t last_trial;            // index of the last trial stored in post_filter
  std::int32_t residual_check_state;  // cleared at start-up and after a clean epoch
  std::int32_t restart_pending;
  std::uint32_t prn_backup[kListSize];  // the state list kept by save_prn_list
  std::int32_t prn_backup_count;
  static_position_save static_pos;
};

// One satellite's history of float ambiguities for the drift of the quality.
struct dd_drift_entry {
  std::int32_t count;
  double values[kMaxStates];  // m, index 0 newest
  float times[kMaxStates];    // s of week, index 0 newest
  std::int32_t last_slip_count;
  std::int32_t age;
};

struct dd_dop_history {
  double last_time;  // s of week of the last call
  float code_rms;
  float carrier_rms;
  float dd_dop;
  dd_drift_entry entries[kSatSlots];
};

// DD_DOP and the solution quality.
struct dd_dop_state {
  owned_table<dd_dop_history> history;
  row_matrix correlation;  // 24 x 24
  row_matrix product;      // 3 x 24
  row_matrix normal;       // 3 x 3
  row_matrix line_normal;  // 2 x 2, the line fits
  std::int32_t drift_window = 0;
  std::int32_t remembered_base = 0;
  // The size whose correlation inverse `correlation` holds (0 none).
  std::int32_t correlation_size = 0;
};

// The solution writer's words kept from epoch to epoch.
struct solution_output_state {
  talvo_solution_struct* current;  // the epoch's structure (zero_solution), null none
  std::uint32_t residuals_total;   // double-difference residuals checked in the run
  std::uint32_t residuals_good;    // within their tolerance
  std::uint32_t residuals_bad;
  double baseline_length;  // m, remote mark to master mark at the last written epoch
  double dd_dop;           // of the last written epoch
  double prev_dd_dop;      // of the epoch before
};

// Inversion failures of the Kalman update.
struct kalman_failure_state {
  std::int32_t failures;
  double last_failure_time;  // s of week
};

// The residuals of one double difference, in list order (entry i - 1 for
// state-list entry i): field 0 L1 carrier (m), 1 Doppler (m/s), 2 C/A code
// (m), 3 P code (m). Selectors of the RMS name them in the order 0, 2, 1, 3.
struct dd_resid_entry {
  double field[4];
};

// Sizes of the code least squares' variance matrices and correlation inverse,
// and the work vectors of the code and Doppler least squares.
struct lsq_state {
  std::int32_t built_size;
  std::int32_t correlation_size;
  double observed[kListEntries];         // per list entry: the misclosure less the geometry
  double misclosure[kMaxDdRows];         // per row used
  dd_resid_entry residuals[kMaxDdRows];  // per row used, the solved field only
  double unit[kListEntries][3];          // per list entry, the remote's unit vector (Doppler)
  double rhs[3];                         // At W w
  double correction[3];                  // the step, subtracted from the solved vector
};

// The code and carrier least squares: code rows first, then carrier rows.
constexpr int kCclRows = 2 * kMaxDdRows;
struct ccl_storage {
  row_matrix ARANGE;               // 48 x 3, design rows
  row_matrix CLINV;                // 48 x 48, inverse of the observation variances
  row_matrix CXAT;                 // 3 x 48, ARANGE^t CLINV
  row_matrix ACXAT;                // 3 x 3, the normal matrix, inverted in place
  double misclosure[kCclRows];     // m, then the residuals once converged
  double carrier_var[kMaxDdRows];  // m^2, per carrier row
  double u[kMaxDdRows];            // CXAT w, 3 used
  double dx[kMaxDdRows];           // the step (m), 3 used
};

// The single-point solution's design matrix and normal matrix.
struct single_point_matrices {
  row_matrix design;  // A, 24 x 4
  row_matrix normal;  // N, 4 x 4
};

// The base satellite's run words.
struct base_sat_state {
  std::int32_t base_prn;       // -1 none
  std::int32_t first_message;  // lets the first-base message appear once
};

// The cycle-slip detector's run totals and its memory between calls.
struct cycle_slip_state {
  std::uint32_t slips_found;    // satellites found slipped
  std::uint32_t slips_real;     // slips counted as real
  std::int32_t prev_kinematic;  // the previous call was for a kinematic epoch
  double fine_dt;               // s, interval of the last FINE prediction
  double repair[kSatSlots];     // cycles repaired per PRN by the current call
};

// KAR control.
struct kar_control_state {
  std::int32_t state;  // 0 idle, 1 engaged, -1 waiting
  std::int32_t far;    // an engagement was refused for the baseline length
  double last_time;    // s of week of the latest engagement
};

// The on-the-fly search's matrices, taken at start-up: the position
// operator (3 x 24), the design, correlation, product and normal matrices
// of its forming, and the correlation inverse of the weighted sum (24 x 24).
struct otf_matrices {
  row_matrix op, A, C, T, N, W;
};

// The KAR driver's words: the current attempt's times and counts, and what
// the writers read. Reset at every start; the storage is kar_storage.
struct kar_buffer_state {
  double distance_km;                // master-remote distance at the latest kar_driver call
  double engage_time;                // s of week, the first record of the current attempt
  double since_engage;               // s since the engage time, signed by processing direction
  double last_fail_report;           // s of week of the latest failure report sent
  double buffer_interval;            // s between buffered records
  owned_table<kar_wl_work> wl_work;  // the conversion's, kQsCandidates entries, taken at start-up
  std::int32_t capacity;             // records of an attempt, without the two spare ones
  std::int32_t count;                // records in use
  double last_search;                // s of week
  double last_buffered;              // s of week
  double minutes_needed;             // min
  std::int32_t search_interval;      // s
  std::int32_t epochs_needed;
  std::int32_t weight_size;  // n of the inverse held in the weight matrix, 0 none
};

// The KAR driver's storage, kept from its first use until close: the epoch
// buffer (taken at the first engagement), the double-difference weight
// inverse (24 x 24) and the DD_DOP work matrices (3 x 24 and 3 x 3), taken
// at start-up.
struct kar_storage {
  owned_table<otf_epoch_rec> records;  // null until the first engagement
  std::int32_t allocated = 0;          // records held, the two spare ones included
  row_matrix weight;
  row_matrix dop_product;
  row_matrix dop_normal;
};

// The position fix's two epoch records (the snap's and the ambiguity
// fix's), taken at start-up so that a fix allocates nothing.
struct position_fix_storage {
  owned_table<otf_epoch_rec> snap_record;
  owned_table<otf_epoch_rec> fix_record;
};

// The quick-static tests' values and pass flags, kept for the summary.
struct qs_test_values {
  float best_rms;  // cycles
  float best_sum;
  float rms_reliability;  // 0 when not formed
  float sum_reliability;  // 0 when not formed
  std::int32_t rms_pass, sum_pass, rms_rel_pass, sum_rel_pass;
};

// The fixed-static tests' values and flags, kept for the summary.
struct fixed_test_values {
  float rms;          // m
  float reliability;  // 0 when not formed
  std::int32_t rms_pass, rel_pass;
  std::int32_t new_fixed;  // the multi-satellite solution was chosen
};

// One slot of the summary's float summing.
struct sum_slot {
  double latitude;   // rad
  double longitude;  // rad
  float height;      // m, ellipsoidal, of the antenna
};

// The summary file and its float summing.
struct summary_state {
  owned_file file;  // .fss or .rss, null when not open
  owned_table<sum_slot> slots;
  std::int32_t slot_count = 0;
  std::int32_t summed = 0;       // epochs in the slots
  double last[3] = {};           // the last summed latitude, longitude (rad), height (m)
  double next_time = -1.0;       // s of week of the next line, -1.0 not set
  bool heading_written = false;  // the float heading box
  bool kinematic = false;        // the summary is in kinematic state
  bool static_written = false;   // a quick- or fixed-static block was written
  bool kar_heading_written = false;
  std::int32_t quick_static_count = 0;  // quick-static blocks written
};

// The .RL1 and .RCA residual files and the .ION file's reference.
struct residual_file_state {
  std::int32_t prns[kSatSlots] = {};  // the columns: GPS PRNs, then GLONASS, as listed
  std::int32_t count = 0;
  owned_file rl1, rca;             // null when not open
  double carrier[kSatSlots] = {};  // m, this epoch's value per column
  double code[kSatSlots] = {};     // m
  double iono_ref = 0.0;           // cycles, geometry-free phase at the reference
  double iono_ref_time = 0.0;      // s of week the reference was taken
};
