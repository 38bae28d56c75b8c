// The per-epoch satellite computations: satellite clock, position at
// transmit time on the processing datum, elevation and azimuth at each
// station, and the observation corrections applied in place (troposphere,
// ionosphere, antenna phase pattern, vertical L2 offset).
//
// Sources: sat_compute.cpp (ComputeAllSatInfo, ComputeSatInfo,
// ApplyObsCorrections), atmos_correction.cpp (ComputeAtmosCorrection and the
// atmosphere file's lines).
#pragma once

#include <cstdint>

#include "engine/context/engine_context.h"
#include "gnss/datum/datum_records.h"

// An L2 carrier of this magnitude or less counts as absent (cycles): it is
// neither corrected for the troposphere nor for the L2 offset.
constexpr double kZeroL2Carrier = 0.01;

// Block selectors of ComputeSatInfo.
constexpr std::int32_t kCurrentBlock = 0;
constexpr std::int32_t kPreviousBlock = 1;

// Computes every listed satellite of every present master and remote on the
// current blocks; a satellite whose computation fails is logged and dropped
// for the epoch (its ephemeris link and computed flag cleared; it stays in
// the PRN list). Allocates nothing.
void ComputeAllSatInfo(EngineContext& ctx);

// One satellite of one station on the current (kCurrentBlock) or previous
// (kPreviousBlock) SatObs and SatComp slots:
//   t = the slot's epoch time word (receive time corrected for the receiver
//   clock); the satellite clock (s) at t into the SatObs slot; the receiver
//   at its position record, carried along its velocity over dtp = t - the
//   record's time when |dtp| < 60 s and < 8 |interval|; the satellite's
//   position (m) and velocity (m/s) at t less the travel time, in the frame
//   of reception, converted to the processing datum when that is not WGS84;
//   elevation and azimuth (rad) at the receiver. On the current block the
//   atmospheric and observation corrections follow.
// 0, or 1 with the reason in the last-error text:
//   "PRN %d out of range", "Ephemeris not available for PRN %d",
//   "Unable to compute satellite clock correction for PRN %d", "NULL RVX PTR",
//   "Unable to compute orbit position for PRN %d",
//   "Failure to apply datum correction '%s' to satellite position on PRN %d".
int ComputeSatInfo(EngineContext& ctx, StationData& station, std::int32_t prn, std::int32_t block);

// Tropospheric and ionospheric corrections of the PRN's current SatObs slot
// at the receiver's geodetic point (processing datum; degrees, m):
//   troposphere (TROPO_MODEL BLACK or SAAS; none at latitude and longitude
//   both 0, above 35 km, or with OFF), taken out of the codes and carriers;
//   ionosphere from the IONEX maps or the broadcast model (code and L1
//   carrier, scaled to the satellite's own L1 for GLONASS), or, with two
//   codes, from the code difference or the reader's filtered correction
//   (C/A code only). A delay above 500 m is logged and not applied; none
//   from a receiver 1050 km high or more. With the atmosphere file open,
//   one line per call.
void ComputeAtmosCorrection(EngineContext& ctx, StationData& station, std::int32_t prn,
                            const GeodeticPoint& point);

// The station's vertical L2 offset (sin E x offset) out of an L2 carrier,
// the antenna profile's elevation corrections (APPLY_ANT: ON subtracts them,
// REV adds them) into the carriers, and the ionosphere-free combination
// formed again.
void ApplyObsCorrections(EngineContext& ctx, std::int32_t prn, StationData& station, SatObs& obs,
                         const SatComp& comp);
