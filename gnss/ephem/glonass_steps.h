// The GLONASS integrator's steps, shared by the single solutions of
// glonass_orbit.cpp and the paired ones of glonass_prepared.cpp, so that both
// form every value by the same operations in the same order: a plan of the
// steps for a span, one integration under way (a lane), the Runge-Kutta step
// and the light-time loop's passes. Internal to the ephemeris store.
#pragma once

#include <cmath>
#include <cstddef>

#include "gnss/core/constants.h"
#include "gnss/ephem/ephemeris_records.h"
#include "gnss/ephem/orbit_common.h"
#include "gnss/math/vec3.h"
#include "gnss/time/gps_time.h"

namespace glonass_steps {

constexpr double kMaxIntegration = 3600.0;  // s, farthest a record is integrated
constexpr double kReachTolerance = 1e-6;    // s, the steps must end this close to the target
constexpr double kLightTimeTol = 1e-12;     // s, change of the travel time that ends the loop
constexpr int kLightTimePasses = 10;        // passes of the travel-time loop at most

// The integrator's numbers: one double per value for a single
// integration, or a pair of doubles, one per integration, for two stepped
// together. Every operation on a pair is the IEEE operation on each half,
// so each half gets the bits of the single integration.
using Pair = double __attribute__((vector_size(16)));

__attribute__((always_inline)) inline double Root(double v) { return std::sqrt(v); }
__attribute__((always_inline)) inline Pair Root(Pair v) {
  return Pair{std::sqrt(v[0]), std::sqrt(v[1])};
}

// A state vector component by component: position (km) and velocity
// (km/s), or their derivatives.
template <typename T>
struct AxesOf {
  T x, y, z;
};
using Axes = AxesOf<double>;

// The velocity derivative (km/s^2) of the equations of motion at position p
// (km) and velocity v (km/s), acc being the luni-solar acceleration; the
// position derivative is the velocity itself. Inlined into every
// Runge-Kutta stage, so the stage keeps the state in registers.
template <typename T>
__attribute__((always_inline)) inline AxesOf<T> AccelerationAt(const AxesOf<T>& p,
                                                               const AxesOf<T>& v,
                                                               const AxesOf<T>& acc) {
  const T r2 = p.x * p.x + p.y * p.y + p.z * p.z;
  const T r = Root(r2);
  const T r3 = r2 * r;
  const T r5 = r3 * r2;
  const T z2_r2 = p.z * p.z / r2;
  const T j2 = kGlonassJ2Term / r5;
  const T central = kGlonassGm / r3;
  // The centrifugal term omega^2 joins the x and y accelerations, the
  // Coriolis term 2 omega v crosses them over.
  const T common = -j2 * (1.0 - 5.0 * z2_r2) - central + kGlonassOmega2;
  return AxesOf<T>{common * p.x + kGlonassTwoOmega * v.y + acc.x,
                   common * p.y - kGlonassTwoOmega * v.x + acc.y,
                   (-j2 * (3.0 - 5.0 * z2_r2) - central) * p.z + acc.z};
}

// AccelerationAt on plain arrays (GlnDerivatives, the record's own terms).
inline void Acceleration(double x, double y, double z, double vx, double vy, const double acc[3],
                         double out[3]) {
  const Axes a = AccelerationAt(Axes{x, y, z}, Axes{vx, vy, 0.0}, Axes{acc[0], acc[1], acc[2]});
  out[0] = a.x;
  out[1] = a.y;
  out[2] = a.z;
}

// a + c b, component by component.
template <typename T>
__attribute__((always_inline)) inline AxesOf<T> AddScaled(const AxesOf<T>& a, T c,
                                                          const AxesOf<T>& b) {
  return AxesOf<T>{a.x + c * b.x, a.y + c * b.y, a.z + c * b.z};
}

// The weighted sum s (k1 + 2 k2 + 2 k3 + k4) of the four stages' slopes,
// summed left to right.
template <typename T>
__attribute__((always_inline)) inline AxesOf<T> Weighted(T s, const AxesOf<T>& k1,
                                                         const AxesOf<T>& k2, const AxesOf<T>& k3,
                                                         const AxesOf<T>& k4) {
  return AxesOf<T>{s * (k1.x + 2.0 * k2.x + 2.0 * k3.x + k4.x),
                   s * (k1.y + 2.0 * k2.y + 2.0 * k3.y + k4.y),
                   s * (k1.z + 2.0 * k2.z + 2.0 * k3.z + k4.z)};
}

// One classical RK4 step of length h from (p, v), a1 being the velocity
// derivative at (p, v). The position derivative of each stage is the
// velocity the stage starts from, so only three accelerations are formed.
// The state stays in named values rather than arrays, so the compiler keeps
// it in registers between the stages; the operations and their order are
// the textbook step's.
template <typename T>
__attribute__((always_inline)) inline void RungeKuttaStep(AxesOf<T>& p, AxesOf<T>& v,
                                                          const AxesOf<T>& a1, const AxesOf<T>& acc,
                                                          T h) {
  const T half = 0.5 * h;
  const AxesOf<T> p2 = AddScaled(p, half, v);
  const AxesOf<T> v2 = AddScaled(v, half, a1);
  const AxesOf<T> a2 = AccelerationAt(p2, v2, acc);
  const AxesOf<T> p3 = AddScaled(p, half, v2);
  const AxesOf<T> v3 = AddScaled(v, half, a2);
  const AxesOf<T> a3 = AccelerationAt(p3, v3, acc);
  const AxesOf<T> p4 = AddScaled(p, h, v3);
  const AxesOf<T> v4 = AddScaled(v, h, a3);
  const AxesOf<T> a4 = AccelerationAt(p4, v4, acc);
  const T sixth = h / 6.0;
  const AxesOf<T> dp = Weighted(sixth, v, v2, v3, v4);
  const AxesOf<T> dv = Weighted(sixth, a1, a2, a3, a4);
  p = AxesOf<T>{p.x + dp.x, p.y + dp.y, p.z + dp.z};
  v = AxesOf<T>{v.x + dv.x, v.y + dv.y, v.z + dv.z};
}

// Steps of an integration over `span` (s): a count of equal steps of
// length h.
struct Plan {
  double span;
  int steps;
  double h;
};

enum class PlanResult { kOk, kFailed, kTooFar };

// The plan for integrating the record to `target`: the span folded by one
// week (records of the other week are handed out near the week start),
// steps of equal length, each between max_step and twice that once the span
// reaches max_step. kFailed for a span or step that is not a number or not
// positive, kTooFar beyond kMaxIntegration.
inline PlanResult PlanIntegration(const GlnEphRecord& record, double target, double max_step,
                                  Plan* plan) {
  const double span = TimeDiffWeekWrap(target, record.gps_ref_time);
  if (!std::isfinite(span) || !std::isfinite(max_step) || !(max_step > 0.0))
    return PlanResult::kFailed;
  if (std::fabs(span) > kMaxIntegration) return PlanResult::kTooFar;
  int steps = 1;
  if (std::fabs(span) >= max_step) steps = static_cast<int>(std::fabs(span) / max_step);
  if (steps < 1) steps = 1;
  *plan = Plan{span, steps, span / steps};
  return PlanResult::kOk;
}

// One integration under way: the state, the first stage's derivative of
// the next step, the luni-solar terms and the distance covered (s).
struct Lane {
  Axes p, v, a1;
  Axes acc;
  double h;
  double reached;
};

// The lane at the record's state; the first stage of the first step is the
// record's own derivative.
inline Lane StartLane(const GlnEphRecord& record, const GlnStartTerms& start, const Plan& plan) {
  return Lane{Axes{record.pos[0], record.pos[1], record.pos[2]},
              Axes{record.vel[0], record.vel[1], record.vel[2]},
              Axes{start.acc[0], start.acc[1], start.acc[2]},
              Axes{record.acc[0], record.acc[1], record.acc[2]},
              plan.h,
              0.0};
}

// Step `step` (0 first) of one lane.
__attribute__((always_inline)) inline void Advance(Lane& lane, int step) {
  if (step > 0) lane.a1 = AccelerationAt(lane.p, lane.v, lane.acc);
  RungeKuttaStep(lane.p, lane.v, lane.a1, lane.acc, lane.h);
  lane.reached += lane.h;
}

// The two lanes' components side by side, and back.
inline AxesOf<Pair> Join(const Axes& a, const Axes& b) {
  return AxesOf<Pair>{Pair{a.x, b.x}, Pair{a.y, b.y}, Pair{a.z, b.z}};
}
inline void Split(const AxesOf<Pair>& j, Axes* a, Axes* b) {
  *a = Axes{j.x[0], j.y[0], j.z[0]};
  *b = Axes{j.x[1], j.y[1], j.z[1]};
}

// Steps 0..steps-1 of two lanes taken together, each pair of values in one
// register, so that the two integrations' chains of dependent operations
// run side by side.
inline void AdvancePair(Lane& a, Lane& b, int steps) {
  AxesOf<Pair> p = Join(a.p, b.p);
  AxesOf<Pair> v = Join(a.v, b.v);
  AxesOf<Pair> a1 = Join(a.a1, b.a1);
  const AxesOf<Pair> acc = Join(a.acc, b.acc);
  const Pair h{a.h, b.h};
  Pair reached{a.reached, b.reached};
  for (int s = 0; s < steps; ++s) {
    if (s > 0) a1 = AccelerationAt(p, v, acc);
    RungeKuttaStep(p, v, a1, acc, h);
    reached += h;
  }
  Split(p, &a.p, &b.p);
  Split(v, &a.v, &b.v);
  Split(a1, &a.a1, &b.a1);
  a.reached = reached[0];
  b.reached = reached[1];
}

// The lane's state in m and m/s; false when its steps did not reach the
// span.
inline bool FinishLane(const Lane& lane, const Plan& plan, double position[3], double velocity[3]) {
  if (std::fabs(lane.reached - plan.span) > kReachTolerance) return false;
  position[0] = lane.p.x * kMetresPerKilometre;
  position[1] = lane.p.y * kMetresPerKilometre;
  position[2] = lane.p.z * kMetresPerKilometre;
  velocity[0] = lane.v.x * kMetresPerKilometre;
  velocity[1] = lane.v.y * kMetresPerKilometre;
  velocity[2] = lane.v.z * kMetresPerKilometre;
  return true;
}

// The light-time loop of one satellite and receiver: the receive time t
// (clock applied), the travel time tau of the next pass, and whether the
// record predates PZ-90.02.
struct LightTime {
  const GlnEphRecord* record;
  const double* receiver;
  double t;
  double tau;
  bool old_frame;
};

// The time the next pass integrates to: t - tau, less the drift over
// t - reference.
inline double PassTarget(const LightTime& loop) {
  return loop.t - loop.tau -
         TimeDiffWeekWrap(loop.t, loop.record->gps_ref_time) * loop.record->drift;
}

// A pass's satellite position p (m, frame of transmission): true when the
// travel time has settled, with the position turned to the frame of
// reception; else the loop's tau for the next pass.
inline bool SettlePass(LightTime& loop, double p[3], double position[3]) {
  // Broadcasts before the switch to PZ-90.02 need the old frame rotation;
  // later frames agree with WGS84 within decimetres.
  if (loop.old_frame) {
    p[0] = p[0] - kPz90RotationZ * p[1];
    p[1] = p[1] + kPz90RotationZ * p[0];
  }
  const double rho = EcefDistance(p, loop.receiver);
  if (std::fabs(rho / kSpeedOfLight - loop.tau) <= kLightTimeTol) {
    // The frame turned to the time of reception; the velocity stays in the
    // frame of transmission.
    TurnToReceptionFrame(p, rho, position);
    return true;
  }
  loop.tau = rho / kSpeedOfLight;
  return false;
}

}  // namespace glonass_steps
