// Simulated KAR runs through the exports (InitializeGps, ProcessNextEpoch,
// CloseGps), shared by the end-to-end KAR tests and their benchmark: the
// sets (one master, a remote driving a small circle about 3 km away from
// its first epoch, GPS and GLONASS), the run with its messages and its
// solutions kept by epoch, and the truth's DD integers as KAR holds them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "interface/talvo.h"
#include "tests/engine/epoch/sim_run.h"

namespace kar_test {

// One simulated set: the seed, the first epoch chosen for its sky, the
// carrier noise and the remote's place and the ionosphere.
struct KarSet {
  int seed = 1;
  const char* start = "";        // "YYYY-MM-DD hh:mm", GPS time
  double carrierNoise = 0.0105;  // cycles (L1 and L2), 0.0105 x 0.1903 m = 2 mm on L1
  int seconds = 360;             // s from the first to the last epoch
  const char* remoteMark = "";   // "lat lon height"; empty: the 3 km remote
  const char* ionosphere = "";   // scenario "ionosphere = ..." values; empty: none
  std::string events;            // scenario event lines added at the end
};

// The first epoch of each seed 1-20 (GPS time, "YYYY-MM-DD hh:mm"): the
// simulator draws its constellations from the seed and the first epoch, so
// each seed has its own: the first minute from 2026-04-14 00:00 whose sky
// holds 10 GPS and 8 GLONASS satellites above the 7 degree mask at the
// remote, none within 0.1 degrees of the mask at either station, and 9 or
// more GPS satellites 10 minutes later. Found by evaluating the simulator's
// sky minute by minute; the runs check the counts of their first solution.
const char* SeedStart(int seed);

// The 2 mm, 3 km set of a seed over `seconds`, from the seed's first epoch.
KarSet SeedSet(int seed, int seconds);

// The scenario text of a set.
std::string ScenarioText(const KarSet& set);

// A message of the run: the epoch (s after the first epoch, rounded) and
// its text, held in a fixed record so that keeping it allocates nothing.
struct Message {
  std::int64_t epoch = 0;
  char text[200] = {};
};

// The last solution the run gave for an epoch (a restore processes epochs
// again, the fixed solution replacing the float one).
struct EpochSolution {
  bool solved = false;
  std::int32_t code = 0;
  bool fixed = false;
  std::int32_t quality = 0;
  double east = 0.0, north = 0.0, up = 0.0;  // m, solution mark minus the truth's
  int gps = 0, glonass = 0;                  // satellites of the solution
  std::int32_t basePrn = 0;
};

struct KarRun {
  std::int32_t start = 0;  // InitializeGps
  std::int32_t end = 0;    // the call that ended the run
  std::string error;       // last-error text at the end
  std::vector<Message> messages;
  std::vector<EpochSolution> epochs;  // by epoch of the truth
  long calls = 0;                     // ProcessNextEpoch calls with a code of 0 or more
  long allocations = -1;              // from the second call to the close, when counted
  std::int64_t firstSolved = -1;      // epoch of the first solution given

  // The epochs at which a message starts with `text`.
  std::vector<std::int64_t> Times(const char* text) const;
  // The messages that start with `text`, in order.
  std::vector<const Message*> Starting(const char* text) const;
};

struct RunOptions {
  bool dual = true;           // dual-frequency carrier processing, else single frequency
  std::uint32_t karMode = 1;  // host KAR word: 1 automatic, 0 off
  std::string cfgExtra;       // .cfg lines added to the simulator's
  bool countAllocations = false;
};

// The RMS and the largest DD L1 ionospheric delay of a set (against the
// satellite of the smallest station-difference delay, mostly the highest,
// each minute), ppm of the baseline, from the truth's delays.
void IonoPpm(const sat_test::SimRun& set, double* rms, double* worst);

// Simulates the set into `out`; "" or the reason of the failure.
std::string MakeSet(const KarSet& set, sat_test::SimRun* out);

// A run of a simulated set through the exports with automatic KAR (host
// word 1), GLONASS on, the output files written into the set's folder.
KarRun RunKar(const sat_test::SimRun& set, const RunOptions& options);

// The truth's L1 DD integer of a PRN against the master (the master's
// carrier offset of 1000 cycles per PRN included): N(remote) - (N(master)
// + 1000 PRN) of the arcs that hold epoch k; false when either station has
// no arc there.
bool TruthSd(const sat_test::SimRun& set, int prn, std::int64_t k, std::int64_t* sd);

// Restored integers of each success ("  KAR success!"), in order, read
// from the verbose restore lines before it ("  Restoring PRN %d with N1=%d
// on baseline %s"; lines of a restore that failed are dropped).
struct Restored {
  int prn = 0;
  long n1 = 0;
};
std::vector<std::vector<Restored>> RestoredBySuccess(const KarRun& run);

// The check of the restored integers against the truth at epoch k: KAR's
// integer of PRN p against base b is -(sd(p) - sd(b)) (its misclosure is
// the DD range plus (N + DD phase) wavelengths, and the DD phase is minus
// the DD range over the wavelength plus the DD of the truth's integers).
// "" when every integer is the truth's against some GPS base tracked there
// (the same base for all), else what is wrong.
std::string CheckAgainstTruth(const sat_test::SimRun& set, std::int64_t k,
                              const std::vector<Restored>& restored);

}  // namespace kar_test
