// The moving remote's paths against hand-computed kinematics, the bound of
// the acceleration and the continuity of the velocity, and the refusals of
// the motion and event keys with their lines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tools/simulator/sim_constants.h"
#include "tools/simulator/sim_motion.h"
#include "tools/simulator/sim_scenario.h"

namespace sim {
namespace {

MotionPlan Line() {
  MotionPlan p;
  p.kind = PathKind::kLine;
  p.static_time = 5.0;
  p.acceleration = 2.0;
  p.azimuth = 90.0;
  p.speed = 10.0;
  return p;
}
MotionPlan Circle() {
  MotionPlan p;
  p.kind = PathKind::kCircle;
  p.static_time = 2.0;
  p.acceleration = 1.0;
  p.radius = 100.0;
  p.speed = 5.0;
  return p;
}
// A right-angled corner at (100, 0) at 10 m/s, then north to a stop.
MotionPlan Corner() {
  MotionPlan p;
  p.kind = PathKind::kWaypoints;
  p.acceleration = 2.0;
  p.waypoints = {{{100.0, 0.0, 0.0}, 10.0, 0.0, 0}, {{100.0, 100.0, 4.0}, 10.0, 0.0, 0}};
  return p;
}

struct Expect {
  double t;
  Vec3 enu, velocity;
};

TEST(SimMotion, PathsAtHandComputedTimes) {
  const double th = 0.25;  // circle: 25 m of arc on 100 m at the end of the 10 s speed-up
  const double b = std::sqrt(200.0) / 2.0;  // corner blend: |v_out - v_in| / a, s
  // North and up speed of the corner's second leg, (0, 100, 4) m at 10 m/s.
  const double vn = 1000.0 / std::sqrt(10016.0), vu = 40.0 / std::sqrt(10016.0);
  const struct Case {
    const char* name;
    MotionPlan plan;
    std::vector<Expect> points;
  } cases[] = {
      {"line",
       Line(),
       {{5.0, {0, 0, 0}, {0, 0, 0}},
        {7.0, {4.0, 0, 0}, {4.0, 0, 0}},  // a t^2 / 2 after 2 s at 2 m/s^2
        {10.0, {25.0, 0, 0}, {10.0, 0, 0}},
        {20.0, {125.0, 0, 0}, {10.0, 0, 0}}}},
      {"circle",
       Circle(),
       {{12.0,
         {100.0 * std::sin(th), 100.0 - 100.0 * std::cos(th), 0},
         {5.0 * std::cos(th), 5.0 * std::sin(th), 0}},
        // A quarter turn later at 5 m/s (pi/2 x 100 m).
        {12.0 + kPi * 10.0,
         {100.0 * std::cos(th), 100.0 + 100.0 * std::sin(th), 0},
         {-5.0 * std::sin(th), 5.0 * std::cos(th), 0}}}},
      {"corner",
       Corner(),
       // Departure blend 5 s (25 m), straight east, the corner's blend
       // centred at 12.5 s: its middle lies (v_out - v_in) B / 8 off the
       // corner; arrival blend 5 s ending at rest 30 s after the start.
       {{5.0, {25.0, 0, 0}, {10.0, 0, 0}},
        {12.5, {100.0 - 10.0 * b / 8.0, vn * b / 8.0, vu * b / 8.0}, {5.0, vn / 2.0, vu / 2.0}},
        {2.5 + 12.5 + std::sqrt(10016.0) / 10.0 + 2.5, {100.0, 100.0, 4.0}, {0, 0, 0}},
        {1000.0, {100.0, 100.0, 4.0}, {0, 0, 0}}}},
  };
  for (const Case& c : cases) {
    Trajectory path;
    ASSERT_EQ(path.Build(c.plan), "") << c.name;
    for (const Expect& e : c.points) {
      const MotionState s = path.At(e.t);
      EXPECT_NEAR(Norm(s.enu - e.enu), 0.0, 1e-9) << c.name << " at " << e.t << " s";
      EXPECT_NEAR(Norm(s.velocity - e.velocity), 0.0, 1e-9) << c.name << " at " << e.t << " s";
    }
  }
}

TEST(SimMotion, VelocityIsContinuousAndTheAccelerationBounded) {
  MotionPlan loop;
  loop.kind = PathKind::kWaypoints;
  loop.static_time = 3.0;
  loop.acceleration = 1.5;
  loop.waypoints = {{{300, 0, 0}, 8.0, 0.0, 0},
                    {{300, 400, 6}, 12.0, 20.0, 0},
                    {{-200, 400, 6}, 5.0, 0.0, 0},
                    {{-200, 0, 0}, 10.0, 0.0, 0},
                    {{0, 0, 0}, 10.0, 0.0, 0}};
  for (const MotionPlan& plan : {Line(), Circle(), Corner(), loop}) {
    Trajectory path;
    ASSERT_EQ(path.Build(plan), "");
    const double h = 1e-3;  // s
    double worst_acceleration = 0.0, worst_rate = 0.0;
    const double hr = 1e-6;  // s: a kink of the rate leaves below a hr / 2
    for (double t = 0.0; t < 400.0; t += 0.0371) {
      const MotionState a = path.At(t), b = path.At(t + h);
      worst_acceleration = std::max(worst_acceleration, Norm(b.velocity - a.velocity) / h);
      // The velocity is the rate of the position.
      const Vec3 rate = (path.At(t + hr).enu - path.At(t - hr).enu) * (0.5 / hr);
      worst_rate = std::max(worst_rate, Norm(rate - a.velocity));
    }
    EXPECT_LE(worst_acceleration, plan.acceleration * (1.0 + 1e-6));
    EXPECT_LT(worst_rate, 1e-5) << "m/s";
  }
  // Rest: the static start, the pause, the last waypoint for good.
  Trajectory path;
  ASSERT_EQ(path.Build(loop), "");
  ASSERT_EQ(path.Rest().size(), 3u);
  EXPECT_TRUE(path.AtRest(3.0));
  EXPECT_FALSE(path.AtRest(3.001));
  const RestPeriod pause = path.Rest()[1];
  EXPECT_NEAR(pause.to - pause.from, 20.0, 1e-9);
  EXPECT_NEAR(Norm(path.At(pause.from).enu - Vec3{300, 400, 6}), 0.0, 1e-9);
  EXPECT_TRUE(std::isinf(path.Rest()[2].to));
}

TEST(SimMotion, ScenarioRefusalsNameTheirLine) {
  const std::string head =
      "duration = 60\nstation = m\nmark = 47 8 400\nstation = r\nrole = remote\nmark = 47.01 8 "
      "400\n";
  const struct Case {
    std::string text;
    int line;
    const char* says;
  } cases[] = {
      {head + "path = waypoints\nwaypoint = 5 0 0 10\n", 8, "too short"},
      {head + "path = circle 10 5\n", 7, "exceeds"},
      {head + "path = waypoints\nwaypoint = 0 0 0 3\n", 8, "within 1 mm"},
      {head + "waypoint = 10 0 0 3\n", 7, "needs 'path = waypoints'"},
      {head + "path = spiral 3\n", 7, "expects line"},
      {"path = line 0 1\n" + head, 1, "before any 'station ='"},
      {"duration = 60\nstation = m\nmark = 47 8 400\npath = line 0 3\nstation = r\nrole = "
       "remote\nmark = 47.01 8 400\n",
       4, "masters stand still"},
      {head + "slip = nobody 3 L1 10 5 keep\n", 7, "no station named"},
      {head + "slip = r 3 L1 10.5 5 keep\n", 7, "interval grid"},
      {head + "slip = r 3 L1 0 5 keep\n", 7, "after the first epoch"},
      {head + "slip = r 3 L1 10 0 keep\n", 7, "non-zero"},
      {head + "gap = r 20 10\n", 7, "FROM <= TO"},
      {head + "blunder = r 40 CA 10 5\n", 7, "GLONASS PRN without glonass"},
      {head + "blunder = r 4 L1L2 10 5\n", 7, "CA|P2|L1|L2"},
      {head + "cfg_line = no equals here\n", 7, "KEY = values"},
      {head + "toe0_week = sometimes\n", 7, "ending, starting or mixed"},
      {head + "rvx = middle\n", 7, "old or new"},
  };
  for (const Case& c : cases) {
    const ScenarioParse parsed = ParseScenario(c.text);
    EXPECT_EQ(parsed.error.rfind("line " + std::to_string(c.line) + ": ", 0), 0u)
        << c.text << "\n-> " << parsed.error;
    EXPECT_NE(parsed.error.find(c.says), std::string::npos) << parsed.error;
  }
}

}  // namespace
}  // namespace sim
