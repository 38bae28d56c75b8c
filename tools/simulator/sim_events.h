// The scenario's events by epoch, station and satellite, as the simulator
// applies them, and which of them have reached the files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/simulator/sim_scenario.h"
#include "tools/simulator/sim_truth.h"

namespace sim {

class EventBook {
 public:
  // Events with their station index and epochs (times on the grid).
  EventBook(const SimScenario& scenario);

  // The station has no epoch in its file at epoch k.
  bool InGap(std::size_t station, std::int64_t k) const;
  // The satellite is not tracked at the station at epoch k (a loss, or it
  // has set). `candidate` tells that it would have been tracked; the event
  // that removes it has then reached the files.
  bool Dropped(std::size_t station, int prn, std::int64_t k, bool candidate);
  // The tracked satellite has no L2 at the station at epoch k; the event
  // has then reached the files.
  bool NoL2(std::size_t station, int prn, std::int64_t k);
  // A "sets = base" event due at epoch k: true, with the event's index, when
  // one still waits for its PRN.
  bool BaseDue(std::int64_t k, std::size_t* index) const;
  void SetBase(std::size_t index, int prn);

  // Slips of the satellite at the station at epoch k: per carrier (1, 2)
  // the cycles (0: none) and the lock reset.
  struct Slip {
    std::int64_t cycles[3] = {0, 0, 0};
    bool reset[3] = {false, false, false};
  };
  Slip SlipAt(std::size_t station, int prn, std::int64_t k);
  // Blunders at epoch k, added to C/A code, P2 code (m), L1 and L2 (cycles).
  struct Blunder {
    double ca = 0.0, p2 = 0.0, l1 = 0.0, l2 = 0.0;
  };
  Blunder BlunderAt(std::size_t station, int prn, std::int64_t k);

  // "" when every event reached the files, else the first one's complaint
  // with its line.
  std::string Unapplied(const SimScenario& scenario) const;
  // The events as the truth records them.
  std::vector<TruthEvent> Truth() const;

 private:
  struct Entry {
    SimEvent event;
    std::size_t station = 0;
    std::int64_t first = 0, last = 0;  // epochs
    bool applied = false;
  };
  std::vector<Entry> entries_;
  std::int32_t interval_ms_ = 1000;
};

}  // namespace sim
