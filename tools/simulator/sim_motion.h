// Motion of a simulated remote: a path in the local east-north-up plane of
// its starting mark, driven with a bounded acceleration so that the velocity
// is continuous.
//
// Three kinds of path, each after a static period at the mark:
//   line       heading `azimuth`, accelerating at the bound to `speed`, then
//              straight on at that speed;
//   circle     the circle of `radius` whose centre lies north of the mark,
//              driven counter-clockwise (heading east at the mark); the speed
//              builds up at half the bound along the circle, and
//              speed^2 / radius must stay within sqrt(3)/2 of the bound, so
//              that the whole acceleration stays within it;
//   waypoints  straight legs to each waypoint at the leg's speed. At a
//              waypoint without pause the two leg velocities are joined by a
//              parabolic blend: a constant acceleration (v_out - v_in) / B
//              over B = |v_out - v_in| / bound, centred on the time the
//              straight legs would reach the waypoint, so that the blend ends
//              on the next leg's line. A waypoint with a pause, and the last
//              one, is reached at rest and held (the pause, then for good).
// Between such blends the motion is uniform. The motion is a list of
// segments of constant acceleration (position quadratic in time) or of
// constant angular acceleration on the circle; positions and velocities are
// exact closed forms.
#pragma once

#include <string>
#include <vector>

#include "tools/simulator/sim_geodesy.h"

namespace sim {

enum class PathKind { kNone, kLine, kCircle, kWaypoints };

struct Waypoint {
  Vec3 enu;            // m, east north up from the starting mark
  double speed = 0.0;  // m/s on the leg that ends here
  double pause = 0.0;  // s at rest here (the last waypoint: for good)
  int line = 0;        // scenario line, for messages (0: none)
};

struct MotionPlan {
  PathKind kind = PathKind::kNone;
  double static_time = 0.0;   // s at rest at the mark from the first epoch
  double acceleration = 1.0;  // m/s^2, bound of the acceleration
  double azimuth = 0.0;       // degrees from north, line
  double speed = 0.0;         // m/s, line and circle
  double radius = 0.0;        // m, circle
  std::vector<Waypoint> waypoints;
  int line = 0;  // scenario line of the path, for messages
};

// Where the mark is at a time, in the plane of the starting mark.
struct MotionState {
  Vec3 enu;       // m
  Vec3 velocity;  // m/s, east north up
};

// A closed interval of rest, s after the first epoch (end may be infinite).
struct RestPeriod {
  double from = 0.0, to = 0.0;
};

class Trajectory {
 public:
  // The plan as segments; "" or what is wrong with it ("line N: ..." when
  // the plan carries lines).
  std::string Build(const MotionPlan& plan);
  // State at t s after the first epoch; before 0 the starting mark at rest.
  MotionState At(double t) const;
  // The periods at rest, in time order (a plan without path: one, for good).
  const std::vector<RestPeriod>& Rest() const { return rest_; }
  // True when t lies in a rest period (ends included, within 1 ns).
  bool AtRest(double t) const;

 private:
  struct Segment {
    double t0 = 0.0;   // s, start
    bool arc = false;  // circle segment
    Vec3 p0, v0, a;    // quadratic: p = p0 + v0 tau + a tau^2 / 2
    Vec3 centre;       // circle: p = centre + r (cos th, sin th, 0)
    double radius = 0.0, theta0 = 0.0, omega0 = 0.0, alpha = 0.0;  // rad, rad/s, rad/s^2
  };
  void Quadratic(double t0, const Vec3& p0, const Vec3& v0, const Vec3& a);
  std::string BuildWaypoints(const MotionPlan& plan);

  std::vector<Segment> segments_;  // by start time; the last lasts for good
  std::vector<RestPeriod> rest_;
};

}  // namespace sim
