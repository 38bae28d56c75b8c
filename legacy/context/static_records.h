// The fixed-static solution's records: satellite tracks and their lists, the
// sequential least-squares solution records and the state the scan leaves
// for the solution passes.
#pragma once

#include <cstdint>

#include "interface/talvo.h"
#include "legacy/context/legacy_records.h"
#include "legacy/context/legacy_storage.h"

constexpr std::int32_t kTrackCapacity = 768;  // tracks of one list
constexpr std::int32_t kFixedRows = 24;       // double-difference rows of a solution record
constexpr std::int32_t kFixedUnknowns = 3;

// Status of a track.
constexpr std::uint8_t kTrackFree = 0;  // free, or not used
constexpr std::uint8_t kTrackOpen = 1;
constexpr std::uint8_t kTrackUsed = 2;  // stored in a list, used by the solution
constexpr std::uint8_t kTrackRejected = 3;

// One continuous track of a PRN against one base satellite.
struct track_rec {
  std::int32_t index;  // position in its list (the multi-satellite search sets it)
  std::int8_t prn;
  std::int8_t base;
  std::uint8_t status;
  std::uint8_t week_cross;      // earlier end after 450000 s, later end before 150000 s
  std::uint32_t slip_count;     // the channel's slip counter when the track opened
  std::uint32_t l2_slip_count;  // the channel's L2 (iono-free) slip counter then
  double first_time;            // s of week, processing order
  double last_time;
  double earlier;  // s of week, earlier end in time
  double later;
  double span;  // s, absolute, folded across the week's end
  std::int32_t epochs;
  std::int32_t intersections;  // length of the three arrays
  double* amb_sum;             // per intersection: primary ambiguity sums, then rounded means
  double* amb_sum2;            // second frequency likewise
  std::int32_t amb_count;
  std::int32_t amb_count2;
  float* rms;  // per intersection: sums of squared residuals, then RMS (m)
  std::int32_t rms_count;
  float best_rms;
  std::int32_t best_index;  // -1 none
};

// Finished tracks of one scan round.
struct track_list {
  std::int32_t count;
  std::int32_t capacity;
  track_rec* tracks;    // the list's own storage (fixed_static_state::list_storage)
  std::int32_t epochs;  // epochs scanned into the list
  std::int32_t seed_valid;
  double seed[3];  // m, earth-centred
};

// One fixed-static solution: the sequential least-squares normal equations
// and the two best candidates with their tests.
struct fixed_solution_rec {
  std::int32_t has_solution;
  std::int32_t allocated;
  std::int32_t rows;         // M
  std::int32_t unknowns;     // N
  std::int32_t active_rows;  // rows of the inverted pattern in use
  double phase_var;          // m^2
  row_matrix work;           // N x N
  row_matrix pattern;        // M x M, inverted double-difference correlation pattern
  row_matrix design;         // M x N
  row_matrix design_t_w;     // N x M
  row_matrix normal;         // N x N, after the pass its inverse
  std::int32_t candidates;   // 0, 1 or 2
  qs_intersection best;
  qs_intersection second;
  std::int32_t multi;  // the multi-satellite (NewFixed) solution
  double reliability;  // second RMS / best RMS, 0 with fewer than two
  double rms;          // m, 10.0 without candidates
  std::int32_t rel_pass;
  std::int32_t rms_pass;
  double span;        // s
  double first_time;  // continuous GPS time of the first epoch used, processing order
  double last_time;
};

// The candidates' per-track arrays of the multi-satellite solution: one
// pool for every track of one list, taken at the first attempt for the
// whole candidate table and handed out again by a later attempt.
struct track_array_pool {
  owned_table<double> sums;   // primary ambiguity sums, tracks x candidates
  owned_table<double> sums2;  // second frequency
  owned_table<float> rms;
  std::int64_t size;  // elements of each
  track_list* owner;  // the list whose tracks point into it, null none
};

// The widelane conversion's work entry of one candidate: its widelane
// integers and the sums of the L1 and L2 values they imply, per searched
// satellite (the means after the conversion).
struct fixed_wl_work {
  std::int32_t widelane[kListEntries];
  double sum1[kListEntries];  // cycles
  double sum2[kListEntries];
};

// What the fixed-static scan leaves for the solution and what the solution
// keeps between its passes. Cleared by a start, freed at close.
struct fixed_static_state {
  static_data_set data_set;
  double static_start;  // s of week: the epoch of the initialisation
  double ref_first;     // continuous GPS time of the first scanned epoch, -1.0 unset
  double ref_latest;    // of the latest one
  std::int32_t static_epochs;
  float skipped_epochs;
  std::int32_t scan_base;   // remembered between scan epochs, -1 none
  std::int32_t first_pass;  // the integer search ran in this attempt
  track_rec open_tracks[kSatSlots];
  track_list lists[2];
  track_list* chosen;  // one of lists, null before the choice
  owned_table<track_rec> list_storage[2];
  track_array_pool track_arrays;
  fixed_solution_rec continuous;
  fixed_solution_rec multi;
  row_matrix covariance_copy;             // 64 x 32, the float filter's P over P+ during the scan
  owned_table<channel_rec> channel_copy;  // 2 x 72, both channel tables during the scan
  otf_epoch_rec search_epoch;             // the epoch record of the cube search and the conversion
  owned_table<fixed_wl_work> wl_work;     // kQsCandidates entries, taken at the first conversion
};

// The times of the two quick-static passes found at start-up.
struct qs_times {
  double start;        // s of week: the epoch chosen for the grid search
  double end;          // s of week
  double last;         // s of week: the last epoch of the static data
  float offset;        // s from the first epoch at which the grid search runs
  std::int32_t count;  // satellites of the latest epoch examined
};

constexpr int kQsReportSize = 256;  // the tests' report text, zero included

// Quick static's own state between its grid search and its final
// evaluation. Cleared by a start.
struct quick_static_state {
  qs_times times;
  std::int32_t eval_epoch;        // 0 before the grid search, 1 after it, 2 after the final
  std::int32_t kept;              // candidates kept by the current grid search
  std::int32_t listing_start;     // the listing counter when the grid search began
  otf_epoch_rec rec;              // the search's epoch record
  std::uint32_t prns[kListSize];  // the state list's GPS satellites, the base first
  std::int32_t count;
  double rho_mb;             // m, master to base satellite
  double rho_ms[kSatSlots];  // m, master to satellite
  double range[kSatSlots];   // m, double-difference range at the latest evaluated point
  double obs[kSatSlots];     // cycles, the latest evaluated observation
  std::int32_t l2_missing[kSatSlots];
  double grid_obs[kSatSlots];  // cycles, at the grid epoch
  std::uint32_t grid_slip[kSatSlots];
  double cosines[kSatSlots];
  double float_amb[kSatSlots];  // cycles
  char report[kQsReportSize];
  talvo_result_struct result;
};

// Strip processing: the strips of the strip file and the state of the
// current strip and its range scan.
constexpr int kStripNameSize = 12;  // 11 characters and a zero
constexpr int kStripPathSize = 256;
constexpr int kStripSlots = 24;  // range slots: slot k requires k + 4 satellites

struct strip_rec {
  char name[kStripNameSize];
  double start;  // GPS s of week
  double end;    // before start when the strip crosses the week's end
};

struct strip_state {
  owned_table<strip_rec> strips;  // in file order, taken at start-up
  std::int32_t count;
  char file_name[kStripPathSize];
  owned_file output;     // the .STR file
  std::int32_t current;  // index of the current strip, -1 none
  char current_name[kStripNameSize];
  double range_start;  // s of week, the current data range
  double range_end;
  std::int32_t sub_strip;  // 1 for the strip's first range
  static_data_set chosen;  // its PRN list, base first, is the strip's satellite list
  static_data_set open[kStripSlots];
  static_data_set best[kStripSlots];
  std::int64_t master_pos;  // reading positions saved by the range scan
  std::int64_t remote_pos;
  double scan_start;  // s of week, epoch at which the scan began
  float saved_static_time;
  std::int32_t saved_epochs;
  std::int32_t drop_out_logged;
  std::int32_t few_sats_logged;
  std::int32_t scan_epochs;
  row_matrix covariance_copy;  // 32 x 32, the float filter's P during the scan
  row_matrix weight;           // 24 x 24, inverse of the phase pattern of weight_rows rows
  std::int32_t weight_rows;    // 0 none inverted yet
  // The epoch the scan starts from, put back when the scan fails: its lists
  // and station records, and its satellite tables (kSatSlots records each,
  // taken at start-up): the master's and the remote's measurements, then
  // their previous epoch's; the satellites seen from the master and the
  // remote; the channel records and their saved copies.
  epoch_lists saved_lists;
  pos_rec saved_master;
  pos_rec saved_remote;
  owned_table<sat_meas_rec> saved_meas[4];
  owned_table<pos_rec> saved_sats[2];
  owned_table<channel_rec> saved_channel_tables[2];
};
