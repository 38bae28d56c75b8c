// The skies of the simulated KAR sets: which GPS and GLONASS satellites a
// scenario keeps in view, and per seed the first start of the day, every
// 20 minutes, whose sky holds exactly the wanted number of GPS satellites
// (each seed draws its own constellation). Both engines' KAR and search
// tests pick their sets here, so they run on the same starts.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace test_support {

// The satellites of one system kept in view and those left out.
struct SkySelection {
  std::vector<int> kept;
  std::vector<int> dropped;
  std::string omitLine;  // "OMIT_SATS = ..." of `dropped`, empty without any
  double pdop = 0.0;     // GPS: the kept satellites' worst PDOP of the three times
  std::string error;     // the scenario's complaint
};

// The GPS satellites of a scenario's sky that stay `margin` degrees above
// its mask at every station over the whole set (sampled every 10 s), cut to
// `count` by leaving out one at a time the satellite whose absence keeps the
// PDOP at the first station best; and every other GPS satellite that rises
// above the mask at some station. Fewer than `count` kept: that sky has too
// few.
SkySelection SelectGps(const std::string& scenario, std::size_t count, double margin);

// The same for GLONASS (PRNs 33-56): the first `count` by PRN of those that
// stay `margin` degrees above the mask throughout, and every other one that
// rises above it. No PDOP.
SkySelection SelectGlonass(const std::string& scenario, std::size_t count, double margin);

// "OMIT_SATS = p1 p2 ...\n" of `prns`, empty without any.
std::string OmitLine(const std::vector<int>& prns);

// An OMIT_SATS line holds 12 PRNs at most.
constexpr std::size_t kOmitLimit = 12;

// One seed's set.
struct SeedStart {
  int minutes = -1;      // of the start after 00:00 of the scenario's day; -1: none
  std::string scenario;  // the scenario text of that start
  SkySelection gps;      // its GPS satellites (SelectGps, a degree of margin)
};

// The first start of the day, every 20 minutes from 00:00, whose scenario
// `scenario_at(minutes)` keeps `count` GPS satellites a degree above the
// mask throughout with a PDOP of at most 2.5 and at most kOmitLimit others
// to leave out.
SeedStart FirstStartWithGps(const std::function<std::string(int minutes)>& scenario_at,
                            std::size_t count);

}  // namespace test_support
