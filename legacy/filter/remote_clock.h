// The remote receiver's clock offset against the master from both stations'
// code ranges at the known geometry, and the distance between two station
// or satellite records.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// |a.pos - b.pos| (m).
double station_distance(const pos_rec* a, const pos_rec* b);

// The remote's clock correction (ns) from the state list's satellites, base
// included: per satellite and station term = (time tag - GPS time) c + rho -
// C (rho from the station to the satellite of that station's table, C the
// C/A code range), value = (term_remote - term_master) / c 1e9; clock = the
// mean value plus (time tag - GPS time) of the master less that of the
// remote (the last satellite's records), rms = the values' spread about the
// mean; sd = sqrt((distance ppm 1e-6 + sqrt(trace of P+'s position block))^2
// + var_range / n) / c 1e9, n the satellites. 0; or 1 with "Carrier Clock
// Correction does not work--Use Code model" (carrier_model in carrier
// processing), "Clock modelling not supported under glonass processing" or
// "No data for clock correction computation" in the last-error text.
std::int32_t remote_clock_correction(LegacyContext& context, std::int32_t carrier_model, double ppm,
                                     double* clock, double* rms, double* sd);
