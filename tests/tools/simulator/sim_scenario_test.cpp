// Scenario text: the defaults, a full scenario, and refusals with the line
// that caused them.
#include <gtest/gtest.h>

#include <string>

#include "tools/simulator/sim_output.h"
#include "tools/simulator/sim_scenario.h"

namespace sim {
namespace {

TEST(SimScenario, DefaultsAreSound) {
  const SimScenario s;
  EXPECT_EQ(CheckScenario(s), "");
  EXPECT_EQ(EpochCount(s), 1801);
  ASSERT_EQ(s.stations.size(), 2u);
  // Receivers of both clock kinds.
  EXPECT_EQ(s.stations[0].receiver_type, 6);
  EXPECT_EQ(s.stations[1].receiver_type, 1);
  EXPECT_EQ(ParseScenario("; nothing but a comment\n\n").error, "");
}

TEST(SimScenario, ReadsEveryKey) {
  const ScenarioParse p = ParseScenario(
      "START = 2004-03-13 23:59:00   ; GPS time\n"
      "duration = 120\ninterval = 0.5\nseed = 18446744073709551615\nmask = 15\n"
      "noise = 0.5, 0.004, 0.1\n"
      "station = M1\n role = master\n mark = -33.5 -70.25 510.2\n antenna = 1.25\n"
      " receiver = 8\n clock = 1e-4 -3e-9\n position_error = 1 2 3\n lock = 30\n"
      "station = R\n role = REMOTE\n mark = -33.51 -70.26 600\n");
  ASSERT_TRUE(p.ok()) << p.error;
  const SimScenario& s = p.scenario;
  EXPECT_EQ(s.start.year, 2004);
  EXPECT_EQ(s.start.minute, 59);
  EXPECT_EQ(s.interval_ms, 500);
  EXPECT_EQ(EpochCount(s), 241);
  EXPECT_EQ(s.seed, 18446744073709551615u);
  EXPECT_EQ(s.carrier_noise, 0.004);
  ASSERT_EQ(s.stations.size(), 2u);
  EXPECT_EQ(s.stations[0].name, "M1");
  EXPECT_EQ(s.stations[0].mark.lon, -70.25);
  EXPECT_EQ(s.stations[0].receiver_type, 8);
  EXPECT_EQ(s.stations[0].clock_drift, -3e-9);
  EXPECT_EQ(s.stations[0].position_error.z, 3.0);
  EXPECT_EQ(s.stations[0].initial_lock, 30.0);
  EXPECT_EQ(s.stations[1].role, StationRole::kRemote);
  EXPECT_EQ(ParseScenario("noise = off\n").scenario.code_noise, 0.0);
}

TEST(SimScenario, RefusesBadLinesWithTheirNumber) {
  const std::string remote = "station = r\nrole = remote\nmark = 1 2 3\n";
  struct Case {
    std::string text;
    std::string expected;  // start of the message
  };
  const Case cases[] = {
      {"seed = 1\nmask 10\n", "line 2: expected 'key = values'"},
      {"\n\nfoo = 1\n", "line 3: unknown key 'foo'"},
      {"mask = \n", "line 1: 'mask' has no value"},
      {"mask = 91\n", "line 1: mask: '91' is outside"},
      {"mask = ten\n", "line 1: mask: 'ten' is not a number"},
      {"duration = 1 2\n", "line 1: duration: expects 1 value, found 2"},
      {"start = 2026-02-30 00:00:00\n", "line 1: start: expects"},
      {"start = 1988-12-31 00:00:00\n", "line 1: start must be a date from 1989"},
      {"start = 2026-04-14 10:00:00.5\n", "line 1: start is not on the interval grid"},
      {"interval = 0.0005\n", "line 1: interval: '0.0005' is outside"},
      {"interval = 11\n", "line 1: interval must divide the week"},
      {"seed = -1\n", "line 1: seed: expects one integer"},
      {"noise = 1 2\n", "line 1: noise: expects 3 values"},
      {"receiver = 6\n", "line 1: 'receiver' before any 'station =' line"},
      {"station = a\nreceiver = 9\n", "line 2: receiver: receiver type 9 is not supported"},
      {"station = a b\n", "line 1: station: expects one name"},
      {"station = a\nrole = boss\n", "line 2: role: expects master or remote"},
      {"station = a\nmark = 95 0 0\n", "line 2: mark: expects latitude"},
      {"station = a\nclock = 0.6 0\n", "line 2: clock: expects an offset within 0.5 s"},
      {"station = a\n" + remote, "line 1: station 'a' has no valid mark"},
      {"station = a\nmark = 1 2 3\nstation = A\nmark = 1 2 3\n",
       "line 3: station name 'A' is used twice"},
      {"station = a\nmark = 1 2 3\n" + remote + "station = r2\nrole = remote\nmark = 1 2 3\n",
       "line 6: a second remote"},
      {"station = a\nmark = 1 2 3\nrole = remote\n", "line 3: no master station"},
      {"station = a\nmark = 1 2 3\n", "line 2: no remote station"},
  };
  for (const Case& c : cases) {
    const ScenarioParse p = ParseScenario(c.text);
    EXPECT_EQ(p.error.substr(0, c.expected.size()), c.expected) << c.text << "\n-> " << p.error;
  }
  std::string seventeen;
  for (int i = 0; i < 17; ++i) seventeen += "station = m" + std::to_string(i) + "\nmark = 1 2 3\n";
  EXPECT_EQ(ParseScenario(seventeen + remote).error, "line 33: more than 16 masters");
}

TEST(SimScenario, StationPositionTexts) {
  // Seconds with 7 decimals; the carry of a rounded 60 s goes to the minute.
  struct Case {
    double degrees;
    const char* text;
  };
  const Case cases[] = {
      {47.25, "47 15 00.0000000"},
      {-0.5, "-0 30 00.0000000"},
      {8.0 + 29.0 / 60.0 + 59.99999996 / 3600.0, "8 30 00.0000000"},
      {-70.123456789, "-70 07 24.4444404"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DmsText(c.degrees), c.text);
  }
  EXPECT_EQ(DmsValue(-0.5), -0.5);
  EXPECT_NEAR(DmsValue(-70.123456789), -(70.0 + 7.0 / 60.0 + 24.4444404 / 3600.0), 1e-14);
}

}  // namespace
}  // namespace sim
