// Scripted filter, KAR and fixed-static operations for runs of the epoch
// road: every operation succeeds unless the script says otherwise, records
// what it was called with, and the measurement update leaves a valid
// a-posteriori covariance (and, given a truth, the remote where the
// simulator put it). Nothing here allocates while the road runs.
#pragma once

#include <cstdint>

#include "engine/session/engine_context.h"
#include "engine/session/engine_operations.h"

namespace road_test {

// The remote's antenna reference point at one epoch of a set (full truth
// of the simulator, converted by the test).
struct TruthPosition {
  double ecef[3];    // m
  double latitude;   // degrees
  double longitude;  // degrees
  double height;     // m, ellipsoidal
};

struct Script {
  // Results of the operations (0: success).
  std::int32_t setup = 0;
  std::int32_t slips = 0;
  std::int32_t predict = 0;
  std::int32_t reset = 0;
  std::int32_t update = 0;
  std::int32_t failuresAfterUpdate = 0;  // the filter's failure counter after a failed update
  std::int32_t repair = 0;
  std::int32_t badPos = 0;
  std::int32_t lossOfLock = 0;
  std::int32_t lostFix = 0;
  std::int32_t fixedSolved = 0;
  std::int32_t fixedKinematic = 0;
  std::int32_t dops = 0;
  std::int32_t kar = 0;        // the engagement test (non-zero: "scripted KAR failure")
  std::int32_t karActive = 0;  // KAR engaged on some baseline
  double ddDop = 2.0;          // the DOP block's DD_DOP

  // What the road asked for.
  int setups = 0;
  int slipsCalls = 0;
  int updates = 0;
  int restores = 0;
  int formDdCalls = 0;
  int fixedCalls = 0;
  int resets[2] = {0, 0};                // resets requested without and with their notice
  std::int32_t setupArgs[2] = {-1, -1};  // requested base, report
  std::int32_t slipsArgs[2] = {-1, -1};  // report, slip-and-base switch
  std::int32_t lossReport = -1;
  std::uint32_t updateMask = 0;
  double badPosLimits[2] = {0.0, 0.0};  // m, slope distance and height
  double lastDt = -1.0e9;               // s, of the last prediction
  double formDdTime = 0.0;
  double formDdVariance = 0.0;  // m^2, first ambiguity of baseline 0 in the start covariance

  // Truth of the remote per epoch (null: the position record is left).
  const TruthPosition* truth = nullptr;
  std::int64_t truthCount = 0;
  double firstEpoch = 0.0;  // s of week of truth[0]
  double interval = 1.0;    // s
};

extern Script g_script;

// The scripted entries over `ops`, which keeps its other entries.
void InstallScript(EngineOperations& ops);

}  // namespace road_test
