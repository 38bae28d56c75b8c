// What the satellite computations of one station share at one epoch: the
// receiver position the satellites are seen from, its geodetic point, that
// point back on the earth-centred axes (the IONEX pierce points) and the
// meteorology at it. ComputeAllSatInfo keeps one per station on its stack
// and hands it from satellite to satellite. Each value is formed by the
// first satellite that needs it, from the same inputs and by the same
// functions as a computation of its own, and is kept only while the epoch
// time word stays that of the satellite: every satellite gets bit for bit
// what it would compute alone.
#pragma once

#include <cstdint>

#include "engine/context/engine_context.h"
#include "gnss/datum/datum_records.h"
#include "gnss/ephem/satellite_orbit.h"

struct ReceiverFrame {
  bool set = false;           // receiver, dtp and point hold for `time`
  double time = 0.0;          // s, the SatObs epoch time word they belong to
  double receiver[3] = {};    // m, earth-centred, processing datum
  double dtp = 0.0;           // s, time less the position record's time
  GeodeticPoint point{};      // of `receiver` on the processing datum
  ElevAzimuthFrame look{};    // the point's trigonometry for the look angles
  bool pointEcefSet = false;  // pointEcef formed from `point`
  double pointEcef[3] = {};   // m
  bool meteoSet = false;      // the meteorology at `point` and `time` formed
  double pressure = 0.0;      // mbar
  double temperature = 0.0;   // K
  double vapour = 0.0;        // mbar, water-vapour pressure
};

// ComputeAtmosCorrection with the station's frame of the epoch (null: none);
// `point` is the frame's point when a frame is given.
void ComputeAtmosCorrection(EngineContext& ctx, StationData& station, std::int32_t prn,
                            const GeodeticPoint& point, ReceiverFrame* frame);
