// The legacy engine's per-epoch records: the per-satellite measurement,
// position and channel records, the lists of the epoch and its times and
// counters, and the candidate and search-state records of the ambiguity
// search. Plain data: the routines that fill them live with their steps.
#pragma once

#include <cstdint>

#include "gnss/datum/datum_records.h"
#include "gnss/ephem/satellite_orbit.h"

struct AntennaProfile;
struct GlnEphRecord;
struct GpsEphRecord;

constexpr int kSatSlots = 72;     // per-satellite slots: PRN 1-32 GPS, 33-71 GLONASS, 0 empty
constexpr int kListEntries = 24;  // PRNs of a list, a zero after them
constexpr int kListSize = kListEntries + 1;
constexpr int kMaxStates = 32;        // filter states: position, velocity, time offset, ambiguities
constexpr int kMaxDdRows = 24;        // double-difference rows of one measurement group
constexpr int kQsCandidates = 1000;   // integer candidates of the search table
constexpr int kStationNameSize = 32;  // antenna names, zero included

// One satellite of one station's epoch.
struct sat_meas_rec {
  std::uint32_t prn;
  double ca_range;        // m
  double phase;           // cycles, primary frequency; the master's carries +1000 PRN
  double doppler;         // Hz
  double p2_range;        // m, second-frequency code, 0 when absent
  double l2_phase;        // cycles, 0 when absent; the master's carries -500 PRN
  double corrected_time;  // GPS s of week, from the raw position record
  double receiver_time;   // s, raw receiver time of the epoch
  std::uint32_t glonass_unused_logged;
  const GpsEphRecord* gps_eph;  // null: not usable this epoch
  const GlnEphRecord* gln_eph;  // null for GPS; the master's serves both stations
  std::uint32_t lock;           // receiver lock indicator, 255 when none is given
  std::uint32_t iono_free_ok;
  double iono_free_phase;  // L1 cycles
  double sat_clock;        // s
};

// One station's report of raw values that are not numbers: each PRN's
// "Invalid observation on PRN %d ignored" comes once, then not again until
// the PRN has been read with numbers. Only epochs read for the first time
// count, so that a pass reading the file again repeats nothing.
struct raw_screen_station {
  std::uint8_t reported[kSatSlots];  // 1 the PRN's report was logged
  double latest;                     // s of week, latest epoch read in the processing direction
  std::uint32_t started;             // an epoch was read
};
struct raw_screen_state {
  raw_screen_station master, remote;
};

// A station (antenna) or a satellite as seen from a station.
struct pos_rec {
  std::uint32_t prn;     // satellites
  float antenna_height;  // m to the L1 phase centre (stations)
  double l2_offset;      // m, L2 phase-centre vertical offset (stations)
  char antenna_name[kStationNameSize];
  const AntennaProfile* profile;
  double pos[3];     // m, earth-centred
  double vel[3];     // m/s
  double elevation;  // rad (satellites)
  double azimuth;    // rad (satellites)
  double height;     // m, ellipsoidal (stations)
  std::uint8_t valid;
  double time;  // epoch time of the record, s of week
  double saved_pos[3];
  double saved_vel[3];
};

// The double-difference and ambiguity state of one satellite.
struct channel_rec {
  std::uint8_t status;  // 0 continuing, 1 new, 2 slipped, 3 below the mask, 4 carried to a new base
  std::uint8_t flags;   // 1 rising announced, 2 slip or drop-out marked
  double float_amb;     // m
  std::uint32_t base_prn;
  double dd_phase;
  double dd_doppler;
  double dd_l2_phase;
  double dd_phase_ref;  // at the relative-ionosphere reference
  double dd_l2_phase_ref;
  std::uint8_t rel_iono_active;
  double sd_iono_ref;      // m, relative-ionosphere correction carried into the reference
  double rel_iono_corr;    // m
  double dd_time;          // -1000.0: none
  double carried_amb_var;  // ambiguity variance carried to a new state place
  std::uint32_t slip_count;
  std::uint32_t l2_slip_count;
  std::uint32_t fixed_held;
  double fixed_value;  // m
  double phase_history[4];
  double time_history[4];
  std::uint32_t base_history[4];
  std::uint32_t tested_epochs;
  double fine_repair;          // cycles, accumulated
  double master_term[3];       // m, this satellite seen from the master at the last FINE test
  double remote_term[3];       // m, the same from the remote
  double repair_acc_l1;        // m, FINE accumulators
  double repair_acc_l2;        // m
  double last_slip_test;       // s
  std::uint32_t corrected_ok;  // also the double difference's iono-free flag
  double corrected_phase;      // cycles: iono-free, or corrected by the relative ionosphere
  double lock_time;            // s
  double lock_stamp;           // s
};

// The lists, epoch times and counters of the run.
struct epoch_lists {
  std::uint32_t master_prns[kListSize];
  std::uint32_t remote_prns[kListSize];
  std::uint32_t dd_prn_list[kListSize];  // the state list: entry 0 the base
  std::uint32_t prev_dd_prn_list[kListSize];
  std::int32_t state_count;
  double epoch_time;  // s of week; 0.0 before the first epoch
  double prev_epoch_time;
  double master_time;     // last master epoch, s of week
  double remote_time;     // last remote epoch
  std::int32_t eph_week;  // GPS week of the last GPS ephemeris record the reader took, 0 none
  std::uint32_t zero_interval_logged;  // the grid's zero step was reported
  float static_time;                   // s since the last reset; 0 marks the first epoch after one
  std::int32_t epochs_processed;
  std::int32_t solutions_written;
  std::int32_t not_fixed;  // non-zero while the ambiguities are float
  std::int32_t disturbed_epochs;
  std::uint32_t kinematic;        // 1 the epoch is processed as kinematic
  std::uint32_t kinematic_reads;  // remote epochs read since the last epoch end
  std::uint32_t static_reads;
  double last_static_time;
  std::int32_t static_epochs;
  std::int32_t avg_count;  // averaging sums of the static solution
  double avg_pdop;
  double avg_dd_dop;
  double avg_sats;
  double ellipsoid_a;  // m, the processing ellipsoid
  double ellipsoid_b;
  double master_geo[3];   // rad, rad, m
  double master_mark[3];  // m, earth-centred point below the antenna
};

// One integer candidate of the ambiguity search.
struct qs_intersection {
  double pos[3];    // m, earth-centred remote position
  double mean_cos;  // quick static: sum of mean cosines
  double rms;       // cycles
  double rms_sum;
  double sum;                         // distance-weighted sum of squared residuals
  std::int32_t amb[kListEntries];     // primary (L1 or widelane) integers
  std::int32_t amb_l2[kListEntries];  // second-frequency integers
  double normal[3];
  std::int32_t normal_count;
  std::int32_t change_samples;
  double dd_range[kSatSlots];  // per PRN, at the quick-static grid epoch
  double change_sum_sq;
  double change_rms;
  double rms_sum_copy;
  double float_distance;  // m
  std::uint8_t used;
};

// A static data range of the fixed-static scan.
struct static_data_set {
  std::int32_t has_data;
  std::int32_t sat_count;  // base included
  double start;            // s of week, processing order
  double end;
  double span;    // s
  double weight;  // (sat_count - 2) span / 2, or the span below 100 s
  std::int32_t epoch_count;
  std::uint32_t prns[kListEntries];  // base first, 0-terminated
};

// One satellite of an on-the-fly epoch record.
struct otf_list_rec {
  std::int32_t prn;
  std::uint32_t slip_count;  // the channel's slip counter and the word after it
  std::uint32_t l2_slip_count;
  std::int32_t l2_missing;  // widelane records: no L2 at the master or the remote
  double obs;               // cycles of the record wavelength, DD against the first entry
  double sd;                // remote minus master of the same combination
  double dd_l1;             // cycles
  double dd_l2;             // cycles, widelane records with L2
  double dd_iono_free;      // cycles, ionosphere-free model
  double master_pos[3];     // m, the satellite seen from the master
  double remote_pos[3];     // m, seen from the remote
  double master_vel[3];     // m/s
  double remote_vel[3];
};

// One epoch as the on-the-fly search reads it.
struct otf_epoch_rec {
  double time;        // s of week
  double wavelength;  // m: the primary or the widelane wavelength
  double master_pos[3];
  double remote_pos[3];  // m, the float position at the epoch
  double remote_vel[3];
  double distance_km;
  double dist_weight;  // 1 / max(d, 6)^2
  double dd_dop;
  double master_height;  // m, ellipsoidal
  double remote_height;
  std::int32_t num_sats;  // base included
  std::int32_t num_gps;
  otf_list_rec sats[kListEntries];  // the base first
  std::int64_t master_file_pos;     // the epoch's reading positions
  std::int64_t remote_file_pos;
};

// One candidate's work in the KAR widelane conversion, per listed
// satellite: its widelane integer and the distance-weighted sums of the
// L1 and L2 integers the buffered phases imply.
struct kar_wl_work {
  std::int32_t widelane[kListEntries];
  double l1_sum[kListEntries];  // cycles x weight
  double l2_sum[kListEntries];
};

// The search state fields that the set-up fills from the options, then the
// running search's own.
struct otf_search_state {
  std::int32_t qs_span;  // s, RAPID_TIME
  double qs_step;
  double qs_cube;   // m
  double kar_cube;  // m
  double qs_tol;
  std::int32_t first_stage_sats;   // KAR_TWOSTAGE_SATS
  std::int32_t kar_sat_threshold;  // KAR_MAXSV
  float rms_keep_tol;              // KAR_RMSKEEPTOL, cycles
  float rms_use_tol;               // KAR_RMSUSETOL, cycles
  std::int32_t listing_count;      // listings of the candidates, 1 after start-up
  std::int32_t base_prn;           // of the current search
  std::int32_t searched[kListEntries];
  std::int32_t searched_count;
  std::int32_t update_count;  // satellites used at the latest update
  std::int32_t listed[kListEntries];
  std::int32_t listed_count;
  std::int32_t dof;     // degrees of freedom over the epochs used
  double weighted_dof;  // the same, weighted by the epochs' distance weights
  std::int32_t cube;    // cycles, odd
  std::int64_t node_counter;
  std::int64_t total_nodes;
  std::int32_t last_percent = -1;
  std::int32_t mode;  // 0 KAR, 1 fixed-static initialisation, 2 its widelane conversion
  std::int32_t full_warned;
  std::int32_t weight_size;  // satellites of the inverted correlation, 0 none
  // Per searched satellite.
  double obs[kListEntries];       // cycles
  double rho_ms[kListEntries];    // m, master to satellite
  double dd_range[kListEntries];  // m, at the float position
  double float_amb[kListEntries];
  std::int32_t amb_min[kListEntries];
  std::int32_t amb_mid[kListEntries];
  std::int32_t amb_max[kListEntries];
  std::int32_t candidate[kListEntries];
  std::int32_t derived_l1[kListEntries];
  double rho_mb;  // m, master to base
  double float_pos[3];
  double resid[kListEntries];
  double dx[3];
};

// What the satellite computations of one station epoch share: the receiver
// point with its geodetic position and look frame, and the surface
// meteorology, each kept with the inputs it was formed from so that a
// changed input forms it again.
struct station_frame {
  std::uint8_t set;
  double receiver[3];  // m, earth-centred
  GeodeticPoint point;
  ElevAzimuthFrame look;
  std::uint8_t meteo_set;
  double meteo_key[3];  // station height (m), latitude (rad), epoch time (s)
  double pressure;      // mbar
  double temperature;   // K
  double vapour;        // mbar
};
