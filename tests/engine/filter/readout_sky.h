// The sky of the read-out and fix tests: a remote at a known point,
// satellites at fixed points 20200 km from it spread over azimuth and
// elevation by PRN, masters a few km away, and the local directions and a
// small inverse for the figures the tests work out themselves.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/config/baseline_list.h"
#include "engine/context/engine_context.h"
#include "engine/dataset/data_set.h"
#include "engine/filter/kalman_filter.h"
#include "gnss/core/constants.h"

namespace readout_test {

inline std::vector<std::string> g_messages;
inline void Record(double, const char* text) { g_messages.emplace_back(text); }

using Vec3 = std::array<double, 3>;
using Mat = std::vector<std::vector<double>>;

inline Vec3 Sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec3 Unit(const Vec3& a) {
  const double n = std::sqrt(Dot(a, a));
  return {a[0] / n, a[1] / n, a[2] / n};
}

// Gauss-Jordan inverse with partial pivoting (the test's own, independent
// of the library's Cholesky).
inline Mat Inverse(Mat a) {
  const std::size_t n = a.size();
  Mat inv(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) inv[i][i] = 1.0;
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t p = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    std::swap(a[c], a[p]);
    std::swap(inv[c], inv[p]);
    const double d = a[c][c];
    for (std::size_t k = 0; k < n; ++k) a[c][k] /= d, inv[c][k] /= d;
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      const double f = a[r][c];
      for (std::size_t k = 0; k < n; ++k) a[r][k] -= f * a[c][k], inv[r][k] -= f * inv[c][k];
    }
  }
  return inv;
}

constexpr double kLat = 46.5;  // degrees, the remote's latitude
constexpr double kLon = 7.25;  // degrees
constexpr double kRadius = 6371000.0;
constexpr double kSatDistance = 2.02e7;  // m

// East, north and up at the remote.
inline Vec3 East() {
  const double l = kLon * kDegreesToRadians;
  return {-std::sin(l), std::cos(l), 0.0};
}
inline Vec3 North() {
  const double p = kLat * kDegreesToRadians, l = kLon * kDegreesToRadians;
  return {-std::sin(p) * std::cos(l), -std::sin(p) * std::sin(l), std::cos(p)};
}
inline Vec3 Up() {
  const double p = kLat * kDegreesToRadians, l = kLon * kDegreesToRadians;
  return {std::cos(p) * std::cos(l), std::cos(p) * std::sin(l), std::sin(p)};
}
inline Vec3 RemotePos() {
  const Vec3 u = Up();
  return {kRadius * u[0], kRadius * u[1], kRadius * u[2]};
}

// A satellite kSatDistance from the remote in the direction of azimuth and
// elevation (degrees), the same for every station.
inline Vec3 SatPos(std::int32_t prn) {
  const double az = (37.0 * prn) * kDegreesToRadians;
  const double el = (15.0 + 5.0 * (prn % 13)) * kDegreesToRadians;
  const Vec3 e = East(), n = North(), u = Up(), x = RemotePos();
  Vec3 s;
  for (int k = 0; k < 3; ++k)
    s[static_cast<std::size_t>(k)] =
        x[static_cast<std::size_t>(k)] +
        kSatDistance * (std::cos(el) * (std::sin(az) * e[static_cast<std::size_t>(k)] +
                                        std::cos(az) * n[static_cast<std::size_t>(k)]) +
                        std::sin(el) * u[static_cast<std::size_t>(k)]);
  return s;
}

// Masters `masters` with the remote, the filter allocated and started.
class Sky : public testing::Test {
 protected:
  void Build(std::int32_t masters) {
    g_messages.clear();
    std::uint32_t words[kMaxBaselines];
    const std::int32_t count = BuildBaselineList(masters, 1, words);
    ASSERT_EQ(AllocDataArrays(*data_, masters, 1, count, words), 0);
    filter_->SetData(data_);
    filter_->SetMessageFunc(Record);
    ASSERT_EQ(filter_->Allocate(), 0);
    filter_->InitCovariance(10000.0, 100.0, 1e6, 1e10);
    const Vec3 x = RemotePos();
    for (std::int32_t m = 0; m < masters; ++m)
      Place(data_->masters[m], {x[0] - 1500.0 * (m + 1), x[1] + 900.0, x[2] - 700.0 * m});
    Place(data_->remotes[0], x);
    data_->remotes[0].pos->latitude = kLat;
    data_->remotes[0].pos->longitude = kLon;
  }
  ~Sky() override { FreeDataArrays(*data_); }

  static void Place(StationData& s, const Vec3& x) {
    s.pos->positionSet = 1;
    for (int k = 0; k < 3; ++k) s.pos->ecef[k] = x[static_cast<std::size_t>(k)];
  }
  // The baseline's satellites (base first), their computed blocks at both
  // stations and its first ambiguity state.
  void SetSats(std::int32_t b, const std::vector<std::int32_t>& prns, std::int32_t firstAmb) {
    BaselineData& bl = data_->baselines[b];
    bl.valid = 1;
    bl.firstAmbState = firstAmb;
    bl.satCount = static_cast<std::int32_t>(prns.size());
    for (std::size_t i = 0; i < prns.size(); ++i) {
      const std::int32_t prn = prns[i];
      bl.prns[i] = prn;
      const Vec3 s = SatPos(prn);
      for (StationData* st : {bl.master, bl.remote}) {
        st->comp[prn].computed = 1;
        for (int k = 0; k < 3; ++k) st->comp[prn].position[k] = s[static_cast<std::size_t>(k)];
      }
    }
  }

  std::unique_ptr<EngineContext> ctx_ = std::make_unique<EngineContext>(nullptr);
  CDataSet* data_ = &ctx_->dataSet;
  CKalmanFilter* filter_ = &ctx_->filter;
};

}  // namespace readout_test
