// GPS broadcast orbits and clocks of the simulator, computed by the
// published algorithm of IS-GPS-200 (user algorithm for ephemeris
// determination, table 20-IV; satellite clock correction, 20.3.3.3.3.1)
// without group delay, and the signal path from a satellite to a receiver
// with light time and earth rotation.
//
// The constellation is one nominal orbit per satellite; its broadcast
// records at different reference times are exact re-expressions of that one
// orbit (mean anomaly, node and inclination carried along their rates, clock
// bias along its drift), so that any record of a satellite gives the same
// position and clock up to rounding, and the truth does not depend on which
// record a reader picks.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/simulator/sim_constants.h"
#include "tools/simulator/sim_geodesy.h"
#include "tools/simulator/sim_time.h"

namespace sim {

// One broadcast GPS ephemeris and clock record. Angles in radians, rates in
// rad/s. `week` is the full week that holds TOE (a TOE of 0 belongs to the
// week it starts).
struct GpsEphemeris {
  int prn = 0;
  std::int32_t week = 0;
  std::int32_t toe = 0;  // s of week; the clock reference time TOC equals it
  int iode = 0;
  double af0 = 0.0;                                   // s
  double af1 = 0.0;                                   // s/s
  double af2 = 0.0;                                   // s/s^2
  double crs = 0.0, crc = 0.0;                        // m
  double cus = 0.0, cuc = 0.0, cis = 0.0, cic = 0.0;  // rad
  double delta_n = 0.0;                               // rad/s
  double m0 = 0.0;
  double e = 0.0;
  double sqrt_a = 0.0;  // m^(1/2)
  double omega0 = 0.0;  // longitude of the node at the start of `week`
  double i0 = 0.0;
  double omega = 0.0;  // argument of perigee
  double omega_dot = 0.0;
  double idot = 0.0;

  GpsTime ToeTime() const { return {week, static_cast<double>(toe)}; }
};

// Position (ECEF, m, frame of the instant) and eccentric anomaly of a record
// at tk seconds after its TOE (any sign, no folding: tk is a true difference).
struct OrbitPoint {
  Vec3 ecef;
  double eccentric_anomaly = 0.0;  // rad
};
OrbitPoint GpsOrbitAt(const GpsEphemeris& eph, double tk);
// Satellite clock offset (s) at dt seconds after TOC, with the relativistic
// term of the eccentric anomaly at that instant.
double GpsClockAt(const GpsEphemeris& eph, double dt, double eccentric_anomaly);

// The record of the same orbit and clock at another TOE (full week and s).
GpsEphemeris ReexpressEphemeris(const GpsEphemeris& eph, const GpsTime& toe);

// The nominal constellation: 32 satellites in six planes of 55 degrees
// inclination with eccentricities of 0.001 to 0.01, harmonic corrections of
// realistic size and clock biases within 0.2 ms, all drawn from the seed,
// expressed at the reference TOE.
std::vector<GpsEphemeris> MakeConstellation(std::uint64_t seed, const GpsTime& reference_toe);

// The signal received at `reception` (true GPS time) by a receiver at rest
// at `receiver` (ECEF): transmission time, satellite position rotated into
// the earth-fixed frame of the reception instant, geometric range and the
// satellite clock offset at transmission.
struct SignalPath {
  double travel_time = 0.0;      // s
  Vec3 satellite;                // m, frame of the reception instant
  double range = 0.0;            // m
  double satellite_clock = 0.0;  // s
};
SignalPath TraceSignal(const GpsEphemeris& eph, const GpsTime& reception, const Vec3& receiver);

// Broadcast records of every satellite, kept per PRN in the order added.
class GpsRecordSet {
 public:
  GpsRecordSet() : by_prn_(kGpsPrnCount + 1) {}
  // Records of a PRN outside 1..32 are ignored.
  void Add(const GpsEphemeris& eph);
  // The record of the PRN whose TOE is nearest to t (the earlier of two
  // equally near); null when the PRN has none.
  const GpsEphemeris* Nearest(int prn, const GpsTime& t) const;
  const std::vector<GpsEphemeris>& OfPrn(int prn) const;

 private:
  std::vector<std::vector<GpsEphemeris>> by_prn_;
};

}  // namespace sim
