// The KAR driver: the epoch buffer of an attempt, its start at the
// engaging epoch, and the geometry of a buffered epoch.
//
// State: the context's `kar_buffer` words and its `kar_store` storage. The
// weight inverse and the DD_DOP work matrices are taken at start-up
// (alloc_kar_driver); the epoch buffer at the first engagement of the run.
// Both are kept until close (free_kar_cl, free_otf_buffer).
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// Results of Init_rtp_otf.
enum InitOtfResult : std::int32_t {
  kInitOtfAccepted = 0,
  kInitOtfFewSatellites = 1,  // fewer than 4 usable double differences
  kInitOtfOffInterval = 2,    // the epoch is not on the exact interval
  kInitOtfError = -1,         // text in the last-error text
};

// Results of kar_driver (what KAR control makes of them).
enum KarDriverResult : std::int32_t {
  kKarPassed = 0,         // passed and applied
  kKarFewSatellites = 1,  // too few usable satellites
  kKarNotSearched = 2,    // the epoch was not used for a search
  kKarMoreTime = 3,       // not enough time yet
  kKarSearchFailed = 4,   // the ambiguity search failed
  kKarTestsFailed = 5,    // the tests failed
  kKarHighDop = 6,        // DD_DOP too high
  kKarHighDeviation = 7,  // position standard deviation too high
  kKarRestarted = 8,      // time limit or full buffer: started again
  kKarTooLong = 9,        // baseline too long for the buffered data
  kKarError = -1,         // text in the last-error text
};

// Start-up: the weight inverse (24 x 24) and the DD_DOP work matrices. 0, or
// 1 with "Error: Not enough memory" when one is refused.
std::int32_t alloc_kar_driver(LegacyContext& context);

// The buffer interval (s): KAR_EPOCH_FILTER, or the larger nominal data
// interval when KAR_EPOCH_FILTER is below 0.0005 s (every epoch is then on
// the interval).
double kar_buffer_interval(const LegacyContext& context);

// The usable satellites of the epoch: the non-base satellites of the state
// list with a GPS PRN. With `dual` and dual-frequency processing, only those
// with an L2 phase of at least 0.001 cycles in magnitude at both stations,
// and none when the base satellite lacks it at either. Their PRNs go to
// `list` (when not null, kListSize entries) in list order, then a 0. The
// count.
std::int32_t count_kar_satellites(const LegacyContext& context, std::int32_t* list,
                                  std::int32_t dual);

// 1 when KAR_EXACT_INTERVAL is OFF or the epoch time in whole milliseconds
// (rounded) is a multiple of the buffer interval in whole milliseconds; else 0.
std::int32_t kar_exact_interval(const LegacyContext& context);

// Starts an attempt at the current epoch: the search interval, capacity
// (KAR_MAX_TIME + 1 minutes of epochs), L2 model HIGH, an empty candidate
// table, the epoch buffer (taken once per run, "Allocated %.1lf Megabytes
// for KAR"), the time needed, and record 0 with its file positions. An
// InitOtfResult; kInitOtfError with "Error: Not enough memory for OTF
// list", or the text of a failed record fill or file-position query.
std::int32_t Init_rtp_otf(LegacyContext& context, std::int32_t dual);

// One engaged epoch of KAR: buffers the epoch, and at each search interval
// once enough time has passed searches the newest record, carries the
// candidates back over the buffer, tests the best one (RMS, reliability,
// time used, float/fixed separation), reports the tests and, when all pass,
// applies it back to the earliest epoch restore_otf reaches, else at this
// epoch. A KarDriverResult.
std::int32_t kar_driver(LegacyContext& context, std::int32_t dual);

// The reliability tolerance for a float/fixed separation `sep` (m) and the
// average satellites per used epoch.
double kar_reliability_tolerance(const proc_settings& s, std::int32_t dual, double sep,
                                 double average_sats);

// The PRNs of the k highest (remote elevation) of the n satellites of
// `list` into `out` (k slots zeroed first).
void select_high_satellites(const LegacyContext& context, const std::int32_t* list, std::int32_t n,
                            std::int32_t* out, std::int32_t k);

// Removes candidates within 0.1 mm in each coordinate of an earlier one
// (which keeps the larger mean-cosine sum); "Internal error: No structures
// after removal" when none is left, "  Cleanded %d out of %d intersections"
// with VERBOSE.
void clean_intersections(LegacyContext& context);

// Distance (m) between R's float position and the position with the best
// candidate's integers (satellites whose integer is 0 are marked without
// L2 and left out); 10.0 when it cannot be formed.
double kar_float_fixed_separation(LegacyContext& context, otf_epoch_rec* R);

// The minutes of data the current attempt needs (for the "not enough time"
// message).
double get_kar_need_minutes(const LegacyContext& context);

// Makes the top-left n x n block of the weight matrix the inverse of the
// double-difference correlation (1 on the diagonal, 0.5 elsewhere), unless
// it already is. 0; 1 with "Error: Not enough memory" or "Error: Unable to
// invert Cl matrix".
std::int32_t kar_dd_weight(LegacyContext& context, std::int32_t n);

// DD_DOP of the epoch geometry: trace of (At W A)^-1 with A the position
// columns of the float filter's carrier design rows (one per non-base
// satellite of the state list) and W the weight inverse; no square root.
// 10.0 when the normal matrix cannot be inverted; -1.0 on an error (text in
// the last-error text). The record, n and list name the epoch searched.
double kar_dd_dop(LegacyContext& context, const otf_epoch_rec* record, std::int32_t n,
                  const std::int32_t* list);

// Close: the weight inverse and the DD_DOP work matrices.
void free_kar_cl(LegacyContext& context);
// Close: the epoch buffer, its pointer cleared.
void free_otf_buffer(LegacyContext& context);
