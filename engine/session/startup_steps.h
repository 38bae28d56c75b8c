// Start-up steps of the current engine that work on the loaded run: the
// antenna profiles, the single-frequency ionosphere model, the start and
// end time check and the baseline length check.
#pragma once

#include <cstdint>

#include "engine/context/engine_context.h"

// Loads the antenna profiles from the program directory and attaches each
// master's and then each remote's antenna when the antenna model is on and
// a station names an antenna type; else logs that no antenna model is used.
// 0, or 1 at the first station whose antenna is not found (text in the
// last-error text).
std::int32_t SetUpAntennas(EngineContext& ctx);

// Chooses the single-frequency ionosphere model (settings.sfIonoMode: 0 none,
// 1 broadcast, 2 IONEX) from the loaded maps and broadcast terms, with its
// message; dual-frequency ionospheric processing turns it off.
void ChooseIonoModel(EngineContext& ctx);

// The length of every baseline on the processing ellipsoid: over 5000 km the
// remote starts at the master's position, over 1500 km a warning.
void CheckBaselineLengths(EngineContext& ctx);

// The filter's recomputation for the static slip check
// (SatRecomputeService of the run `run`): the station's previous-epoch
// values of the PRN computed again with the current epoch's ephemeris
// record, which the previous observation slot then names. 0, or 1 with
// ComputeSatInfo's text in the last-error text.
std::int32_t RecomputePreviousSatellite(EngineContext* run, StationData& station, std::int32_t prn);
