// Observation simulator: from a scenario, one RVX file per station (new
// generation with L2 blocks), the .epp file of the broadcast records used,
// a .cfg that processes the set and the truth file.
//
// Model of every observable of station r, satellite s at RcvTime t (the
// interval grid, alike at every station):
//   receiver clock     dt_r = RcvTime - corrected time (both written as f64)
//   reception          T = corrected time, true GPS time
//   transmission       T - tau, tau = |R3(omega_e tau) x_s(T - tau) - x_r| / c
//   range              rho = c tau; satellite clock dt_s at T - tau (IS-GPS-200,
//                      relativistic term included, no group delay)
//   C/A and P2 code    rho + c (dt_r - dt_s) + noise                    (m)
//   L1, L2 carrier     -(rho + c (dt_r - dt_s)) / lambda + N + noise    (cycles)
//   L1 Doppler         -d(rho + c dt_r - c dt_s)/dt / lambda1 + noise   (Hz)
// x_r is the antenna reference point, the mark raised by the antenna height
// along the normal.
//
// Features the scenario may add (all off by default):
//   GLONASS            satellites 33-56 on their integrated trajectories
//                      (sim_glonass.h), carriers in each one's own
//                      wavelengths, clock without a relativistic term
//   troposphere        T = Saastamoinen of the standard atmosphere at the
//                      antenna reference point + residual / sin E; codes +T,
//                      carriers -T / lambda
//   ionosphere         I1 = the shell's delay on the satellite's L1 at the
//                      reception time (sim_atmosphere.h), I2 = I1 (f1/f2)^2;
//                      C/A +I1, P2 +I2, L1 +I1 / lambda1, L2 +I2 / lambda2
//   antenna profile    L1 + c1 / lambda1, L2 + (c2 + sin E x offset) / lambda2,
//                      c1, c2 the profile's corrections at E; codes untouched
//                      (what the engine takes off again with APPLY_ANT = ON);
//                      the L2 offset alone also without the profile
// Doppler keeps the rate of range and clocks only.
#pragma once

#include <string>
#include <vector>

#include "tools/simulator/sim_atmosphere.h"
#include "tools/simulator/sim_glonass.h"
#include "tools/simulator/sim_motion.h"
#include "tools/simulator/sim_orbit.h"
#include "tools/simulator/sim_scenario.h"
#include "tools/simulator/sim_truth.h"

namespace sim {

struct SimFiles {
  std::string cfg, epp, truth;
  std::vector<std::string> rvx;  // one per station, in scenario order
  std::string sp3;               // <prefix>.sp3 with sp3 = on, else empty
  std::string ionex;             // <prefix>.ionex with an ionosphere, else empty
  std::string adf;               // <folder>/MANUFACT.ADF with the antenna profile, else empty
  std::string datum;             // <folder>/Manufact.dtm with datum_file = on, else empty
  std::string legacy_cfg;        // <prefix>_legacy.cfg with a legacy master, else empty
};

struct SimResult {
  SimFiles files;
  SimTruth truth;
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

struct SimOptions {
  // The folder the .cfg names its files in ("examples": examples/<file>),
  // for a .cfg read from another folder than the set's; empty: absolute
  // paths.
  std::string cfg_folder;
  // False: the result's truth leaves out the records of every epoch (clocks,
  // delays, motion), which the truth file alone then holds, so that the
  // memory Simulate needs does not grow with the length of the set.
  bool epoch_truth = true;
  // A station index (a master): <prefix>_legacy.cfg, the .cfg in the legacy
  // engine's form with that master alone, is written as well; -1 none.
  int legacy_master = -1;
};

// Writes <folder>/<prefix>.cfg, .epp, .truth and <prefix>_<station>.rvx
// (the folder must exist). The .cfg names the files by absolute path unless
// the options give a folder for them. The RVX records and the truth's
// records of an epoch are written as the epoch is simulated.
SimResult Simulate(const SimScenario& scenario, const std::string& folder,
                   const std::string& prefix, const SimOptions& options = {});

// Where a station is at epoch k of the scenario: its mark and antenna
// reference point (the mark raised by the antenna height along the normal
// of the mark's own position) at t s after the first epoch, and the
// reference point's velocity. A station without path stays as `station`.
struct StationState {
  TruthStation at;
  Vec3 velocity;  // m/s, ECEF
  bool moving = false;
};
StationState StationAt(const TruthStation& station, const Trajectory& trajectory, double t);

// The broadcast records that Simulate writes for the scenario: every
// satellite from one TOE before the first epoch's two-hour slot to one TOE
// after the last epoch's.
GpsRecordSet ScenarioRecords(const SimScenario& scenario);

// The true mark and antenna reference point of each station, as the truth
// holds them (a master's mark is where its MASTER_POS text puts it).
std::vector<TruthStation> ScenarioStations(const SimScenario& scenario);

// Everything in the sky of a scenario: the GPS records, the GLONASS
// satellites (none without glonass = on) and the ionosphere shell (used
// only with an ionosphere).
struct SimSky {
  GpsRecordSet gps;
  GlonassSky glonass;
  bool ionosphere = false;
  IonoShell shell;
  std::int64_t first_map_ms = 0, last_map_ms = 0;  // IONEX map epochs
};
SimSky ScenarioSky(const SimScenario& scenario);
// First epoch and count of the SP3 file: from three hours before the first
// epoch's quarter hour, whole six-hour arcs past three hours after the last.
void Sp3Span(const SimScenario& scenario, std::int64_t* first_ms, int* epochs);

// The observables of one satellite without noise, from the model above.
struct ModelObservation {
  SignalPath path;
  double elevation = 0.0;     // rad, at the antenna reference point
  double code = 0.0;          // m
  double l1 = 0.0, l2 = 0.0;  // cycles, without N
  double doppler = 0.0;       // Hz
  // With the features of the full model (ModelOf):
  double p2 = 0.0;                 // m, L2 code (equal to code without ionosphere)
  double tropo = 0.0, iono = 0.0;  // m, delays put in (iono on the satellite's L1)
  double wavelength1 = kL1Wavelength, wavelength2 = kL2Wavelength;  // m
};
// The record nearest the reception time is used.
// A moving receiver passes its velocity (ECEF, m/s) for the Doppler.
ModelObservation ModelAt(const GpsRecordSet& records, const TruthStation& station, int prn,
                         const GpsTime& rcv_time, double receiver_clock, double clock_drift,
                         const Vec3& velocity = {});
// The full model of any PRN (GPS 1-32, GLONASS 33-56): geometry, clocks and
// the scenario's atmosphere and antenna terms; `station` indexes the
// scenario's stations. Null-model (elevation -pi) for a PRN the sky lacks.
ModelObservation ModelOf(const SimSky& sky, const SimScenario& scenario,
                         const TruthStation& station, std::size_t station_index, int prn,
                         const GpsTime& rcv_time, double receiver_clock, const Vec3& velocity = {});
// The tropospheric delay (m) without residual at a point, elevation (rad)
// and full GPS seconds: Saastamoinen with the standard atmosphere.
double ModelTropo(const Geodetic& point, double elevation, double full_gps_seconds);

}  // namespace sim
