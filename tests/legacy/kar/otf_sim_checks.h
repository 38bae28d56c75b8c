// What the on-the-fly search tests beside a legacy float run share: the
// record of an epoch over its GPS double differences, the simulator's truth
// integers in the search's sign, and the L1 search of an epoch judged
// against that truth (the first stage, its extension and the update over
// buffered epochs, with the pooled RMS formed anew from the truth's own
// least-squares residuals).
//
// The truth of satellite s against base b is the negative of the
// simulator's DD integer (master carrier offsets included): the search
// solves DD range + (N + DD phase) wavelength = 0. The search takes GPS
// double differences only: a record's observations are raw cycles, and a
// GLONASS double difference in raw cycles is not an integer at the L1
// wavelength (each GLONASS satellite has its own frequency).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gnss/core/constants.h"
#include "legacy/context/legacy_context.h"
#include "legacy/kar/otf_search.h"
#include "legacy/kar/otf_update.h"
#include "tests/support/kar_seed_sky.h"
#include "tools/simulator/sim_truth.h"

namespace otf_sim {

constexpr int kSeeds = 20;
constexpr double kSearchAt = 600.0;    // s after the first epoch
constexpr double kUpdateFrom = 300.0;  // s
constexpr double kUpdateStep = 10.0;   // s
constexpr std::size_t kGps = 8;        // GPS satellites of the seed table's sets

// Elevation masks, degrees: of the seed table's sky (the current engine's
// KAR sets), and of the sets here, where the seed table's starts keep 6
// GLONASS satellites in view throughout.
constexpr int kTableMask = 10;
constexpr int kMask = 5;

// The set of one seed starting `minutes` after 2026-04-14 00:00 GPS: the
// stations, set length and seed of the current engine's KAR sets (at
// kTableMask the seed table gives the same starts), the remote at rest
// 3.17 km north-east of the master, code 0.3 m, carrier 2 mm, no
// atmosphere, the elevation mask `mask` (degrees).
inline std::string Scenario(int seed, int minutes, int mask) {
  char text[1024];
  std::snprintf(text, sizeof text,
                "start = 2026-04-14 %02d:%02d:00\ninterval = 1\nduration = 620\nseed = %d\n"
                "noise = 0.3 %.6f 0.05\nmask = %d\nglonass = on\n"
                "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\n"
                "clock = 2.5e-4 1e-9\n"
                "station = r\nrole = remote\nmark = 47.27 8.53 455.3\nantenna = 1.8\n"
                "receiver = 1\nclock = -3.7e-4 1e-7\n",
                minutes / 60, minutes % 60, seed, 0.002 / kDdL1Wavelength, mask);
  return text;
}

// The seed's set at kMask, started where the seed table starts it (the
// first start of the day with 8 GPS satellites in view throughout); empty
// when no start has them.
inline std::string SeedSet(int seed) {
  const test_support::SeedStart start = test_support::FirstStartWithGps(
      [seed](int minutes) { return Scenario(seed, minutes, kTableMask); }, kGps);
  return start.minutes < 0 ? "" : Scenario(seed, start.minutes, kMask);
}

// An epoch of the update, `t` s after the first: every kUpdateStep s of
// the 5 minutes before the search.
inline bool Buffers(double t) {
  return t >= kUpdateFrom && t < kSearchAt && std::fmod(t - kUpdateFrom, kUpdateStep) == 0.0;
}

// One epoch's record with its GPS base first, and its other GPS satellites.
struct Buffered {
  otf_epoch_rec rec;
  std::int32_t base = 0;           // the first GPS satellite of the state list
  std::vector<std::int32_t> prns;  // the epoch's GPS double differences
};

// The context's epoch at the remote's float position.
inline Buffered RecordEpoch(LegacyContext& c) {
  Buffered b{};
  for (int k = 0; k < c.lists.state_count; ++k) {
    const auto prn = static_cast<std::int32_t>(c.lists.dd_prn_list[k]);
    if (prn > kMaxGpsPrn) continue;
    if (b.base == 0) {
      b.base = prn;
    } else {
      b.prns.push_back(prn);
    }
  }
  EXPECT_EQ(fill_otf_list(c, 0, static_cast<std::int32_t>(c.lists.dd_prn_list[0]), c.remote.pos[0],
                          c.remote.pos[1], c.remote.pos[2], &b.rec),
            0);
  EXPECT_EQ(set_otf_base(&b.rec, b.base), 0);
  return b;
}

// The truth integers (L1, or L2) of `prns` against `base` at `epoch` (s
// after the first), in the search's sign.
inline std::vector<std::int32_t> Truth(const sim::SimTruth& truth, std::int32_t base,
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
inline bool Kept(const LegacyContext& c, const std::vector<std::int32_t>& n, std::size_t count) {
  for (std::int32_t r = 0; r < c.tables.qs_count; ++r) {
    const qs_intersection& q = c.tables.qs_table.get()[r];
    if (std::equal(n.begin(), n.begin() + static_cast<std::ptrdiff_t>(count), q.amb)) return true;
  }
  return false;
}

inline double Distance(const double* a, const double* b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

// The weighted sum of squared residuals (cycles squared) of the integers
// `n` of `prns` at the record's epoch, after Gauss-Newton corrections of
// the position `x` (updated): at most `steps` of them, and with
// `stop_below` (m) the iteration ends, without applying it, at the first
// correction whose three components are all smaller (the search's rule, so
// that a float position within a millimetre of the fixed one is where the
// residuals are taken). The double differences of m satellites against
// one base correlate with 1 on the diagonal and 1/2 off it; the inverse is
// 2 (I - 11'/(m + 1)).
inline double SquaresAt(const otf_epoch_rec& rec, const std::vector<std::int32_t>& prns,
                        const std::vector<std::int32_t>& n, double* x, int steps,
                        double stop_below) {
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
  for (int iteration = 0; iteration <= steps; ++iteration) {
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
    if (iteration == steps) break;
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
    double dx[3];
    for (std::size_t k = 0; k < 3; ++k) {
      double col[3][3];
      for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) col[i][j] = j == k ? r[i] : nm[i][j];
      }
      dx[k] = det(col) / d;
    }
    if (std::fabs(dx[0]) < stop_below && std::fabs(dx[1]) < stop_below &&
        std::fabs(dx[2]) < stop_below) {
      break;
    }
    for (int k = 0; k < 3; ++k) x[k] += dx[k];
  }
  return product([&](std::size_t i) { return v[i]; }, [&](std::size_t i) { return v[i]; }) /
         (lambda * lambda);
}

constexpr std::size_t kFirstStage = 5;   // double differences of the first search
constexpr std::size_t kAllSearched = 7;  // of the extension
constexpr int kFirstCorrections = 2;     // of a candidate's position in the first search
constexpr int kCorrections = 10;         // at most, of a re-solve
constexpr double kConverged = 0.001;     // m, each component of a re-solve's last correction

// The L1 search of epoch `now` (s after the first; its record `search`,
// mode 0, KAR_CUBE as the context holds it) over its first kFirstStage GPS
// double differences keeps the truth, the extension to kAllSearched keeps
// it, and the update over `buffer` (oldest first; records on another base
// passed over) ranks it first with a pooled RMS below 0.05 cycles equal to
// the one formed from the truth's residuals. The truth's integers of the
// search's satellites are returned.
inline std::vector<std::int32_t> ExpectTruthRankedFirst(LegacyContext& c,
                                                        const sim::SimTruth& truth,
                                                        Buffered& search,
                                                        std::vector<Buffered>& buffer,
                                                        std::int64_t now) {
  std::vector<std::int32_t>& gps = search.prns;
  const std::vector<std::int32_t> n = Truth(truth, search.base, gps, now);
  EXPECT_EQ(first_onthefly(c, &search.rec, search.base, kFirstStage, gps.data(), 0), 0);
  EXPECT_TRUE(Kept(c, n, kFirstStage));
  EXPECT_EQ(update_first_struct(c, &search.rec, kAllSearched, gps.data(), 0), 0);
  EXPECT_TRUE(Kept(c, n, kAllSearched));
  // The pooled RMS of the truth, formed here epoch by epoch over the
  // satellites each epoch shares with the search, at the positions the
  // search's rule reaches: the first stage takes two corrections from the
  // float position, the extension starts where they end, every later epoch
  // starts again at its float position (which may already lie within the
  // millimetre of the fixed one, leaving the residuals there).
  const std::vector<std::int32_t> in_first(gps.begin(), gps.begin() + kFirstStage);
  const std::vector<std::int32_t> in_search(gps.begin(), gps.begin() + kAllSearched);
  const std::vector<std::int32_t> n_first(n.begin(), n.begin() + kFirstStage);
  const std::vector<std::int32_t> n_searched(n.begin(), n.begin() + kAllSearched);
  double x[3] = {search.rec.remote_pos[0], search.rec.remote_pos[1], search.rec.remote_pos[2]};
  SquaresAt(search.rec, in_first, n_first, x, kFirstCorrections, 0.0);
  double squares = SquaresAt(search.rec, in_search, n_searched, x, kCorrections, kConverged);
  double dof = kAllSearched - 3.0;
  // The buffered epochs, newest first.
  for (auto it = buffer.rbegin(); it != buffer.rend(); ++it) {
    if (it->rec.sats[0].prn != search.base) continue;
    EXPECT_EQ(
        update_otf_search(c, &it->rec, static_cast<std::int32_t>(it->prns.size()), it->prns.data()),
        0);
    std::vector<std::int32_t> shared, n_shared;
    for (std::size_t i = 0; i < kAllSearched; ++i) {
      if (std::find(it->prns.begin(), it->prns.end(), in_search[i]) == it->prns.end()) continue;
      shared.push_back(in_search[i]);
      n_shared.push_back(n[i]);
    }
    double at[3] = {it->rec.remote_pos[0], it->rec.remote_pos[1], it->rec.remote_pos[2]};
    squares += SquaresAt(it->rec, shared, n_shared, at, kCorrections, kConverged);
    dof += static_cast<double>(shared.size()) - 3.0;
  }
  const qs_intersection& best = c.tables.qs_table.get()[0];
  for (std::size_t i = 0; i < kAllSearched; ++i) EXPECT_EQ(best.amb[i], n[i]) << i;
  EXPECT_LT(best.rms, 0.05);
  // Formed with the same position rule, the two differ only by rounding and
  // by the search keeping its operator from the float position (the
  // direction cosines move by parts in 10^9 over centimetres at 20,000 km).
  const double pooled = std::sqrt(squares / dof);
  EXPECT_NEAR(best.rms, pooled, 1e-6 * pooled);
  return n;
}

}  // namespace otf_sim
