// The relative ionospheric correction of the double-difference L1 carriers:
// the change of the geometry-free combination of L1 and L2 since a
// reference epoch, per satellite, once the baseline is long enough; and the
// placeholder delay model of the ionosphere diagnostic file.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// Result of iono_model_delay.
constexpr std::int32_t kIonoModelNoValue = 1;

// Once per epoch with the relative ionospheric model (DUAL_FREQUENCY model
// 1): engages at a baseline of IONO_DIST or more ("Engaging relative
// ionospheric correction at %.1lf km") and stays engaged. Then for every
// state satellite after the base, with C its current and S its saved
// channel record:
//   a new reference (the current DD L1 and L2, offset 0) when S has none or
//   |C.time - S.time| > 30 s ("Resetting ionospheric correction on PRN %d");
//   a changed base keeps C's reference ("Base changed, relative ionospheric
//   correction fixed", "Resetting phase but keeping iono. correction on PRN
//   %d"); unchanged slip counters carry S's reference and offset; a slip
//   starts a new reference with S's correction as offset;
//   correction (m) = f2^2 / (f1^2 - f2^2) ((l1 L1 - l2 L2) - (l1 L1ref -
//   l2 L2ref)) + offset, restarted at 0 with a new reference beyond 50 m
//   ("Warning: Large ionospheric correction (%.2lf) on PRN %d");
//   corrected carrier = correction / l1 + L1 (cycles), marked available.
// With L2 as primary frequency there is no second carrier to compare:
// nothing is corrected.
void update_rel_iono(LegacyContext& context);

// For PRN slots 1-71 of the current and the saved channel table: the
// corrected carrier unavailable, no reference, DD time 0.
void reset_rel_iono(LegacyContext& context);

// The same for one PRN (nothing outside 1-71).
void reset_rel_iono_prn(LegacyContext& context, std::uint32_t prn);

// The ionosphere diagnostic file's delay model: none is built in. *delay =
// 0.0, kIonoModelNoValue.
std::int32_t iono_model_delay(double a, double b, double c, double d, std::int32_t e,
                              double* delay);
