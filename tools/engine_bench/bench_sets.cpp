#include "tools/engine_bench/bench_sets.h"

#include <cmath>
#include <cstdio>

namespace engine_bench {

namespace {

// The remote's mark and the sky of the KAR end-to-end sets' seed 1 (10 GPS
// and 8 GLONASS satellites above 7 degrees at the first epoch).
constexpr double kRemoteLat = 47.27;          // degrees
constexpr double kRemoteLon = 8.53;           // degrees
constexpr double kRemoteHeight = 455.3;       // m
constexpr double kMetresPerDegree = 111.2e3;  // m per degree of latitude, near enough for a ring
constexpr double kPi = 3.14159265358979323846;
constexpr double kRingNearest = 3000.0;   // m
constexpr double kRingFarthest = 8000.0;  // m

BenchSet Set(const char* name, const char* data, int masters, int seconds, bool kar) {
  return BenchSet{name, data, masters, seconds, kar};
}

}  // namespace

std::vector<BenchSet> BenchSets(bool quick) {
  if (quick)
    return {Set("m1_10min", "m1_10min", 1, 600, false), Set("m2_10min", "m2_10min", 2, 600, false)};
  return {Set("m1_1h", "m1_1h", 1, 3600, false),    Set("m2_1h", "m2_1h", 2, 3600, false),
          Set("m4_1h", "m4_1h", 4, 3600, false),    Set("m8_1h", "m8_1h", 8, 3600, false),
          Set("m16_1h", "m16_1h", 16, 3600, false), Set("m1_1h_kar", "m1_1h", 1, 3600, true),
          Set("m2_1h_kar", "m2_1h", 2, 3600, true), Set("m4_1h_kar", "m4_1h", 4, 3600, true),
          Set("m8_1h_kar", "m8_1h", 8, 3600, true), Set("m16_1h_kar", "m16_1h", 16, 3600, true),
          Set("m1_24h", "m1_24h", 1, 86400, false)};
}

std::string ScenarioText(const BenchSet& set) {
  char text[4096];
  int n = std::snprintf(
      text, sizeof text,
      "start = 2026-04-14 05:35:00\nduration = %d\ninterval = 1\nseed = 1\n"
      "noise = 0.3 0.0105 0.05\nmask = 7\nglonass = on\nantenna_profile = on\ndatum_file = on\n",
      set.seconds);
  // Masters evenly round the remote, the distance rising from the nearest to
  // the farthest across the ring, so that baselines of every length between
  // take part.
  for (int i = 0; i < set.masters && n > 0 && n < static_cast<int>(sizeof text); ++i) {
    const double share = set.masters > 1 ? static_cast<double>(i) / (set.masters - 1) : 0.0;
    const double distance = kRingNearest + (kRingFarthest - kRingNearest) * share;
    const double azimuth = 2.0 * kPi * i / set.masters;
    const double lat = kRemoteLat + distance * std::cos(azimuth) / kMetresPerDegree;
    const double lon = kRemoteLon + distance * std::sin(azimuth) /
                                        (kMetresPerDegree * std::cos(kRemoteLat * kPi / 180.0));
    n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n),
                       "station = m%d\nmark = %.6f %.6f %.1f\nantenna = 1.5\nreceiver = 6\n"
                       "clock = %.1e 1e-9\n",
                       i + 1, lat, lon, 400.0 + 10.0 * i, 2.5e-4 + 1e-5 * i);
  }
  if (n > 0 && n < static_cast<int>(sizeof text))
    std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n),
                  "station = r\nrole = remote\nmark = %.6f %.6f %.1f\nantenna = 1.8\n"
                  "receiver = 1\nclock = -3.7e-4 1e-7\nstatic = 600\npath = circle 30 5\n",
                  kRemoteLat, kRemoteLon, kRemoteHeight);
  return text;
}

std::int64_t EpochCount(const BenchSet& set) { return static_cast<std::int64_t>(set.seconds) + 1; }

}  // namespace engine_bench
