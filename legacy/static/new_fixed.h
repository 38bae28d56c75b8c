// The multi-satellite (NewFixed) fixed solution: per-track ambiguities and
// RMS over the candidates, track rejection and the re-solved positions.
//
// State: the chosen track list (its tracks' per-candidate arrays come from
// alloc_track_arrays), the multi-satellite solution record (its pattern
// matrix and active-row count cache the epoch weight) and the candidate
// table. Nothing is allocated per epoch.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// One pass of the search over the static epochs (mode 0 ambiguities, 1
// rejection, 2 positions, 3 RMS), rms_tol in m, rel_tol the reliability
// ratio. 0; 1 with the reason in the last-error text (in modes 1 and 2 the
// record's has-solution cleared).
std::int32_t search_new_fixed(LegacyContext& context, std::int32_t dual, track_list* list,
                              fixed_solution_rec* record, std::int32_t mode, double rms_tol,
                              double rel_tol);

// One track (status open or used) at the current epoch, every candidate x:
// with d = (rho_m(base) - rho(x, base)) - rho_m(sat) + rho(x, sat) (m; the
// ranges to x at the list's seed for the seed candidate) and phi the L1
// double difference (cycles),
//   mode 0: the first sum gets the float ambiguity -(d / lambda + phi); with
//           dual and the IONO noise model both sums get the L1 and L2
//           integers the rounded widelane implies;
//   mode 1: r = (d / lambda + phi + N) lambda (m, less the ionospheric
//           delay of the integers with dual IONO), r^2 into the track's RMS
//           sum at x;
//   mode 3: the same r^2 into the candidate's residual sum.
void accumulate_track_dd(LegacyContext& context, track_list* list, track_rec* track,
                         std::int32_t mode, std::int32_t dual);

// The base and the used tracks covering t (s of week) of the base that
// most covering tracks share (the first on a tie): prns[0] the base with a
// null track, then up to 23 PRNs with their tracks. The count with the
// base; 0 when fewer than 3 tracks cover t or none has a base.
std::int32_t collect_epoch_dd(LegacyContext& context, double t, const track_list* list,
                              std::uint32_t* prns, track_rec** tracks);

// One epoch of n entries (collect_epoch_dd's) into the record's normal
// matrix and every candidate's right-hand side, weighted by the inverse of
// the double differences' pattern (v on the diagonal, v/2 elsewhere) for the
// rows formed. An epoch of 2 rows or fewer adds nothing.
void newfixed_epoch_update(LegacyContext& context, std::int32_t dual, std::int32_t n,
                           const std::uint32_t* prns, track_rec* const* tracks,
                           fixed_solution_rec* record);

// The ends of the passes, on the list and table as the pass leaves them.
// Mode 0: every track's sums into rounded means; a track without values
// gets status 0.
void newfixed_round_ambiguities(LegacyContext& context, std::int32_t dual, track_list* list);
// Mode 1: the tracks' RMS per candidate, the rejections (status 3), the
// tracking list into the summary file and the decision. 0; 1 with the
// reason and the record's has-solution cleared.
std::int32_t newfixed_reject_tracks(LegacyContext& context, std::int32_t dual, track_list* list,
                                    fixed_solution_rec* record, double rms_tol);
// Mode 2: the record's times and span from the first and latest epoch used
// (s of week, processing order), the normal matrix inverted and every
// candidate moved by minus its inverse times the right-hand side. 0; 1 with
// the reason and the record's has-solution cleared.
std::int32_t newfixed_move_candidates(LegacyContext& context, fixed_solution_rec* record,
                                      double first, double latest);
// Mode 3: every candidate's RMS, the table sorted and its duplicates
// removed, the two best into the record with their tests. 0.
std::int32_t newfixed_choose_candidates(LegacyContext& context, fixed_solution_rec* record,
                                        double rms_tol, double rel_tol);
