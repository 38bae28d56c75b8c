#include "tests/support/kar_seed_sky.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "gnss/core/constants.h"
#include "tools/simulator/simulator.h"

namespace test_support {

namespace {

constexpr std::int64_t kStepMs = 10000;  // sampling of the visibility scan
constexpr int kLastGlonassPrn = kFirstGlonassPrn + 23;

// PDOP of a receiver with a clock seeing satellites along the unit vectors:
// the root of the position block's trace of (At A)^-1, rows of A (-u, 1);
// infinity for a singular geometry.
double Pdop(const std::vector<sim::Vec3>& units) {
  double n[4][8] = {};
  for (const sim::Vec3& u : units) {
    const double a[4] = {-u.x, -u.y, -u.z, 1.0};
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) n[r][c] += a[r] * a[c];
  }
  for (int r = 0; r < 4; ++r) n[r][4 + r] = 1.0;
  // Gauss-Jordan with partial pivoting on [N | I].
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(n[r][c]) > std::fabs(n[pivot][c])) pivot = r;
    if (std::fabs(n[pivot][c]) < 1e-12) return HUGE_VAL;
    for (int k = 0; k < 8; ++k) std::swap(n[c][k], n[pivot][k]);
    const double d = n[c][c];
    for (int k = 0; k < 8; ++k) n[c][k] /= d;
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      const double f = n[r][c];
      for (int k = 0; k < 8; ++k) n[r][k] -= f * n[c][k];
    }
  }
  return std::sqrt(n[0][4] + n[1][5] + n[2][6]);
}

// A parsed scenario with its sky and stations.
struct Sky {
  sim::SimScenario sc;
  sim::SimSky sky;
  std::vector<sim::TruthStation> stations;
  std::int64_t first = 0;  // ms, GPS
  std::int64_t span = 0;   // ms
};

std::string ParseSky(const std::string& scenario, Sky* out) {
  const sim::ScenarioParse parsed = sim::ParseScenario(scenario);
  if (!parsed.ok()) return parsed.error;
  out->sc = parsed.scenario;
  out->sky = sim::ScenarioSky(out->sc);
  out->stations = sim::ScenarioStations(out->sc);
  out->first = sim::GpsMsFromCalendar(out->sc.start);
  out->span = std::llround(out->sc.duration * 1000.0);
  return "";
}

// The elevation (rad) of a GPS or GLONASS PRN at station `i`; NaN where
// the sky lacks the satellite.
double Elevation(const Sky& s, std::size_t i, int prn, const sim::GpsTime& at) {
  if (prn <= kMaxGpsPrn) {
    if (s.sky.gps.Nearest(prn, at) == nullptr) return std::nan("");
    return sim::ModelAt(s.sky.gps, s.stations[i], prn, at, 0.0, 0.0).elevation;
  }
  if (s.sky.glonass.Satellite(prn) == nullptr) return std::nan("");
  return sim::ModelOf(s.sky, s.sc, s.stations[i], i, prn, at, 0.0).elevation;
}

// The scenario's sky and its PRNs from..to that stay `margin` degrees above
// the mask at every station throughout (`full`) and those above the mask at
// some station at some time (`seen`, `full` included). The scenario's
// complaint, or empty.
std::string Visible(const std::string& scenario, int from, int to, double margin, Sky* s,
                    std::vector<int>* full, std::vector<int>* seen) {
  const std::string error = ParseSky(scenario, s);
  if (!error.empty()) return error;
  const double mask = s->sc.mask * kDegreesToRadians;
  const double high = (s->sc.mask + margin) * kDegreesToRadians;
  for (int prn = from; prn <= to; ++prn) {
    bool above = false, throughout = true;
    for (std::int64_t t = 0; t <= s->span; t += kStepMs) {
      const sim::GpsTime at = sim::GpsTimeFromMs(s->first + t);
      for (std::size_t i = 0; i < s->stations.size(); ++i) {
        const double e = Elevation(*s, i, prn, at);
        if (std::isnan(e)) {
          throughout = false;
          continue;
        }
        above = above || e >= mask;
        throughout = throughout && e >= high;
      }
    }
    if (throughout) full->push_back(prn);
    if (above || throughout) seen->push_back(prn);
  }
  return "";
}

void Finish(const std::vector<int>& seen, SkySelection* out) {
  for (int prn : seen)
    if (std::find(out->kept.begin(), out->kept.end(), prn) == out->kept.end())
      out->dropped.push_back(prn);
  out->omitLine = OmitLine(out->dropped);
}

}  // namespace

std::string OmitLine(const std::vector<int>& prns) {
  if (prns.empty()) return "";
  std::string line = "OMIT_SATS =";
  for (int prn : prns) {
    char number[16];
    std::snprintf(number, sizeof number, " %d", prn);
    line += number;
  }
  return line + "\n";
}

SkySelection SelectGps(const std::string& scenario, std::size_t count, double margin) {
  SkySelection out;
  Sky s;
  std::vector<int> full, seen;
  out.error = Visible(scenario, 1, kMaxGpsPrn, margin, &s, &full, &seen);
  if (!out.error.empty()) return out;
  // Down to `count` by leaving out, one at a time, the satellite whose
  // absence keeps the geometry best (the smallest of the worst PDOPs at the
  // first station at the start, middle and end).
  const auto worstPdop = [&](const std::vector<int>& prns) {
    double worst = 0.0;
    for (std::int64_t t : {std::int64_t{0}, s.span / 2, s.span}) {
      const sim::GpsTime at = sim::GpsTimeFromMs(s.first + t);
      std::vector<sim::Vec3> units;
      for (int prn : prns) {
        const sim::Vec3 d =
            sim::ModelAt(s.sky.gps, s.stations[0], prn, at, 0.0, 0.0).path.satellite -
            s.stations[0].arp_ecef;
        units.push_back(d * (1.0 / sim::Norm(d)));
      }
      worst = std::fmax(worst, Pdop(units));
    }
    return worst;
  };
  while (full.size() > count) {
    std::size_t drop = 0;
    double best = 0.0;
    for (std::size_t i = 0; i < full.size(); ++i) {
      std::vector<int> rest = full;
      rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
      const double pdop = worstPdop(rest);
      if (i == 0 || pdop < best) {
        drop = i;
        best = pdop;
      }
    }
    full.erase(full.begin() + static_cast<std::ptrdiff_t>(drop));
  }
  out.kept = full;
  out.pdop = full.size() >= 4 ? worstPdop(full) : HUGE_VAL;
  Finish(seen, &out);
  return out;
}

SkySelection SelectGlonass(const std::string& scenario, std::size_t count, double margin) {
  SkySelection out;
  Sky s;
  std::vector<int> full, seen;
  out.error = Visible(scenario, kFirstGlonassPrn, kLastGlonassPrn, margin, &s, &full, &seen);
  if (!out.error.empty()) return out;
  if (full.size() > count) full.resize(count);
  out.kept = full;
  Finish(seen, &out);
  return out;
}

SeedStart FirstStartWithGps(const std::function<std::string(int minutes)>& scenario_at,
                            std::size_t count) {
  constexpr double kPdopLimit = 2.5;
  constexpr double kMarginDegrees = 1.0;
  for (int minutes = 0; minutes < 24 * 60; minutes += 20) {
    SeedStart start;
    start.scenario = scenario_at(minutes);
    start.gps = SelectGps(start.scenario, count, kMarginDegrees);
    if (start.gps.kept.size() == count && start.gps.pdop <= kPdopLimit &&
        start.gps.dropped.size() <= kOmitLimit) {
      start.minutes = minutes;
      return start;
    }
  }
  return SeedStart{};
}

}  // namespace test_support
