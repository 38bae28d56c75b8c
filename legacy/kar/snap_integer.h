// Snap to integer: the integer ambiguities that a known remote position
// implies at the current epoch, judged by the RMS of the carrier residuals
// they leave and loaded into the float filter. On two frequencies the
// widelane integers come first (their position the start of the L1 snap);
// long baselines take the ionospheric snap or, very long ones, only the
// widelane position. The epoch record is `fix_store.snap_record`, the
// work candidate lives on the stack; the snap allocates nothing.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// The snap at the known point K = (x, y, z) (m) of `entry` at epoch t (s of
// week), reported through report_fixed_position.
// Dual (dual frequency with L2 for the ambiguities, and at least 5 GPS
// satellites and 80 % of the epoch list with L2 at both stations): the
// widelane integers at K, their position solved with the search's degrees
// of freedom 0 (beyond 75 km limit 0.15 cycles and that position observed
// with the entry's variance, kind 3; beyond 10 km limit 0.1 and iono_snap
// under the iono-free or the engaged relative model, else the widelane
// position as beyond 75 km); a widelane RMS at the limit or above falls to
// the single-frequency snap, but not from a long baseline. The L1 snap, at
// K or at the widelane position, takes the integers with an RMS of at most
// 0.08 cycles (the search's degrees of freedom 0): the position observed
// with 0.0004 m^2 and the integers loaded with variance 1.0e-7 (kind 2
// after the widelane, else 1). 0 applied and reported; 1 not applied, the
// reason in the last-error text.
std::int32_t snap_to_integer(LegacyContext& context, double t, double x, double y, double z,
                             InitexEntry* entry, const char* label);

// The ionospheric snap of a long baseline from the widelane integers `nw`
// of the n satellites `prns` on the widelane `record` at the known point
// `known`: per satellite the widelane's misfit at K, X = DDrho / lambda_w +
// Nw + phi_w, is the ionosphere's, I = X / (1/f1 - 1/f2), A = (f1 + f2) I /
// (f1 f2) cycles, and N1 = (Nw + phi_w) f1 / (f1 - f2) - phi1 + A, N2 = (Nw
// + phi_w) f2 / (f1 - f2) - phi2 + A, rounded half away from zero. Their
// position (IONO model) with an RMS above 5.0 cycles aborts; above
// `rms_limit` the integers are loaded loosely (0.005 in place of 1.0e-7).
// The position is observed with 0.0004 m^2, the remote set there and the
// L1 and L2 integers loaded (kind 2). 0 applied and reported; 1 not
// applied, the reason in the last-error text.
std::int32_t iono_snap(LegacyContext& context, const otf_epoch_rec* record, const pos_rec* known,
                       std::int32_t n, const std::int32_t* prns, const std::int32_t* nw,
                       double rms_limit, const char* label);
