// Per-satellite blocks of a station's epoch and the station's position
// record. Each station keeps a current and a previous block of each kind,
// indexed by PRN (0..71); the end of an epoch carries the current blocks
// into the previous ones.
#pragma once

#include <cstdint>

#include "gnss/core/constants.h"

struct GpsEphRecord;
struct GlnEphRecord;

// One PRN slot of an epoch's observations (filled by the epoch read, then
// corrected in place by the satellite computations).
struct SatObs {
  std::int32_t prn;  // 0: slot empty
  double caCode;     // m
  double l1Carrier;  // cycles
  double l1Doppler;  // Hz
  double code2;      // m; 0 when the channel has none
  std::uint32_t l2Present;
  double l2Carrier;                   // cycles; 0 when absent
  double epochTime;                   // s, the record's third time word
  double receiverTime;                // s, the record's raw receiver time
  std::uint32_t glonassUnusedLogged;  // the "not used" message of this GLONASS PRN was logged
  const GpsEphRecord* gpsEph;         // PRN 1..32
  const GlnEphRecord* glnEph;         // PRN 33..71
  std::uint32_t lockFlags;            // 1 L1 lock time present, 2 L2 lock time present
  double l1LockTime;                  // s
  double l2LockTime;                  // s
  std::uint32_t ionoFreePresent;
  double ionoFreeCarrier;  // L1 cycles
  double satClock;         // satellite clock correction, s
};

// One PRN slot of the values computed for a satellite at a station.
struct SatComp {
  std::int32_t prn;
  double elevation;  // rad
  double azimuth;    // rad
  std::uint32_t computed;
  double time;          // s, the SatObs epoch time word the values belong to
  double position[3];   // m, earth-centred at transmit time, processing datum
  double velocity[3];   // m/s
  std::int32_t ephRef;  // reference word of the ephemeris record used
};

// One PRN slot of a station's tracking arcs, as the epoch reads see them:
// what tells a new arc (the satellite missing from an epoch read, or its L1
// lock time dropping) and whether the arc's invalid values were reported.
struct ObsArc {
  std::uint32_t lastEpoch;        // the station's arc epoch number the PRN was last read at
  std::uint32_t lockPresent;      // the channel carried an L1 lock time then
  double lockTime;                // s, that L1 lock time
  std::uint32_t invalidReported;  // "Invalid observation" was logged for this arc
};

// The station's arc bookkeeping: only epochs beyond the latest one read (in
// the direction of processing) move it, so that reading epochs again after
// a restore of the file positions neither starts arcs nor reports again.
struct ObsArcs {
  std::uint32_t epochs;   // epochs read beyond the latest: the arc epoch number
  std::uint32_t started;  // latest holds an epoch
  double latest;          // s of week of the latest epoch read
  ObsArc prn[kPrnSlots];  // by PRN, 1..71 used
};

// A station's position: the master's reference position, the remote's
// estimate (the filter's position and velocity states live here).
struct StationPosRecord {
  std::uint32_t positionSet;
  double time;         // s of week of the position
  double ecef[3];      // m, earth-centred
  double velocity[3];  // m/s
  double latitude;     // degrees
  double longitude;    // degrees
  float height;        // m, ellipsoidal
  double extra[3];     // cleared by the position prediction
};
