// The position fix: a known remote position of an INITEX entry applied to
// the float filter when the entry falls due, as a position observation, as
// the float ambiguities the position implies (ambiguity fix) or as the
// integers it implies (snap to integer, snap_integer.h), each fix shown to
// the host as a "Fixed Antenna Position" text.
//
// State: the entries' use counts in the settings block's INITEX table and
// the two epoch records of `fix_store`, taken at start-up
// (alloc_position_fix); a fix allocates nothing.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// Results of position_fix.
constexpr std::int32_t kPositionFixNone = 0;      // no entry due
constexpr std::int32_t kPositionFixed = 1;        // the position was observed
constexpr std::int32_t kPositionFixSnapped = 2;   // a snap or an ambiguity fix was applied
constexpr std::int32_t kPositionFixRejected = 3;  // known and predicted positions too far apart

// Snap kinds of the "Fixed Antenna Position" report.
constexpr std::int32_t kSnapKindFailed = -1;  // a snap failed, the position was fixed
constexpr std::int32_t kSnapKindNone = 0;     // the position was fixed
constexpr std::int32_t kSnapKindSingle = 1;
constexpr std::int32_t kSnapKindDual = 2;
constexpr std::int32_t kSnapKindLong = 3;  // the widelane position of a long baseline
constexpr std::int32_t kSnapKindAmbiguity = 4;

// Start-up: the snap's and the ambiguity fix's epoch records. 0, or 1 with
// "Error: Not enough memory".
std::int32_t alloc_position_fix(LegacyContext& context);
void free_position_fix(LegacyContext& context);

// The INITEX entry due at epoch time t (s of week) applied. Among the
// unused entries that the processing direction allows, a START entry
// (forward) or END entry (reverse) within the first 5 epochs (without a
// start time it is marked used later on; with one it must lie in its
// window), else the one in its window (0 <= t - time <= window, folded by a
// week beyond 400000 s, negated in reverse) nearest its time. Its known
// point K (latitude, longitude, ellipsoidal plus antenna height) more than
// 50.0 m from the predicted remote rejects it for this epoch. The method
// (automatic: position only at a standard deviation of 0.11 m or more,
// else a snap on baselines below 6000 m with dual frequency or 4000 m
// without, a standard deviation above 0.01 m and station heights within
// 500 m, else the ambiguity fix) falls back to the position observation
// with the entry's variance when it fails. kPositionFixNone,
// kPositionFixed, kPositionFixSnapped or kPositionFixRejected.
std::int32_t position_fix(LegacyContext& context, double t);

// The float ambiguities implied by K loaded with the remote at K
// (set_given_ambiguities; variance 0.5 sd when the standard deviation is
// 0.2 m or more, else 1.0e-7) and reported (kind 4). With dual frequency a
// widelane record, and satellites without L2 left out. 0; 1 when the record
// cannot be filled or no GPS satellite is left.
std::int32_t ambiguity_fix(LegacyContext& context, double t, double x, double y, double z,
                           InitexEntry* entry, const char* label);

// The GPS satellites of `record` other than its base B, with widelane_flag
// those with L2, and what the known position implies for each: the
// double-difference range DDrho = (rho(master, B) - rho(known, B)) -
// rho(master, s) + rho(known, s) (m), the integer N = -(DDrho / record
// wavelength + DD observation) rounded half away from zero into `ints`, the
// float -(DDrho / lambda1 + DD L1 phase, or the iono-free phase under the
// iono-free model) into `floats` (either may be null). `prns` takes the
// PRNs (24 slots, cleared first). The count.
std::int32_t ambiguities_from_position(LegacyContext& context, const otf_epoch_rec* record,
                                       std::int32_t widelane_flag, const pos_rec* known,
                                       std::int32_t* prns, std::int32_t* ints, double* floats);

// ShowTextFunc("Fixed Antenna Position", text, 1) when set: the label, the
// time t (s), the latitude, longitude (FormatDms) and height (m) of the
// earth-centred point (x, y, z), the standard deviation sd (m, left out
// below 0), the snap kind (kSnapKind...) and the RMS (cycles, left out
// below 0).
void report_fixed_position(LegacyContext& context, double t, const char* label, double x, double y,
                           double z, double sd, std::int32_t kind, double rms);
