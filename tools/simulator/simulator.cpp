/*
 * Turns a scenario into a set of receiver files and the truth behind them. Simulate checks the
 * scenario and the file names, builds the sky and the stations, then steps through the epochs and,
 * within each, the stations: clock, position, visible satellites, modelled observations, integers,
 * events and noise. Arc state, the event book and two random generators carry over from one epoch
 * to the next, so the loops must run in order. Orbit, map and configuration files follow, and the
 * truth file is completed last.
 */
#include "tools/simulator/simulator.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "tools/rvx_writer/rvx_writer.h"
#include "tools/simulator/sim_constants.h"
#include "tools/simulator/sim_events.h"
#include "tools/simulator/sim_output.h"
#include "tools/simulator/sim_products.h"
#include "tools/simulator/sim_random.h"
#include "tools/simulator/sim_text.h"
#include "tools/simulator/sim_truth_writer.h"

namespace sim {
namespace {

constexpr std::int64_t kRecordSpacingMs = 7200000;  // broadcast records every 2 hours
constexpr double kDopplerStep = 0.01;               // s, half-width of the Doppler difference
constexpr std::int64_t kMaxAmbiguity = 20000000;    // cycles; carriers stay near -1e8 cycles
constexpr char kReceiverName[] = "TalvoSim";
constexpr std::int64_t kMapMs = IonoShell::kMapIntervalS * 1000;
constexpr std::int64_t kSp3MarginMs = 3 * 3600000;  // SP3 data beyond the first and last epoch
constexpr std::int64_t kSp3ArcMs = 6 * 3600000;     // the reader's arcs of six hours
constexpr double kLowestSine = 1e-3;                // sin E of the mapping 1 / sin E, at least
constexpr double kMaskMargin = kDegree;             // rad below the mask: not worth a path

// Rounds down to a multiple of step, also below zero, where C++ division alone would round up:
// -1500 by 1000 gives quotient -1, corrected to -2, so -2000. Callers round up by adding step - 1
// first: 12500 becomes 13499, then 13000.
std::int64_t FloorTo(std::int64_t value, std::int64_t step) {
  std::int64_t q = value / step;
  if (value % step != 0 && value < 0) --q;
  return q * step;
}

std::int64_t StartMs(const SimScenario& s) { return GpsMsFromCalendar(s.start); }
std::int64_t EpochMs(const SimScenario& s, std::int64_t k) {
  return StartMs(s) + k * s.interval_ms;
}

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(file);
}

// Arc state of one station and satellite.
struct Arc {
  // Cleared when a recorded epoch does not track the satellite; its next appearance then starts a
  // new arc with new integers.
  bool active = false;
  std::int64_t start = 0;      // first epoch
  double lock_at_start = 0.0;  // s
  std::size_t l1 = 0, l2 = 0;  // indices of its current ambiguities in the truth
  // Per carrier (1, 2): the epoch the lock time counts from, and its value
  // there (s); a slip with a lock reset restarts it.
  std::int64_t lock_from[3] = {0, 0, 0};
  double lock_at[3] = {0.0, 0.0, 0.0};
};

struct Candidate {
  int prn = 0;
  ModelObservation model;
};

// Signal strength of a C/N0 that rises with elevation, dB-Hz.
double Strength(double elevation, double base) { return base + 15.0 * std::sin(elevation); }

}  // namespace

GpsRecordSet ScenarioRecords(const SimScenario& scenario) {
  const std::int64_t first_ms = StartMs(scenario);
  const std::int64_t last_ms = EpochMs(scenario, EpochCount(scenario) - 1);
  // One record time is added on each side of the data, so an epoch near either end has records on
  // both sides. Epochs from 3 h to 5 h give reference times 0, 2, 4, 6 and 8 h: 3 h rounds down to
  // 2 h less 2 h, 5 h rounds up to 6 h plus 2 h.
  const std::int64_t first_toe = FloorTo(first_ms, kRecordSpacingMs) - kRecordSpacingMs;
  const std::int64_t last_toe =
      FloorTo(last_ms + kRecordSpacingMs - 1, kRecordSpacingMs) + kRecordSpacingMs;
  const std::vector<GpsEphemeris> nominal =
      MakeConstellation(scenario.seed, GpsTimeFromMs(first_toe));
  GpsRecordSet records;
  for (const GpsEphemeris& eph : nominal) {
    for (std::int64_t toe = first_toe; toe <= last_toe; toe += kRecordSpacingMs) {
      records.Add(ReexpressEphemeris(eph, GpsTimeFromMs(toe)));
    }
  }
  return records;
}

std::vector<TruthStation> ScenarioStations(const SimScenario& scenario) {
  std::vector<TruthStation> out;
  for (const SimStation& st : scenario.stations) {
    TruthStation t;
    t.name = st.name;
    t.master = st.role == StationRole::kMaster;
    t.receiver_type = st.receiver_type;
    t.antenna_height = FourDecimals(st.antenna_height);
    t.mark = st.mark;
    // The rounding must come before the reference point and the ECEF values are derived below, or
    // the observations would belong to a slightly different point than the one in the text. A
    // remote's mark keeps its full precision.
    if (t.master) {
      // The engine takes a master's mark from its MASTER_POS text.
      t.mark = {DmsValue(st.mark.lat), DmsValue(st.mark.lon), FourDecimals(st.mark.height)};
    }
    t.arp = {t.mark.lat, t.mark.lon, t.mark.height + t.antenna_height};
    t.mark_ecef = GeodeticToEcef(t.mark);
    t.arp_ecef = GeodeticToEcef(t.arp);
    out.push_back(t);
  }
  return out;
}

// Geometry and clocks only: ModelOf adds the delays and antenna terms, Simulate the integers,
// noise and blunders. rcv_time must be the true reception instant, not the receiver's own time
// tag, since the clock error enters separately through receiver_clock.
ModelObservation ModelAt(const GpsRecordSet& records, const TruthStation& station, int prn,
                         const GpsTime& rcv_time, double receiver_clock, double clock_drift,
                         const Vec3& velocity) {
  ModelObservation m;
  const GpsEphemeris* eph = records.Nearest(prn, rcv_time);
  if (eph == nullptr) return m;
  m.path = TraceSignal(*eph, rcv_time, station.arp_ecef);
  m.elevation = Elevation(station.arp, station.arp_ecef, m.path.satellite);
  const double clock_terms = kSpeedOfLight * (receiver_clock - m.path.satellite_clock);
  m.code = m.path.range + clock_terms;
  // The carriers run against the range: 1000 m more of range raises the code by 1000 m and lowers
  // L1 by about 5255 cycles.
  m.l1 = -(m.path.range + clock_terms) / kL1Wavelength;
  m.l2 = -(m.path.range + clock_terms) / kL2Wavelength;
  // Rate of range less satellite clock by a central difference over +-10 ms
  // of reception time (its truncation error is below 1e-8 m/s; rounding of
  // the ranges leaves about 2e-7 m/s), plus the receiver clock's drift.
  GpsTime before = rcv_time, after = rcv_time;
  before.sow -= kDopplerStep;
  after.sow += kDopplerStep;
  // A moving receiver moves on along its velocity: its acceleration adds
  // the same to both ranges and drops out of the difference.
  const SignalPath p0 = TraceSignal(*eph, before, station.arp_ecef - velocity * kDopplerStep);
  const SignalPath p1 = TraceSignal(*eph, after, station.arp_ecef + velocity * kDopplerStep);
  const double rate = ((p1.range - kSpeedOfLight * p1.satellite_clock) -
                       (p0.range - kSpeedOfLight * p0.satellite_clock)) /
                      (2.0 * kDopplerStep);
  // An approaching satellite has a negative rate and so a positive Doppler: -500 m/s without clock
  // drift gives about +2628 Hz on L1.
  m.doppler = -(rate + kSpeedOfLight * clock_drift) / kL1Wavelength;
  return m;
}

SimSky ScenarioSky(const SimScenario& scenario) {
  SimSky sky;
  sky.gps = ScenarioRecords(scenario);
  const std::int64_t first_ms = StartMs(scenario);
  const std::int64_t last_ms = EpochMs(scenario, EpochCount(scenario) - 1);
  if (scenario.glonass)
    sky.glonass = GlonassSky(scenario.seed, first_ms, last_ms, GpsMinusUtc(first_ms));
  sky.ionosphere = scenario.ionosphere;
  sky.first_map_ms = FloorTo(first_ms, kMapMs);
  sky.last_map_ms = FloorTo(last_ms + kMapMs - 1, kMapMs);
  // Only a set whose first and last epoch are the same instant, on a map time, gets here; the
  // extra map gives it an interval to lie in.
  if (sky.last_map_ms == sky.first_map_ms) sky.last_map_ms += kMapMs;
  if (scenario.ionosphere && !scenario.stations.empty()) {
    // The gradients hold at the first station, at the first epoch.
    const Vec3 p = GeodeticToEcef(scenario.stations[0].mark);
    const double lat0 = std::atan(p.z / std::hypot(p.x, p.y)) / kDegree;
    const double lon0 = std::atan2(p.y, p.x) / kDegree;
    // The longitude is moved on by the earth's turn since the first map, 360 degrees a day: a set
    // starting 30 minutes after that map gets 7.5 degrees more.
    const double s0 = lon0 + 360.0 * static_cast<double>(first_ms - sky.first_map_ms) / 86400000.0;
    sky.shell = IonoShell::Make(scenario.iono_vtec, scenario.iono_north, scenario.iono_east, lat0,
                                s0, sky.first_map_ms);
  }
  return sky;
}

// The span starts 3 h before the first epoch, on the SP3 grid, and its length is rounded up to
// whole six-hour arcs. A start on the grid at 10:00 with the last epoch at 11:00 gives 07:00 and 7
// h needed, so two arcs, 07:00 to 19:00; the added 1 counts the closing epoch of the last arc.
void Sp3Span(const SimScenario& scenario, std::int64_t* first_ms, int* epochs) {
  const std::int64_t first = FloorTo(StartMs(scenario), kSp3IntervalMs) - kSp3MarginMs;
  const std::int64_t needed = EpochMs(scenario, EpochCount(scenario) - 1) + kSp3MarginMs - first;
  const std::int64_t arcs = std::max<std::int64_t>(1, (needed + kSp3ArcMs - 1) / kSp3ArcMs);
  *first_ms = first;
  *epochs = static_cast<int>(arcs * (kSp3ArcMs / kSp3IntervalMs) + 1);
}

double ModelTropo(const Geodetic& point, double elevation, double full_gps_seconds) {
  std::int64_t mjd = 0;
  double fraction = 0.0;
  // Seconds since GPS week 0 become a day number and a fraction of the day for the standard
  // weather. The latitude is converted below from degrees, while the elevation must come in
  // radians.
  GpsMjd(full_gps_seconds, &mjd, &fraction);
  const double lat = point.lat * kDegree;
  return SaasDelay(lat, point.height, elevation, StandardMeteo(lat, point.height, mjd, fraction));
}

ModelObservation ModelOf(const SimSky& sky, const SimScenario& scenario,
                         const TruthStation& station, std::size_t station_index, int prn,
                         const GpsTime& rcv_time, double receiver_clock, const Vec3& velocity) {
  const SimStation& st = scenario.stations[station_index];
  ModelObservation m;
  m.elevation = -kPi;
  double f1 = kL1Frequency, f2 = kL2Frequency;
  if (prn >= 1 && prn <= kGpsPrnCount) {
    if (sky.gps.Nearest(prn, rcv_time) == nullptr) return m;
    m = ModelAt(sky.gps, station, prn, rcv_time, receiver_clock, st.clock_drift, velocity);
  } else {
    const GlonassSatellite* sat = sky.glonass.Satellite(prn);
    if (sat == nullptr) return m;
    // Each GLONASS channel has its own frequencies, so the wavelengths and the frequency ratio
    // used below are the satellite's own. The GPS branch leaves both wavelengths at
    // ModelObservation's defaults.
    f1 = sat->L1();
    f2 = sat->L2();
    m.wavelength1 = kSpeedOfLight / f1;
    m.wavelength2 = kSpeedOfLight / f2;
    m.path = sky.glonass.Trace(*sat, rcv_time, station.arp_ecef);
    m.elevation = Elevation(station.arp, station.arp_ecef, m.path.satellite);
    const double clock_terms = kSpeedOfLight * (receiver_clock - m.path.satellite_clock);
    m.code = m.path.range + clock_terms;
    m.l1 = -(m.path.range + clock_terms) / m.wavelength1;
    m.l2 = -(m.path.range + clock_terms) / m.wavelength2;
    GpsTime before = rcv_time, after = rcv_time;
    before.sow -= kDopplerStep;
    after.sow += kDopplerStep;
    const SignalPath p0 =
        sky.glonass.Trace(*sat, before, station.arp_ecef - velocity * kDopplerStep);
    const SignalPath p1 =
        sky.glonass.Trace(*sat, after, station.arp_ecef + velocity * kDopplerStep);
    const double rate = ((p1.range - kSpeedOfLight * p1.satellite_clock) -
                         (p0.range - kSpeedOfLight * p0.satellite_clock)) /
                        (2.0 * kDopplerStep);
    m.doppler = -(rate + kSpeedOfLight * st.clock_drift) / m.wavelength1;
  }
  // Both codes share geometry and clocks, so P2 must be copied before the delays below part the
  // two.
  m.p2 = m.code;
  const double full = GpsTimeDiff(rcv_time, GpsTime{0, 0.0});
  // Keeps 1 / sin E finite: at or below the horizon the factor stops at 1000. At 30 degrees a
  // zenith residual of 0.02 m becomes 0.04 m.
  const double sin_e = std::max(std::sin(m.elevation), kLowestSine);
  if (scenario.troposphere) {
    m.tropo = ModelTropo(station.arp, m.elevation, full) + st.zenith_residual / sin_e;
  }
  if (sky.ionosphere) {
    m.iono = ShellDelay(sky.shell, station.arp_ecef, m.path.satellite, full, f1);
  }
  if (scenario.troposphere || sky.ionosphere) {
    // The ionosphere delays codes and advances carriers, growing with the inverse square of the
    // frequency; the troposphere delays both alike. With 2.4 m tropo and 3 m iono on GPS, the L1
    // code gains 5.4 m and the L1 carrier rises by 0.6 m, about 3.15 cycles, while iono2 is about
    // 4.94 m.
    const double iono2 = m.iono * (f1 / f2) * (f1 / f2);
    m.code += m.tropo + m.iono;
    m.p2 += m.tropo + iono2;
    m.l1 -= (m.tropo - m.iono) / m.wavelength1;
    m.l2 -= (m.tropo - iono2) / m.wavelength2;
  }
  if (scenario.antenna_profile) {
    double c1 = 0.0, c2 = 0.0;
    ProfileCorrection(m.elevation / kDegree, &c1, &c2);
    m.l1 += c1 / m.wavelength1;
    m.l2 += c2 / m.wavelength2;
  }
  const double offset = FourDecimals(st.l2_offset);
  // The sine projects the offset on the line of sight: all of it counts at the zenith, half of it
  // at 30 degrees.
  if (offset != 0.0) m.l2 += std::sin(m.elevation) * offset / m.wavelength2;
  return m;
}

StationState StationAt(const TruthStation& station, const Trajectory& trajectory, double t) {
  StationState state;
  state.at = station;
  const MotionState m = trajectory.At(t);
  // The test is for exact zeros. Going on would take the mark through ECEF and back and could
  // change its last digits.
  if (m.enu.x == 0.0 && m.enu.y == 0.0 && m.enu.z == 0.0 && m.velocity.x == 0.0 &&
      m.velocity.y == 0.0 && m.velocity.z == 0.0) {
    return state;  // at the starting mark, as the station's own record holds it
  }
  // Also true for a station standing still away from its starting mark. The kinematic flag of the
  // files comes from AtRest in Simulate, not from here.
  state.moving = true;
  // The reference point at time t + dt, from the mark then.
  const auto arp_at = [&](double dt, TruthStation* out) {
    const MotionState here = dt == 0.0 ? m : trajectory.At(t + dt);
    const Vec3 mark = station.mark_ecef + EnuToEcefVector(station.mark, here.enu);
    // The path is given in the horizontal frame of the starting mark, a flat plane: at 1 km out
    // with no rise, the mark is about 0.08 m higher above the ellipsoid. The antenna height is
    // therefore laid along the normal of the mark as it is now, not of the starting mark.
    const Geodetic mark_geo = EcefToGeodetic(mark);
    const Vec3 arp = mark + EnuToEcefVector(mark_geo, {0.0, 0.0, station.antenna_height});
    if (out != nullptr) {
      out->mark_ecef = mark;
      out->mark = mark_geo;
      out->arp_ecef = arp;
      out->arp = EcefToGeodetic(arp);
    }
    return arp;
  };
  const Vec3 arp = arp_at(0.0, &state.at);
  (void)arp;
  // The mark's velocity, plus the turn of the normal that carries the
  // antenna height (a central difference over +-0.5 s: the normal turns by
  // about 1e-6 rad/s, its second derivative leaves far below 1e-9 m/s).
  constexpr double kNormalStep = 0.5;  // s
  const Vec3 mark_velocity = EnuToEcefVector(station.mark, m.velocity);
  const Vec3 marks_before =
      station.mark_ecef + EnuToEcefVector(station.mark, trajectory.At(t - kNormalStep).enu);
  const Vec3 marks_after =
      station.mark_ecef + EnuToEcefVector(station.mark, trajectory.At(t + kNormalStep).enu);
  // Taking the marks off leaves only the antenna-height vector at both times, so the path's own
  // motion, already in mark_velocity, is not counted twice.
  const Vec3 turn = ((arp_at(kNormalStep, nullptr) - marks_after) -
                     (arp_at(-kNormalStep, nullptr) - marks_before)) *
                    (1.0 / (2.0 * kNormalStep));
  state.velocity = mark_velocity + turn;
  return state;
}

SimResult Simulate(const SimScenario& scenario, const std::string& folder,
                   const std::string& prefix, const SimOptions& options) {
  SimResult result;
  result.error = CheckScenario(scenario);
  if (!result.ok()) return result;
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::absolute(folder, ec);
  if (ec || !std::filesystem::is_directory(base)) {
    result.error = "output folder '" + folder + "' does not exist";
    return result;
  }
  if (prefix.empty() || prefix.find_first_of("/\\ ,;*`=\t") != std::string::npos) {
    result.error = "prefix '" + prefix + "' is not a plain file-name part";
    return result;
  }
  const std::string stem = (base / prefix).lexically_normal().string();
  SimFiles& files = result.files;
  files.cfg = stem + ".cfg";
  files.epp = stem + ".epp";
  files.truth = stem + ".truth";
  for (const SimStation& st : scenario.stations) files.rvx.push_back(stem + "_" + st.name + ".rvx");
  // The names the .cfg gives the files.
  const auto cfg_name = [&](const std::string& path) {
    if (options.cfg_folder.empty()) return path;
    return options.cfg_folder + "/" + std::filesystem::path(path).filename().string();
  };
  // File names are tested before a file is opened, so a refused name leaves nothing behind. The
  // SP3 file is not tested because the .cfg never names it.
  for (const std::string& path : files.rvx) {
    result.error = CfgPathProblem(cfg_name(path));
    if (!result.ok()) return result;
  }
  result.error = CfgPathProblem(cfg_name(files.epp));
  if (!result.ok()) return result;
  if (scenario.sp3) files.sp3 = stem + ".sp3";
  if (scenario.ionosphere) {
    files.ionex = stem + ".ionex";
    result.error = CfgPathProblem(cfg_name(files.ionex));
    if (!result.ok()) return result;
  }
  // This name and the datum file's carry no prefix, so a second set in the same folder overwrites
  // them.
  if (scenario.antenna_profile) files.adf = (base / "MANUFACT.ADF").lexically_normal().string();
  if (scenario.datum_file) files.datum = (base / kDatumFileName).lexically_normal().string();

  const SimSky sky = ScenarioSky(scenario);
  const GpsRecordSet& records = sky.gps;

  const std::int64_t epochs = EpochCount(scenario);
  const double interval = static_cast<double>(scenario.interval_ms) / 1000.0;
  SimTruth& truth = result.truth;
  truth.seed = scenario.seed;
  truth.epoch_count = epochs;
  truth.interval_ms = scenario.interval_ms;
  truth.first_epoch = GpsTimeFromMs(StartMs(scenario));
  truth.stations = ScenarioStations(scenario);
  for (const GlonassSatellite& sat : sky.glonass.Satellites()) {
    truth.glonass.push_back({sat.prn, sat.channel});
  }

  const std::size_t station_count = scenario.stations.size();
  std::vector<Trajectory> paths(station_count);
  std::size_t remote = 0;
  for (std::size_t i = 0; i < station_count; ++i) {
    paths[i].Build(scenario.stations[i].motion);  // checked by CheckScenario
    if (scenario.stations[i].role == StationRole::kRemote) remote = i;
  }
  std::vector<RvxWriter> writers(station_count);
  for (std::size_t i = 0; i < station_count; ++i) {
    RvxWriterHeader header;
    header.generation = scenario.stations[i].old_rvx ? RvxGeneration::kOld : RvxGeneration::kNew;
    header.receiverType = scenario.stations[i].receiver_type;
    header.receiverName = kReceiverName;
    if (!writers[i].Open(files.rvx[i], header)) {
      result.error = "cannot write '" + files.rvx[i] + "'";
      return result;
    }
  }

  // The truth goes to its file epoch by epoch, beside the RVX records.
  TruthWriter truth_file;
  const auto truth_failed = [&] {
    result.error = "cannot write '" + files.truth + "'";
    return result;
  };
  // The head is written from truth at once, so its seed, epochs and stations must be filled in by
  // now. A return before Finish destroys truth_file, which removes the unfinished text.
  if (!truth_file.Open(files.truth, truth)) return truth_failed();

  SimRandom ambiguity_random(scenario.seed, RandomStream::kAmbiguities);
  // Noise has its own generator, so the number of noise draws does not shift the integers.
  SimRandom noise(scenario.seed, RandomStream::kNoise);
  std::vector<std::vector<Arc>> arcs(station_count, std::vector<Arc>(kMaxPrn + 1));
  const double mask = scenario.mask * kDegree;
  EventBook events(scenario);
  // The truth's spans of epochs flagged alike, per moving station.
  std::vector<std::vector<TruthSpan>> station_spans(station_count);
  std::vector<double> clocks(station_count, 0.0);  // s, of the epoch

  for (std::int64_t k = 0; k < epochs; ++k) {
    const GpsTime tag = GpsTimeFromMs(EpochMs(scenario, k));
    const double t_tag = interval * static_cast<double>(k);  // s after the first epoch
    // A base satellite that sets: the GPS satellite highest at the remote now.
    std::size_t due = 0;
    // Done before any station is handled, so the choice holds for the whole epoch. SetBase is
    // called again for each higher satellite, so the last call names the highest; satellites
    // already dropped at the remote one epoch earlier are passed over.
    if (events.BaseDue(k, &due)) {
      const StationState at = StationAt(truth.stations[remote], paths[remote], t_tag);
      double highest = mask;
      for (int prn = 1; prn <= kGpsPrnCount; ++prn) {
        const GpsEphemeris* eph = records.Nearest(prn, tag);
        if (eph == nullptr) continue;
        const SignalPath path = TraceSignal(*eph, tag, at.at.arp_ecef);
        const double e = Elevation(at.at.arp, at.at.arp_ecef, path.satellite);
        if (e >= highest && !events.Dropped(remote, prn, k - 1, false)) {
          highest = e;
          events.SetBase(due, prn);
        }
      }
    }
    for (std::size_t i = 0; i < station_count; ++i) {
      const SimStation& st = scenario.stations[i];
      const double nominal_clock =
          st.clock_offset + st.clock_drift * interval * static_cast<double>(k);
      // This subtraction rounds: near 300000 s doubles lie 5.8e-11 s apart, 1.7 cm at the speed of
      // light, so modelling with nominal_clock could leave the observations up to 9 mm from the
      // times in the file.
      const double corrected = tag.sow - nominal_clock;
      // The clock is what the two written times say, exactly.
      const double clock = tag.sow - corrected;
      clocks[i] = clock;
      const GpsTime reception{tag.week, corrected};
      const bool path = st.motion.kind != PathKind::kNone;
      // A moving station where the signal meets it: at the reception instant.
      const StationState state = StationAt(truth.stations[i], paths[i], t_tag - clock);
      const TruthStation& t = state.at;
      const bool kinematic = path && !paths[i].AtRest(t_tag);
      if (path) {
        const TruthMotion motion{k, static_cast<int>(i), t.mark_ecef, t.arp_ecef, state.velocity};
        if (!truth_file.Motion(motion)) return truth_failed();
        // The file gets the record in any case; the option also keeps it in memory.
        if (options.epoch_truth) truth.motion.push_back(motion);
        // A span opens at the first epoch and at each change of the flag, then grows with every
        // epoch. Rest in epochs 0 to 59 and motion in 60 to 99 give a static span 0..59 and a
        // kinematic one 60..99.
        if (k == 0 || station_spans[i].back().kinematic != kinematic) {
          station_spans[i].push_back({static_cast<int>(i), kinematic, k, k});
        }
        station_spans[i].back().last = k;
      }
      // The clock and motion of a gap epoch are taken already, so the truth still has them. Arcs
      // stay untouched, and lock times run on: with 1 s epochs, ten missing ones still add 10 s of
      // lock.
      if (events.InGap(i, k)) continue;  // not recorded; tracking goes on

      std::vector<Candidate> seen;
      const auto consider = [&](int prn, const SignalPath& signal) {
        const bool visible = Elevation(t.arp, t.arp_ecef, signal.satellite) >= mask;
        // Dropped stands first so that the event book is also asked about satellites under the
        // mask; swapping the two tests would skip that call.
        if (!events.Dropped(i, prn, k, visible) && visible) seen.push_back({prn, {}});
      };
      // Satellites far below the mask at the reception instant itself are
      // passed over without the light-time path: in the 0.1 s of travel a
      // satellite's direction turns by less than 0.001 degrees.
      const auto far_below = [&](const Vec3& at_reception) {
        return Elevation(t.arp, t.arp_ecef, at_reception) < mask - kMaskMargin;
      };
      for (int prn = 1; prn <= kGpsPrnCount; ++prn) {
        const GpsEphemeris* eph = records.Nearest(prn, reception);
        if (eph == nullptr) continue;
        const double since_toe = GpsTimeDiff(reception, eph->ToeTime());
        if (far_below(GpsOrbitAt(*eph, since_toe).ecef)) continue;
        consider(prn, TraceSignal(*eph, reception, t.arp_ecef));
      }
      for (const GlonassSatellite& sat : sky.glonass.Satellites()) {
        if (far_below(sat.trajectory.At(sky.glonass.Axis(reception)).position)) continue;
        consider(sat.prn, sky.glonass.Trace(sat, reception, t.arp_ecef));
      }
      for (Candidate& c : seen) {
        c.model = ModelOf(sky, scenario, t, i, c.prn, reception, clock, state.velocity);
      }
      // The same rule at every station: the highest 24 (ties by PRN).
      std::stable_sort(seen.begin(), seen.end(), [](const Candidate& a, const Candidate& b) {
        return a.model.elevation > b.model.elevation;
      });
      if (seen.size() > static_cast<std::size_t>(kMaxChannels)) seen.resize(kMaxChannels);
      // PRN order settles the channel order, the order of the delay records and which noise draw a
      // satellite gets, so it must come before the channel loop.
      std::sort(seen.begin(), seen.end(),
                [](const Candidate& a, const Candidate& b) { return a.prn < b.prn; });

      // The antenna position the record reports, with its error.
      const Geodetic reported =
          EcefToGeodetic(t.arp_ecef + EnuToEcefVector(t.arp, st.position_error));
      std::vector<bool> tracked(kMaxPrn + 1, false);
      RvxWriterEpoch epoch;
      epoch.flags = kRvxPositionValid;
      if (kinematic) epoch.flags |= kRvxKinematic;
      // Only the reported position carries position_error; the observations were modelled from the
      // true antenna position.
      epoch.latitude = reported.lat;
      epoch.longitude = reported.lon;
      epoch.height = static_cast<float>(reported.height);
      epoch.rcvTime = tag.sow;
      epoch.rawRcvTime = tag.sow;
      epoch.correctedTime = corrected;
      epoch.clockOffset = kSpeedOfLight * clock;
      epoch.secondBlocks = true;
      for (const Candidate& c : seen) {
        tracked[static_cast<std::size_t>(c.prn)] = true;
        Arc& arc = arcs[i][static_cast<std::size_t>(c.prn)];
        // Gives back an index and not a pointer, because a later push_back can move the vector's
        // elements.
        const auto new_integer = [&](int frequency, std::int64_t value) {
          truth.ambiguities.push_back({static_cast<int>(i), c.prn, frequency, value, k, k});
          return truth.ambiguities.size() - 1;
        };
        if (!arc.active) {
          arc.active = true;
          arc.start = k;
          arc.lock_at_start = k == 0 ? st.initial_lock : 0.0;
          arc.lock_from[1] = arc.lock_from[2] = k;
          arc.lock_at[1] = arc.lock_at[2] = arc.lock_at_start;
          arc.l1 = new_integer(1, ambiguity_random.Integer(-kMaxAmbiguity, kMaxAmbiguity));
          arc.l2 = new_integer(2, ambiguity_random.Integer(-kMaxAmbiguity, kMaxAmbiguity));
        } else {
          // Slips on an arc under way: the integer changes from this epoch on.
          const EventBook::Slip slip = events.SlipAt(i, c.prn, k);
          std::size_t* index[3] = {nullptr, &arc.l1, &arc.l2};
          for (int f = 1; f <= 2; ++f) {
            // A slip of 5 cycles at epoch 40 on integer 1000 adds a record with 1005 from epoch
            // 40. The index moves before last_epoch is set below, so the old record still ends at
            // 39.
            if (slip.cycles[f] != 0) {
              *index[f] = new_integer(f, truth.ambiguities[*index[f]].integer + slip.cycles[f]);
            }
            if (slip.reset[f]) {
              arc.lock_from[f] = k;
              arc.lock_at[f] = 0.0;
            }
          }
        }
        truth.ambiguities[arc.l1].last_epoch = k;
        truth.ambiguities[arc.l2].last_epoch = k;
        // With 0.5 s epochs, an arc started with 100 s of lock at epoch 0 shows 105 s at epoch 10.
        const double lock1 = arc.lock_at[1] + interval * static_cast<double>(k - arc.lock_from[1]);
        const double lock2 = arc.lock_at[2] + interval * static_cast<double>(k - arc.lock_from[2]);
        const double n1 = static_cast<double>(truth.ambiguities[arc.l1].integer);
        const double n2 = static_cast<double>(truth.ambiguities[arc.l2].integer);
        const EventBook::Blunder blunder = events.BlunderAt(i, c.prn, k);
        // Draws in a fixed order, whether or not a noise is zero.
        const double e_code = noise.Gaussian(), e_p2 = noise.Gaussian();
        // Five draws are made for every channel, also where L2 is missing, so changing a noise
        // level or adding a nol2 event leaves the other satellites' noise as it was.
        const double e_l1 = noise.Gaussian(), e_l2 = noise.Gaussian(), e_dop = noise.Gaussian();
        RvxWriterChannel ch;
        ch.prn = c.prn;
        // Noise and blunders go into the observations only, not into the truth's integers. The
        // strength is 42.5 dB-Hz at 30 degrees of elevation and 50 at the zenith.
        SetRvxL1(ch, c.model.code + scenario.code_noise * e_code + blunder.ca,
                 c.model.l1 + n1 + scenario.carrier_noise * e_l1 + blunder.l1,
                 c.model.doppler + scenario.doppler_noise * e_dop, lock1,
                 Strength(c.model.elevation, 35.0));
        if (events.NoL2(i, c.prn, k)) {
          // No L2 at all (the channel's L2 fields stay 0, none flagged);
          // the L2 lock starts again at the next epoch with L2.
          arc.lock_from[2] = k + 1;
          arc.lock_at[2] = 0.0;
        } else {
          SetRvxL2(ch, 0.0, c.model.p2 + scenario.code_noise * e_p2 + blunder.p2,
                   c.model.l2 + n2 + scenario.carrier_noise * e_l2 + blunder.l2, lock2,
                   Strength(c.model.elevation, 29.0));
          ch.l2Flags = static_cast<std::uint8_t>(ch.l2Flags & ~kRvxL2P1Code);  // no P1 code
        }
        epoch.channels.push_back(ch);
        if (scenario.troposphere || scenario.ionosphere) {
          const TruthDelay delay{k, static_cast<int>(i), c.prn, c.model.tropo, c.model.iono};
          if (!truth_file.Delay(delay)) return truth_failed();
          if (options.epoch_truth) truth.delays.push_back(delay);
        }
      }
      // Satellites lost to the mask, an event or the channel limit end their arc here, and a
      // return brings new integers and a lock time of 0.
      for (int prn = 1; prn <= kMaxPrn; ++prn) {
        if (!tracked[static_cast<std::size_t>(prn)])
          arcs[i][static_cast<std::size_t>(prn)].active = false;
      }
      if (!writers[i].WriteEpoch(epoch)) {
        result.error = "cannot write '" + files.rvx[i] + "'";
        return result;
      }
    }
    // Written after the station loop, once all clocks of the epoch are set, those of stations in a
    // gap included.
    if (!truth_file.Clock(k, clocks)) return truth_failed();
    if (options.epoch_truth) truth.clocks.push_back(clocks);
  }
  for (std::size_t i = 0; i < station_count; ++i) {
    if (!writers[i].Close()) {
      result.error = "cannot write '" + files.rvx[i] + "'";
      return result;
    }
  }
  // An event that was never applied fails the whole set; returning here leaves no new truth file,
  // since Finish has not run.
  result.error = events.Unapplied(scenario);
  if (!result.ok()) return result;
  truth.events = events.Truth();
  for (const std::vector<TruthSpan>& of_station : station_spans) {
    truth.spans.insert(truth.spans.end(), of_station.begin(), of_station.end());
  }

  const std::int64_t last_ms = EpochMs(scenario, epochs - 1);
  if (!WriteText(files.epp, EppText(records, GpsMinusUtc(StartMs(scenario)), sky.glonass.Records(),
                                    scenario.toe0_week))) {
    result.error = "cannot write '" + files.epp + "'";
    return result;
  }
  if (scenario.sp3) {
    std::int64_t sp3_first = 0;
    int sp3_epochs = 0;
    Sp3Span(scenario, &sp3_first, &sp3_epochs);
    if (!WriteText(files.sp3, Sp3Text(records, sp3_first, sp3_epochs))) {
      result.error = "cannot write '" + files.sp3 + "'";
      return result;
    }
  }
  if (scenario.ionosphere &&
      !WriteText(files.ionex, IonexText(sky.shell, sky.first_map_ms, sky.last_map_ms))) {
    result.error = "cannot write '" + files.ionex + "'";
    return result;
  }
  if (scenario.antenna_profile && !WriteText(files.adf, AdfText())) {
    result.error = "cannot write '" + files.adf + "'";
    return result;
  }
  if (scenario.datum_file && !WriteText(files.datum, DatumText())) {
    result.error = "cannot write '" + files.datum + "'";
    return result;
  }
  CfgContent cfg;
  cfg.stations = truth.stations;
  for (const std::string& path : files.rvx) cfg.rvx_paths.push_back(cfg_name(path));
  cfg.epp_path = cfg_name(files.epp);
  cfg.mask = scenario.mask;
  cfg.interval_ms = scenario.interval_ms;
  // The window is widened to whole seconds: epochs from 10.5 s to 12.5 s give 10 and 13.
  cfg.first = FloorTo(StartMs(scenario), 1000) / 1000;
  cfg.last = (FloorTo(last_ms + 999, 1000)) / 1000;
  cfg.seed = scenario.seed;
  cfg.tropo_saas = scenario.troposphere;
  if (scenario.ionex_in_cfg) cfg.ionex_path = cfg_name(files.ionex);
  cfg.antenna_profile = scenario.antenna_profile;
  for (const SimStation& st : scenario.stations) cfg.l2_offsets.push_back(st.l2_offset);
  if (scenario.static_sessions != StaticSessions::kOff) {
    // One session per static span of the remote (all of it when it stands).
    const TruthStation& r = truth.stations[remote];
    std::vector<TruthSpan> spans;
    for (const TruthSpan& sp : truth.spans) {
      if (sp.station == static_cast<int>(remote) && !sp.kinematic) spans.push_back(sp);
    }
    // A station without a path has no spans in the truth, so one over all epochs is made here.
    if (scenario.stations[remote].motion.kind == PathKind::kNone) {
      spans.push_back({static_cast<int>(remote), false, 0, epochs - 1});
    }
    for (const TruthSpan& sp : spans) {
      CfgContent::StaticSession ss;
      ss.name = r.name + "_" + IntText(static_cast<std::int64_t>(cfg.static_sessions.size()) + 1);
      ss.antenna_height = r.antenna_height;
      ss.start = static_cast<double>(EpochMs(scenario, sp.first)) / 1000.0;
      ss.end = static_cast<double>(EpochMs(scenario, sp.last)) / 1000.0;
      ss.use_mode = scenario.static_sessions == StaticSessions::kAuto ? 2 : 1;
      cfg.static_sessions.push_back(ss);
    }
  }
  cfg.extra_lines = scenario.cfg_lines;
  if (!WriteText(files.cfg, CfgText(cfg))) {
    result.error = "cannot write '" + files.cfg + "'";
    return result;
  }
  if (options.legacy_master >= 0) {
    const auto m = static_cast<std::size_t>(options.legacy_master);
    if (m >= truth.stations.size() || !truth.stations[m].master) {
      result.error = "station " + IntText(options.legacy_master) + " is not a master";
      return result;
    }
    // Set only now, so the main .cfg written above does not carry it.
    cfg.legacy_master = options.legacy_master;
    files.legacy_cfg = stem + "_legacy.cfg";
    if (!WriteText(files.legacy_cfg, CfgText(cfg))) {
      result.error = "cannot write '" + files.legacy_cfg + "'";
      return result;
    }
  }
  // Last of all, so the truth gets its final name only when every other file of the set was
  // written.
  if (!truth_file.Finish(truth)) return truth_failed();
  return result;
}

}  // namespace sim
