#include "tools/simulator/simulator.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "tools/rvx_writer/rvx_writer.h"
#include "tools/simulator/sim_constants.h"
#include "tools/simulator/sim_output.h"
#include "tools/simulator/sim_random.h"

namespace sim {
namespace {

constexpr std::int64_t kRecordSpacingMs = 7200000;  // broadcast records every 2 hours
constexpr double kDopplerStep = 0.01;               // s, half-width of the Doppler difference
constexpr std::int64_t kMaxAmbiguity = 20000000;    // cycles; carriers stay near -1e8 cycles
constexpr char kReceiverName[] = "TalvoSim";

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
  bool active = false;
  std::int64_t start = 0;      // first epoch
  double lock_at_start = 0.0;  // s
  std::size_t l1 = 0, l2 = 0;  // indices of its ambiguities in the truth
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

ModelObservation ModelAt(const GpsRecordSet& records, const TruthStation& station, int prn,
                         const GpsTime& rcv_time, double receiver_clock, double clock_drift) {
  ModelObservation m;
  const GpsEphemeris* eph = records.Nearest(prn, rcv_time);
  if (eph == nullptr) return m;
  m.path = TraceSignal(*eph, rcv_time, station.arp_ecef);
  m.elevation = Elevation(station.arp, station.arp_ecef, m.path.satellite);
  const double clock_terms = kSpeedOfLight * (receiver_clock - m.path.satellite_clock);
  m.code = m.path.range + clock_terms;
  m.l1 = -(m.path.range + clock_terms) / kL1Wavelength;
  m.l2 = -(m.path.range + clock_terms) / kL2Wavelength;
  // Rate of range less satellite clock by a central difference over +-10 ms
  // of reception time (its truncation error is below 1e-8 m/s; rounding of
  // the ranges leaves about 2e-7 m/s), plus the receiver clock's drift.
  GpsTime before = rcv_time, after = rcv_time;
  before.sow -= kDopplerStep;
  after.sow += kDopplerStep;
  const SignalPath p0 = TraceSignal(*eph, before, station.arp_ecef);
  const SignalPath p1 = TraceSignal(*eph, after, station.arp_ecef);
  const double rate = ((p1.range - kSpeedOfLight * p1.satellite_clock) -
                       (p0.range - kSpeedOfLight * p0.satellite_clock)) /
                      (2.0 * kDopplerStep);
  m.doppler = -(rate + kSpeedOfLight * clock_drift) / kL1Wavelength;
  return m;
}

SimResult Simulate(const SimScenario& scenario, const std::string& folder,
                   const std::string& prefix) {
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
  for (const std::string& path : files.rvx) {
    result.error = CfgPathProblem(path);
    if (!result.ok()) return result;
  }
  result.error = CfgPathProblem(files.epp);
  if (!result.ok()) return result;

  const GpsRecordSet records = ScenarioRecords(scenario);
  const std::int64_t epochs = EpochCount(scenario);
  const double interval = static_cast<double>(scenario.interval_ms) / 1000.0;
  SimTruth& truth = result.truth;
  truth.seed = scenario.seed;
  truth.epoch_count = epochs;
  truth.interval_ms = scenario.interval_ms;
  truth.first_epoch = GpsTimeFromMs(StartMs(scenario));
  truth.stations = ScenarioStations(scenario);
  truth.clocks.assign(static_cast<std::size_t>(epochs),
                      std::vector<double>(scenario.stations.size(), 0.0));

  const std::size_t station_count = scenario.stations.size();
  std::vector<RvxWriter> writers(station_count);
  for (std::size_t i = 0; i < station_count; ++i) {
    RvxWriterHeader header;
    header.generation = RvxGeneration::kNew;
    header.receiverType = scenario.stations[i].receiver_type;
    header.receiverName = kReceiverName;
    if (!writers[i].Open(files.rvx[i], header)) {
      result.error = "cannot write '" + files.rvx[i] + "'";
      return result;
    }
  }
  // The antenna position each RVX position record reports, with its error.
  std::vector<Geodetic> reported(station_count);
  for (std::size_t i = 0; i < station_count; ++i) {
    const TruthStation& t = truth.stations[i];
    reported[i] =
        EcefToGeodetic(t.arp_ecef + EnuToEcefVector(t.arp, scenario.stations[i].position_error));
  }

  SimRandom ambiguity_random(scenario.seed, RandomStream::kAmbiguities);
  SimRandom noise(scenario.seed, RandomStream::kNoise);
  std::vector<std::vector<Arc>> arcs(station_count, std::vector<Arc>(kGpsPrnCount + 1));
  const double mask = scenario.mask * kDegree;

  for (std::int64_t k = 0; k < epochs; ++k) {
    const GpsTime tag = GpsTimeFromMs(EpochMs(scenario, k));
    for (std::size_t i = 0; i < station_count; ++i) {
      const SimStation& st = scenario.stations[i];
      const TruthStation& t = truth.stations[i];
      const double nominal_clock =
          st.clock_offset + st.clock_drift * interval * static_cast<double>(k);
      const double corrected = tag.sow - nominal_clock;
      // The clock is what the two written times say, exactly.
      const double clock = tag.sow - corrected;
      truth.clocks[static_cast<std::size_t>(k)][i] = clock;
      const GpsTime reception{tag.week, corrected};

      std::vector<Candidate> seen;
      for (int prn = 1; prn <= kGpsPrnCount; ++prn) {
        const GpsEphemeris* eph = records.Nearest(prn, reception);
        if (eph == nullptr) continue;
        const SignalPath path = TraceSignal(*eph, reception, t.arp_ecef);
        if (Elevation(t.arp, t.arp_ecef, path.satellite) >= mask) seen.push_back({prn, {}});
      }
      for (Candidate& c : seen)
        c.model = ModelAt(records, t, c.prn, reception, clock, st.clock_drift);
      // The same rule at every station: the highest 24 (ties by PRN).
      std::stable_sort(seen.begin(), seen.end(), [](const Candidate& a, const Candidate& b) {
        return a.model.elevation > b.model.elevation;
      });
      if (seen.size() > static_cast<std::size_t>(kMaxChannels)) seen.resize(kMaxChannels);
      std::sort(seen.begin(), seen.end(),
                [](const Candidate& a, const Candidate& b) { return a.prn < b.prn; });

      std::vector<bool> tracked(kGpsPrnCount + 1, false);
      RvxWriterEpoch epoch;
      epoch.flags = kRvxPositionValid;
      epoch.latitude = reported[i].lat;
      epoch.longitude = reported[i].lon;
      epoch.height = static_cast<float>(reported[i].height);
      epoch.rcvTime = tag.sow;
      epoch.rawRcvTime = tag.sow;
      epoch.correctedTime = corrected;
      epoch.clockOffset = kSpeedOfLight * clock;
      epoch.secondBlocks = true;
      for (const Candidate& c : seen) {
        tracked[static_cast<std::size_t>(c.prn)] = true;
        Arc& arc = arcs[i][static_cast<std::size_t>(c.prn)];
        if (!arc.active) {
          arc.active = true;
          arc.start = k;
          arc.lock_at_start = k == 0 ? st.initial_lock : 0.0;
          arc.l1 = truth.ambiguities.size();
          truth.ambiguities.push_back({static_cast<int>(i), c.prn, 1,
                                       ambiguity_random.Integer(-kMaxAmbiguity, kMaxAmbiguity), k,
                                       k});
          arc.l2 = truth.ambiguities.size();
          truth.ambiguities.push_back({static_cast<int>(i), c.prn, 2,
                                       ambiguity_random.Integer(-kMaxAmbiguity, kMaxAmbiguity), k,
                                       k});
        }
        truth.ambiguities[arc.l1].last_epoch = k;
        truth.ambiguities[arc.l2].last_epoch = k;
        const double lock = arc.lock_at_start + interval * static_cast<double>(k - arc.start);
        const double n1 = static_cast<double>(truth.ambiguities[arc.l1].integer);
        const double n2 = static_cast<double>(truth.ambiguities[arc.l2].integer);
        // Draws in a fixed order, whether or not a noise is zero.
        const double e_code = noise.Gaussian(), e_p2 = noise.Gaussian();
        const double e_l1 = noise.Gaussian(), e_l2 = noise.Gaussian(), e_dop = noise.Gaussian();
        RvxWriterChannel ch;
        ch.prn = c.prn;
        SetRvxL1(ch, c.model.code + scenario.code_noise * e_code,
                 c.model.l1 + n1 + scenario.carrier_noise * e_l1,
                 c.model.doppler + scenario.doppler_noise * e_dop, lock,
                 Strength(c.model.elevation, 35.0));
        SetRvxL2(ch, 0.0, c.model.code + scenario.code_noise * e_p2,
                 c.model.l2 + n2 + scenario.carrier_noise * e_l2, lock,
                 Strength(c.model.elevation, 29.0));
        ch.l2Flags = static_cast<std::uint8_t>(ch.l2Flags & ~kRvxL2P1Code);  // no P1 code
        epoch.channels.push_back(ch);
      }
      for (int prn = 1; prn <= kGpsPrnCount; ++prn) {
        if (!tracked[static_cast<std::size_t>(prn)])
          arcs[i][static_cast<std::size_t>(prn)].active = false;
      }
      if (!writers[i].WriteEpoch(epoch)) {
        result.error = "cannot write '" + files.rvx[i] + "'";
        return result;
      }
    }
  }
  for (std::size_t i = 0; i < station_count; ++i) {
    if (!writers[i].Close()) {
      result.error = "cannot write '" + files.rvx[i] + "'";
      return result;
    }
  }

  const std::int64_t last_ms = EpochMs(scenario, epochs - 1);
  if (!WriteText(files.epp, EppText(records, GpsMinusUtc(StartMs(scenario))))) {
    result.error = "cannot write '" + files.epp + "'";
    return result;
  }
  CfgContent cfg;
  cfg.stations = truth.stations;
  cfg.rvx_paths = files.rvx;
  cfg.epp_path = files.epp;
  cfg.mask = scenario.mask;
  cfg.interval_ms = scenario.interval_ms;
  cfg.first = FloorTo(StartMs(scenario), 1000) / 1000;
  cfg.last = (FloorTo(last_ms + 999, 1000)) / 1000;
  cfg.seed = scenario.seed;
  if (!WriteText(files.cfg, CfgText(cfg))) {
    result.error = "cannot write '" + files.cfg + "'";
    return result;
  }
  if (!WriteTruth(files.truth, truth)) {
    result.error = "cannot write '" + files.truth + "'";
    return result;
  }
  return result;
}

}  // namespace sim
