// Scenario keys of the moving remote, the events and the set's side files.
#include <cctype>
#include <cmath>

#include "tools/simulator/sim_constants.h"
#include "tools/simulator/sim_scenario.h"
#include "tools/simulator/sim_scenario_text.h"
#include "tools/simulator/sim_text.h"

namespace sim {
namespace {

constexpr double kLongest = 7.0 * 86400.0;  // s, longest time value
constexpr int kHighestPrn = kGlonassFirstPrn + kGlonassSlots - 1;

// The range is tested on the 64-bit value, so the cast to int cannot change it. A refused text
// leaves *prn as it was.
bool Prn(const std::string& text, int* prn) {
  std::int64_t v = 0;
  if (!ParseInt64(text, &v) || v < 1 || v > kHighestPrn) return false;
  *prn = static_cast<int>(v);
  return true;
}

bool Time(const std::string& text, double* t) {
  return ParseDouble(text, t) && *t >= 0.0 && *t <= kLongest;
}

// The flag picks between two vocabularies that share L1 and L2: slips pass true and may also name
// L1L2, blunders pass false and may also name CA or P2. Letter case is ignored, and *out stays as
// it was when the word is refused.
bool Signal(const std::string& text, bool carriers_only, EventSignal* out) {
  const std::string w = LowerCase(text);
  if (w == "l1")
    *out = EventSignal::kL1;
  else if (w == "l2")
    *out = EventSignal::kL2;
  else if (w == "l1l2" && carriers_only)
    *out = EventSignal::kL1L2;
  else if (w == "ca" && !carriers_only)
    *out = EventSignal::kCa;
  else if (w == "p2" && !carriers_only)
    *out = EventSignal::kP2;
  else
    return false;
  return true;
}

// "KEY = values" of a .cfg line, or "" when the text is not one.
std::string CfgLine(const std::vector<std::string>& values) {
  // The values are joined again with single blanks, because the '=' may stand alone or be glued to
  // its neighbours: both {"mode", "=", "1"} and {"mode=1"} end as "MODE = 1".
  std::string text;
  for (const std::string& v : values) text += (text.empty() ? "" : " ") + v;
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) return "";
  std::string key = text.substr(0, eq);
  while (!key.empty() && key.back() == ' ') key.pop_back();
  std::string rest = text.substr(eq + 1);
  while (!rest.empty() && rest.front() == ' ') rest.erase(rest.begin());
  if (key.empty() || rest.empty() || rest.find('=') != std::string::npos) return "";
  for (char c : key) {
    // The cast matters because isalnum is undefined for negative char values. A blank inside the
    // key fails here too, since only the trailing ones were trimmed.
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_') return "";
  }
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key + " = " + rest;
}

// True when t falls on an epoch: the quotient by the interval must be whole to within 1e-6 of a
// step, which absorbs the rounding of decimal seconds. With an interval of 200 ms, 0.6 s gives 3
// steps and passes, 0.5 s gives 2.5 and fails. A time equal to the duration still counts as
// inside.
bool OnGrid(const SimScenario& s, double t) {
  const double ms = t * 1000.0;
  const double steps = ms / static_cast<double>(s.interval_ms);
  return std::fabs(steps - std::round(steps)) < 1e-6 && t <= s.duration + 1e-9;
}

}  // namespace

// The return value only says whether the key belongs here: true also goes with a bad value, which
// is reported through *complaint, so a caller has to look at both. Tests that need the whole
// scenario, such as station names and the epoch grid, are left to CheckMotionEvents.
bool ParseMotionEventKey(const std::string& key, const std::vector<std::string>& values, int line,
                         SimScenario& s, SimStation* station, std::string* complaint) {
  const bool station_key = key == "rvx" || key == "static" || key == "acceleration" ||
                           key == "path" || key == "waypoint";
  // The branches of these five keys dereference station without a further test, so none of them
  // may get past this point while no station is open.
  if (station_key && station == nullptr) {
    *complaint = "'" + key + "' before any 'station =' line";
    return true;
  }
  // The zeros matter: a value that was not given stays 0, which is how a waypoint without a pause
  // gets one of 0 s. Five is the longest list, that of a waypoint.
  double v[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
  const std::size_t n = values.size();
  SimEvent e;
  e.line = line;
  if (key == "rvx") {
    const std::string w = LowerCase(values[0]);
    if (n != 1 || (w != "old" && w != "new")) *complaint = "expects old or new";
    station->old_rvx = w == "old";
  } else if (key == "static") {
    *complaint = ReadNumbers(values, 1, 0.0, kLongest, v);
    station->motion.static_time = v[0];
  } else if (key == "acceleration") {
    *complaint = ReadNumbers(values, 1, 0.01, 20.0, v);
    station->motion.acceleration = v[0];
  } else if (key == "path") {
    // A new path line replaces the earlier one: its waypoints are dropped, while static_time and
    // acceleration, set by their own keys, stay. The line number is kept for the message
    // CheckMotionEvents gives when a master has a path.
    MotionPlan& m = station->motion;
    const std::string kind = LowerCase(values[0]);
    m.line = line;
    m.waypoints.clear();
    const std::vector<std::string> rest(values.begin() + 1, values.end());
    if (kind == "none" && n == 1) {
      m.kind = PathKind::kNone;
    } else if (kind == "waypoints" && n == 1) {
      m.kind = PathKind::kWaypoints;
    } else if (kind == "line") {
      m.kind = PathKind::kLine;
      *complaint = ReadNumbers(rest, 2, 0.0, 360.0, v);
      if (complaint->empty() && !(v[1] > 0.0 && v[1] <= 100.0)) {
        *complaint = "line expects an azimuth (0 .. 360 degrees) and a speed (up to 100 m/s)";
      }
      m.azimuth = v[0];
      m.speed = v[1];
    } else if (kind == "circle") {
      m.kind = PathKind::kCircle;
      *complaint = ReadNumbers(rest, 2, 0.0, 1e5, v);
      if (complaint->empty() && !(v[0] >= 1.0 && v[1] > 0.0 && v[1] <= 100.0)) {
        *complaint = "circle expects a radius (1 .. 100000 m) and a speed (up to 100 m/s)";
      }
      m.radius = v[0];
      m.speed = v[1];
    } else {
      *complaint = "expects line AZIMUTH SPEED, circle RADIUS SPEED, waypoints or none";
    }
  } else if (key == "waypoint") {
    // Waypoints are appended in file order to the latest path, so the path line has to come first.
    if (station->motion.kind != PathKind::kWaypoints) {
      *complaint = "needs 'path = waypoints' before it";
    } else if (n != 4 && n != 5) {
      *complaint = "expects east north up (m), speed (m/s) and an optional pause (s)";
    } else {
      *complaint = ReadNumbers(values, n, -1e5, 1e5, v);
      // The common range of +-1e5 suits the coordinates, negative ones included; speed and pause
      // are narrowed afterwards. "100 0 0 5" gives the speed v[3] = 5 and leaves the pause v[4] at
      // 0.
      if (complaint->empty() && (!(v[3] > 0.0 && v[3] <= 100.0) || v[4] < 0.0)) {
        *complaint = "speed must be above 0 and at most 100 m/s, pause at least 0 s";
      }
      station->motion.waypoints.push_back({{v[0], v[1], v[2]}, v[3], v[4], line});
    }
  } else if (key == "slip") {
    e.kind = EventKind::kSlip;
    const std::string word = n == 6 ? LowerCase(values[5]) : "";
    std::int64_t cycles = 0;
    if (n != 6 || !Prn(values[1], &e.prn) || !Signal(values[2], true, &e.signal) ||
        !Time(values[3], &e.from) || !ParseInt64(values[4], &cycles) || cycles == 0 ||
        std::llabs(cycles) > 1000000 || (word != "reset" && word != "keep")) {
      *complaint =
          "expects STATION PRN L1|L2|L1L2 TIME CYCLES reset|keep (a non-zero whole number of "
          "cycles within 1e6)";
    }
    e.station = values[0];
    e.size = static_cast<double>(cycles);
    e.reset_lock = word == "reset";
    // A slip has a single instant, so both grid tests of CheckMotionEvents look at the same time.
    e.to = e.from;
    s.events.push_back(e);
  } else if (key == "gap" || key == "loss" || key == "nol2") {
    const bool loss = key != "gap";
    e.kind = key == "gap" ? EventKind::kGap : key == "loss" ? EventKind::kLoss : EventKind::kNoL2;
    // Index of FROM. A gap concerns the whole station and has no PRN, so its times start at 1 and
    // three values are expected; loss and nol2 have the PRN at 1, so theirs start at 2 and four
    // are expected.
    const std::size_t base = loss ? 2 : 1;
    if (n != base + 2 || (loss && !Prn(values[1], &e.prn)) || !Time(values[base], &e.from) ||
        !Time(values[base + 1], &e.to) || e.to < e.from) {
      *complaint = loss ? "expects STATION PRN FROM TO (s after the first epoch, FROM <= TO)"
                        : "expects STATION FROM TO (s after the first epoch, FROM <= TO)";
    }
    e.station = values[0];
    s.events.push_back(e);
  } else if (key == "blunder") {
    e.kind = EventKind::kBlunder;
    // Unlike the whole cycles of a slip, the size may have a fraction. An event names one signal,
    // so L1L2 is refused.
    if (n != 5 || !Prn(values[1], &e.prn) || !Signal(values[2], false, &e.signal) ||
        !Time(values[3], &e.from) || !ParseDouble(values[4], &e.size) || e.size == 0.0 ||
        std::fabs(e.size) > 1e6) {
      *complaint = "expects STATION PRN CA|P2|L1|L2 TIME SIZE (m or cycles, non-zero, within 1e6)";
    }
    e.station = values[0];
    e.to = e.from;
    s.events.push_back(e);
  } else if (key == "sets") {
    e.kind = EventKind::kSets;
    // With "base" no PRN is stored and e.prn keeps its default; neither form names a station.
    const bool base = n == 2 && LowerCase(values[0]) == "base";
    if (n != 2 || (!base && !Prn(values[0], &e.prn)) || !Time(values[1], &e.from)) {
      *complaint = "expects PRN or base, and TIME";
    }
    e.to = e.from;
    s.events.push_back(e);
  } else if (key == "toe0_week") {
    const std::string w = LowerCase(values[0]);
    if (n != 1 || (w != "ending" && w != "starting" && w != "mixed")) {
      *complaint = "expects ending, starting or mixed";
    }
    s.toe0_week = w == "starting" ? Toe0Week::kStarting
                  : w == "mixed"  ? Toe0Week::kMixed
                                  : Toe0Week::kEnding;
  } else if (key == "static_sessions") {
    const std::string w = LowerCase(values[0]);
    if (n != 1 || (w != "on" && w != "off" && w != "auto")) *complaint = "expects on, auto or off";
    s.static_sessions = w == "on"     ? StaticSessions::kOn
                        : w == "auto" ? StaticSessions::kAuto
                                      : StaticSessions::kOff;
  } else if (key == "datum_file") {
    const std::string w = LowerCase(values[0]);
    if (n != 1 || (w != "on" && w != "off")) *complaint = "expects on or off";
    s.datum_file = w == "on";
  } else if (key == "cfg_line") {
    const std::string text = CfgLine(values);
    if (text.empty()) *complaint = "expects KEY = values (a key of letters, digits and _)";
    s.cfg_lines.push_back(text);
  } else {
    return false;
  }
  return true;
}

// Cross-checks that need the finished scenario: the stations, interval, duration and GLONASS
// switch may be set after the lines that depend on them, so this belongs after the last key is
// read. Returns the first problem, stations before events, or "".
std::string CheckMotionEvents(const SimScenario& s) {
  for (const SimStation& st : s.stations) {
    if (st.motion.kind == PathKind::kNone) continue;
    if (st.role == StationRole::kMaster) {
      return LineMessage(st.motion.line, "station '" + st.name + "': masters stand still");
    }
    Trajectory trajectory;
    const std::string problem = trajectory.Build(st.motion);
    if (!problem.empty()) return problem;
  }
  for (const SimEvent& e : s.events) {
    // A setting satellite belongs to no station, so the name test counts as passed from the start.
    bool known = e.kind == EventKind::kSets;
    for (const SimStation& st : s.stations) known = known || st.name == e.station;
    if (!known) return LineMessage(e.line, "no station named '" + e.station + "'");
    if (!OnGrid(s, e.from) || !OnGrid(s, e.to)) {
      return LineMessage(e.line,
                         "event times must be epochs of the data (on the interval grid "
                         "within the duration)");
    }
    // A slip or a setting is a change against what came before, so the first epoch, at 0 s, cannot
    // have one. Gaps, losses, nol2 and blunders may start at 0.
    if ((e.kind == EventKind::kSlip || e.kind == EventKind::kSets) && e.from <= 0.0) {
      return LineMessage(e.line, "this event needs a time after the first epoch");
    }
    if (e.prn > kGpsPrnCount && !s.glonass) {
      return LineMessage(e.line, "GLONASS PRN without glonass = on");
    }
  }
  return "";
}

// The words and defaults are repeated here by hand; a change to a key in ParseMotionEventKey needs
// the same change in this text.
std::string MotionEventHelp() {
  return "Moving remote (station keys; masters stand still):\n"
         "    static = s                  at rest at the mark from the first epoch (default 0)\n"
         "    acceleration = m/s^2        bound of the acceleration (default 1)\n"
         "    path = line AZIMUTH SPEED   straight on from the mark (degrees, m/s)\n"
         "    path = circle RADIUS SPEED  circle through the mark, centre north of it, driven\n"
         "                                counter-clockwise (m, m/s)\n"
         "    path = waypoints            then one line per waypoint:\n"
         "    waypoint = e n u speed [pause]  m from the mark, m/s on the way there, s at rest\n"
         "                                there (the last waypoint: at rest for good)\n"
         "    path = none                 static remote (default)\n"
         "    rvx = old | new             RVX generation of the station's file (default new)\n"
         "  Epochs at rest are flagged static, the others kinematic.\n"
         "Events (TIME, FROM, TO: s after the first epoch, on the interval grid):\n"
         "  slip = STATION PRN L1|L2|L1L2 TIME CYCLES reset|keep\n"
         "                                carrier jump from TIME on; reset restarts the lock\n"
         "  gap = STATION FROM TO          no epochs in the file over FROM..TO\n"
         "  loss = STATION PRN FROM TO     satellite not tracked over FROM..TO, new arc after\n"
         "  nol2 = STATION PRN FROM TO     no L2 code and carrier over FROM..TO; L2 comes back\n"
         "                                with its integer, its lock time from 0\n"
         "  blunder = STATION PRN CA|P2|L1|L2 TIME SIZE\n"
         "                                SIZE m or cycles added at the one epoch TIME\n"
         "  sets = PRN|base TIME           tracked nowhere from TIME on; base: the GPS\n"
         "                                satellite highest at the remote then\n"
         "Files:\n"
         "  toe0_week = ending | starting | mixed\n"
         "                                week written with TOE = 0 records (default ending)\n"
         "  static_sessions = off | on | auto\n"
         "                                a STATICSESS line per static period of the remote,\n"
         "                                use mode 1 (on) or 2 (auto) (default off)\n"
         "  datum_file = on | off          writes Manufact.dtm (WGS84) (default off)\n"
         "  cfg_line = KEY = values        a line added to the .cfg\n";
}

}  // namespace sim
