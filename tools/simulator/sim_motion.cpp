#include "tools/simulator/sim_motion.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tools/simulator/sim_constants.h"
#include "tools/simulator/sim_scenario_text.h"
#include "tools/simulator/sim_text.h"

namespace sim {
namespace {

constexpr double kForever = std::numeric_limits<double>::infinity();
constexpr double kTimeSlack = 1e-9;  // s, ends of rest periods and legs
// Share of the bound that the circle's speed-up takes along the path; the
// rest of the bound (sqrt(1 - 0.25) of it) is left to the turn.
constexpr double kCircleTangentShare = 0.5;

}  // namespace

void Trajectory::Quadratic(double t0, const Vec3& p0, const Vec3& v0, const Vec3& a) {
  Segment s;
  s.t0 = t0;
  s.p0 = p0;
  s.v0 = v0;
  s.a = a;
  segments_.push_back(s);
}

std::string Trajectory::Build(const MotionPlan& plan) {
  segments_.clear();
  rest_.clear();
  const double a = plan.acceleration;
  Quadratic(0.0, {}, {}, {});  // at rest at the mark
  if (plan.kind == PathKind::kNone) {
    rest_.push_back({0.0, kForever});
    return "";
  }
  if (!(a > 0.0)) return LineMessage(plan.line, "the acceleration bound must be positive");
  const double ts = plan.static_time;
  if (ts > 0.0) rest_.push_back({0.0, ts});
  switch (plan.kind) {
    case PathKind::kLine: {
      if (!(plan.speed > 0.0)) return LineMessage(plan.line, "the line needs a positive speed");
      const double az = plan.azimuth * kDegree;
      const Vec3 u{std::sin(az), std::cos(az), 0.0};
      const double ramp = plan.speed / a;  // s to reach the speed
      Quadratic(ts, {}, {}, u * a);
      Quadratic(ts + ramp, u * (0.5 * plan.speed * ramp), u * plan.speed, {});
      return "";
    }
    case PathKind::kCircle: {
      const double r = plan.radius, v = plan.speed;
      if (!(r > 0.0) || !(v > 0.0)) {
        return LineMessage(plan.line, "the circle needs a positive radius and speed");
      }
      // While the speed builds up, the tangential share and the turn's
      // v^2 / r add in quadrature; at full speed the turn alone remains.
      const double turn_share = std::sqrt(1.0 - kCircleTangentShare * kCircleTangentShare);
      if (v * v / r > turn_share * a * (1.0 + 1e-12)) {
        return LineMessage(plan.line, "speed^2 / radius " + ExactText(v * v / r) +
                                          " m/s^2 exceeds " + ExactText(turn_share) +
                                          " x the acceleration bound");
      }
      const double at = kCircleTangentShare * a;
      const double ramp = v / at;
      Segment up;
      up.t0 = ts;
      up.arc = true;
      up.centre = {0.0, r, 0.0};
      up.radius = r;
      up.theta0 = -kPi / 2.0;  // the mark lies south of the centre
      up.alpha = at / r;
      segments_.push_back(up);
      Segment cruise = up;
      cruise.t0 = ts + ramp;
      cruise.theta0 = up.theta0 + 0.5 * up.alpha * ramp * ramp;
      cruise.omega0 = v / r;
      cruise.alpha = 0.0;
      segments_.push_back(cruise);
      return "";
    }
    case PathKind::kWaypoints:
      return BuildWaypoints(plan);
    case PathKind::kNone:
      break;
  }
  return "";
}

std::string Trajectory::BuildWaypoints(const MotionPlan& plan) {
  const double a = plan.acceleration;
  const std::vector<Waypoint>& wp = plan.waypoints;
  if (wp.empty())
    return LineMessage(plan.line, "path = waypoints needs at least one waypoint line");
  const std::size_t n = wp.size();
  std::vector<Vec3> w(n + 1);  // w[0] the mark, w[i] waypoint i
  std::vector<Vec3> vel(n + 1);
  std::vector<double> duration(n + 1, 0.0);
  for (std::size_t i = 1; i <= n; ++i) {
    w[i] = wp[i - 1].enu;
    const Vec3 d = w[i] - w[i - 1];
    const double length = Norm(d);
    if (!(wp[i - 1].speed > 0.0))
      return LineMessage(wp[i - 1].line, "a waypoint needs a positive speed");
    if (length < 1e-3) {
      return LineMessage(wp[i - 1].line, "the waypoint lies within 1 mm of the point before it");
    }
    vel[i] = d * (wp[i - 1].speed / length);
    duration[i] = length / wp[i - 1].speed;
  }
  // Departure from rest at the mark: the blend from 0 to the first leg's
  // velocity begins as the static period ends.
  double blend = wp[0].speed / a;
  double nominal = plan.static_time + blend / 2.0;  // the straight legs' time at w[0]
  Quadratic(plan.static_time, w[0], {}, vel[1] * (1.0 / blend));
  double used = blend / 2.0;  // of the current leg, taken by the blend at its start
  for (std::size_t i = 1; i <= n; ++i) {
    const bool stop = i == n || wp[i - 1].pause > 0.0;
    const Vec3 next = stop ? Vec3{} : vel[i + 1];
    const double change = Norm(next - vel[i]);
    const double end_blend = change / a;
    if (used + end_blend / 2.0 > duration[i] + kTimeSlack) {
      return LineMessage(
          wp[i - 1].line,
          "the leg to this waypoint is too short for its speed changes at the acceleration "
          "bound (" +
              ExactText((used + end_blend / 2.0) * Norm(vel[i])) + " m needed, " +
              ExactText(duration[i] * Norm(vel[i])) + " m given)");
    }
    // Uniform motion between the blends.
    Quadratic(nominal + used, w[i - 1] + vel[i] * used, vel[i], {});
    const double arrival = nominal + duration[i];
    if (end_blend > 0.0) {
      Quadratic(arrival - end_blend / 2.0, w[i] - vel[i] * (end_blend / 2.0), vel[i],
                (next - vel[i]) * (1.0 / end_blend));
    }
    if (!stop) {
      nominal = arrival;
      used = end_blend / 2.0;
      continue;
    }
    // At rest at the waypoint: for the pause, or for good after the last.
    const double rest_from = arrival + end_blend / 2.0;
    Quadratic(rest_from, w[i], {}, {});
    if (i == n) {
      rest_.push_back({rest_from, kForever});
      break;
    }
    const double rest_to = rest_from + wp[i - 1].pause;
    rest_.push_back({rest_from, rest_to});
    blend = wp[i].speed / a;
    Quadratic(rest_to, w[i], {}, (vel[i + 1]) * (1.0 / blend));
    nominal = rest_to + blend / 2.0;
    used = blend / 2.0;
  }
  return "";
}

MotionState Trajectory::At(double t) const {
  MotionState state;
  if (segments_.empty()) return state;
  if (t < 0.0) t = 0.0;
  // The last segment that has begun.
  const auto after = std::upper_bound(segments_.begin(), segments_.end(), t,
                                      [](double time, const Segment& s) { return time < s.t0; });
  const Segment& s = *(after == segments_.begin() ? after : after - 1);
  const double tau = t - s.t0;
  if (s.arc) {
    const double theta = s.theta0 + s.omega0 * tau + 0.5 * s.alpha * tau * tau;
    const double rate = s.omega0 + s.alpha * tau;
    state.enu = {s.centre.x + s.radius * std::cos(theta), s.centre.y + s.radius * std::sin(theta),
                 s.centre.z};
    state.velocity = {-s.radius * rate * std::sin(theta), s.radius * rate * std::cos(theta), 0.0};
    return state;
  }
  state.enu = s.p0 + s.v0 * tau + s.a * (0.5 * tau * tau);
  state.velocity = s.v0 + s.a * tau;
  return state;
}

bool Trajectory::AtRest(double t) const {
  return std::any_of(rest_.begin(), rest_.end(), [t](const RestPeriod& r) {
    return t >= r.from - kTimeSlack && t <= r.to + kTimeSlack;
  });
}

}  // namespace sim
