// The multi-satellite (NewFixed) fixed solution: per-track ambiguities and
// RMS over the candidates, track rejection and the re-solved positions.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// One pass of the search (mode 0 ambiguities, 1 rejection, 2 positions,
// 3 RMS). 0; 1 with the reason in the last-error text.
std::int32_t search_new_fixed(LegacyContext& context, std::int32_t dual, track_list* list,
                              fixed_solution_rec* record, std::int32_t mode, double rms_tol,
                              double rel_tol);
void accumulate_track_dd(LegacyContext& context, track_list* list, track_rec* track,
                         std::int32_t mode, std::int32_t dual);
// The epoch's base and used tracks covering t; the count with the base, 0
// when fewer than 3 tracks cover t or no base is found.
std::int32_t collect_epoch_dd(LegacyContext& context, double t, const track_list* list,
                              std::uint32_t* prns, track_rec** tracks);
void newfixed_epoch_update(LegacyContext& context, std::int32_t dual, std::int32_t n,
                           const std::uint32_t* prns, track_rec* const* tracks,
                           fixed_solution_rec* record);
