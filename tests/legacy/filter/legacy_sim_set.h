// A simulated observation set and a legacy run context in the state the
// start-up leaves it for the epoch reading and the satellite computations,
// shared by their tests and their benchmark.
#pragma once

#include <string>

#include "legacy/context/legacy_context.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator/simulator.h"

namespace legacy_test {

struct SimSet {
  test_support::TempDir dir{"legacy_sim"};
  sim::SimScenario scenario;
  sim::SimResult result;
  sim::SimSky sky;
};

// Simulates the scenario text (its first station the master, the second
// the remote) into the set's folder. Empty, or the reason of the failure.
std::string MakeSimSet(const std::string& scenario_text, SimSet* set);

// The context's epoch tables taken, GLONASS on, both INTERVAL values the
// set's interval, TROPO_MODEL `tropo_model`, CYCLE_TEST not given; the
// set's ephemerides loaded, both stations at their true antenna reference
// points and both raw files opened and scanned. The remote is the set's
// station `remote` (the second by default). Empty, or the reason of the
// failure.
std::string PrepareSimContext(const SimSet& set, LegacyContext& c, std::int32_t tropo_model,
                              std::size_t remote = 1);

// A PRN list (zero-terminated, at most 24) cut to its first `gps` GPS and
// `glonass` GLONASS satellites, in their order.
void KeepSatCounts(std::uint32_t* list, int gps, int glonass);

}  // namespace legacy_test
