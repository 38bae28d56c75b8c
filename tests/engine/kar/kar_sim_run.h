// KAR's driver beside a running float filter: a simulated set runs through
// the exports (InitializeGps, ProcessNextEpoch, CloseGps) with the
// road's engagement entry replaced by a scripted one (ScriptedResults), which
// starts the attempt on the first baseline at a chosen epoch
// (CKar::StartBuffer) and then calls CKar::ProcessKarEpoch every epoch, as
// the engagement does for an engaged baseline. Every driver call's code and
// text are kept, and whenever the driver reaches its result step (the
// intersections carried through the buffer) the intersections are copied
// out with the simulator's truth integers of the same satellites, formed as
// KAR holds them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/kar/kar.h"
#include "interface/talvo.h"

namespace kar_sim {

// A truth integer of a satellite the truth does not hold at the epoch.
constexpr std::int32_t kNoTruth = -2147483647 - 1;

struct Attempt {
  std::string scenario;  // simulator scenario text
  std::string cfgExtra;  // lines added to the simulator's .cfg
  std::uint32_t processingMode = TALVO_MODE_SF_CARRIER;
  std::int64_t engageEpoch = 0;  // s after the first epoch where the attempt starts
  // The run ends once the driver has reached its result step this often (0:
  // at the end of the data).
  int resultSteps = 1;
  // It also ends once the driver has answered `stopCode` (non-zero)
  // `stopCount` times.
  std::int32_t stopCode = 0;
  int stopCount = 1;
  // Installed on the KAR object before the attempt starts (settings a test
  // sets beyond the .cfg); null: none.
  void (*adjust)(CKar& kar) = nullptr;
};

// One call of the driver.
struct DriverCall {
  std::int64_t epoch = 0;  // s after the first epoch
  std::int32_t code = 0;
  std::string text;      // the KAR object's error text after the call
  double truthKm = 0.0;  // the true master-remote distance of the epoch
};

// The driver's state when it reached its result step.
struct ResultStep {
  std::int64_t epoch = 0;  // of the search, s after the first epoch
  std::int32_t code = 0;   // the driver's answer, with its text
  std::string text;
  double sinceEngaged = 0.0;                   // s
  double distance = 0.0;                       // km, the driver's at the search
  std::int32_t basePrn = 0;                    // base of the intersections
  std::vector<std::int32_t> prns;              // the intersections' columns
  std::vector<KarIntersection> intersections;  // in the driver's order
  std::int32_t epochsUsed = 0;
  std::int32_t epochsSkipped = 0;  // beyond the distance window
  std::int64_t oldestUsed = 0;     // the oldest buffered epoch used, s after the first epoch
  // Dual frequency with HIGH or IONO: the widelane integers of the best
  // widelane candidate (the first after the widelane search's cleaning), as
  // the conversion took them, and the L1 integers the conversion gave it;
  // empty otherwise.
  std::vector<std::int32_t> bestWidelane;
  std::vector<std::int32_t> bestWidelaneN1;
  // The truth's integers of the columns against the base at the search
  // epoch, in KAR's form: N = -(DD integer of the truth file, the master
  // carrier offsets included), L1, L2 and widelane L1 - L2.
  std::vector<std::int32_t> truthN1, truthN2, truthWide;
  double floatError = 0.0;  // m, 3D, the float position given to the driver against the truth
  double fixedError = 0.0;  // m, 3D, the best intersection's position against the truth at
                            // the oldest epoch used
  double ddIono = 0.0;      // m, largest |DD L1 ionospheric delay| of the truth over the buffer

  // The best intersection (the driver keeps them sorted by RMS, best
  // first), or null without any.
  const KarIntersection* Best() const;
};

struct AttemptRun {
  std::string error;        // set-up failure, empty when the run went
  std::int32_t start = 0;   // InitializeGps
  std::int32_t end = 0;     // the last call's negative code, 0 when the run was ended here
  std::int64_t epochs = 0;  // epoch calls
  std::int64_t engagedAt = -1;
  double engagedKm = 0.0;  // the true master-remote distance there    // s after the first epoch
                           // where StartBuffer answered 0
  std::int32_t startCode = 0;           // the last StartBuffer answer
  std::vector<DriverCall> calls;        // in order
  std::vector<ResultStep> resultSteps;  // in order
  std::int32_t gpsAtEngage = 0;         // usable GPS satellites, base included
  std::int32_t glonassAtEngage = 0;     // GLONASS satellites of the baseline then
  double ionoPpmTol = 0.0;              // ppm, the run's IONO_PPM_TOL
  double seconds = 0.0;                 // wall-clock time of the run, the simulation included

  // The calls whose code is `code`.
  std::vector<DriverCall> Calls(std::int32_t code) const;
};

// Simulates `attempt.scenario` and runs it with KAR off in the host's words
// (the scripted entry drives the attempt) and KAR's settings from the .cfg.
AttemptRun RunKarSim(const Attempt& attempt);

}  // namespace kar_sim
