// The dual-frequency fixed solution's widelane conversion and the split
// alternatives it shares with the KAR conversion.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// Converts the table's widelane candidates to L1 (and L2) integers over the
// following static epochs. 0; 1 with the reason in the last-error text.
std::int32_t convert_widelanes_fixed(LegacyContext& context);
// Every candidate's distance from the remote position; the table sorted by it.
void rank_by_float_distance(LegacyContext& context);

// The steps of the conversion, callable on their own.
//
// The work area (kQsCandidates entries, context.fixed.wl_work) is taken at
// the first call and kept until free_fixed_work; each call clears it and
// copies every candidate's widelane integers into it. 0; 1 with "Not
// enough memory".
std::int32_t start_widelane_work(LegacyContext& context);
// Releases the work area (the close).
void free_fixed_work(LegacyContext& context);

// Results of add_widelane_epoch.
constexpr std::int32_t kWidelaneAveraged = 0;
constexpr std::int32_t kWidelaneJump = 1;      // not averaged: a value 300 cycles off its mean
constexpr std::int32_t kWidelaneMissing = -1;  // a searched satellite is not in the record
// One widelane epoch record into the sums of `n` epochs averaged so far:
// per candidate and searched satellite v1 = -(phi1 - (Nw + phiw) f1 / (f1 -
// f2)) and, with the IONO model, v2 = -(phi2 - (Nw + phiw) f2 / (f1 - f2)),
// cycles; nothing is added when n > 0 and some value lies more than 300
// cycles from its mean.
std::int32_t add_widelane_epoch(LegacyContext& context, const otf_epoch_rec* rec, std::int32_t n);

// Split tolerance (cycles) of a baseline of `km`: 0.4 below 5 km, falling
// by 0.02 per km to 0.1 at 20 km, 0.1 beyond.
double fixed_split_tolerance(double km);
// The means of n epochs into the candidates: N = floor(mean + 0.5) per
// satellite (L1, and L2 with the IONO model); with FIX_REFINE the split
// alternatives of the three nearest candidates and their table records.
void round_widelane_means(LegacyContext& context, std::int32_t n);
