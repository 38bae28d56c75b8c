// The fixed-static initialisation: the L2 noise model, the scan of the
// static occupation's tracks, the static data set, the epoch reader of the
// solution passes and the close.
#pragma once

#include <cstdint>
#include <cstdio>

#include "legacy/context/legacy_context.h"

// Clears the start times, the first-pass flag, the static-epoch counter and
// the chosen list; frees both solution records, both track lists and the
// scan's copies.
void free_fixed_solution(LegacyContext& context);
// free_fixed_solution, then every other field of the fixed-static state
// back to a fresh start (the start-up's reset).
void reset_fixed_solution(LegacyContext& context);

// The L2 noise model of the whole run (settings.l2_noise): normal (0)
// without the dual-frequency setting; with it IONO (3) for FIX_L2_NOISE
// IONO, and for AUTO when the station distance exceeds FIX_IONO_DIST (its
// messages logged); normal otherwise.
void choose_fixed_l2_noise(LegacyContext& context);

// At start-up, at the first common epoch: the L2 noise model; one scan of
// the static data from `start` to `end` (s of week) into the first track
// list, a second one into the other list with the alternative base when the
// base slipped; the list with the longer total span kept and the static
// data set chosen from it. The filter's covariance, the channel tables, the
// lists and times of the epoch and the reading position are put back as
// they were, so the float run starts where it would have. 0; 1 with the
// reason in the last-error text (a stop: "User Quit--Fixed solution not
// completed").
std::int32_t init_fixed_solution(LegacyContext& context, double start, double end);

// One epoch of the scan with the round's base `base`: read, satellites,
// base; another base than `base` is returned (the caller moves to it); a
// base slip returns the highest GPS satellite that did not slip; otherwise
// the epoch is counted and, from the second one on, the tracks of `list`
// are maintained. 0, a base PRN, or one of:
constexpr std::int32_t kScanEnd = -1;
constexpr std::int32_t kScanNotStatic = -2;
constexpr std::int32_t kScanSkipped = -3;
std::int32_t scan_static_epoch(LegacyContext& context, std::int32_t base, double start, double end,
                               track_list* list);

// One epoch of a solution pass over the static data: the data set's range
// and satellites (with `set`), or the processing range and whatever is
// tracked (without); `iono` asks the slip test for the L2 tests. Results:
constexpr std::int32_t kStaticUsed = 0;
constexpr std::int32_t kStaticError = 1;  // the reason in the last-error text
constexpr std::int32_t kStaticSkipped = 2;
constexpr std::int32_t kStaticEnd = 3;
constexpr std::int32_t kStaticFirst = 4;
constexpr std::int32_t kStaticDataEnd = -1;  // end of the data, or a kinematic epoch
constexpr std::int32_t kStaticBaseChange = -2;
std::int32_t read_static_epoch(LegacyContext& context, std::int32_t iono,
                               const static_data_set* set);

// Logs the set's span, satellite count and PRNs, or "cannot print data with
// no cur set".
void print_static_data_set(LegacyContext& context, const static_data_set* set);
// The static data set from the list's tracks: per base satellite and
// satellite count k (4-24) the longest range that k satellites share
// without a slip; of those the heaviest ((k - 2) span / 2, the span below
// 100 s), a later one taking over only while the chosen spans at most 900 s
// or when it spans at least 600 s, none above 8 satellites; a set over 300 s
// loses two remote intervals at its earlier end and one at its later end.
// The segment header goes to `file`, the range lines and the best range to
// the summary. 0; 1 with the reason.
std::int32_t find_static_segments(LegacyContext& context, const track_list* list,
                                  static_data_set* set, std::FILE* file);
// The common range of two tracks, from the later earlier end to the earlier
// later end, into `range` (has_data, start and end in the processing order
// of `a`, span, epoch count = span / the mean epoch interval of `a`). A pair
// that spans the week end is compared on one scale across it (times before
// 150000 s count a week more). 1 when they overlap, else 0.
std::int32_t track_overlap(const track_rec* a, const track_rec* b, static_data_set* range);
