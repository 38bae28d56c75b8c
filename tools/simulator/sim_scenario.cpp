/*
 * Turns the scenario text of the observation simulator into a checked SimScenario, and checks
 * scenarios built in code by the same rules. ParseScenario walks the text line by line, writes
 * each value over the defaults and records in a LineMap which line it came from. Limits of a
 * single value are tested while reading; rules that tie several keys together wait for CheckAt,
 * which runs once after the last line. CheckScenario enters CheckAt with an empty LineMap, so its
 * own messages carry no line number. Parsing and checking both stop at the first fault and report
 * it as text, with an empty string for success.
 */
#include "tools/simulator/sim_scenario.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <string_view>

#include "tools/simulator/sim_constants.h"
#include "tools/simulator/sim_scenario_text.h"
#include "tools/simulator/sim_text.h"

namespace sim {
namespace {

// Bounds the epoch count, not the duration: a full week at 1 s gives 604801 epochs and passes,
// while at 0.1 s it gives 6048001 and is refused.
constexpr std::int64_t kMaxEpochs = 2000000;
// The limit is also written out as "16" in the station complaint of ParseScenario and in
// ScenarioHelp, so a change here must be repeated there.
constexpr std::size_t kMaxNameChars = 16;
// Both years are inclusive and are repeated as literals in ScenarioHelp.
constexpr int kFirstYear = 1989;
constexpr int kLastYear = 2099;

// Where each checked value came from, for the messages of the final checks;
// 0 means "not from the text".
struct LineMap {
  // `last` is the latest line that held more than blanks or a comment. It serves faults that have
  // no line of their own, such as a missing remote.
  int start = 0, interval = 0, duration = 0, last = 0, ionosphere = 0;
  // Runs parallel to SimScenario::stations once the text opens stations; it stays empty while the
  // default pair is in use.
  std::vector<int> station;  // line of each station's "station =" line
};

}  // namespace

// Line numbers count from 1, so 0 can stand for "unknown" and leaves the message without a prefix.
std::string LineMessage(int line, const std::string& message) {
  if (line <= 0) return message;
  return "line " + IntText(line) + ": " + message;
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char can hold for bytes above 127.
std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

namespace {

// Blanks, tabs and commas separate alike and a run of them counts as one, so "1, 2,,3" gives three
// values. No empty value is ever returned, and a text of separators alone gives an empty vector.
std::vector<std::string> SplitValues(std::string_view text) {
  std::vector<std::string> values;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == ',')) ++i;
    const std::size_t begin = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != ',') ++i;
    // After trailing separators the scan ends with begin equal to i; without this test an empty
    // value would be added.
    if (i > begin) values.emplace_back(text.substr(begin, i - begin));
  }
  return values;
}

// The name becomes part of a file name, hence the narrow character set and the length limit.
bool ValidName(const std::string& name) {
  if (name.empty() || name.size() > kMaxNameChars) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
  });
}

// "YYYY-MM-DD" and "hh:mm:ss[.fff]".
bool ParseStart(const std::vector<std::string>& values, CalendarTime* out) {
  // The date and the time arrive as two values because SplitValues has already cut at the blank.
  // `out` is written only when everything has passed.
  if (values.size() != 2) return false;
  const std::string& d = values[0];
  const std::string& t = values[1];
  // The size tests come first in each group, so the fixed positions indexed after them and the
  // substr calls below stay inside the strings.
  if (d.size() != 10 || d[4] != '-' || d[7] != '-' || t.size() < 8 || t[2] != ':' || t[5] != ':') {
    return false;
  }
  std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
  double second = 0.0;
  if (!ParseInt64(std::string_view(d).substr(0, 4), &year) ||
      !ParseInt64(std::string_view(d).substr(5, 2), &month) ||
      !ParseInt64(std::string_view(d).substr(8, 2), &day) ||
      !ParseInt64(std::string_view(t).substr(0, 2), &hour) ||
      !ParseInt64(std::string_view(t).substr(3, 2), &minute) ||
      !ParseDouble(std::string_view(t).substr(6), &second)) {
    return false;
  }
  // 24:00:00 and a second of 60 are refused; GPS time has no leap seconds.
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0.0 || second >= 60.0) {
    return false;
  }
  // Tests the calendar date alone; the range of years is left to CheckAt.
  if (!IsValidDate(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day))) {
    return false;
  }
  *out = {static_cast<int>(year), static_cast<int>(month),  static_cast<int>(day),
          static_cast<int>(hour), static_cast<int>(minute), second};
  return true;
}

}  // namespace

// Reads exactly `count` numbers into `out`, which must have room for them, and returns "" or the
// complaint. Both limits are inclusive and apply to each value, so callers with differing limits
// pass a wide range and narrow it afterwards. On a fault at one value the earlier ones are already
// stored.
std::string ReadNumbers(const std::vector<std::string>& values, std::size_t count, double low,
                        double high, double* out) {
  if (values.size() != count) {
    return "expects " + IntText(static_cast<std::int64_t>(count)) + " value" +
           (count == 1 ? "" : "s") + ", found " + IntText(static_cast<std::int64_t>(values.size()));
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!ParseDouble(values[i], &out[i])) return "'" + values[i] + "' is not a number";
    if (out[i] < low || out[i] > high) {
      return "'" + values[i] + "' is outside " + ExactText(low) + " .. " + ExactText(high);
    }
  }
  return "";
}

namespace {

// Returns the first fault found. The order matters: the date is checked before it is converted to
// milliseconds, and the interval is known to be positive before it is used as a divisor.
std::string CheckAt(const SimScenario& s, const LineMap& lines) {
  if (s.start.year < kFirstYear || s.start.year > kLastYear ||
      !IsValidDate(s.start.year, s.start.month, s.start.day)) {
    return LineMessage(lines.start, "start must be a date from " + IntText(kFirstYear) + " to " +
                                        IntText(kLastYear));
  }
  // The test for a positive interval must stand first, since the remainder by zero is undefined. 7
  // s divides the week of 604800 s and passes; 11 s does not.
  if (s.interval_ms <= 0 || kMsPerWeek % s.interval_ms != 0) {
    return LineMessage(lines.interval, "interval must divide the week into whole milliseconds");
  }
  const std::int64_t start_ms = GpsMsFromCalendar(s.start);
  // Because the interval divides the week, whole weeks in the count do not affect the remainder. A
  // start at 10:00:07 with a 2 s interval is off the grid.
  if (start_ms % s.interval_ms != 0) {
    // Without a "start" line the interval is the value that broke the rule. "interval = 7" alone
    // does so: the default start lies 208800 s into its week, which leaves a remainder of 4 s.
    return LineMessage(lines.start > 0 ? lines.start : lines.interval,
                       "start is not on the interval grid of the week");
  }
  // The negated comparison also refuses NaN, which a plain "duration < 0" would let through.
  if (!(s.duration >= 0.0) || EpochCount(s) > kMaxEpochs) {
    return LineMessage(lines.duration,
                       "duration must give 1 to " + IntText(kMaxEpochs) + " epochs");
  }
  int masters = 0, remotes = 0;
  std::set<std::string> names;
  for (std::size_t i = 0; i < s.stations.size(); ++i) {
    const SimStation& st = s.stations[i];
    const int line = i < lines.station.size() ? lines.station[i] : 0;
    if (!ValidName(st.name))
      return LineMessage(line, "station name '" + st.name + "' is not valid");
    // Names are compared in lower case, so "Base" and "base" clash; they would otherwise give file
    // names that differ in case alone.
    if (!names.insert(LowerCase(st.name)).second) {
      return LineMessage(line, "station name '" + st.name + "' is used twice");
    }
    // The parser refuses this type on its own line already; the test here covers scenarios built
    // in code.
    if (st.receiver_type == 9) return LineMessage(line, "receiver type 9 is not supported");
    // The increment runs for masters only, thanks to the short circuit, and the totals are used
    // again after the loop.
    if (st.role == StationRole::kMaster && ++masters > kMaxMasters) {
      return LineMessage(line, "more than " + IntText(kMaxMasters) + " masters");
    }
    if (st.role == StationRole::kRemote && ++remotes > 1)
      return LineMessage(line, "a second remote");
    // The negated tests refuse NaN too. They also catch a station without a "mark" line, whose
    // latitude the parser has preset to 1000.
    if (!(std::fabs(st.mark.lat) <= 89.0) || !(std::fabs(st.mark.lon) <= 180.0) ||
        !(st.mark.height >= -500.0 && st.mark.height <= 9000.0)) {
      return LineMessage(line, "station '" + st.name + "' has no valid mark");
    }
  }
  if (s.ionex_in_cfg && !s.ionosphere) {
    return LineMessage(lines.last, "ionex_cfg = on needs an ionosphere");
  }
  // With the ionosphere off its numbers are not looked at, so unused values cannot fail the check.
  if (s.ionosphere && !(s.iono_vtec >= 0.0 && s.iono_vtec <= 200.0 &&
                        std::fabs(s.iono_north) <= SimScenario::kMaxIonoGradient &&
                        std::fabs(s.iono_east) <= SimScenario::kMaxIonoGradient)) {
    return LineMessage(lines.ionosphere, "ionosphere values out of range");
  }
  // A missing station has no line to point to, so the last line with content is named.
  if (masters == 0) return LineMessage(lines.last, "no master station");
  if (remotes == 0) return LineMessage(lines.last, "no remote station");
  // Runs last, so the motion and event checks can count on valid, distinct station names, at least
  // one master and exactly one remote.
  return CheckMotionEvents(s);
}

}  // namespace

std::vector<SimStation> SimScenario::DefaultStations() {
  // Fields without a parameter here, such as the initial lock or the L2 offset, keep the defaults
  // of SimStation.
  auto station = [](const char* name, StationRole role, Geodetic mark, double antenna,
                    std::int32_t type, double offset, double drift, Vec3 error) {
    SimStation st;
    st.name = name;
    st.role = role;
    st.mark = mark;
    st.antenna_height = antenna;
    st.receiver_type = type;
    st.clock_offset = offset;
    st.clock_drift = drift;
    st.position_error = error;
    return st;
  };
  return {station("base", StationRole::kMaster, {47.25, 8.5, 420.0}, 1.5, 6, 2.5e-4, 1.0e-9,
                  {1.1, -0.7, 2.0}),
          station("rover", StationRole::kRemote, {47.2668, 8.5213, 455.3}, 1.8, 1, -3.7e-4, -2.0e-9,
                  {4.0, -3.0, 6.0})};
}

// Counts both ends: 1800 s at 1000 ms gives 1801 epochs. A remainder is dropped, so 10 s at 3000
// ms gives 4 epochs, at 0, 3, 6 and 9 s.
std::int64_t EpochCount(const SimScenario& scenario) {
  // Runs before any arithmetic: it keeps a zero interval out of the division, and NaN or huge
  // durations out of llround. The result 0 means that no count can be given.
  if (scenario.interval_ms <= 0 || !(scenario.duration >= 0.0) || scenario.duration > 1e9) {
    return 0;
  }
  // Rounding absorbs the binary error of decimal seconds; truncation could lose a millisecond and
  // with it the last epoch.
  const std::int64_t duration_ms = std::llround(scenario.duration * 1000.0);
  return duration_ms / scenario.interval_ms + 1;
}

std::string CheckScenario(const SimScenario& scenario) { return CheckAt(scenario, LineMap{}); }

// Keys that the text leaves out keep their defaults. After an error the scenario is only partly
// filled, so callers must look at ok() first.
ScenarioParse ParseScenario(const std::string& text) {
  ScenarioParse result;
  SimScenario& s = result.scenario;
  LineMap lines;
  // Turns true at the first "station" line; until then the stations in the scenario are the
  // default pair.
  bool own_stations = false;
  int line_number = 0;
  std::size_t pos = 0;
  // The "<=" gives an empty text, or one that ends in a newline, a final empty line, which is
  // skipped as blank. The loop ends because pos then moves to one past the size.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    ++line_number;
    if (const std::size_t semicolon = line.find(';'); semicolon != std::string_view::npos) {
      line = line.substr(0, semicolon);
    }
    // Handles CRLF text. SplitValues does not treat '\r' as a separator, so it would stick to the
    // last value.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Skipped lines have already been counted, so the numbers in messages match the text as an
    // editor shows it.
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    lines.last = line_number;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      result.error = LineMessage(line_number, "expected 'key = values'");
      return result;
    }
    // Catches both a missing key ("= 5") and a key of two words ("code noise = 1").
    const std::vector<std::string> key_parts = SplitValues(line.substr(0, equals));
    if (key_parts.size() != 1) {
      result.error = LineMessage(line_number, "expected one key before '='");
      return result;
    }
    const std::string key = LowerCase(key_parts[0]);
    const std::vector<std::string> values = SplitValues(line.substr(equals + 1));
    // From here on values[0] exists; the branches for "role" and the on/off keys read it before
    // they test the number of values.
    if (values.empty()) {
      result.error = LineMessage(line_number, "'" + key + "' has no value");
      return result;
    }
    // Cleared for each line, so a branch may store v even when ReadNumbers failed early; the
    // complaint then ends the parse below.
    double v[3] = {0.0, 0.0, 0.0};
    std::string complaint;
    // Looked up afresh on each line because push_back may move the stations. It stays null until
    // the text opens a station, so station keys cannot alter the default pair.
    SimStation* station = own_stations && !s.stations.empty() ? &s.stations.back() : nullptr;
    const bool station_key = key == "role" || key == "mark" || key == "antenna" ||
                             key == "receiver" || key == "clock" || key == "position_error" ||
                             key == "lock" || key == "zenith_residual" || key == "l2_offset";
    if (station_key && station == nullptr) {
      result.error = LineMessage(line_number, "'" + key + "' before any 'station =' line");
      return result;
    }
    if (key == "start") {
      if (!ParseStart(values, &s.start)) complaint = "expects YYYY-MM-DD hh:mm:ss (GPS time)";
      lines.start = line_number;
    } else if (key == "duration") {
      complaint = ReadNumbers(values, 1, 0.0, 7.0 * 86400.0, v);
      s.duration = v[0];
      lines.duration = line_number;
    } else if (key == "interval") {
      complaint = ReadNumbers(values, 1, 0.001, 3600.0, v);
      const double ms = v[0] * 1000.0;
      // Allows for the binary error of decimal seconds but refuses real fractions: 0.0015 s is 1.5
      // ms and fails.
      if (complaint.empty() && std::fabs(ms - std::round(ms)) > 1e-6) {
        complaint = "must be whole milliseconds";
      }
      s.interval_ms = static_cast<std::int32_t>(std::llround(ms));
      lines.interval = line_number;
    } else if (key == "seed") {
      if (values.size() != 1 || !ParseUint64(values[0], &s.seed)) {
        complaint = "expects one integer 0 .. 18446744073709551615";
      }
    } else if (key == "mask") {
      complaint = ReadNumbers(values, 1, 0.0, 60.0, v);
      s.mask = v[0];
    } else if (key == "noise") {
      if (values.size() == 1 && LowerCase(values[0]) == "off") {
        s.code_noise = s.carrier_noise = s.doppler_noise = 0.0;
      } else {
        complaint = ReadNumbers(values, 3, 0.0, 100.0, v);
        // ReadNumbers applies one range to all three values, so 0 .. 100 is the true limit of the
        // code noise alone. "noise = 0.3 0.6 0.05" passes there and fails here on the carrier.
        if (complaint.empty() && (v[1] > 0.5 || v[2] > 10.0)) {
          complaint = "carrier noise at most 0.5 cycles, Doppler noise at most 10 Hz";
        }
        s.code_noise = v[0];
        s.carrier_noise = v[1];
        s.doppler_noise = v[2];
      }
    } else if (key == "station") {
      // The first station of the text removes the default pair; later ones are appended.
      if (!own_stations) {
        s.stations.clear();
        own_stations = true;
      }
      if (values.size() != 1 || !ValidName(values[0])) {
        complaint = "expects one name of letters, digits, '_' or '-' (at most 16)";
      }
      SimStation fresh;
      fresh.name = values.empty() ? "" : values[0];
      fresh.mark.lat = 1000.0;  // no mark yet: the final check asks for one
      s.stations.push_back(fresh);
      // Must go with the push_back above, since CheckAt finds a station's line by its index.
      lines.station.push_back(line_number);
    } else if (key == "role") {
      const std::string role = LowerCase(values[0]);
      if (values.size() == 1 && role == "master") {
        station->role = StationRole::kMaster;
      } else if (values.size() == 1 && role == "remote") {
        station->role = StationRole::kRemote;
      } else {
        complaint = "expects master or remote";
      }
    } else if (key == "mark") {
      // The wide range leaves just the count and the number format to ReadNumbers, so that one
      // message can state the differing limits of all three values.
      complaint = ReadNumbers(values, 3, -1e9, 1e9, v);
      if (complaint.empty() &&
          (std::fabs(v[0]) > 89.0 || std::fabs(v[1]) > 180.0 || v[2] < -500.0 || v[2] > 9000.0)) {
        complaint =
            "expects latitude (-89 .. 89 degrees), longitude (-180 .. 180), height "
            "(-500 .. 9000 m)";
      }
      station->mark = {v[0], v[1], v[2]};
    } else if (key == "antenna") {
      complaint = ReadNumbers(values, 1, 0.0, 100.0, v);
      station->antenna_height = v[0];
    } else if (key == "receiver") {
      std::int64_t type = 0;
      if (values.size() != 1 || !ParseInt64(values[0], &type) || type < 0 || type > 255) {
        complaint = "expects one receiver type 0 .. 255";
      } else if (type == 9) {
        complaint = "receiver type 9 is not supported";
      }
      station->receiver_type = static_cast<std::int32_t>(type);
    } else if (key == "clock") {
      complaint = ReadNumbers(values, 2, -1.0, 1.0, v);
      // The tighter limits of the offset and the drift follow the shared range of -1 .. 1 above.
      if (complaint.empty() && (std::fabs(v[0]) > 0.5 || std::fabs(v[1]) > 1e-6)) {
        complaint = "expects an offset within 0.5 s and a drift within 1e-6 s/s";
      }
      station->clock_offset = v[0];
      station->clock_drift = v[1];
    } else if (key == "position_error") {
      complaint = ReadNumbers(values, 3, -1000.0, 1000.0, v);
      station->position_error = {v[0], v[1], v[2]};
    } else if (key == "lock") {
      complaint = ReadNumbers(values, 1, 0.0, 3000.0, v);
      station->initial_lock = v[0];
    } else if (key == "zenith_residual") {
      complaint = ReadNumbers(values, 1, -1.0, 1.0, v);
      station->zenith_residual = v[0];
    } else if (key == "l2_offset") {
      complaint = ReadNumbers(values, 1, -0.5, 0.5, v);
      station->l2_offset = v[0];
    } else if (key == "glonass" || key == "troposphere" || key == "ionex_cfg" ||
               key == "antenna_profile" || key == "sp3") {
      const std::string word = LowerCase(values[0]);
      // The troposphere is switched on by the name of its model, so "troposphere = on" is refused.
      const char* on_word = key == "troposphere" ? "saas" : "on";
      if (values.size() != 1 || (word != on_word && word != "off")) {
        complaint = std::string("expects ") + on_word + " or off";
      }
      const bool on = word == on_word;
      if (key == "glonass") s.glonass = on;
      if (key == "troposphere") s.troposphere = on;
      if (key == "ionex_cfg") s.ionex_in_cfg = on;
      if (key == "antenna_profile") s.antenna_profile = on;
      if (key == "sp3") s.sp3 = on;
    } else if (key == "ionosphere") {
      if (values.size() == 1 && LowerCase(values[0]) == "off") {
        // Values from an earlier "ionosphere" line stay stored but have no effect on the final
        // check while the switch is off.
        s.ionosphere = false;
      } else {
        complaint = ReadNumbers(values, 3, -1000.0, 1000.0, v);
        if (complaint.empty() &&
            (v[0] < 0.0 || v[0] > 200.0 || std::fabs(v[1]) > SimScenario::kMaxIonoGradient ||
             std::fabs(v[2]) > SimScenario::kMaxIonoGradient)) {
          complaint =
              "expects off or the vertical TEC (0 .. 200 TECU) and its gradients north and "
              "east (within 10 TECU per degree)";
        }
        // Giving the three values is what switches the ionosphere on; there is no separate "on"
        // word.
        s.ionosphere = true;
        s.iono_vtec = v[0];
        s.iono_north = v[1];
        s.iono_east = v[2];
      }
      lines.ionosphere = line_number;
    } else if (!ParseMotionEventKey(key, values, line_number, s, station, &complaint)) {
      // Reached for keys that no reader knows. A motion or event key with a bad value goes on to
      // the complaint below instead.
      result.error = LineMessage(line_number, "unknown key '" + key + "'");
      return result;
    }
    if (!complaint.empty()) {
      result.error = LineMessage(line_number, key + ": " + complaint);
      return result;
    }
  }
  // Waits for the whole text because the rules join keys that may come in any order, such as a
  // start given before its interval.
  result.error = CheckAt(s, lines);
  return result;
}

// The defaults and limits are typed into this text by hand; a change to SimScenario, SimStation or
// the ranges in ParseScenario must be repeated here. The help of the motion and event keys is
// appended from MotionEventHelp.
std::string ScenarioHelp() {
  return "Scenario keys (key = values; ';' starts a comment; keys in any case):\n"
         "  start = YYYY-MM-DD hh:mm:ss   first epoch, GPS time, 1989 .. 2099, on the interval\n"
         "                                grid of the week (default 2026-04-14 10:00:00)\n"
         "  duration = s                  first to last epoch (default 1800)\n"
         "  interval = s                  epoch interval, whole ms dividing the week (default 1)\n"
         "  seed = n                      random seed, 64 bits (default 1)\n"
         "  mask = degrees                elevation mask, also the .cfg's ELEV_MASK (default 10)\n"
         "  noise = code carrier doppler  1-sigma white noise: m, cycles, Hz (default\n"
         "                                0.3 0.003 0.05); noise = off for noise-free data\n"
         "  station = NAME                opens a station (letters, digits, _ -; at most 16);\n"
         "                                stations given replace the default base and rover\n"
         "    role = master | remote      one remote, 1 .. 16 masters (default master)\n"
         "    mark = lat lon height       ground mark, WGS84 degrees and m (required)\n"
         "    antenna = height            mark to antenna reference point, m (default 0)\n"
         "    receiver = type             RVX receiver type 0 .. 255 but 9; 6, 8, 15, 20, 24,\n"
         "                                28, 31, 35 carry the clock in the position record,\n"
         "                                others in the time tags (default 6)\n"
         "    clock = offset drift        receiver clock at the first epoch, s, and s/s\n"
         "                                (default 0 0)\n"
         "    position_error = e n u      m added to the antenna position in the RVX position\n"
         "                                records (default 0 0 0)\n"
         "    lock = s                    lock time at the first epoch of arcs under way\n"
         "                                (default 600)\n"
         "    zenith_residual = m         zenith delay beyond the troposphere model, mapped\n"
         "                                by 1/sin E (default 0)\n"
         "    l2_offset = m               vertical L2 offset, the ANT line's second value, put\n"
         "                                into L2 as sin E x offset (default 0)\n"
         "  glonass = on | off            24 GLONASS satellites and their GlnEph records\n"
         "                                (default off)\n"
         "  troposphere = saas | off      Saastamoinen delay of the standard atmosphere in code\n"
         "                                and carrier; .cfg TROPO_MODEL = SAAS (default off)\n"
         "  ionosphere = vtec north east  sun-fixed shell: TECU, TECU per degree of latitude\n"
         "                                and of longitude (each within 10); writes NAME.ionex\n"
         "                                (default off)\n"
         "  ionex_cfg = on | off          .cfg names the IONEX file, SF_IONO_MODE = IONEX\n"
         "                                (default off)\n"
         "  antenna_profile = on | off    writes MANUFACT.ADF with the profile TALVOSIM, named\n"
         "                                in the ANT lines; APPLY_ANT = ON (default off)\n"
         "  sp3 = on | off                writes NAME.sp3 of the true GPS orbits (default off)\n" +
         MotionEventHelp();
}

}  // namespace sim
