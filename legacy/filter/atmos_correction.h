// Corrections of one satellite's measurements at one station: the
// tropospheric delay (BLACK, SAAS, or SAAS1: Saastamoinen zenith delays on
// the Niell mapping), the C/A code's ionosphere from the dual-frequency code
// or the raw file's arc corrections, the L2 phase-centre offset and the
// antenna's elevation profile.
#pragma once

#include <cstdint>

#include "gnss/tropo/tropo_record.h"
#include "legacy/context/legacy_context.h"

// Carrier frequencies (Hz) of a PRN: its GLONASS record's (master table)
// when it has one; else L1 1575.42 MHz (1227.60 MHz with L2 as primary
// frequency) and L2 1227.60 MHz.
void carrier_frequencies(const LegacyContext& context, std::int32_t prn, double* f1, double* f2);

// The station's (master 1, remote 0) measurements of the PRN for the
// troposphere T (m) and the ionosphere, at the station's geodetic latitude
// and longitude (rad):
//   nothing at all with TROPO_MODEL OFF, a station above 35,000 m or at
//   latitude and longitude both 0; T = 0 for a satellite at or below the
//   horizon (both models divide by the sine of the elevation);
//   C/A -= T; with |P2| > 1000 m: P2 -= T and the C/A code's ionosphere
//   (DUAL_FREQUENCY ON: I = (C/A - P2) f2^2 / (f1^2 - f2^2); SMOOTHED: the
//   reader's arc value), added when |I| < 500 m;
//   L1 += T / l1; L2 += T / l2 when |L2| > 0.01 cycles; iono-free += T / l1.
void atmos_correction(LegacyContext& context, std::int32_t prn, std::int32_t master,
                      double latitude, double longitude);

// The SAAS1 delay (m): Saastamoinen zenith delays (hydrostatic 0.0022768 P /
// g, wet at 60 % humidity from the saturation pressure at Tk) on the Niell
// (1996) mappings, whose coefficients are interpolated in latitude (rounded
// to whole degrees) and, hydrostatic, moved by the season (day of year + half
// a year south of the equator). Meteorology from the station's records at
// its height h (m). Result 0.
std::int32_t niell_tropo_delay(const LegacyContext& context, const sat_meas_rec& meas,
                               const pos_rec& satellite, const pos_rec& station, double latitude,
                               double longitude, double height, const TropoRecord* records,
                               std::int32_t count, double* delay);

// The L2 phase-centre offset (L2 -= sin E x offset / l2), the antenna
// profile's elevation corrections (with APPLY_ANT, a profile and carrier
// processing: L1 += c1 / l1, L2 += c2 / l2; a positive APPLY_ANT word
// negates them), then the iono-free phase formed again from L1 and L2.
void apply_antenna_corrections(LegacyContext& context, std::int32_t prn, const pos_rec& station,
                               sat_meas_rec& meas, const pos_rec& satellite);

// The iono-free phase (L1 cycles) of L1 and L2 phases (cycles) on carriers
// f1 and f2: (f1^2 / (f1^2 - f2^2)) (L1 - (f2 / f1) L2).
double iono_free_phase(double l1, double l2, double f1, double f2);
