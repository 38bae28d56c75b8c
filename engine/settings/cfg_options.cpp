/*
 * Gives an options record its starting values before the commands of a configuration are applied.
 * The rebuild zeroes everything first, so the assignments name only fields whose default differs
 * from zero. A field missing from them therefore starts at 0, 0.0, an empty text or a null array.
 */
#include "engine/settings/cfg_options.h"

#include <memory>

#include "engine/settings/cfg_tuning.h"
#include "gnss/text/name_text.h"

void InitCfgOptions(CfgOptions& options) {
  // Destroyed and built again value-initialised: every field zero, the
  // session array of an earlier parse released.
  std::destroy_at(&options);
  // Must come before any default is set, since it wipes the whole record; the session count and
  // capacity return to 0 together with the array they describe.
  std::construct_at(&options);
  CfgOptions& o = options;

  ClearAltFiles(&o.altFiles);

  CopyBounded(o.datum, "WGS84", sizeof o.datum - 1);
  CopyBounded(o.datumConversion, "AUTO", sizeof o.datumConversion - 1);
  o.elevMask = 10.0;
  o.baseSat = kCfgNoBaseSat;
  o.endTime = kCfgWholeDataEnd;
  o.remoteSd = 100.0f;
  o.rangeSd = 3.0f;
  o.phaseSd = 0.02f;
  o.phaseRateSd = 1.0f;
  o.pcodeSd = 2.0f;
  o.posDensity = 1.0;
  o.velDensity = 1.0;
  o.rapidCube[0] = 1.5f;
  o.rapidStep = 0.03f;
  o.rapidTol = 0.85f;
  o.karMaxSv = 3;
  o.karRmsKeepTol = 0.2f;
  o.karRmsUseTol = 0.08f;
  // Both cubes start at the L1 value: a second cube of 0.0 would make every
  // dual-frequency KAR attempt fail while no KAR_CUBE line gives it.
  o.karCube[0] = 0.8f;
  o.karCube[1] = 0.8f;
  CopyBounded(o.processDir, "FORWARD", sizeof o.processDir - 1);
  o.rmsTol[0] = 0.1f;
  o.rmsTol[1] = 10.0f;
  o.rmsTol[2] = 10.0f;
  o.rmsTol[3] = 0.5f;
  o.dopplerTol = 25.0f;
  // -1 stands for no test, because 0 already selects DOPPLER.
  o.cycleTest = -1;
  o.locktimeCutoff = 4.0f;
  o.rangeCutoff = 120.0f;
  o.navTol = 20.0f;

  o.dualFrequency[1] = 1;
  o.tropoModel = 1;
  // Stored in metres, so 5 km becomes 5000 here, while karDistance below stays in kilometres.
  o.ionoDist = 5.0 * kMetresPerKilometre;
  o.l2SlipTol = 0.35f;
  o.karMinTime[0] = 8.0f;
  o.karMinTime[1] = 2.0f;
  o.karMinAdd = 2.0;
  o.karEpochSize[0] = 30;
  o.karEpochSize[1] = 5;
  o.karEpochFilter = 1.0;
  o.karMaxTime = 30.0;
  o.shotgun = 1;
  o.karRmsTol = 0.065f;
  o.karRelTol = 1.5f;
  o.karMaxDop = 7.0f;
  o.karSepTol = 2.0f;
  o.karL2Noise = 2;
  o.karElevModel = 1;
  o.karTwostageSats = 6;
  o.karIonoDist = 15.0 * kMetresPerKilometre;
  o.useDoppler[0] = 1;
  o.outputMode = 1;
  o.karDistance[0] = 15.0;
  o.karDistance[1] = 40.0;
  o.ffDopTol = 25.0;
  o.dopTol = 100.0;

  o.karCovL2Scale = 3.0;
  o.karCovL2Offset = 0.2;
  o.dynamics[0] = -1;
  o.dynamics[1] = 1;
  o.saveAmb = 1;
  o.skipNorepair[0] = 10.0;
  o.ionoPpmTol = 10.0;
  o.detailedSum = 1;
  o.staticSlipTol = 0.4;
  o.writeSlipMsg = 1;
  InitFixOptions(&o.fixOptions);
  o.fixCorrectSlip = 1;
  o.applyAnt = 1;
  o.nsdDoppler = -1.0;
}
