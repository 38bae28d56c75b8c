// Synthetic dual-frequency station data with a known ionosphere, written
// through the RVX writer: the truth behind the ionospheric arc tests and the
// smoothing benchmark.
//
// Observables follow the project's sign convention (f1, f2 the GPS L1 and L2
// frequencies, I1 the L1 delay, I2 = I1 x (f1 / f2)^2):
//   C1 = P1 = rho + I1 + noise,   P2 = rho + I2 + noise               (m)
//   L1 = -(rho - I1) / lambda1 + N1,   L2 = -(rho - I2) / lambda2 + N2  (cycles)
// so the correction to add to the L1 code is -I1.
#pragma once

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/temp_file.h"
#include "tools/rvx_writer/rvx_writer.h"

namespace iono_test {

struct IonoSat {
  int prn = 1;
  // L1 delay, m: mean + amplitude x sin(2 pi elapsed / period) + slope x elapsed.
  double mean = 5.0;
  double amplitude = 0.0;
  double period = 3600.0;      // s
  double slope = 0.0;          // m/s
  double code_sigma = 0.0;     // m, white noise of each code
  double n1 = 1234567.0;       // L1 ambiguity, cycles
  double n2 = -7654321.0;      // L2 ambiguity, cycles
  double lock_start = -100.0;  // elapsed s at which lock began on both frequencies
};

struct IonoScenario {
  double t0 = 302400.0;   // s of week of the first epoch
  double interval = 1.0;  // s
  int epochs = 600;
  std::vector<IonoSat> sats;
  unsigned seed = 20260101u;
};

// L1 delay (m) of the satellite at `elapsed` seconds after the first epoch.
double L1Delay(const IonoSat& sat, double elapsed);
// The correction the smoothing should give: minus the L1 delay, m.
inline double TrueCorrection(const IonoSat& sat, double elapsed) { return -L1Delay(sat, elapsed); }
// Seconds of week of epoch k (wrapping at the week's end).
double EpochTime(const IonoScenario& s, int k);
// Epoch time in ms as the reader keeps it: trunc((t + 0.0005) x 1000).
std::uint32_t EpochMs(const IonoScenario& s, int k);
// Carrier ionosphere change (m) of a change of the ambiguities by d1 L1 and
// d2 L2 cycles: (d1 lambda1 - d2 lambda2) x f2^2 / (f1^2 - f2^2).
double CarrierChange(double d1, double d2);

// The channel of one satellite at epoch k (noise drawn from rng).
RvxWriterChannel MakeChannel(const IonoScenario& s, const IonoSat& sat, int k, std::mt19937& rng);
// The epoch record of epoch k without channels.
RvxWriterEpoch MakeEpoch(const IonoScenario& s, int k);
// All epochs of the scenario.
std::vector<RvxWriterEpoch> MakeEpochs(const IonoScenario& s);

// Applies fn to the PRN's channel in epochs from..to-1 (those that hold it).
void ForChannel(std::vector<RvxWriterEpoch>& epochs, int prn, int from, int to,
                const std::function<void(RvxWriterChannel&, int)>& fn);

// A new-generation RVX file in the temporary folder, removed with the object.
class IonoFile {
 public:
  IonoFile() = default;
  IonoFile(const IonoFile&) = delete;
  IonoFile& operator=(const IonoFile&) = delete;
  // The epochs, written in one go (again: the file is replaced).
  bool Write(const std::vector<RvxWriterEpoch>& epochs);
  // The scenario, one epoch at a time (large files).
  bool Stream(const IonoScenario& s);
  const char* path() const { return file_.Path().c_str(); }

 private:
  platform::TempFile file_;
};

}  // namespace iono_test
