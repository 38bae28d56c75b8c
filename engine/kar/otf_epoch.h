// The buffered data epochs of a KAR attempt: one record per epoch of a
// baseline (OtfEpoch) with one record per satellite (OtfChannel), filled at
// the epoch by the KAR buffer and read by the search, the widelane
// conversion, the restore and the position fix.
#pragma once

#include <cstdint>

#include "engine/kar/kar_tuning.h"
#include "gnss/core/constants.h"

// One satellite of a buffered epoch. Double differences are (remote -
// master) of the satellite minus (remote - master) of the base satellite;
// they are zero on the base channel.
struct OtfChannel {
  std::int32_t prn;
  std::int32_t l1Slips;    // L1 slip counter of the baseline's DD slot of the PRN
  std::int32_t l2Slips;    // the same for L2
  std::int32_t l2Missing;  // 1: L2 phase below 0.001 cycles at either station (L2 attempts only)
  double ddPrimary;        // cycles: widelane L1 - L2 in an L2 attempt, else L1
  double sdPrimary;        // cycles, single difference remote - master of the primary phase
  double sdL1;             // cycles
  double ddL1;             // cycles
  double sdL2;             // cycles
  double ddL2;             // cycles; 0 without L2 or with L2 missing
  double sdIonoFree;       // L1 cycles, the iono-free combination
  double ddIonoFree;       // L1 cycles; only with the iono-free model and L2 present
  double satPosMaster[3];  // m, earth-centred, from the master's SatComp of the PRN
  double satPosRemote[3];  // m, from the remote's SatComp
  double satVelMaster[3];  // m/s
  double satVelRemote[3];  // m/s
};

// One buffered data epoch of one baseline.
struct OtfEpoch {
  double time;               // s of week
  double correctedTime;      // s, the data set's corrected epoch time
  double wavelength;         // m: widelane c / (f1 - f2) in an L2 attempt, else L1
  double wavelengthSquared;  // m^2
  double masterPos[3];       // m, earth-centred
  double remotePos[3];       // m, the approximate remote position given by the caller
  double remoteVel[3];       // m/s, from the remote's position record
  double length;             // km, remote - master
  double distanceWeight;     // 1 / d^2, d the length in km and at least 6
  double ddDop;              // DD_DOP over all satellites of the baseline (5.0 when it fails)
  std::int32_t satCount;     // the baseline's satellites, base included
  std::int32_t gpsCount;     // channels with a PRN below 33, base included
  OtfChannel channels[kMaxChannels];  // base satellite first
  // Read positions of every station file at this epoch, as the engine saves
  // them (64-bit, like the saved file positions of the start-up).
  std::int64_t filePositions[kFilePositionSlots];
};
