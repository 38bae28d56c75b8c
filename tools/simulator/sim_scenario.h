// Scenario of the observation simulator: what to simulate, as a structure
// with sound defaults and as the text form read by ParseScenario.
//
// Text form: one "key = values" line each, values separated by blanks or
// commas; ';' starts a comment; keys in any letter case. Global keys first or
// anywhere; "station = NAME" opens a station, and the station keys that follow
// belong to it. A scenario that names stations replaces the default pair.
// The keys and their units are listed by ScenarioHelp().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/simulator/sim_geodesy.h"
#include "tools/simulator/sim_motion.h"
#include "tools/simulator/sim_time.h"

namespace sim {

enum class StationRole { kMaster, kRemote };

struct SimStation {
  std::string name;  // letters, digits, '_' and '-', at most 16; part of the file name
  StationRole role = StationRole::kMaster;
  Geodetic mark;                   // ground mark, WGS84 (degrees, m)
  double antenna_height = 0.0;     // m, mark to antenna reference point along the normal
  std::int32_t receiver_type = 6;  // RVX header receiver type (never 9)
  double clock_offset = 0.0;       // s, receiver clock at the first epoch
  double clock_drift = 0.0;        // s/s
  Vec3 position_error;             // m, east, north, up added to the antenna position in
                                   // the RVX position records
  double initial_lock = 600.0;     // s, lock time at the first epoch of arcs under way then
  double zenith_residual = 0.0;    // m, tropospheric zenith delay beyond the model, mapped
                                   // by 1 / sin E (with the troposphere on)
  double l2_offset = 0.0;          // m, vertical L2 phase-centre offset, the ANT line's
                                   // second value (held to 4 decimals)
  bool old_rvx = false;            // RVX file of the old generation (no L2 lock time, whole
                                   // lock seconds up to 255, no signal strength)
  MotionPlan motion;               // the remote's path (masters stand still)
};

// Events put into the data. Times are seconds after the first epoch, on the
// interval grid.
enum class EventKind {
  kSlip,     // carrier jump of `size` cycles from `from` on (the truth integer changes there)
  kGap,      // no epochs of the station over from..to; tracking goes on
  kLoss,     // the satellite is not tracked at the station over from..to; new arc after
  kNoL2,     // the satellite has no L2 (code and carrier) at the station over from..to
  kBlunder,  // `size` m (codes) or cycles (carriers) added at the one epoch `from`
  kSets,     // the satellite is tracked at no station from `from` on; PRN 0: the GPS
             // satellite highest at the remote then (the likely base satellite)
};
enum class EventSignal { kCa, kP2, kL1, kL2, kL1L2 };
struct SimEvent {
  EventKind kind = EventKind::kSlip;
  std::string station;  // name (none for kSets)
  int prn = 0;
  EventSignal signal = EventSignal::kL1;
  double from = 0.0, to = 0.0;  // s after the first epoch
  double size = 0.0;
  bool reset_lock = false;  // slip: the lock time of the slipped carriers restarts at 0
  int line = 0;             // scenario line, for messages
};

// Week number written with TOE = 0 records: the week that ends there
// (ending), the week that begins there (starting), or starting for odd and
// ending for even PRNs (mixed).
enum class Toe0Week { kEnding, kStarting, kMixed };
// STATICSESS lines of the .cfg, one per static period of the remote.
enum class StaticSessions { kOff, kOn, kAuto };

struct SimScenario {
  CalendarTime start{2026, 4, 14, 10, 0, 0.0};  // first epoch, GPS time
  double duration = 1800.0;                     // s from the first to the last epoch
  std::int32_t interval_ms = 1000;              // epoch interval
  std::uint64_t seed = 1;
  double mask = 10.0;            // elevation mask, degrees
  double code_noise = 0.3;       // m, C/A and P2 code, 1 sigma
  double carrier_noise = 0.003;  // cycles, L1 and L2 carrier
  double doppler_noise = 0.05;   // Hz
  std::vector<SimStation> stations = DefaultStations();
  // Features beyond the GPS core; all off by default, which leaves the
  // files as the core writes them.
  bool glonass = false;      // 24 GLONASS satellites, GlnEph records every 30 minutes
  bool troposphere = false;  // Saastamoinen delay of the standard atmosphere; .cfg SAAS
  bool ionosphere = false;   // the sun-fixed shell and its IONEX file
  double iono_vtec = 20.0;   // TECU at the first station's pierce region
  static constexpr double kMaxIonoGradient = 10.0;  // TECU per degree, either gradient
  double iono_north = 0.1;                          // TECU per degree of latitude
  double iono_east = 0.05;                          // TECU per degree of sun-fixed longitude
  bool ionex_in_cfg = false;     // the .cfg names the IONEX file, SF_IONO_MODE = IONEX
  bool antenna_profile = false;  // MANUFACT.ADF with one profile, named in the ANT lines
  bool sp3 = false;              // SP3-c file of the true GPS orbits
  // Moving remotes, events and the set's side files; all off by default.
  std::vector<SimEvent> events;
  Toe0Week toe0_week = Toe0Week::kEnding;
  StaticSessions static_sessions = StaticSessions::kOff;  // use mode 1 (on) or 2 (auto)
  bool datum_file = false;             // writes Manufact.dtm (WGS84) beside the set
  std::vector<std::string> cfg_lines;  // "KEY = values" lines added to the .cfg

  // One master ("base", receiver type 6: clock in the position record) and
  // one remote ("rover", 2.5 km away, receiver type 1: clock from the time
  // tags).
  static std::vector<SimStation> DefaultStations();
};

struct ScenarioParse {
  SimScenario scenario;
  std::string error;  // "line N: ..." (N from 1); empty when the text was accepted
  bool ok() const { return error.empty(); }
};

// Reads the text form over the defaults and checks the whole scenario.
ScenarioParse ParseScenario(const std::string& text);
// The checks of ParseScenario on a scenario built in code; "" when sound.
std::string CheckScenario(const SimScenario& scenario);
// The keys, their values and defaults, for --help.
std::string ScenarioHelp();

// Reads the motion, event and side-file keys into the scenario (station:
// the station open at this line, or null). False when the key is none of
// them; otherwise true, with what is wrong in `complaint`.
bool ParseMotionEventKey(const std::string& key, const std::vector<std::string>& values, int line,
                         SimScenario& scenario, SimStation* station, std::string* complaint);
// The checks of the motion and event keys over the whole scenario; "" or
// the message (with its line when known).
std::string CheckMotionEvents(const SimScenario& scenario);
// The help lines of those keys.
std::string MotionEventHelp();

// Number of epochs: the first, then one every interval up to the duration.
std::int64_t EpochCount(const SimScenario& scenario);

}  // namespace sim
