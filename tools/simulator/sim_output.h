// Text files of a simulated set: the .epp ephemeris file and the .cfg.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/simulator/sim_glonass.h"
#include "tools/simulator/sim_orbit.h"
#include "tools/simulator/sim_scenario.h"
#include "tools/simulator/sim_truth.h"

namespace sim {

// Degrees as "[-]d mm ss.sssssss" (integer degrees, minutes, seconds with 7
// decimals), the station-position form of the .cfg.
std::string DmsText(double degrees);
// The degrees that DmsText's text stands for.
double DmsValue(double degrees);
// The value of FixedText(value, 4) (heights of the .cfg lines).
double FourDecimals(double value);

// "$EPHREC" file: a GpsIon record (GPS-UTC, Klobuchar terms), then the
// GpsEph records and the GlnEph records in time order (a GpsEph record
// before a GlnEph record of the same time, so that every GlnEph record
// follows a GpsEph record that dates it). A record of TOE 0 carries the week
// that ends there, the week in which it is first broadcast, or with
// Toe0Week::kStarting the week it begins (kMixed: that for odd PRNs).
std::string EppText(const GpsRecordSet& records, int gps_minus_utc,
                    const std::vector<GlonassRecord>& glonass = {},
                    Toe0Week toe0_week = Toe0Week::kEnding);

// The .cfg that processes the set. Paths are absolute; a blank in a path is
// written as '*'. `first` and `last` are full GPS seconds of TIMERANGE.
struct CfgContent {
  std::vector<TruthStation> stations;
  std::vector<std::string> rvx_paths;
  std::string epp_path;
  double mask = 10.0;  // degrees
  std::int32_t interval_ms = 1000;
  std::int64_t first = 0, last = 0;
  std::uint64_t seed = 0;
  bool tropo_saas = false;         // TROPO_MODEL = SAAS, else OFF
  std::string ionex_path;          // named with SF_IONO_MODE = IONEX when not empty
  bool antenna_profile = false;    // ANT lines name the profile; APPLY_ANT = ON
  std::vector<double> l2_offsets;  // per station, m (4 decimals); empty: none
  // STATICSESS lines: name, antenna height (m, 4 decimals), span in full GPS
  // seconds (3 decimals, time kind 1), use mode; options of the .cfg (flag 1).
  struct StaticSession {
    std::string name;
    double antenna_height = 0.0;
    double start = 0.0, end = 0.0;
    int use_mode = 1;
  };
  std::vector<StaticSession> static_sessions;
  std::vector<std::string> extra_lines;  // "KEY = values", written before OUTPUT_MODE
  // The legacy engine's form: -1 none; else the one master it names (its
  // index among the stations), without MASTER_INDEX and SF_IONO_MODE lines,
  // which that dialect does not know.
  int legacy_master = -1;
};
std::string CfgText(const CfgContent& content);
// A path the .cfg line syntax can carry: no ',', ';', tab, '*', '`' or
// line end; "" or what is wrong.
std::string CfgPathProblem(const std::string& path);

}  // namespace sim
