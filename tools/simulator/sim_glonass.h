// GLONASS satellites of the simulator: one trajectory per satellite of the
// broadcast equations of motion (central term, J2, the rotating frame's
// centrifugal and Coriolis terms and a constant luni-solar acceleration),
// integrated once by our own fourth-order Runge-Kutta with a small step,
// the broadcast records sampled from it, and the signal path to a receiver.
//
// Every record is a state of the one trajectory, so the truth does not
// depend on which record a reader picks, and a reader that integrates a
// record with the same equations reproduces the truth up to its own
// truncation error.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/simulator/sim_geodesy.h"
#include "tools/simulator/sim_orbit.h"

namespace sim {

// Position (m) and velocity (m/s), earth-fixed.
struct OrbitState {
  Vec3 position, velocity;
};

// Time derivative of a state: the velocity and the acceleration of the
// broadcast model, with `extra` (m/s^2) added as the luni-solar term.
OrbitState GlonassDerivative(const OrbitState& state, const Vec3& extra);
// One classical Runge-Kutta step of h seconds (any sign).
OrbitState RungeKuttaStep(const OrbitState& state, const Vec3& extra, double h);

// A trajectory sampled every kNodeSpacing seconds from t0 (s on the
// simulator's own time axis); between nodes it is carried by steps of at
// most kSubStep seconds, so any instant is reached to well under 1 um of
// the trajectory through the nodes.
class GlonassTrajectory {
 public:
  static constexpr double kNodeSpacing = 60.0;  // s
  static constexpr double kSubStep = 10.0;      // s
  GlonassTrajectory() = default;
  GlonassTrajectory(const OrbitState& start, const Vec3& extra, double t0, double t1);
  OrbitState At(double t) const;
  const Vec3& Extra() const { return extra_; }

 private:
  std::vector<OrbitState> nodes_;
  Vec3 extra_;
  double t0_ = 0.0;
};

// One GLONASS satellite: slot 1-24 (PRN 32 + slot), frequency channel k
// (antipodal satellites of a plane share it), its trajectory and its clock
// c(t) = a0 + a1 (t - t0), without a relativistic term (the broadcast clock
// holds it).
struct GlonassSatellite {
  int prn = 0;
  int slot = 0;
  int channel = 0;            // k, -7 .. +6
  double clock_a0 = 0.0;      // s at the trajectory's t0
  double clock_a1 = 0.0;      // s/s
  double clock_offset = 0.0;  // s, the record's further clock offset term
  GlonassTrajectory trajectory;
  double L1() const;  // Hz
  double L2() const;  // Hz
  double Clock(double t) const { return clock_a0 + clock_a1 * t; }
};

// One broadcast record as the .epp keyword form holds it: reference time of
// day in Moscow time (whole seconds), clock terms and the state in PZ-90
// (km, km/s, km/s^2). The GPS reference time is
//   Tkb + bias + offset - 10800 + (GPS - UTC)   (modulo the day),
// the instant of the state; bias + offset - drift (t - ref) is the
// correction added to the satellite's time to reach system time, the
// negative of the satellite's clock offset.
struct GlonassRecord {
  int prn = 0;
  int slot = 0;
  int channel = 0;
  std::int64_t grid_ms = 0;  // GPS ms of the half-hour the record belongs to
  std::int32_t tkb = 0;      // s of the Moscow day
  double drift = 0.0;        // s/s
  double bias = 0.0;         // s
  double offset = 0.0;       // s
  double pos[3] = {0, 0, 0}, vel[3] = {0, 0, 0}, acc[3] = {0, 0, 0};
};

// The GLONASS sky of a scenario: 24 satellites in three planes of 64.8
// degrees, eight slots each, drawn from the seed, their trajectories over
// [first_ms - margin, last_ms + margin] and their records every 30 minutes
// from one half-hour before the first epoch's to one after the last's.
// The time axis of the trajectories and clocks is seconds after origin_ms.
class GlonassSky {
 public:
  GlonassSky() = default;
  GlonassSky(std::uint64_t seed, std::int64_t first_ms, std::int64_t last_ms, int gps_minus_utc);
  bool empty() const { return satellites_.empty(); }
  // The satellite of a PRN, or null.
  const GlonassSatellite* Satellite(int prn) const;
  const std::vector<GlonassSatellite>& Satellites() const { return satellites_; }
  const std::vector<GlonassRecord>& Records() const { return records_; }
  // Seconds on the trajectories' axis of a GPS time.
  double Axis(const GpsTime& t) const;
  // The signal received at `reception` by a receiver at rest at `receiver`,
  // like TraceSignal: transmission position rotated into the frame of the
  // reception instant, range and the satellite clock at transmission.
  SignalPath Trace(const GlonassSatellite& sat, const GpsTime& reception,
                   const Vec3& receiver) const;

 private:
  std::int64_t origin_ms_ = 0;
  std::vector<GlonassSatellite> satellites_;
  std::vector<GlonassRecord> records_;
};

}  // namespace sim
