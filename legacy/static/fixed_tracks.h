// Satellite tracks of the fixed-static scan: the open-track table, the
// lists of finished tracks, their per-candidate arrays and the float seed.
#pragma once

#include <cstdint>
#include <cstdio>

#include "legacy/context/legacy_context.h"

// Clears all 72 open-track slots.
void clear_track_table(LegacyContext& context);
// Gives `list` room for `capacity` cleared tracks and clears the open-track
// table. 0; 1 with "Not enough memory for fixed solution".
std::int32_t alloc_track_list(LegacyContext& context, std::int32_t capacity, track_list* list);
// Gives every track slot of the list zeroed arrays for n intersections.
// 0; 1 with the reason in the last-error text.
std::int32_t alloc_track_arrays(LegacyContext& context, track_list* list, std::int32_t n);
// Releases the list's tracks and arrays and clears its header.
void free_track_list(LegacyContext& context, track_list* list);

void open_track(LegacyContext& context, track_rec* slot, std::int32_t base, std::int32_t prn);
void extend_track(LegacyContext& context, track_rec* slot);
void close_track(LegacyContext& context, track_rec* slot, track_list* list);
// Once per static epoch of the scan (check_l2: the L2 phases must hold).
void update_tracks(LegacyContext& context, std::int32_t check_l2, track_list* list);
void close_all_tracks(LegacyContext& context, track_list* list);
// The list with the longer total span (a tie keeps a); the other is
// released. Null when either has no storage or both are empty.
track_list* choose_track_list(LegacyContext& context, track_list* a, track_list* b);

// The tracking list (detail: RMS columns and status) into `file`.
void print_track_list(LegacyContext& context, const track_list* list, std::FILE* file,
                      std::int32_t detail);

// Sets or clears the list's seed from the float position.
void export_float_seed(LegacyContext& context, track_list* list);
// Appends a copy of the first candidate at the seed position (dual, IONO).
void add_seed_intersection(LegacyContext& context, std::int32_t dual, const track_list* list);
