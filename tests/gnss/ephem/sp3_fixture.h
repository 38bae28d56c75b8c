// SP3-c files generated from an analytic orbit: every satellite flies a
// Kepler ellipse about a point-mass earth (GM of IS-GPS-200) seen from the
// earth-fixed frame, which turns at the IS-GPS-200 rate; its clock is a
// quadratic in time. The same orbit can be written as a broadcast record
// (no harmonics, no node rate), so broadcast and precise values of one
// satellite agree exactly.
//
// Times are absolute GPS seconds. Dates are written from 2026-03-14
// (Saturday, GPS week 2409, 518400 s of week) by counting days, so no
// calendar code of the library enters the files.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gnss/core/constants.h"
#include "gnss/ephem/ephemeris_records.h"

namespace sp3_test {

constexpr double kWeek = 604800.0;
constexpr int kStartWeek = 2409;
constexpr double kMar14 = kStartWeek * kWeek + 518400.0;  // 2026-03-14 00:00:00 GPS

struct State {
  double p[3];  // m, earth-fixed
  double v[3];  // m/s, earth-fixed
};

// A satellite's orbit: elements at the reference time kMar14.
struct Orbit {
  int prn;
  double a = 26560.0e3;  // m
  double e = 0.01;
  double incl = 55.0 * kDegreesToRadians;
  double node = 0.0;  // earth-fixed longitude of the node at kMar14, rad
  double perigee = 0.3;
  double m_ref = 0.0;  // mean anomaly at kMar14, rad
  // Clock: c0 + c1 (t - kMar14) + c2 (t - kMar14)^2, s.
  double c0 = 1.0e-4;
  double c1 = 2.0e-11;
  double c2 = 1.0e-18;

  double MeanMotion() const { return std::sqrt(kGmEarth / (a * a * a)); }

  double Clock(double t) const {
    const double d = t - kMar14;
    return c0 + c1 * d + c2 * d * d;
  }

  State At(double t) const {
    const double n = MeanMotion();
    const double m = m_ref + n * (t - kMar14);
    double ecc = m;
    for (int i = 0; i < 30; ++i) ecc -= (ecc - e * std::sin(ecc) - m) / (1.0 - e * std::cos(ecc));
    const double b = a * std::sqrt(1.0 - e * e);
    const double ecc_dot = n / (1.0 - e * std::cos(ecc));
    // In the orbital plane, x towards perigee.
    const double xo = a * (std::cos(ecc) - e);
    const double yo = b * std::sin(ecc);
    const double vxo = -a * std::sin(ecc) * ecc_dot;
    const double vyo = b * std::cos(ecc) * ecc_dot;
    // Node longitude in the turning earth-fixed frame.
    const double lon = node - kOmegaEarth * (t - kMar14);
    const double cw = std::cos(perigee), sw = std::sin(perigee);
    const double ci = std::cos(incl), si = std::sin(incl);
    const double cn = std::cos(lon), sn = std::sin(lon);
    // Plane to the node frame (argument of perigee, inclination) ...
    auto to_frame = [&](double x, double y, double out[3]) {
      const double u = cw * x - sw * y;
      const double w = sw * x + cw * y;
      out[0] = cn * u - sn * ci * w;
      out[1] = sn * u + cn * ci * w;
      out[2] = si * w;
    };
    State s{};
    to_frame(xo, yo, s.p);
    to_frame(vxo, vyo, s.v);
    // ... and the frame's own turn: v_fixed = v_frame - omega x p.
    s.v[0] += kOmegaEarth * s.p[1];
    s.v[1] -= kOmegaEarth * s.p[0];
    return s;
  }

  // The same orbit as a broadcast record of `week` with the given TOE.
  GpsEphRecord Broadcast(int week, int toe) const {
    GpsEphRecord r{};
    r.prn = prn;
    r.week = week;
    r.toe = toe;
    r.toc = toe;
    const double toe_abs = week * kWeek + toe;
    r.sqrt_a = std::sqrt(a);
    r.e = e;
    r.i0 = incl;
    r.omega = perigee;
    r.m0 = m_ref + MeanMotion() * (toe_abs - kMar14);
    // The record's node turns from the start of its week.
    r.omega0 = node + kOmegaEarth * (kMar14 - week * kWeek);
    const double d = toe_abs - kMar14;
    r.af0 = Clock(toe_abs);
    r.af1 = c1 + 2.0 * c2 * d;
    r.af2 = c2;
    return r;
  }
};

// What one epoch holds for a satellite.
enum class Entry { kNormal, kAbsent, kZero, kNoClock };

// One epoch to be written.
struct EpochSpec {
  double t;
  std::vector<Entry> entries;  // per orbit, kNormal when shorter
};

inline std::string EpochLine(double t) {
  const double s = t - kMar14;
  const int day = static_cast<int>(std::floor(s / 86400.0));
  const double in_day = s - day * 86400.0;
  const int hour = static_cast<int>(in_day / 3600.0);
  const int minute = static_cast<int>((in_day - hour * 3600.0) / 60.0);
  const double second = in_day - hour * 3600.0 - minute * 60.0;
  char line[80];
  std::snprintf(line, sizeof line, "*  2026  3 %2d %2d %2d %11.8f\n", 14 + day, hour, minute,
                second);
  return line;
}

// SP3 writes 6 decimals (mm, ps); `decimals` above 6 writes finer values,
// which the blank-separated reader takes as well.
inline std::string PositionLine(char system, int prn, const double p[3], double clock_us,
                                int decimals = 6) {
  char line[120];
  const int width = 8 + decimals;  // 14 columns for 6 decimals, as SP3-c lays them out
  std::snprintf(line, sizeof line, "P%c%02d%*.*f%*.*f%*.*f%14.6f\n", system, prn, width, decimals,
                p[0] / 1000.0, width, decimals, p[1] / 1000.0, width, decimals, p[2] / 1000.0,
                clock_us);
  return line;
}

// An SP3-c text of the orbits at the epochs: header lines, epoch lines, "P"
// lines with "V" lines after them, a GLONASS satellite in every epoch, and
// "EOF" (unless `eof` is false).
inline std::string Sp3Text(const std::vector<Orbit>& orbits, const std::vector<EpochSpec>& epochs,
                           bool eof = true, int decimals = 6) {
  std::string text =
      "#cP2026  3 14 13  0  0.00000000      97 ORBIT IGS14 HLM  TEST\n"
      "## 2409 565200.00000000   900.00000000 61113 0.0000000000000\n"
      "+    4   G02G11G12R05  0  0  0  0  0  0  0  0  0  0  0  0  0\n"
      "++         2  2  2  2  0  0  0  0  0  0  0  0  0  0  0  0  0\n"
      "%c M  cc GPS ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc\n"
      "%f  1.2500000  1.025000000  0.00000000000  0.000000000000000\n"
      "%i    0    0    0    0      0      0      0      0         0\n"
      "/* GENERATED FROM A KEPLER ORBIT FOR THE TESTS\n";
  for (const EpochSpec& e : epochs) {
    text += EpochLine(e.t);
    for (std::size_t i = 0; i < orbits.size(); ++i) {
      const Entry kind = i < e.entries.size() ? e.entries[i] : Entry::kNormal;
      if (kind == Entry::kAbsent) continue;
      const State s = orbits[i].At(e.t);
      double p[3] = {s.p[0], s.p[1], s.p[2]};
      if (kind == Entry::kZero) p[0] = p[1] = p[2] = 0.0;
      const double clock_us = kind == Entry::kNoClock ? 999999.999999 : orbits[i].Clock(e.t) * 1e6;
      text += PositionLine('G', orbits[i].prn, p, clock_us, decimals);
      // Velocities in dm/s and the clock rate, as SP3 writes them.
      double v[3] = {s.v[0] * 10.0, s.v[1] * 10.0, s.v[2] * 10.0};
      char line[100];
      std::snprintf(line, sizeof line, "VG%02d%14.6f%14.6f%14.6f%14.6f\n", orbits[i].prn, v[0],
                    v[1], v[2], 0.0);
      text += line;
    }
    const double glonass[3] = {12000.0e3, -15000.0e3, 16000.0e3};
    text += PositionLine('R', 5, glonass, 12.5);
    text += "EP  55  55  55     222 1234567 -1234567 5999999      -30      21 -1230000\n";
  }
  if (eof) text += "EOF\n";
  return text;
}

// Epochs every 900 s from t0 to t1, both included.
inline std::vector<EpochSpec> Epochs(double t0, double t1) {
  std::vector<EpochSpec> out;
  for (double t = t0; t <= t1 + 1e-6; t += 900.0) out.push_back({t, {}});
  return out;
}

}  // namespace sp3_test
