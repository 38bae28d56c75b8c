// Hand-made epoch records of the on-the-fly search: a master, a remote
// 3 km away and satellites 20,000 km out in chosen directions, the double
// differences formed from the true position and chosen integers, so that
// the search's answer is known.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "legacy/context/legacy_records.h"

namespace legacy_test {

constexpr double kWgsA = 6378137.0;
constexpr double kWgsB = 6356752.314245179;
constexpr double kL1 = 0.190293672798;

// Earth-centred point at latitude, longitude (degrees) and radius r.
inline std::array<double, 3> Ecef(double lat_deg, double lon_deg, double r) {
  const double la = lat_deg * M_PI / 180.0, lo = lon_deg * M_PI / 180.0;
  return {r * std::cos(la) * std::cos(lo), r * std::cos(la) * std::sin(lo), r * std::sin(la)};
}

inline double Dist(const std::array<double, 3>& a, const double* b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

struct HandEpoch {
  otf_epoch_rec rec{};
  std::array<double, 3> truth{};
  std::vector<std::int32_t> prns;  // the double differences, base left out
  std::vector<std::int32_t> integers;
};

// Satellite directions (latitude, longitude offsets in degrees from the
// station) of up to 9 satellites, the base first.
constexpr double kSky[9][2] = {{0, 0},  {30, 25}, {-28, 20}, {20, -30}, {-25, -25},
                               {45, 5}, {-40, 0}, {5, 40},   {10, -45}};

// An epoch of `sats` satellites (base PRN 1, then 2, 3, ...), the float
// position offset from the truth by `offset` m in x, y, z, in a record of
// wavelength `wavelength` with the true integers 7, -3, 12, ...
// `drift` (degrees) turns the sky westward, as a later epoch sees it.
inline HandEpoch MakeEpoch(int sats, double offset, double wavelength = kL1, double drift = 0.0) {
  HandEpoch e;
  const auto master = Ecef(45.0, 10.0, kWgsA);
  e.truth = Ecef(45.02, 10.02, kWgsA);
  otf_epoch_rec& r = e.rec;
  r.time = 1000.0;
  r.wavelength = wavelength;
  for (int a = 0; a < 3; ++a) {
    r.master_pos[a] = master[static_cast<std::size_t>(a)];
    r.remote_pos[a] = e.truth[static_cast<std::size_t>(a)] + offset;
  }
  r.num_sats = sats;
  r.dist_weight = 1.0 / 36.0;
  for (int i = 0; i < sats; ++i) {
    otf_list_rec& s = r.sats[i];
    s.prn = i + 1;
    const auto p = Ecef(45.0 + kSky[i][0], 10.0 + kSky[i][1] - drift, 26560000.0);
    for (int a = 0; a < 3; ++a) s.master_pos[a] = s.remote_pos[a] = p[static_cast<std::size_t>(a)];
  }
  const otf_list_rec& b = r.sats[0];
  for (int i = 1; i < sats; ++i) {
    otf_list_rec& s = r.sats[i];
    const double dd = Dist(master, b.master_pos) - Dist(e.truth, b.remote_pos) -
                      Dist(master, s.master_pos) + Dist(e.truth, s.remote_pos);
    const std::int32_t n = (i % 2 == 0 ? -1 : 1) * ((5 * i + 2) % 17 + 1);
    s.obs = -dd / wavelength - n;
    s.sd = s.obs;  // single differences against a base of single difference 0
    s.dd_l1 = s.obs;
    e.prns.push_back(s.prn);
    e.integers.push_back(n);
  }
  return e;
}

}  // namespace legacy_test
