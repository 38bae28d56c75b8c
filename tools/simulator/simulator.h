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
// No atmosphere, no antenna phase-centre model: x_r is the antenna
// reference point, the mark raised by the antenna height along the normal.
#pragma once

#include <string>
#include <vector>

#include "tools/simulator/sim_orbit.h"
#include "tools/simulator/sim_scenario.h"
#include "tools/simulator/sim_truth.h"

namespace sim {

struct SimFiles {
  std::string cfg, epp, truth;
  std::vector<std::string> rvx;  // one per station, in scenario order
};

struct SimResult {
  SimFiles files;
  SimTruth truth;
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

// Writes <folder>/<prefix>.cfg, .epp, .truth and <prefix>_<station>.rvx
// (the folder must exist). The .cfg names the files by absolute path.
SimResult Simulate(const SimScenario& scenario, const std::string& folder,
                   const std::string& prefix);

// The broadcast records that Simulate writes for the scenario: every
// satellite from one TOE before the first epoch's two-hour slot to one TOE
// after the last epoch's.
GpsRecordSet ScenarioRecords(const SimScenario& scenario);

// The true mark and antenna reference point of each station, as the truth
// holds them (a master's mark is where its MASTER_POS text puts it).
std::vector<TruthStation> ScenarioStations(const SimScenario& scenario);

// The observables of one satellite without noise, from the model above.
struct ModelObservation {
  SignalPath path;
  double elevation = 0.0;     // rad, at the antenna reference point
  double code = 0.0;          // m
  double l1 = 0.0, l2 = 0.0;  // cycles, without N
  double doppler = 0.0;       // Hz
};
// The record nearest the reception time is used.
ModelObservation ModelAt(const GpsRecordSet& records, const TruthStation& station, int prn,
                         const GpsTime& rcv_time, double receiver_clock, double clock_drift);

}  // namespace sim
