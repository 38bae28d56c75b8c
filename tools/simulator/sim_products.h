// Product files of a simulated set beside the observations: the SP3-c file
// of the true GPS orbits, the IONEX file of the ionosphere shell and the
// antenna definition file of the simulated antenna profile, and the
// profile's own corrections.
#pragma once

#include <cstdint>
#include <string>

#include "tools/simulator/sim_atmosphere.h"
#include "tools/simulator/sim_orbit.h"

namespace sim {

// SP3-c text of GPS positions (km, 1 mm steps) and clocks (microseconds,
// 1e-12 s steps) every 900 s from first_ms, `epochs` epochs, all 32
// satellites. Positions are earth-fixed at the epoch; the clocks are the
// broadcast polynomial without the relativistic term.
std::string Sp3Text(const GpsRecordSet& records, std::int64_t first_ms, int epochs);
constexpr std::int64_t kSp3IntervalMs = 900000;

// IONEX 1.0 text of the shell: one TEC map every IonoShell::kMapIntervalS
// from first_ms to last_ms (both on that grid), global grid, exponent -1.
// Epochs are written in GPS time.
std::string IonexText(const IonoShell& shell, std::int64_t first_ms, std::int64_t last_ms);

// The datum file Manufact.dtm of the set: the WGS84 ellipse (NIMA TR8350.2)
// and the WGS84 datum, enabled; no conversions.
constexpr char kDatumFileName[] = "Manufact.dtm";
std::string DatumText();

// The simulated antenna profile: one "Ant" record of elevation
// corrections.
constexpr char kProfileName[] = "TALVOSIM";
std::string AdfText();
// The profile's corrections (m) at an elevation (degrees), interpolated
// linearly between its rows: first the one of the rows' third values (the
// primary carrier, L1), then of their second values (L2). Zero outside the
// rows.
void ProfileCorrection(double elevation_deg, double* l1, double* l2);

}  // namespace sim
