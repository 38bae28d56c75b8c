// The on-the-fly search's continuation: every candidate re-solved over all
// satellites of the first epoch and at later epochs with its RMS pooled
// over them, and the best candidate's widelane integers turned into L1
// integers. The re-solve of one candidate at one epoch
// (resolve_intersection) serves the integer positions and quick static too.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// Iterated position of one candidate with the given integers at the record's
// epoch (after a calc_NA for the same record and list); pools its RMS with
// the search's degrees of freedom. 0, or 1 with "Error: missing satellite in
// otf list".
std::int32_t resolve_intersection(LegacyContext& context, const otf_epoch_rec* rec,
                                  std::int32_t model, std::int32_t n, const std::int32_t* prns,
                                  const std::int32_t* first, const std::int32_t* second,
                                  qs_intersection* q);

// Every candidate extended to the n satellites of `prns` at the first
// epoch. 0, 1 nothing done, -1 an error (a float ambiguity or kept L2
// integer beyond an i32, or not a number: "Invalid ambiguity value detected
// in ambiguity search--Number out of range" in the last-error text).
std::int32_t update_first_struct(LegacyContext& context, const otf_epoch_rec* rec, std::int32_t n,
                                 const std::int32_t* prns, std::int32_t model);

// Every candidate re-solved at a later epoch whose satellites are `prns`.
// 0, 1 too few matching satellites or calc_NA failed, -1 an error.
std::int32_t update_otf_search(LegacyContext& context, const otf_epoch_rec* rec, std::int32_t n,
                               const std::int32_t* prns);

// The candidate's widelane integers as L1 integers at the record's epoch.
// The number of doubtful conversions, or -1 with "Error: missing satellite
// in otf list", or with "Invalid ambiguity value detected in ambiguity
// search--Number out of range" for an L1 value beyond an i32 or not a
// number (the satellites before it are converted already).
std::int32_t convert_wl_to_l1(LegacyContext& context, const otf_epoch_rec* rec, std::int32_t n,
                              const std::int32_t* prns, qs_intersection* q, std::int32_t report);
