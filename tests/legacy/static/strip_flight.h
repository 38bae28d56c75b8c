// The simulated flight of the strip tests and benchmark: the remote, 10 km
// from its master, rests 30 s, then flies two straight 2-minute lines at
// 60 m/s (the first climbing 300 m, the second level at that height) joined
// by a short leg, with 8 GPS satellites, code 5 cm and carrier 1 mm. Each
// line's straight part is a strip of the strip file written beside the set.
#pragma once

#include <cstdio>
#include <string>

#include "gnss/core/constants.h"
#include "tests/legacy/session/epoch_run.h"
#include "tests/support/kar_seed_sky.h"

namespace legacy_test {

constexpr int kFlightSeed = 3;
// Strips, s after the first epoch: the straight parts of both lines.
constexpr double kLine1[2] = {45.0, 140.0};
constexpr double kLine2[2] = {180.0, 270.0};

inline std::string FlightScenario(int minutes) {
  char text[1024];
  std::snprintf(text, sizeof text,
                "start = 2026-04-14 %02d:%02d:00\ninterval = 1\nduration = 299\nseed = %d\n"
                "noise = 0.05 %.6f 0.05\nmask = 10\n"
                "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\n"
                "clock = 2.5e-4 1e-9\n"
                "station = r\nrole = remote\nmark = 47.25 8.6325 455.3\nantenna = 1.8\n"
                "receiver = 1\nclock = -3.7e-4 1e-7\n"
                "static = 30\nacceleration = 10\npath = waypoints\n"
                "waypoint = 7200 0 300 60\nwaypoint = 7200 300 300 30\n"
                "waypoint = 0 300 300 60\n",
                minutes / 60, minutes % 60, kFlightSeed, 0.001 / kDdL1Wavelength);
  return text;
}

// The flight with `events` into `set`, its strip file "lines.txt" in
// `folder`; the legacy .cfg text for strip processing of it. Empty when the
// set could not be made.
inline std::string MakeFlight(const std::string& events, const test_support::TempDir& folder,
                              LegacySimSet* set) {
  const test_support::SeedStart start = test_support::FirstStartWithGps(FlightScenario, 8);
  if (start.minutes < 0 || !MakeLegacySimSet(start.scenario + events, set).empty()) return "";
  const double t0 = set->result.truth.first_epoch.sow;
  char strips[256];
  std::snprintf(strips, sizeof strips, "LINE1 %.1f %.1f\nLINE2 %.1f %.1f\n", t0 + kLine1[0],
                t0 + kLine1[1], t0 + kLine2[0], t0 + kLine2[1]);
  folder.Write("lines.txt", strips);
  return set->cfg + start.gps.omitLine + "\nSTRIP_FILE = " + folder.File("lines.txt") + "\n" +
         kSlipTests;
}

}  // namespace legacy_test
