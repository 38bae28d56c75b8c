// The truth file of a set written while the set is simulated, so that a long
// set's truth never has to be held in memory: the head and the clock records
// go to the file as they come; the delay and pos records, which the layout
// puts behind the amb records known only at the end, wait in two unnamed
// temporary files (unlinked as soon as made, so gone on every path). Finish
// writes the rest in file order; the file is then byte for byte
// TruthText(truth) of the same truth.
//
// The text is written to "<path>.part" and renamed to the path by Finish,
// so that a set that fails (an event not applied, a write error) leaves no
// truth file and an earlier one of the same name stands.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/simulator/sim_truth.h"

namespace sim {

class TruthWriter {
 public:
  TruthWriter() = default;
  ~TruthWriter();  // closes and removes an unfinished file
  TruthWriter(const TruthWriter&) = delete;
  TruthWriter& operator=(const TruthWriter&) = delete;

  // Opens the file and writes the head of `truth` (seed, epochs, stations).
  bool Open(const std::string& path, const SimTruth& truth);
  // The records of one epoch, in the order of the file: clocks by epoch,
  // delays by epoch, station and PRN, motion by epoch and station.
  bool Clock(std::int64_t epoch, const std::vector<double>& clocks);
  bool Delay(const TruthDelay& delay);
  bool Motion(const TruthMotion& motion);
  // The amb and glonass records of `truth`, the waiting records, the span and
  // event records of `truth` and the end; renames the file to its path.
  bool Finish(const SimTruth& truth);

 private:
  bool Put(std::FILE* file, const std::string& text);
  bool Append(std::FILE* spool);
  void Close();

  std::string path_;
  std::FILE* file_ = nullptr;
  std::FILE* delays_ = nullptr;
  std::FILE* motion_ = nullptr;
  bool failed_ = false;
};

}  // namespace sim
