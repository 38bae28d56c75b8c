// The legacy epoch reading and satellite computations on the real 35 km
// pair of the shared data (skipped when it is absent): the line-up of its
// 2880 epochs in both directions, and at the published positions the double
// differences of corrected code and of carrier against the computed
// geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gnss/core/constants.h"
#include "legacy/filter/epoch_reading.h"
#include "legacy/filter/sat_positions.h"
#include "legacy/filter/sat_tables.h"
#include "legacy/filter/time_coord_helpers.h"
#include "tests/legacy/filter/epoch_tables.h"
#include "tests/support/data_skip.h"
#include "tests/support/real_config.h"

namespace {

constexpr double kDeg = kDegreesToRadians;

class RealPair : public testing::Test {
 protected:
  void SetUp() override {
    const std::string dir = real_test::RealFolder();
    if (!std::filesystem::exists(dir + "/nl_delf.rvx"))
      GTEST_SKIP() << test_support::MissingDataText(dir + "/nl_delf.rvx");
    c_ = std::make_unique<LegacyContext>(nullptr);
    legacy_test::AllocateEpochTables(*c_);
    proc_settings& s = c_->settings;
    s.glonass = 1;
    s.interval[0] = s.interval[1] = 30.0f;
    s.tropo_model = 1;  // SAAS
    s.cycle_test = -1;
    c_->lists.ellipsoid_a = 6378137.0;
    c_->lists.ellipsoid_b = 6356752.314245179;
    c_->ephemeris.SetGlonassProcessing(1);
    ASSERT_EQ(c_->ephemeris.LoadEppFile((dir + "/nl2021.epp").c_str(), 1), 0);
    pos_rec* records[2] = {&c_->master, &c_->remote};
    const double* points[2] = {real_test::kDelf, real_test::kZegv};
    for (int i = 0; i < 2; ++i) {
      double lat = 0.0, lon = 0.0;
      for (int k = 0; k < 3; ++k) records[i]->pos[k] = points[i][k];
      ecef_to_geo(*c_, points[i][0], points[i][1], points[i][2], &lat, &lon, &records[i]->height);
    }
    ASSERT_EQ(c_->master_rvx.Open((dir + "/nl_delf.rvx").c_str(), 1, 8192, kRvxModeRead, 0), 0);
    ASSERT_EQ(c_->remote_rvx.Open((dir + "/nl_zegv.rvx").c_str(), 1, 8192, kRvxModeRead, 0), 0);
    c_->run.scan_count = 1;
  }

  bool Next(double start, double interval, int direction) {
    std::int32_t r = kLineupAgain;
    while (r == kLineupAgain) r = read_next_epoch(*c_, start, interval, direction);
    return r == kLineupEpoch;
  }

  std::unique_ptr<LegacyContext> c_;
};

TEST_F(RealPair, LinesUpEveryEpochBothWays) {
  int forward = 0;
  while (Next(-30.0, 30.0, 0)) ++forward;
  EXPECT_EQ(forward, 2880);
  c_->master_rvx.GoToEnd();
  c_->remote_rvx.GoToEnd();
  c_->lists.master_time = c_->lists.remote_time = 0.0;
  c_->settings.reverse = 1;
  int reverse = 0;
  while (Next(999999.0, -30.0, 1)) ++reverse;
  EXPECT_EQ(reverse, 2880);
}

bool InList(const std::uint32_t* list, int prn) {
  for (int j = 0; j < kListEntries && list[j] != 0; ++j)
    if (list[j] == static_cast<std::uint32_t>(prn)) return true;
  return false;
}

// At the published positions with SAAS: the GPS and GLONASS double
// differences of corrected code minus geometry above 15 degrees (against
// the highest satellite of the same system) and the GPS carrier's spread about its mean
// over 10-minute windows of unbroken lock above 20 degrees.
TEST_F(RealPair, DoubleDifferencesAtThePublishedPositions) {
  sat_tables& t = c_->tables;
  double sum_gps = 0.0, sum_gln = 0.0;
  int n_gps = 0, n_gln = 0;
  struct Point {
    int epoch, base;
    double value;  // m
    bool ok;       // above 20 degrees, lock not restarted
  };
  std::map<int, std::vector<Point>> carrier;
  std::uint32_t prev_lock[2][kSatSlots] = {};
  int epoch = 0;
  while (Next(-30.0, 30.0, 0)) {
    calc_sat_positions(*c_);
    const std::uint32_t* ml = c_->lists.master_prns;
    const std::uint32_t* rl = c_->lists.remote_prns;
    auto usable = [&](int prn) {
      return InList(ml, prn) && InList(rl, prn) && t.master_meas.get()[prn].gps_eph != nullptr
                 ? true
                 : (prn > kMaxGpsPrn && InList(ml, prn) && InList(rl, prn) &&
                    t.master_meas.get()[prn].gln_eph != nullptr &&
                    t.remote_meas.get()[prn].gln_eph != nullptr);
    };
    auto elev = [&](int prn) { return t.remote_sats.get()[prn].elevation; };
    // The highest satellite of each system is its base: a GLONASS satellite
    // against a GPS base keeps the two receivers' GLONASS-GPS time offsets.
    int base = 0;
    int gln_base = 0;
    for (int j = 0; j < kListEntries && ml[j] != 0; ++j) {
      const int p = static_cast<int>(ml[j]);
      if (!usable(p)) continue;
      int& b = p <= kMaxGpsPrn ? base : gln_base;
      if (b == 0 || elev(p) > elev(b)) b = p;
    }
    auto sd = [&](int prn, double* code, double* phase_m) {
      const sat_meas_rec& mm = t.master_meas.get()[prn];
      const sat_meas_rec& rm = t.remote_meas.get()[prn];
      const double* mp = t.master_sats.get()[prn].pos;
      const double* rp = t.remote_sats.get()[prn].pos;
      const double gm = std::hypot(mp[0] - real_test::kDelf[0], mp[1] - real_test::kDelf[1],
                                   mp[2] - real_test::kDelf[2]);
      const double gr = std::hypot(rp[0] - real_test::kZegv[0], rp[1] - real_test::kZegv[1],
                                   rp[2] - real_test::kZegv[2]);
      *code = (rm.ca_range - gr) - (mm.ca_range - gm);
      // Carrier in metres, on the satellite's own wavelength: -(phase) x
      // wavelength is range plus clocks less N x wavelength, so that the
      // clocks cancel in the double difference for GLONASS too.
      const double w =
          prn <= kMaxGpsPrn ? kSolutionL1Wavelength : kSpeedOfLight / mm.gln_eph->l1_freq;
      *phase_m = -(rm.phase * w) - gr - (-(mm.phase * w) - gm);
    };
    double bc = 0.0, bp = 0.0, gbc = 0.0, gbp = 0.0;
    if (base != 0) sd(base, &bc, &bp);
    if (gln_base != 0) sd(gln_base, &gbc, &gbp);
    for (int j = 0; j < kListEntries && ml[j] != 0; ++j) {
      const int p = static_cast<int>(ml[j]);
      const int b = p <= kMaxGpsPrn ? base : gln_base;
      if (b == 0 || p == b || !usable(p) || elev(p) <= 15.0 * kDeg || elev(b) <= 15.0 * kDeg)
        continue;
      {
        double code = 0.0, phase = 0.0;
        sd(p, &code, &phase);
        const double dd = code - (p <= kMaxGpsPrn ? bc : gbc);
        if (p <= kMaxGpsPrn) {
          sum_gps += dd * dd;
          ++n_gps;
        } else {
          sum_gln += dd * dd;
          ++n_gln;
        }
        const bool lock_ok = [&] {
          for (int prn : {p, b}) {
            const std::uint32_t lm = t.master_meas.get()[prn].lock;
            const std::uint32_t lr = t.remote_meas.get()[prn].lock;
            if (lm < prev_lock[0][prn] || lr < prev_lock[1][prn]) return false;
          }
          return true;
        }();
        carrier[p].push_back({epoch, b, phase - (p <= kMaxGpsPrn ? bp : gbp),
                              lock_ok && elev(p) > 20.0 * kDeg && elev(b) > 20.0 * kDeg});
      }
    }
    for (int prn = 1; prn < kSatSlots; ++prn) {
      prev_lock[0][prn] = InList(ml, prn) ? t.master_meas.get()[prn].lock : 0;
      prev_lock[1][prn] = InList(rl, prn) ? t.remote_meas.get()[prn].lock : 0;
    }
    ++epoch;
  }
  const double rms_gps = std::sqrt(sum_gps / std::max(n_gps, 1));
  const double rms_gln = std::sqrt(sum_gln / std::max(n_gln, 1));
  // Carrier windows: 20 consecutive epochs (10 minutes) on one base.
  double worst_spread[2] = {0.0, 0.0};  // m, GPS and GLONASS
  int windows[2] = {0, 0};
  int within[2] = {0, 0};  // windows that stay within 0.3 m
  for (const auto& [prn, points] : carrier) {
    const int system = prn <= kMaxGpsPrn ? 0 : 1;
    for (std::size_t i = 0; i + 20 <= points.size(); i += 20) {
      bool ok = true;
      double mean = 0.0;
      for (std::size_t k = i; k < i + 20; ++k) {
        ok = ok && points[k].ok && points[k].base == points[i].base &&
             points[k].epoch == points[i].epoch + static_cast<int>(k - i);
        mean += points[k].value;
      }
      if (!ok) continue;
      mean /= 20.0;
      double spread = 0.0;
      for (std::size_t k = i; k < i + 20; ++k) {
        spread = std::max(spread, std::fabs(points[k].value - mean));
      }
      worst_spread[system] = std::max(worst_spread[system], spread);
      ++windows[system];
      within[system] += spread < 0.3 ? 1 : 0;
    }
  }
  std::printf(
      "Code DD RMS: GPS %.3f m (%d DDs), GLONASS %.3f m (%d DDs); carrier spread about the "
      "10-minute mean: GPS worst %.3f m, %d of %d windows within 0.3 m; GLONASS worst %.3f m, "
      "%d of %d windows within 0.3 m\n",
      rms_gps, n_gps, rms_gln, n_gln, worst_spread[0], within[0], windows[0], worst_spread[1],
      within[1], windows[1]);
  EXPECT_GT(n_gps, 1000);
  EXPECT_LT(rms_gps, 3.0);  // m
  EXPECT_GT(n_gln, 1000);
  // The receivers' inter-frequency biases stay in the GLONASS code.
  EXPECT_LT(rms_gln, 3.0);  // m
  EXPECT_GT(windows[0], 10);
  EXPECT_LT(worst_spread[0], 0.3);  // m
  // One GLONASS satellite of the set slips twice without a lock flag: its
  // two windows are the only ones to leave 0.3 m.
  EXPECT_GT(windows[1], 10);
  EXPECT_GE(within[1], windows[1] - 2);
}

}  // namespace
