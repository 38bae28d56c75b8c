// A simulated observation set and a run context in the state the start-up
// leaves it for the satellite computations, shared by their tests and their
// benchmark.
#pragma once

#include <string>

#include "engine/context/engine_context.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator/simulator.h"

namespace sat_test {

struct SimRun {
  test_support::TempDir dir{"talvo_satc"};
  sim::SimScenario scenario;
  sim::SimResult result;
  sim::SimSky sky;
  std::string cfg;  // the simulator's .cfg text
};

// Simulates the scenario into the run's folder and writes a WGS84 datum
// file there. Empty, or the reason of the failure.
std::string MakeSimRun(const std::string& scenarioText, SimRun* run);

// The run's .cfg applied on `ctx` (single-frequency carrier processing,
// GLONASS on), every raw file opened and scanned, the ephemerides, the IONEX
// maps (the single-frequency IONEX model chosen) and the antenna profiles
// loaded, each station (any number of masters and remotes) at its true
// antenna reference point, the atmosphere file `atmosPath` open (none when
// null), processing begun. The data set logs through `log`. Empty, or the reason of the failure.
std::string PrepareContext(const SimRun& run, EngineContext& ctx, MessageHookType log,
                           const char* atmosPath);

// The next common epoch lined up (up to ten calls) with every satellite
// computed; false at the end of the data.
bool NextComputedEpoch(EngineContext& ctx);

}  // namespace sat_test
