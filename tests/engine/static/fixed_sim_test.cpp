// The static sessions the scan finds in simulated sets (the simulator knows
// where the remote stands), solved through the stand-in legacy library.
#include <gtest/gtest.h>

#include <string>

#include "gnss/core/last_error.h"
#include "tests/engine/static/fixed_session_run.h"
#include "tests/support/text_file.h"
#include "tools/simulator/simulator.h"

namespace fixed_test {
namespace {

using test_support::ContainsInOrder;

constexpr const char* kMasters =
    "station = base1\nrole = master\nmark = 47.25 8.5 420.0\nantenna = 1.5\nreceiver = 6\n\n"
    "station = base2\nrole = master\nmark = 47.2 8.56 505.0\nantenna = 1.2\nreceiver = 3\n\n";

class FixedSim : public FixedRun {
 protected:
  // Simulates the scenario into the program folder; the .cfg text.
  std::string Simulate(const std::string& scenarioText) {
    const sim::ScenarioParse parsed = sim::ParseScenario(scenarioText);
    EXPECT_TRUE(parsed.ok()) << parsed.error;
    const sim::SimResult result = sim::Simulate(parsed.scenario, dir_.Path(), "s");
    EXPECT_TRUE(result.ok()) << result.error;
    return test_support::ReadTextFile(result.files.cfg);
  }
};

// Single frequency, a remote that never moves, one master, STANAME: one
// session of that name, and the run ends after it.
TEST_F(FixedSim, AStaticRemoteGivesOneSessionNamedBySTANAME) {
  UseLibrary(TALVO_FAKE_LEGACY);
  const std::string cfg = Simulate(
      "start = 2026-04-14 10:00:00\nduration = 1200\ninterval = 1\nseed = 7\nmask = 10\n"
      "glonass = off\n\n"
      "station = base1\nrole = master\nmark = 47.25 8.5 420.0\nantenna = 1.5\nreceiver = 6\n\n"
      "station = rover\nrole = remote\nmark = 47.2268 8.5213 455.3\nantenna = 1.8\n"
      "receiver = 1\n");
  processing_ = TALVO_MODE_SF_CARRIER;
  ASSERT_EQ(StartText(cfg + "STANAME = PILLAR7\n"), 0) << GetLastErrorText();
  ASSERT_EQ(Context().fixed.sessionCount, 1);
  EXPECT_STREQ(Context().fixed.sessions[0].name, "PILLAR7");
  EXPECT_EQ(Context().fixed.kinematicEpochs, 0);
  EXPECT_EQ(Next(), -101) << GetLastErrorText();
  EXPECT_EQ(Count("Solving for fixed static solution(s)"), 1);
  EXPECT_EQ(Count("  Completed PILLAR7, PASSED all tests"), 1) << Messages();
  EXPECT_EQ(Host().fixedResults, 1);
}

// Two masters, a remote that stands twice (at its mark, then at a waypoint
// on its way):
// four sessions, both occupations of the first baseline, then both of the
// second.
TEST_F(FixedSim, TwoMastersAndTwoOccupationsGiveFourSessionsInOrder) {
  UseLibrary(TALVO_FAKE_LEGACY);
  const std::string cfg =
      Simulate(std::string("start = 2026-04-14 10:00:00\nduration = 900\ninterval = 1\n"
                           "seed = 8\nmask = 10\nglonass = off\nstatic_sessions = on\n\n") +
               kMasters +
               "station = rover\nrole = remote\nmark = 47.2268 8.5213 455.3\nantenna = 1.8\n"
               "receiver = 1\nstatic = 300\npath = waypoints\nwaypoint = 300 0 0 5 300\n"
               "waypoint = 6000 0 0 5\n");
  ASSERT_EQ(StartText(cfg), 0) << GetLastErrorText();
  const CFixed& fixed = Context().fixed;
  ASSERT_EQ(fixed.sessionCount, 4);
  const int baselines[] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fixed.sessions[i].baseline, baselines[i]);
    EXPECT_EQ(fixed.sessions[i].start, fixed.sessions[i % 2].start);
  }
  EXPECT_LT(fixed.sessions[0].end, fixed.sessions[1].start);
  EXPECT_STREQ(fixed.sessions[0].name, "rover_1");
  EXPECT_STREQ(fixed.sessions[1].name, "rover_2");
  EXPECT_EQ(Next(), 0) << GetLastErrorText();
  EXPECT_TRUE(
      ContainsInOrder(Messages(), {"Fixed solution for rover_1", "Fixed solution for rover_2",
                                   "Fixed solution for rover_1", "Fixed solution for rover_2"}))
      << Messages();
  EXPECT_EQ(Host().fixedResults, 4);
}

}  // namespace
}  // namespace fixed_test
