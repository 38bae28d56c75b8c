// A simulated observation set and a legacy run context in the state the
// start-up leaves it for the epoch reading and the satellite computations,
// shared by their tests and their benchmark.
#pragma once

#include <string>

#include "legacy/context/legacy_context.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator/simulator.h"

namespace legacy_test {

// Ten noise-free seconds at 1 Hz over a 3 km baseline with a 2 degree mask,
// GPS and GLONASS: 10 GPS and 8 GLONASS satellites, the sky of the
// benchmarks.
inline constexpr char kBenchSky[] =
    "start = 2026-04-14 10:29:30\nduration = 10\ninterval = 1\nnoise = off\nmask = 2\n"
    "glonass = on\n"
    "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
    "station = r\nrole = remote\nmark = 47.27 8.53 455.3\nantenna = 1.8\nreceiver = 1\n"
    "clock = -3.7e-4 -2e-9\n";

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
