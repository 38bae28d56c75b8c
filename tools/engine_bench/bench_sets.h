// The sets of the whole-engine benchmark: simulated GPS+GLONASS dual-
// frequency observations at 1 Hz, a remote that stands for 10 minutes and
// then drives a circle, its masters on a ring 3-8 km around it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine_bench {

struct BenchSet {
  std::string name;    // the row of the table and the base name of the run's output files
  std::string data;    // file prefix of the simulated observations (shared by KAR off and on)
  int masters = 1;     // 1..16
  int seconds = 3600;  // s, first to last epoch
  bool kar = false;    // host KAR word 1 and KAR_STATIC = ON, else KAR off
};

// The full table, or the quick one (the 1- and 2-master 10-minute sets).
std::vector<BenchSet> BenchSets(bool quick);

// The simulator's scenario text of a set.
std::string ScenarioText(const BenchSet& set);

// Number of epochs of a set (one a second, both ends included).
std::int64_t EpochCount(const BenchSet& set);

}  // namespace engine_bench
