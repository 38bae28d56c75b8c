// A hand-made epoch of the legacy filter: a station pair 2.8 km apart and
// satellites 20200 km away in given directions, GPS or GLONASS (by PRN),
// with noise-free measurements formed from the true remote position and
// the signs of the engine's observables (carrier -(range + clock) /
// wavelength + N, Doppler -(range rate + clock drift) / wavelength, code
// range + clock); the receivers' clocks and drifts differ.
#pragma once

#include <cmath>
#include <memory>
#include <numbers>

#include "gnss/core/constants.h"
#include "gnss/ephem/ephemeris_records.h"
#include "tests/legacy/filter/filter_fixture.h"

namespace legacy_test {

struct Vec {
  double x, y, z;
  Vec operator+(const Vec& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec operator-(const Vec& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vec operator*(double s) const { return {x * s, y * s, z * s}; }
  double Dot(const Vec& o) const { return x * o.x + y * o.y + z * o.z; }
  double Norm() const { return std::sqrt(Dot(*this)); }
  Vec Unit() const { return *this * (1.0 / Norm()); }
  Vec Cross(const Vec& o) const {
    return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
  }
};

inline void Put(const Vec& v, double out[3]) { out[0] = v.x, out[1] = v.y, out[2] = v.z; }

inline const Vec kMaster{4273000.0, 638000.0, 4671000.0};
inline const Vec kBaseline{2000.0, -1500.0, 1200.0};  // m, remote - master, 2.8 km

struct SatSpec {
  std::uint32_t prn;
  double elevation, azimuth;  // deg
  std::int32_t channel;       // GLONASS frequency channel; GPS: unused
};
struct Station {
  Vec pos;
  double clock;  // m
  double drift;  // m/s
};

// The epoch of `count` satellites (at most 24, the base first): the
// satellites' records of both stations, the measurements and the state
// list, the ambiguities at their true values (and known to the filter).
struct HandEpoch {
  std::unique_ptr<LegacyContext> c = FilterContext();
  const SatSpec* sats;
  int count;
  GlnEphRecord gln[kListEntries] = {};
  Vec truth = kMaster + kBaseline;
  double base_ambiguity = 0.0;

  double Wavelength(int i) const {
    return sats[i].prn > 32 ? kSpeedOfLight / gln[i].l1_freq : kSpeedOfLight / kGpsL1Freq;
  }
  double Wavelength2(int i) const {
    return sats[i].prn > 32 ? kSpeedOfLight / gln[i].l2_freq : kSpeedOfLight / kGpsL2Freq;
  }

  HandEpoch(const SatSpec* specs, int n) : sats(specs), count(n) {
    LegacyContext& x = *c;
    const Vec up = kMaster.Unit();
    const Vec east = Vec{0, 0, 1}.Cross(up).Unit();
    const Vec north = up.Cross(east);
    const Station master{kMaster, 1500.0, 3.0};
    const Station remote{truth, -7200.0, 30.0};
    Put(kMaster, x.master.pos);
    x.settings.doppler_tol = 25.0f;
    x.settings.nav_tol = 20.0f;
    x.settings.use_doppler = 1;
    x.settings.use_pcode = 1;
    for (int i = 0; i < count; ++i) {
      const SatSpec& s = sats[i];
      const double e = s.elevation * std::numbers::pi / 180.0;
      const double a = s.azimuth * std::numbers::pi / 180.0;
      const Vec u = east * (std::cos(e) * std::sin(a)) + north * (std::cos(e) * std::cos(a)) +
                    up * std::sin(e);
      const Vec sat = kMaster + u * 20.2e6;
      const Vec vel = u.Cross(Vec{0, 0, 1}).Unit() * 2900.0 + u * (150.0 * (i % 7 - 3));
      gln[i].l1_freq = kGlonassL1Base + s.channel * kGlonassL1Step;
      gln[i].l2_freq = kGlonassL2Base + s.channel * kGlonassL2Step;
      const double lambda = Wavelength(i), lambda2 = Wavelength2(i);
      double ambiguity_m = 0.0;  // the double difference's N lambda terms, m
      for (int st = 0; st < 2; ++st) {
        const Station& station = st == 0 ? master : remote;
        pos_rec& rec = (st == 0 ? x.tables.master_sats : x.tables.remote_sats)[s.prn];
        sat_meas_rec& m = (st == 0 ? x.tables.master_meas : x.tables.remote_meas)[s.prn];
        Put(sat, rec.pos);
        Put(vel, rec.vel);
        const Vec d = station.pos - sat;
        const double range = d.Norm();
        const double rate = d.Unit().Dot(Vec{0, 0, 0} - vel);
        const double n1 = 1000.0 * (i + 1) + 37.0 * st, n2 = 800.0 * (i + 1) - 11.0 * st;
        m.prn = s.prn;
        m.ca_range = range + station.clock;
        m.p2_range = range + station.clock;
        m.phase = -(range + station.clock) / lambda + n1;
        m.l2_phase = -(range + station.clock) / lambda2 + n2;
        m.doppler = -(rate + station.drift) / lambda;
        m.gln_eph = s.prn > 32 ? &gln[i] : nullptr;
        ambiguity_m += (st == 0 ? -1.0 : 1.0) * n1 * lambda;
      }
      if (i == 0) base_ambiguity = ambiguity_m;
      x.lists.dd_prn_list[i] = s.prn;
      channel_rec& ch = x.tables.channels[s.prn];
      ch.dd_time = -1000.0;
      ch.float_amb = -(ambiguity_m - base_ambiguity);
    }
    x.lists.state_count = count;
    x.filter.num_states = count + 6;
    x.filter.prev_continuous = count - 1;
    for (int i = 7; i < kMaxStates; ++i) x.matrices.P[i][i] = 1e-8;  // ambiguities known
    x.lists.eph_week = 2400;
  }

  // The remote estimate and its velocity, off the truth.
  void Offset(const Vec& position, const Vec& velocity) {
    Put(truth + position, c->remote.pos);
    Put(velocity, c->remote.vel);
  }
  double PositionError() const {
    return (Vec{c->remote.pos[0], c->remote.pos[1], c->remote.pos[2]} - truth).Norm();
  }
  double VelocityError() const {
    return Vec{c->remote.vel[0], c->remote.vel[1], c->remote.vel[2]}.Norm();
  }
  channel_rec& Channel(int i) { return c->tables.channels[sats[i].prn]; }
};

}  // namespace legacy_test
