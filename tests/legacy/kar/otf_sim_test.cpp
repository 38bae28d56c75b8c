// The on-the-fly search beside a legacy float run on simulated sets, judged
// against the simulator's truth integers: a static remote 3 km from the
// master, GPS and GLONASS at 1 Hz, code 0.3 m, carrier 2 mm, no atmosphere,
// 20 seeds. At 600 s the search runs over 5 GPS double differences at the
// float position (KAR_CUBE 0.8 m), is extended to 7, and is carried over
// the 5 minutes before at one epoch every 10 s, its pooled RMS formed anew
// from the truth's own least-squares residuals; the widelane search of the
// same epoch over 7 and its conversion to L1. The truth of satellite s
// against base b is the negative of the simulator's DD integer (master
// carrier offsets included): the search solves DD range + (N + DD phase)
// wavelength = 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gnss/core/constants.h"
#include "legacy/context/legacy_alloc.h"
#include "legacy/kar/otf_search.h"
#include "legacy/kar/otf_update.h"
#include "tests/legacy/filter/float_drive.h"
#include "tests/legacy/filter/legacy_sim_set.h"
#include "tools/simulator/sim_truth.h"

namespace {

constexpr int kSeeds = 20;
constexpr double kSearchAt = 600.0;      // s after the first epoch
constexpr double kUpdateFrom = 300.0;    // s
constexpr double kUpdateStep = 10.0;     // s
constexpr std::size_t kFirstStage = 5;   // double differences of the first search
constexpr std::size_t kAllSearched = 7;  // of the extension

std::string Scenario(int seed, int minutes) {
  char text[1024];
  std::snprintf(text, sizeof text,
                "start = 2026-04-14 %02d:%02d:00\ninterval = 1\nduration = 601\nseed = %d\n"
                "noise = 0.3 %.6f 0.05\nmask = 5\nglonass = on\n"
                "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\n"
                "clock = 2.5e-4 1e-9\n"
                "station = r\nrole = remote\nmark = 47.27 8.53 455.3\nantenna = 1.8\n"
                "receiver = 1\nclock = -3.7e-4 1e-7\n",
                minutes / 60, minutes % 60, seed, 0.002 / kDdL1Wavelength);
  return text;
}

struct Buffered {
  otf_epoch_rec rec;
  std::vector<std::int32_t> prns;  // the epoch's double differences
};

// The truth integers (L1, or L2) of `prns` against `base` at `epoch`, in
// the search's sign.
std::vector<std::int32_t> Truth(const sim::SimTruth& truth, std::int32_t base,
                                const std::vector<std::int32_t>& prns, std::int64_t epoch,
                                bool l2 = false) {
  const std::vector<sim::DdInteger> dd = sim::DdIntegers(truth, 0, 1, base, epoch);
  std::vector<std::int32_t> n;
  for (std::int32_t prn : prns) {
    std::int32_t value = 0;
    for (const sim::DdInteger& d : dd) {
      if (d.prn == prn) value = static_cast<std::int32_t>(l2 ? -d.l2 : -d.l1);
    }
    n.push_back(value);
  }
  return n;
}

// The truth's first `count` integers are among the table's records.
bool Kept(const LegacyContext& c, const std::vector<std::int32_t>& n, std::size_t count) {
  for (std::int32_t r = 0; r < c.tables.qs_count; ++r) {
    const qs_intersection& q = c.tables.qs_table.get()[r];
    if (std::equal(n.begin(), n.begin() + static_cast<std::ptrdiff_t>(count), q.amb)) return true;
  }
  return false;
}

double Distance(const double* a, const double* b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

// The weighted sum of squared residuals (cycles squared) of the integers
// `n` of `prns` at the record's epoch, at the least-squares position of
// those integers (Gauss-Newton from the float position to convergence).
// The double differences of m satellites against one base correlate with
// 1 on the diagonal and 1/2 off it; the inverse is 2 (I - 11'/(m + 1)).
double SquaresAt(const otf_epoch_rec& rec, const std::vector<std::int32_t>& prns,
                 const std::vector<std::int32_t>& n) {
  const otf_list_rec& b = rec.sats[0];
  const std::size_t m = prns.size();
  std::vector<const otf_list_rec*> sats;
  for (std::int32_t prn : prns) {
    for (int k = 1; k < rec.num_sats; ++k) {
      if (rec.sats[k].prn == prn) sats.push_back(&rec.sats[k]);
    }
  }
  EXPECT_EQ(sats.size(), m);
  const double lambda = kDdL1Wavelength;
  double x[3] = {rec.remote_pos[0], rec.remote_pos[1], rec.remote_pos[2]};
  std::vector<double> v(m);
  std::vector<std::array<double, 3>> a(m);
  // Weighted product u' C^-1 w.
  auto product = [m](auto u, auto w) {
    double uw = 0.0, su = 0.0, sw = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
      uw += u(i) * w(i);
      su += u(i);
      sw += w(i);
    }
    return 2.0 * (uw - su * sw / static_cast<double>(m + 1));
  };
  for (int iteration = 0; iteration <= 20; ++iteration) {
    const double rb = Distance(x, b.remote_pos);
    for (std::size_t i = 0; i < m; ++i) {
      const otf_list_rec& s = *sats[i];
      const double rs = Distance(x, s.remote_pos);
      v[i] = (n[i] + s.obs) * lambda + Distance(rec.master_pos, b.master_pos) - rb -
             Distance(rec.master_pos, s.master_pos) + rs;
      for (int k = 0; k < 3; ++k) {
        a[i][static_cast<std::size_t>(k)] =
            (x[k] - s.remote_pos[k]) / rs - (x[k] - b.remote_pos[k]) / rb;
      }
    }
    if (iteration == 20) break;
    // Normal equations N dx = -A' C^-1 v, solved by Cramer's rule.
    double nm[3][3], r[3];
    for (std::size_t j = 0; j < 3; ++j) {
      for (std::size_t k = 0; k < 3; ++k) {
        nm[j][k] =
            product([&](std::size_t i) { return a[i][j]; }, [&](std::size_t i) { return a[i][k]; });
      }
      r[j] = -product([&](std::size_t i) { return a[i][j]; }, [&](std::size_t i) { return v[i]; });
    }
    auto det = [](const double(&q)[3][3]) {
      return q[0][0] * (q[1][1] * q[2][2] - q[1][2] * q[2][1]) -
             q[0][1] * (q[1][0] * q[2][2] - q[1][2] * q[2][0]) +
             q[0][2] * (q[1][0] * q[2][1] - q[1][1] * q[2][0]);
    };
    const double d = det(nm);
    for (std::size_t k = 0; k < 3; ++k) {
      double col[3][3];
      for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) col[i][j] = j == k ? r[i] : nm[i][j];
      }
      x[k] += det(col) / d;
    }
  }
  return product([&](std::size_t i) { return v[i]; }, [&](std::size_t i) { return v[i]; }) /
         (lambda * lambda);
}

// One set: false when its search epoch has fewer than 8 GPS satellites.
bool RunSet(const std::string& text) {
  {
    legacy_test::SimSet set;
    EXPECT_EQ(legacy_test::MakeSimSet(text, &set), "");
    legacy_test::FloatDrive drive(set, legacy_test::Drive{});
    LegacyContext& c = drive.c;
    EXPECT_EQ(alloc_otf_search(c), 0);
    EXPECT_TRUE(take_table(c, c.tables.qs_table, kQsCandidates));
    c.otf.kar_cube = 0.8;
    c.otf.rms_keep_tol = 0.2f;
    c.otf.listing_count = 1;
    const sim::SimTruth& truth = set.result.truth;
    std::vector<Buffered> buffer;
    double first = -1.0;
    std::int32_t base = 0;
    std::vector<std::int32_t> gps;  // the GPS double differences at the search epoch
    bool searched = false;
    while (drive.Next()) {
      if (first < 0.0) first = c.lists.epoch_time;
      const double t = c.lists.epoch_time - first;
      const bool buffer_now =
          t >= kUpdateFrom && t < kSearchAt && std::fmod(t - kUpdateFrom, kUpdateStep) == 0.0;
      if (buffer_now || t == kSearchAt) {
        // A GPS base: the first GPS satellite of the state list.
        std::int32_t gps_base = 0;
        std::vector<std::int32_t> prns;
        for (int k = 0; k < c.lists.state_count; ++k) {
          const auto prn = static_cast<std::int32_t>(c.lists.dd_prn_list[k]);
          if (prn > 32) continue;
          if (gps_base == 0) {
            gps_base = prn;
          } else {
            prns.push_back(prn);
          }
        }
        Buffered b{};
        EXPECT_EQ(fill_otf_list(c, 0, static_cast<std::int32_t>(c.lists.dd_prn_list[0]),
                                c.remote.pos[0], c.remote.pos[1], c.remote.pos[2], &b.rec),
                  0);
        EXPECT_EQ(set_otf_base(&b.rec, gps_base), 0);
        b.prns = prns;
        if (t == kSearchAt) {
          base = gps_base;
          gps = prns;
        } else {
          buffer.push_back(b);
        }
        if (t == kSearchAt) {
          if (gps.size() < kAllSearched) return false;
          const std::int64_t epoch = static_cast<std::int64_t>(std::llround(t));
          const std::vector<std::int32_t> n = Truth(truth, base, gps, epoch);
          EXPECT_EQ(first_onthefly(c, &b.rec, base, kFirstStage, gps.data(), 0), 0);
          EXPECT_TRUE(Kept(c, n, kFirstStage));
          EXPECT_EQ(update_first_struct(c, &b.rec, kAllSearched, gps.data(), 0), 0);
          EXPECT_TRUE(Kept(c, n, kAllSearched));
          // The pooled RMS of the truth, formed here epoch by epoch over
          // the satellites each epoch shares with the search.
          const std::vector<std::int32_t> in_search(gps.begin(), gps.begin() + kAllSearched);
          const std::vector<std::int32_t> n_searched(n.begin(), n.begin() + kAllSearched);
          double squares = SquaresAt(b.rec, in_search, n_searched);
          double dof = kAllSearched - 3.0;
          // The 5 minutes before, newest first.
          for (auto it = buffer.rbegin(); it != buffer.rend(); ++it) {
            if (it->rec.sats[0].prn != base) continue;
            EXPECT_EQ(update_otf_search(c, &it->rec, static_cast<std::int32_t>(it->prns.size()),
                                        it->prns.data()),
                      0);
            std::vector<std::int32_t> shared, n_shared;
            for (std::size_t i = 0; i < kAllSearched; ++i) {
              if (std::find(it->prns.begin(), it->prns.end(), in_search[i]) == it->prns.end()) {
                continue;
              }
              shared.push_back(in_search[i]);
              n_shared.push_back(n[i]);
            }
            squares += SquaresAt(it->rec, shared, n_shared);
            dof += static_cast<double>(shared.size()) - 3.0;
          }
          const qs_intersection& best = c.tables.qs_table.get()[0];
          for (std::size_t i = 0; i < kAllSearched; ++i) EXPECT_EQ(best.amb[i], n[i]) << i;
          EXPECT_LT(best.rms, 0.05);
          const double pooled = std::sqrt(squares / dof);
          // The search stops iterating once a step is below 1 mm; its
          // residuals then sit a fraction of a millimetre from the optimum
          // formed here, a few parts in 10^4 of the RMS.
          EXPECT_NEAR(best.rms, pooled, 1e-3 * pooled);

          // Dual: the widelane search of the same epoch (model LOW, KAR_CUBE
          // 1.6 m: 3 widelane cycles) and its conversion to L1.
          const std::vector<std::int32_t> n2 = Truth(truth, base, gps, epoch, true);
          otf_epoch_rec wide{};
          EXPECT_EQ(fill_otf_list(c, 1, static_cast<std::int32_t>(c.lists.dd_prn_list[0]),
                                  c.remote.pos[0], c.remote.pos[1], c.remote.pos[2], &wide),
                    0);
          EXPECT_EQ(set_otf_base(&wide, base), 0);
          c.settings.l2_noise = 0;
          c.otf.kar_cube = 1.6;
          EXPECT_EQ(first_onthefly(c, &wide, base, kAllSearched, gps.data(), 0), 0);
          EXPECT_EQ(c.otf.cube, 3);
          qs_intersection wl = c.tables.qs_table.get()[0];
          for (std::size_t i = 0; i < kAllSearched; ++i) {
            EXPECT_EQ(wl.amb[i], n[i] - n2[i]) << i;
          }
          // The conversion's float value carries 77/17 times the widelane
          // noise, about 0.12 cycles here: a few of the 140 conversions land
          // beyond 0.25 cycles and are counted, but round to the truth.
          const std::int32_t doubtful =
              convert_wl_to_l1(c, &wide, kAllSearched, gps.data(), &wl, 1);
          EXPECT_GE(doubtful, 0);
          EXPECT_LE(doubtful, 2);
          for (std::size_t i = 0; i < kAllSearched; ++i) EXPECT_EQ(wl.amb[i], n[i]) << i;
          searched = true;
        }
      }
      drive.End();
    }
    EXPECT_TRUE(searched);
  }
  return true;
}

TEST(OtfSearchSim, TruthRankedFirstBesideAFloatRun) {
  constexpr int kDay = 24 * 60;
  for (int seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    // The first start of the day, every 20 minutes, with 8 GPS satellites.
    bool done = false;
    for (int minutes = 12 * 60; !done && minutes < 12 * 60 + kDay; minutes += 20) {
      done = RunSet(Scenario(seed, minutes % kDay));
    }
    EXPECT_TRUE(done);
  }
}

}  // namespace
