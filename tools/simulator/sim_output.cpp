/*
 * Renders the two text files that describe a simulated set to the engine: the ephemeris records
 * and the configuration. EppText gathers the GPS records of all PRNs, sorts them by reference time
 * and merges the GLONASS records into that sequence. CfgText writes the masters, then the remotes,
 * then the processing options, with positions rendered by DmsText. DmsValue and FourDecimals give
 * back the number a written text stands for, so a caller can work with the same rounded values as
 * a reader of the file. CfgText does not check its paths; CfgPathProblem has to be asked
 * beforehand.
 */
#include "tools/simulator/sim_output.h"

#include <algorithm>
#include <cmath>

#include "tools/simulator/sim_constants.h"
#include "tools/simulator/sim_products.h"
#include "tools/simulator/sim_text.h"

namespace sim {
namespace {

// 3600 arc seconds times 1e7. Even 180 degrees is only 6.48e12 units, which a double holds exactly
// and 64 bits hold easily.
constexpr std::int64_t kDmsUnits = 36000000000;  // 1e-7 arc seconds per degree
constexpr std::size_t kCfgLineChars = 254;       // longest .cfg line the engine reads

// Broadcast ionosphere terms of a quiet day (the engine needs them only for
// its single-frequency model, which these sets do not select).
constexpr double kAlpha[4] = {1.1176e-08, 7.4506e-09, -5.9605e-08, -5.9605e-08};
constexpr double kBeta[4] = {9.0112e+04, 4.9152e+04, -1.3107e+05, -3.2768e+05};

std::string Sci(double v) { return ExactScientific(v); }

// After this step a '*' means a blank, so a path with a '*' of its own would be ambiguous;
// CfgPathProblem refuses such paths. Names of static sessions pass through here too.
std::string CfgPath(const std::string& path) {
  std::string out = path;
  std::replace(out.begin(), out.end(), ' ', '*');
  return out;
}

}  // namespace

// Works on the absolute value and puts the sign in front at the end. For -12.5 the units are
// 450000000000, which split into 12 degrees, 30 minutes and no remainder: "-12 30 00.0000000".
std::string DmsText(double degrees) {
  // Integer units of 1e-7 arc seconds keep the carries exact (59.99999995 s
  // rounds to the next minute, not to "60.0000000").
  const std::int64_t units = std::llround(std::fabs(degrees) * static_cast<double>(kDmsUnits));
  const std::int64_t d = units / kDmsUnits;
  const std::int64_t m = (units % kDmsUnits) / (kDmsUnits / 60);
  const std::int64_t s = units % (kDmsUnits / 60);  // 1e-7 arc seconds
  // Adding 10000000 and dropping the first digit keeps the leading zeros of the fraction: 1234
  // units become 10001234, then "0001234".
  std::string seconds = IntText(s / 10000000) + "." + IntText(10000000 + s % 10000000).substr(1);
  if (s < 100000000) seconds = "0" + seconds;
  std::string minutes = IntText(m);
  if (m < 10) minutes = "0" + minutes;
  // The sign cannot come from the degrees, which are 0 for -0.5 ("-0 30 00.0000000"). A negative
  // value that rounds to zero units is written without a sign.
  std::string out = degrees < 0.0 && units != 0 ? "-" : "";
  out.append(IntText(d)).append(" ").append(minutes).append(" ").append(seconds);
  return out;
}

// Makes the same integer split as DmsText and must stay in step with it, otherwise the value would
// no longer be the one the .cfg states.
double DmsValue(double degrees) {
  const std::int64_t units = std::llround(std::fabs(degrees) * static_cast<double>(kDmsUnits));
  const std::int64_t d = units / kDmsUnits;
  const std::int64_t m = (units % kDmsUnits) / (kDmsUnits / 60);
  const std::int64_t s = units % (kDmsUnits / 60);
  const double value = static_cast<double>(d) + static_cast<double>(m) / 60.0 +
                       static_cast<double>(s) * 1e-7 / 3600.0;
  return degrees < 0.0 ? -value : value;
}

// Goes through the text itself rather than rounding arithmetically, so the result is the parsed
// form of the very digits that are written.
double FourDecimals(double value) {
  double parsed = 0.0;
  ParseDouble(FixedText(value, 4), &parsed);
  return parsed;
}

namespace {

std::string GlnEphText(const GlonassRecord& g) {
  std::string out = "GlnEph {\n Prn: " + IntText(g.prn) + " " + IntText(g.slot) + "\n";
  out += " Tkb: 0 " + IntText(g.tkb) + "\n";
  // The drift stands before the bias. The fields have no names of their own, so their order is all
  // a reader has.
  out += " Lte: " + Sci(g.drift) + " " + Sci(g.bias) + " 0\n";
  out += " Pos: " + Sci(g.pos[0]) + " " + Sci(g.pos[1]) + " " + Sci(g.pos[2]) + "\n";
  out += " Vel: " + Sci(g.vel[0]) + " " + Sci(g.vel[1]) + " " + Sci(g.vel[2]) + "\n";
  out += " Acc: " + Sci(g.acc[0]) + " " + Sci(g.acc[1]) + " " + Sci(g.acc[2]) + "\n";
  out += " Flg: 0 0\n";
  out += " Ash: 0 " + Sci(g.offset) + " " + IntText(g.channel) + " 0\n}\n";
  return out;
}

}  // namespace

std::string EppText(const GpsRecordSet& records, int gps_minus_utc,
                    const std::vector<GlonassRecord>& glonass, Toe0Week toe0_week) {
  std::string out = "$EPHREC\n";
  out += "GpsIon {\n Utc: " + IntText(gps_minus_utc) + "\n Cfa:";
  for (double a : kAlpha) out.append(" ").append(Sci(a));
  out += "\n Cfb:";
  for (double b : kBeta) out.append(" ").append(Sci(b));
  out += "\n}\n";
  // The pointers lead into the vectors of `records`, which stays unchanged during the call. They
  // are collected by ascending PRN.
  std::vector<const GpsEphemeris*> all;
  for (int prn = 1; prn <= kGpsPrnCount; ++prn) {
    for (const GpsEphemeris& eph : records.OfPrn(prn)) all.push_back(&eph);
  }
  // The stable sort keeps records of equal TOE in the PRN order of the collecting loop, so the
  // same input gives the same file.
  std::stable_sort(all.begin(), all.end(), [](const GpsEphemeris* a, const GpsEphemeris* b) {
    return GpsTimeDiff(a->ToeTime(), b->ToeTime()) < 0.0;
  });
  // This is a merge, not a sort: `glonass` must already be ordered by grid_ms. Records not earlier
  // than the last GPS one are appended after the loop.
  std::size_t next_glonass = 0;
  for (const GpsEphemeris* e : all) {
    // Full milliseconds of GPS time, formed from the record's true week and not from the week
    // printed below, so the merge does not depend on toe0_week.
    const std::int64_t toe_ms =
        static_cast<std::int64_t>(e->week) * kMsPerWeek + static_cast<std::int64_t>(e->toe) * 1000;
    // GlnEph records before this GpsEph record's time (after the first).
    while (e != all.front() && next_glonass < glonass.size() &&
           glonass[next_glonass].grid_ms < toe_ms) {
      // With GPS records at 7200 s and 14400 s, a GLONASS record at 6300 s is held back at the
      // first and written just before the second.
      out += GlnEphText(glonass[next_glonass++]);
    }
    const bool starting =
        toe0_week == Toe0Week::kStarting || (toe0_week == Toe0Week::kMixed && e->prn % 2 == 1);
    // Only the printed week changes. A record of week 2400 with TOE 0 is written as 2399 by
    // default and as 2400 with kStarting; with kMixed PRN 1 gets 2400 and PRN 2 gets 2399.
    const std::int32_t week = e->toe == 0 && !starting ? e->week - 1 : e->week;
    // El1: week, health 0, accuracy 2.0 m, IODC (= IODE), TOC.
    out += "GpsEph {\n Prn: " + IntText(e->prn) + "\n";
    out += " El1: " + IntText(week) + " 0 2.0 " + IntText(e->iode) + " " + IntText(e->toe) + "\n";
    // The clock polynomial is written from its highest term down: af2, af1, af0.
    out += " El2: " + Sci(e->af2) + " " + Sci(e->af1) + " " + Sci(e->af0) + "\n";
    // The lines El3 to El6 are positional as well. Exchanging two terms of like size, such as cuc
    // and cus, would still give a readable file but a wrong orbit.
    out += " El3: " + IntText(e->iode) + " " + Sci(e->crs) + " " + Sci(e->delta_n) + " " +
           Sci(e->m0) + "\n";
    out +=
        " El4: " + Sci(e->cuc) + " " + Sci(e->e) + " " + Sci(e->cus) + " " + Sci(e->sqrt_a) + "\n";
    out += " El5: " + IntText(e->toe) + " " + Sci(e->cic) + " " + Sci(e->omega0) + " " +
           Sci(e->cis) + "\n";
    out += " El6: " + Sci(e->i0) + " " + Sci(e->crc) + " " + Sci(e->omega) + " " +
           Sci(e->omega_dot) + " " + Sci(e->idot) + "\n}\n";
  }
  while (next_glonass < glonass.size()) out += GlnEphText(glonass[next_glonass++]);
  return out;
}

std::string CfgPathProblem(const std::string& path) {
  if (path.find_first_of(",;\t*`\r\n=") != std::string::npos) {
    return "the path '" + path + "' holds a character the .cfg cannot carry (, ; * ` = tab)";
  }
  // The 16 characters leave room for the key in front: "REMOTE_FILE = " takes 14. The longest path
  // accepted has 238 characters.
  if (path.size() + 16 > kCfgLineChars)
    return "the path '" + path + "' is too long for a .cfg line";
  return "";
}

// Needs an entry in rvx_paths for every station written, since both lists are read with the same
// index and without a check. l2_offsets may be shorter; a station beyond its end has offset 0.
std::string CfgText(const CfgContent& c) {
  std::string out =
      "; Observation set of the Talvo simulator, seed " + std::to_string(c.seed) + "\n";
  // Counts the masters as they are written, from 0. It is not the station's index, which also
  // counts remotes.
  int master_index = 0;
  std::string remote;
  const bool legacy = c.legacy_master >= 0;
  for (std::size_t i = 0; i < c.stations.size(); ++i) {
    const TruthStation& st = c.stations[i];
    // In the legacy form the other masters are dropped with all their lines, while remotes still
    // pass.
    if (legacy && st.master && static_cast<int>(i) != c.legacy_master) continue;
    std::string ant = FixedText(st.antenna_height, 4);
    const double offset = i < c.l2_offsets.size() ? c.l2_offsets[i] : 0.0;
    if (c.antenna_profile) {
      // Height, vertical L2 offset, two unread values, the profile, requested.
      ant.append(" ").append(FixedText(offset, 4)).append(" 0.000 0 ").append(kProfileName);
      ant.append(" 1");
    } else if (offset != 0.0) {
      // Without a profile the offset is written only when it is not zero, so a plain station has
      // just its height on the ANT line.
      ant.append(" ").append(FixedText(offset, 4));
    }
    if (st.master) {
      if (!legacy) out += "MASTER_INDEX = " + IntText(master_index++) + "\n";
      out += "MASTER_FILE = " + CfgPath(c.rvx_paths[i]) + "\n";
      out += "MASTER_POS = " + DmsText(st.mark.lat) + " " + DmsText(st.mark.lon) + " " +
             FixedText(st.mark.height, 4) + "\n";
      out += "MASTER_ANT = " + ant + "\n";
    } else {
      // Remote lines are collected apart and appended after the loop, so they follow every master
      // whatever the order of the stations.
      remote += "REMOTE_FILE = " + CfgPath(c.rvx_paths[i]) + "\n";
      remote += "REMOTE_ANT = " + ant + "\n";
    }
  }
  out += remote;
  out += "EPH_FILE = " + CfgPath(c.epp_path) + "\n";
  out += "DATUM = WGS84\n";
  out += "ELEV_MASK = " + ExactText(c.mask) + "\n";
  out += "INTERVAL = " + ExactText(static_cast<double>(c.interval_ms) / 1000.0) + "\n";
  out += "TIMERANGE = RANGE " + IntText(c.first) + " " + IntText(c.last) + " 2\n";
  out += c.tropo_saas ? "TROPO_MODEL = SAAS\n" : "TROPO_MODEL = OFF\n";
  if (!c.ionex_path.empty()) {
    out += "ALT_FILE = " + CfgPath(c.ionex_path) + " ION ENABLE\n";
    if (!legacy) out += "SF_IONO_MODE = IONEX\n";
  }
  if (c.antenna_profile) out += "APPLY_ANT = ON\n";
  for (const CfgContent::StaticSession& ss : c.static_sessions) {
    // Name, antenna height, an unread value, start, end, full GPS seconds,
    // use mode, the options of this .cfg.
    out += "STATICSESS = " + CfgPath(ss.name) + " " + FixedText(ss.antenna_height, 4) + " 0 " +
           FixedText(ss.start, 3) + " " + FixedText(ss.end, 3) + " 1 " + IntText(ss.use_mode) +
           " 1\n";
  }
  // Taken over as they stand, with only the line end added.
  for (const std::string& line : c.extra_lines) out += line + "\n";
  out += "OUTPUT_MODE = NORMAL\n";
  return out;
}

}  // namespace sim
