// The simulated day that the day-long benchmarks of both engines run: 1 Hz
// from 2026-04-14 00:00:00, one master and a remote 12 km apart, GPS and
// GLONASS above a 5 degree mask, the Saastamoinen troposphere, no noise.
// Each benchmark adds the corrections it times (its own scenario lines) and
// makes the set once per program with its engine's maker. The smoke run
// shortens the day as BenchDurationLine does.
#pragma once

#include <memory>
#include <string>

namespace test_support {

constexpr int kSimDaySeconds = 86400;  // s of the day at 1 Hz

// The day's scenario text for the simulator, with `extra` (whole scenario
// lines, "" for none) before the stations.
std::string SimDayScenario(const char* extra);

// The day made on the first call with `make` (the engine's maker of a
// simulated set from a scenario text, "" or the error) and kept for the rest
// of the program; `error` gets the maker's result on every call.
template <class Set>
const Set* SimDayOnce(std::string (*make)(const std::string&, Set*), const char* extra,
                      std::string* error) {
  static std::unique_ptr<Set> set;
  static std::string made;
  if (set == nullptr) {
    set = std::make_unique<Set>();
    made = make(SimDayScenario(extra), set.get());
  }
  *error = made;
  return set.get();
}

}  // namespace test_support
