// The base satellite of the double differences and the filter's state list:
// the choice of the base (kept while usable, else the best of a point
// ranking), the read-ahead that tells a one-epoch drop-out from a lost
// satellite, and the move of every ambiguity's covariance from its old
// place in the state list to its new one.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// Start-up: the first-base message may appear again.
void reset_first_base_message(LegacyContext& context);

// Results of update_base_sat.
constexpr std::int32_t kBaseChosen = 0;
constexpr std::int32_t kBaseSkipPrevious = 1;  // the previous epoch must be skipped
constexpr std::int32_t kBaseNone = 2;          // no base candidate
constexpr std::int32_t kBaseReadError = 3;     // a raw file could not be read

// Refusals of base_candidate_dd_dop.
constexpr double kDopBelowMask = -3.0;  // the candidate is below the mask at a station
constexpr double kDopFewSats = -1.0;    // fewer than three other common satellites
constexpr double kDopSingular = -2.0;   // the normal matrix does not invert

// The epoch's base satellite and state list (base first, then every
// satellite of the master list seen at both stations above ELEV_MASK, in
// master-list order). The base of the last epoch is kept while it is in
// both lists, is not *slipped_base and stands at least ELEV_MASK + 10
// degrees high at both stations; otherwise the ranking chooses. With
// SEARCH_FORWARD a satellite missing from a station's epoch is looked for in
// that station's next raw epoch: found, this epoch is a one-epoch drop-out.
// The filter's covariance P (32 x 32) is rebuilt for the new list from its
// value at the call: rows and columns 0-6 of the position, velocity and
// time offset kept, each carried ambiguity moved with its satellite, new and
// returning ambiguities reset (1.0e10) unless back within the drop-out gap
// (3 x the larger |INTERVAL|, at least 5 s); then P+ = P. The ambiguities
// themselves live in the channel records and move with their PRN.
// quiet suppresses the messages, margin raises the elevation thresholds by
// 0.1 degree. kBaseChosen (*slipped_base = -1, num_states = count + 6),
// kBaseSkipPrevious, kBaseNone, or kBaseReadError with the reader's text in
// the last-error text.
std::int32_t update_base_sat(LegacyContext& context, std::int32_t* slipped_base, std::int32_t quiet,
                             std::int32_t margin);

// The base candidates of the epoch into out (at most 24), best first: every
// GPS PRN of the master list, other than excluded_prn, with ephemerides at
// both stations, in the remote list and with a mean elevation of at least
// ELEV_MASK + 10 degrees, scored by its dd_dop, mean elevation, mean
// elevation rate and the smaller lock indicator; equal points go to the
// higher mean elevation. The number of candidates.
std::int32_t rank_base_candidates(LegacyContext& context, std::uint32_t* out,
                                  std::int32_t excluded_prn, std::int32_t quiet);

// 1 when prn stands in the zero-terminated list (at most 24 entries), else 0.
std::int32_t prn_in_list(std::uint32_t prn, const std::uint32_t* list);

// Over the first n states of P: each diagonal made |value| and at least
// 1e-20; each correlation beyond 0.99999999 in magnitude brought to +-0.9;
// the matrix made symmetric (the upper triangle wins). "Stabilized
// Co-variance" with VERBOSE when anything was limited.
void stabilize_covariance(LegacyContext& context, double** P, std::int32_t n);

// The geometry value of candidate_prn as base: with A the rows u_i - u_c
// (unit vectors from satellite to remote) of the k other satellites common
// to both stations with ephemerides and above the mask, trace((At A)^-1) x
// k / (k + 1), no root. Works in H_code and the P.Ht and H.P.Ht work
// matrices. kDopBelowMask, kDopFewSats or kDopSingular when refused.
double base_candidate_dd_dop(LegacyContext& context, std::uint32_t candidate_prn);
