// Truth of a simulated observation set: where each station stands, each
// receiver's clock at every epoch, and every integer ambiguity with its span
// of epochs. Written as a text file beside the set and read back by
// ReadTruth; numbers are written in their shortest exact form, so the values
// read are the values simulated.
//
// File layout, one record a line, fields separated by one blank:
//   $SIMTRUTH 1
//   seed <n>
//   epochs <count> <interval ms> <first epoch: full week> <s of week>
//   station <index> <name> MASTER|REMOTE <receiver type> <antenna height m>
//   mark <index> <x> <y> <z> <lat> <lon> <height>     ground mark, ECEF m and WGS84
//   arp <index> <x> <y> <z> <lat> <lon> <height>      antenna reference point
//   clock <epoch> <clock of station 0> <clock of station 1> ...   s, receiver clock
//   amb <station> <prn> L1|L2 <integer> <first epoch> <last epoch>
//   glonass <prn> <k>                                  frequency channel of a GLONASS PRN
//   delay <epoch> <station> <prn> <tropo> <iono>       m: the tropospheric delay of code and
//                                                      carrier and the ionospheric delay of
//                                                      the satellite's own L1 code (its L1
//                                                      carrier is advanced by as much, L2
//                                                      by (f1/f2)^2 as much)
//   pos <epoch> <station> <mark x y z> <arp x y z> <vx vy vz>
//                                                      a moving station at the epoch's true
//                                                      reception instant (RcvTime - clock):
//                                                      ECEF m and the ARP's velocity, m/s
//   span <station> STATIC|KINEMATIC <first epoch> <last epoch>
//                                                      epochs flagged static or kinematic
//   slip <epoch> <station> <prn> L1|L2 <cycles> RESET|KEEP
//                                                      carrier jump from the epoch on (a new
//                                                      amb record starts there); RESET: the
//                                                      lock time restarts at 0 there
//   gap <station> <first epoch> <last epoch>           epochs absent from the station's file
//   loss <station> <prn> <first epoch> <last epoch>    satellite not tracked there
//   nol2 <station> <prn> <first epoch> <last epoch>    no L2 code and carrier there (the L2
//                                                      integer goes on, the L2 lock time
//                                                      restarts after)
//   blunder <epoch> <station> <prn> CA|P2|L1|L2 <size> m or cycles added at that epoch only
//   sets <prn> <epoch>                                 tracked at no station from the epoch on
//   end
// The glonass and delay records appear only when those features are on,
// pos and span records only for a moving station, the event records only
// for the scenario's events.
// The receiver clock is RcvTime minus the corrected receive time written in
// the station's RVX file for that epoch; carriers and codes carry it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/simulator/sim_geodesy.h"
#include "tools/simulator/sim_time.h"

namespace sim {

struct TruthStation {
  std::string name;
  bool master = true;
  std::int32_t receiver_type = 0;
  double antenna_height = 0.0;  // m
  Vec3 mark_ecef, arp_ecef;     // m
  Geodetic mark, arp;           // WGS84
};

// One arc of one station, satellite and frequency: the integer N of
// carrier = -(range + clock terms)/wavelength + N over epochs first..last.
struct TruthAmbiguity {
  int station = 0;
  int prn = 0;
  int frequency = 1;  // 1 L1, 2 L2
  std::int64_t integer = 0;
  std::int64_t first_epoch = 0;
  std::int64_t last_epoch = 0;
};

// A GLONASS PRN and its frequency channel k.
struct TruthChannel {
  int prn = 0;
  int channel = 0;
};

// The atmospheric delays put into one observation.
struct TruthDelay {
  std::int64_t epoch = 0;
  int station = 0;
  int prn = 0;
  double tropo = 0.0;  // m, code and carrier delayed alike
  double iono = 0.0;   // m, on the satellite's L1 frequency
};

// A moving station at one epoch.
struct TruthMotion {
  std::int64_t epoch = 0;
  int station = 0;
  Vec3 mark, arp;  // m, ECEF
  Vec3 velocity;   // m/s, ECEF, of the antenna reference point
};

// Epochs first..last of a station flagged alike.
struct TruthSpan {
  int station = 0;
  bool kinematic = false;
  std::int64_t first = 0, last = 0;
};

// An event as it went into the files.
enum class TruthEventKind { kSlip, kGap, kLoss, kBlunder, kSets, kNoL2 };
enum class TruthSignal { kCa, kP2, kL1, kL2 };
struct TruthEvent {
  TruthEventKind kind = TruthEventKind::kSlip;
  std::int64_t first = 0, last = 0;  // epochs (one epoch: first = last)
  int station = -1;                  // none for kSets
  int prn = 0;
  TruthSignal signal = TruthSignal::kL1;  // slips and blunders
  double size = 0.0;                      // cycles, or m for code blunders
  bool reset = false;                     // slip: lock time restarted
};

struct SimTruth {
  std::uint64_t seed = 0;
  std::int64_t epoch_count = 0;
  std::int32_t interval_ms = 0;
  GpsTime first_epoch;
  std::vector<TruthStation> stations;
  std::vector<std::vector<double>> clocks;  // [epoch][station], s
  std::vector<TruthAmbiguity> ambiguities;
  std::vector<TruthChannel> glonass;  // GLONASS PRNs in ascending order
  std::vector<TruthDelay> delays;     // by epoch, station, PRN
  std::vector<TruthMotion> motion;    // by epoch, station
  std::vector<TruthSpan> spans;       // by station, then epoch
  std::vector<TruthEvent> events;     // in the order applied

  // The frequency channel of a GLONASS PRN; false when the PRN has none.
  bool GlonassChannel(int prn, int* channel) const;
  // The state of a moving station at an epoch, or null.
  const TruthMotion* MotionAt(std::int64_t epoch, int station) const;
  // True when the station's epoch is absent from its file (a gap).
  bool InGap(int station, std::int64_t epoch) const;
  // The satellite has no L2 at the station at the epoch (a nol2 event).
  bool NoL2(int station, int prn, std::int64_t epoch) const;
  // The delays of one observation, or null.
  const TruthDelay* DelayAt(std::int64_t epoch, int station, int prn) const;

  // RcvTime of an epoch (week, s of week), on the interval grid.
  GpsTime EpochTime(std::int64_t epoch) const;
  // The ambiguity of a station, PRN and frequency at an epoch, or null.
  const TruthAmbiguity* AmbiguityAt(int station, int prn, int frequency, std::int64_t epoch) const;
};

struct TruthRead {
  SimTruth truth;
  std::string error;  // "line N: ..." or the open failure; empty on success
  bool ok() const { return error.empty(); }
};

std::string TruthText(const SimTruth& truth);
// The parts of TruthText in file order, for a writer that streams the
// records of every epoch: the head (seed, epochs, station, mark and arp
// records), one clock record, the amb and glonass records, one delay
// record, one pos record, and the tail (span and event records, end).
std::string TruthHeadText(const SimTruth& truth);
std::string TruthClockLine(std::int64_t epoch, const std::vector<double>& clocks);
std::string TruthArcsText(const SimTruth& truth);
std::string TruthDelayLine(const TruthDelay& delay);
std::string TruthMotionLine(const TruthMotion& motion);
std::string TruthTailText(const SimTruth& truth);
bool WriteTruth(const std::string& path, const SimTruth& truth);
TruthRead ParseTruth(const std::string& text);
TruthRead ReadTruth(const std::string& path);

// Double-difference integers of one baseline at one epoch, as the engine
// holds them: satellite s against base b, remote minus master,
//   L1: (Nr_s - Nm_s) - (Nr_b - Nm_b) - 1000 (s - b)
//   L2: (Nr_s - Nm_s) - (Nr_b - Nm_b) + 500 (s - b)
// (the line-up adds 1000 p cycles to a master's L1 carrier and -500 p to its
// L2 carrier). One entry per satellite other than b tracked at both stations
// on both frequencies; empty when b is not.
struct DdInteger {
  int prn = 0;
  std::int64_t l1 = 0;
  std::int64_t l2 = 0;
};
std::vector<DdInteger> DdIntegers(const SimTruth& truth, int master, int remote, int base_prn,
                                  std::int64_t epoch);

}  // namespace sim
