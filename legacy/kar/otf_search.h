// The on-the-fly integer ambiguity search: the epoch record it reads, the
// position operator, the enumeration of the integer cube around the float
// ambiguities, the candidate table's sorts and listing, and the conversions
// between widelane, L1 and L2 integers. The continuation over more
// satellites and later epochs is otf_update.h.
//
// State: the context's `otf` record and the candidate table
// (`tables.qs_table`); the matrices are taken at start-up (alloc_otf_search)
// and nothing is allocated by a search.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

constexpr double kOtfWideLane = 299792458.0 / (1575420000.0 - 1227600000.0);  // m

// The search holds its integers as i32: a float ambiguity (cycles) is
// rounded into one only inside these bounds; beyond them (or when it is not
// a number) the operation is refused with "Invalid ambiguity value detected
// in ambiguity search--Number out of range".
constexpr double kOtfMaxAmbiguity = 2147483647.0;   // cycles
constexpr double kOtfMinAmbiguity = -2147483648.0;  // cycles

// True when the float ambiguity `amb` (cycles) is finite and |amb| <=
// kOtfMaxAmbiguity, so that its rounding fits an i32.
bool otf_ambiguity_fits(double amb);

// The primary carrier's wavelength (L1, or L2 with L2MAIN).
double otf_primary_wavelength(const LegacyContext& context);

// Index of `prn` among the record's entries, -1 none.
std::int32_t otf_entry_index(const otf_epoch_rec* rec, std::int32_t prn);

// Takes the search's matrices (start-up). 0, or 1 when one is refused.
std::int32_t alloc_otf_search(LegacyContext& context);

// Zeroes `rec` and fills it from the current epoch tables: the base entry,
// then every other satellite of the state list. 0, or 1 with "Error: Error
// in otf filling" when fewer entries than the state list has were filled.
std::int32_t fill_otf_list(LegacyContext& context, std::int32_t widelane, std::int32_t base_prn,
                           double x, double y, double z, otf_epoch_rec* rec);

// Makes `base_prn` the record's first entry and forms the observations
// against it again. 0, or 1 when the PRN is not in the record.
std::int32_t set_otf_base(otf_epoch_rec* rec, std::int32_t base_prn);

// The position operator for the n satellites of `prns` at the record's
// float position, and the per-satellite values of the evaluations. 0 or 1.
std::int32_t calc_NA(LegacyContext& context, const otf_epoch_rec* rec, std::int32_t base_prn,
                     std::int32_t n, const std::int32_t* prns);

// A search of one epoch over the n satellites of `prns` (mode 0 KAR, 1 the
// fixed-static initialisation, 2 its widelane conversion). 0 candidates
// kept, 1 nothing kept or not searched, -1 an error.
std::int32_t first_onthefly(LegacyContext& context, const otf_epoch_rec* rec, std::int32_t base_prn,
                            std::int32_t n, const std::int32_t* prns, std::int32_t mode);

// Evaluates the enumeration's current candidate and keeps it when its RMS
// is below KAR_RMSKEEPTOL. 0, or 1 on a record error.
std::int32_t calc_position(LegacyContext& context, const otf_epoch_rec* rec, std::int32_t model,
                           std::int32_t base_prn);

// Enumerates the candidates of `level` and the levels after it. 0, or 1
// when an evaluation failed.
std::int32_t search_node(LegacyContext& context, std::int32_t level, const otf_epoch_rec* rec,
                         std::int32_t model, std::int32_t base_prn);

// v^t C^-1 v with C 1 on the diagonal and 0.5 elsewhere (n x n); -999.0
// without its matrix, -999.9 when C can't be inverted.
double otf_weighted_sum(LegacyContext& context, const double* v, std::int32_t n);

// The records in use ascending by RMS.
void sort_intersections(LegacyContext& context);
// Key 0 ascending RMS sum, 1 descending mean-cosine sum, 2 ascending
// distance from the float position (ties: descending mean-cosine sum).
void sort_qs_table(LegacyContext& context, std::int32_t key);
// The RMS of every record in use from its distance-weighted SUM.
void rms_from_sum(LegacyContext& context);
// The listing of the first `count` records to the solution file (VERBOSE);
// counts the listings.
void list_intersections(LegacyContext& context, std::int32_t count, double time);

// The ionospheric delay (m) of a double difference with its L1 and L2
// integers; 0.0 when its magnitude exceeds 5 m.
double iono_from_amb(const LegacyContext& context, std::int32_t prn, double dd_l1, double dd_l2,
                     std::int32_t n1, std::int32_t n2);
// The L1 integer of a widelane integer. 0.
std::int32_t wl_to_l1_amb(const LegacyContext& context, std::int32_t prn, double dd_l1,
                          double dd_wl, std::int32_t nw, std::int32_t* n1);

// The close step: frees the search's matrices, forgets the inverted
// correlation's size and clears the table-full flag.
void free_otf_search(LegacyContext& context);
