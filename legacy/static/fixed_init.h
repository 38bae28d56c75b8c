// The fixed-static initialisation: the L2 noise model, the scan of the
// static occupation's tracks, the static data set, the epoch reader of the
// solution passes and the close.
#pragma once

#include <cstdint>
#include <cstdio>

#include "legacy/context/legacy_context.h"

// Clears the fixed-static state and frees its records and lists.
void free_fixed_solution(LegacyContext& context);

// Scans the data from `start` to `end` (s of week) and chooses the static
// data set, the files and filter put back. 0; 1 with the reason in the
// last-error text.
std::int32_t init_fixed_solution(LegacyContext& context, double start, double end);

// Results of scan_static_epoch besides 0 and a new base PRN (> 0).
constexpr std::int32_t kScanEnd = -1;
constexpr std::int32_t kScanNotStatic = -2;
constexpr std::int32_t kScanSkipped = -3;
std::int32_t scan_static_epoch(LegacyContext& context, std::int32_t base, double start, double end,
                               track_list* list);

// Results of read_static_epoch.
constexpr std::int32_t kStaticUsed = 0;
constexpr std::int32_t kStaticError = 1;  // the reason in the last-error text
constexpr std::int32_t kStaticSkipped = 2;
constexpr std::int32_t kStaticEnd = 3;
constexpr std::int32_t kStaticFirst = 4;
constexpr std::int32_t kStaticDataEnd = -1;  // end of the data, or a kinematic epoch
constexpr std::int32_t kStaticBaseChange = -2;
std::int32_t read_static_epoch(LegacyContext& context, std::int32_t iono,
                               const static_data_set* set);

void print_static_data_set(LegacyContext& context, const static_data_set* set);
// Chooses the static data set from the list's tracks. 0; 1 with the reason.
std::int32_t find_static_segments(LegacyContext& context, const track_list* list,
                                  static_data_set* set, std::FILE* file);
// The common range of two tracks (a range record: start, end, span, epoch
// count, has_data). 1 when they overlap, else 0.
std::int32_t track_overlap(const track_rec* a, const track_rec* b, static_data_set* range);
