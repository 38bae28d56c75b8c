// The multi-satellite (NewFixed) solution's steps on hand-made tracks,
// candidates and epoch tables. The carriers are formed from chosen truths
// (position, integers, ionospheric delay) with the engine's sign convention,
// (phi + N) lambda = -range + delay, so every expected number follows from
// the truth, not from the formulas under test.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "gnss/core/constants.h"
#include "gnss/ephem/ephemeris_records.h"
#include "legacy/context/legacy_alloc.h"
#include "legacy/static/new_fixed.h"
#include "tests/legacy/filter/dense_algebra.h"
#include "tests/legacy/filter/filter_fixture.h"
#include "tests/legacy/filter/hand_sky.h"

namespace {

using legacy_test::Dense;

constexpr double kF1 = kGpsL1Freq;
constexpr double kF2 = kGpsL2Freq;
constexpr double kL1 = kDdL1Wavelength;  // m, the primary carrier's DD wavelength
constexpr std::int32_t kIono = 3;        // the L2 noise model that estimates the ionosphere
const GpsEphRecord kEph{};               // any record: the satellite has a position

// A track with arrays for `n` candidates (the test owns them).
struct HandTrack {
  track_rec rec{};
  std::vector<double> sum1, sum2;
  std::vector<float> rms;
  HandTrack(int prn, int base, int n, double earlier = 0.0, double later = 604799.0)
      : sum1(static_cast<std::size_t>(n)),
        sum2(static_cast<std::size_t>(n)),
        rms(static_cast<std::size_t>(n)) {
    rec.prn = static_cast<std::int8_t>(prn);
    rec.base = static_cast<std::int8_t>(base);
    rec.status = kTrackUsed;
    rec.first_time = rec.earlier = earlier;
    rec.last_time = rec.later = later;
    rec.intersections = n;
    rec.amb_sum = sum1.data();
    rec.amb_sum2 = sum2.data();
    rec.rms = rms.data();
    rec.best_index = -1;
  }
};

// A run context with the tables the steps read: the epoch's measurement
// and satellite tables, the channel tables and the candidate table.
std::unique_ptr<LegacyContext> NewFixedContext() {
  auto c = legacy_test::FilterContext();
  alloc_sat_table(*c, c->tables.saved_channels, kSatSlots, "satellite");
  EXPECT_TRUE(take_table(*c, c->tables.qs_table, kQsCandidates));
  c->settings.interval[0] = c->settings.interval[1] = 1.0f;
  return c;
}

// Puts `prn` in both stations' lists with its satellite seen at `sat` (m)
// from both, and its L1 and L2 double differences against a base whose own
// phases cancel (the base's phases are the same at both stations).
void SeeSatellite(LegacyContext& c, std::uint32_t prn, const double* sat, double dd_l1,
                  double dd_l2) {
  epoch_lists& l = c.lists;
  for (std::uint32_t* list : {l.master_prns, l.remote_prns}) {
    int i = 0;
    while (list[i] != 0 && list[i] != prn) ++i;
    list[i] = prn;
  }
  sat_tables& t = c.tables;
  for (int a = 0; a < 3; ++a) t.master_sats[prn].pos[a] = t.remote_sats[prn].pos[a] = sat[a];
  for (sat_meas_rec* m : {&t.master_meas[prn], &t.remote_meas[prn]}) {
    m->prn = prn;
    m->gps_eph = &kEph;
    m->phase = 100.0 + prn;
    m->l2_phase = 50.0 + prn;
  }
  t.remote_meas[prn].phase += dd_l1;
  t.remote_meas[prn].l2_phase += dd_l2;
}

qs_intersection& Candidate(LegacyContext& c, int i) {
  return c.tables.qs_table[static_cast<std::size_t>(i)];
}

// The axis sky of the accumulation tests: master at the origin, base 1
// straight above at 20000 km, satellite 5 straight below. A point x = (0, 0,
// z) then has the double-difference range d = 2 z exactly.
struct AxisSky {
  static constexpr double kTruthZ = 3.0;  // m
  std::unique_ptr<LegacyContext> c = NewFixedContext();
  explicit AxisSky(double delay = 0.0, std::int32_t n1 = 7, std::int32_t n2 = -4) {
    const double up[3] = {0.0, 0.0, 2.0e7}, down[3] = {0.0, 0.0, -2.0e7};
    const double d = 2.0 * kTruthZ;
    const double l2 = kSpeedOfLight / kF2;
    SeeSatellite(*c, 1, up, 0.0, 0.0);
    SeeSatellite(*c, 5, down, (-d + delay) / (kSpeedOfLight / kF1) - n1,
                 (-d + delay * kF1 * kF1 / (kF2 * kF2)) / l2 - n2);
  }
  // Candidate i at height z.
  void Place(int i, double z) {
    qs_intersection& q = Candidate(*c, i);
    q = qs_intersection{};
    q.pos[2] = z;
    c->tables.qs_count = std::max(c->tables.qs_count, i + 1);
  }
};

TEST(NewFixedAccumulate, SingleFrequencyFloatAmbiguities) {
  AxisSky sky;
  sky.Place(0, AxisSky::kTruthZ);
  sky.Place(1, AxisSky::kTruthZ + 0.05);  // 0.1 m more range
  HandTrack track(5, 1, 2);
  track_list list{};
  for (int epoch = 0; epoch < 2; ++epoch) accumulate_track_dd(*sky.c, &list, &track.rec, 0, 0);
  EXPECT_EQ(track.rec.amb_count, 2);
  EXPECT_NEAR(track.sum1[0], 2 * 7.0, 1e-6);
  EXPECT_NEAR(track.sum1[1], 2 * (7.0 - 0.1 / kL1), 1e-6);
  EXPECT_EQ(track.rec.amb_count2, 0);
}

// The widelane split of the dual IONO model: a seed (or, with FIX_REFINE,
// a candidate below 0.02 m RMS) estimates the delay and recovers both
// integers; any other candidate keeps the delay's part, the same S cycles
// on L1 and L2, S = I f1 (f1 + f2) / (f2 c) with I the L1 delay (m).
TEST(NewFixedAccumulate, DualIonoWidelaneSplit) {
  constexpr double kDelay = 0.05;  // m, 0.07 widelane cycles: the widelane rounds right
  AxisSky sky(kDelay);
  const double s = kDelay * kF1 * (kF1 + kF2) / (kF2 * kSpeedOfLight);
  struct Case {
    const char* what;
    double z;
    std::uint8_t seed;
    double rms;
    std::int32_t refine;
    double shift;  // cycles below the truth
  };
  const Case cases[] = {
      {"seed away from its list's seed", 40.0, 1, 0.5, 0, 0.0},
      {"plain candidate", AxisSky::kTruthZ, 0, 0.5, 0, s},
      {"low RMS without FIX_REFINE", AxisSky::kTruthZ, 0, 0.01, 0, s},
      {"low RMS with FIX_REFINE", AxisSky::kTruthZ, 0, 0.01, 1, 0.0},
      {"RMS 0.03 with FIX_REFINE", AxisSky::kTruthZ, 0, 0.03, 1, s},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    sky.c->settings.l2_noise = kIono;
    sky.c->settings.fix_refine = k.refine;
    sky.Place(0, k.z);
    Candidate(*sky.c, 0).used = k.seed;
    Candidate(*sky.c, 0).rms = k.rms;
    track_list list{};
    list.seed_valid = 1;
    list.seed[2] = AxisSky::kTruthZ;
    HandTrack track(5, 1, 1);
    accumulate_track_dd(*sky.c, &list, &track.rec, 0, 1);
    EXPECT_NEAR(track.sum1[0], 7.0 - k.shift, 1e-6);
    EXPECT_NEAR(track.sum2[0], -4.0 - k.shift, 1e-6);
    EXPECT_EQ(track.rec.amb_count, 1);
    EXPECT_EQ(track.rec.amb_count2, 1);
  }
}

TEST(NewFixedAccumulate, SkipsTracksWithoutData) {
  AxisSky sky;
  sky.c->settings.l2_noise = kIono;
  sky.Place(0, AxisSky::kTruthZ);
  track_list list{};
  HandTrack rejected(5, 1, 1);
  rejected.rec.status = kTrackRejected;
  accumulate_track_dd(*sky.c, &list, &rejected.rec, 0, 0);
  EXPECT_EQ(rejected.rec.amb_count, 0);

  HandTrack unseen(6, 1, 1);  // satellite 6 is in no list
  accumulate_track_dd(*sky.c, &list, &unseen.rec, 0, 0);
  EXPECT_EQ(unseen.rec.amb_count, 0);

  // Dual IONO needs L2 at both stations, on the base too.
  sky.c->tables.remote_meas[1].l2_phase = 0.0005;
  HandTrack no_l2(5, 1, 1);
  accumulate_track_dd(*sky.c, &list, &no_l2.rec, 0, 1);
  EXPECT_EQ(no_l2.rec.amb_count, 0);
  accumulate_track_dd(*sky.c, &list, &no_l2.rec, 0, 0);  // single frequency takes it
  EXPECT_EQ(no_l2.rec.amb_count, 1);
}

// Modes 1 and 3 with the truth's integers: the residual at a candidate is
// its range error, 2 dz; with dual IONO the integers' delay leaves the
// residual free of the ionosphere.
TEST(NewFixedAccumulate, ResidualsIntoTracksAndCandidates) {
  constexpr double kDz = 0.01;  // m
  for (const std::int32_t dual : {0, 1}) {
    SCOPED_TRACE(dual);
    AxisSky sky(dual != 0 ? 0.05 : 0.0);
    sky.c->settings.l2_noise = kIono;
    sky.Place(0, AxisSky::kTruthZ);
    sky.Place(1, AxisSky::kTruthZ + kDz);
    HandTrack track(5, 1, 2);
    track.sum1 = {7.0, 7.0};
    track.sum2 = {-4.0, -4.0};
    track_list list{};
    accumulate_track_dd(*sky.c, &list, &track.rec, 1, dual);
    accumulate_track_dd(*sky.c, &list, &track.rec, 1, dual);
    EXPECT_EQ(track.rec.rms_count, 2);
    EXPECT_NEAR(track.rms[0], 0.0, 1e-9);
    EXPECT_NEAR(track.rms[1], 2 * (2 * kDz) * (2 * kDz), 1e-9);

    accumulate_track_dd(*sky.c, &list, &track.rec, 3, dual);
    // Ranges of 20000 km carry 4e-9 m of rounding: r to 1e-8 m.
    EXPECT_NEAR(Candidate(*sky.c, 0).rms_sum, 0.0, 1e-15);
    EXPECT_NEAR(Candidate(*sky.c, 1).rms_sum, (2 * kDz) * (2 * kDz), 1e-9);
    EXPECT_EQ(Candidate(*sky.c, 0).normal_count, 1);
    EXPECT_EQ(Candidate(*sky.c, 1).normal_count, 1);
    EXPECT_EQ(track.rec.rms_count, 2);  // mode 3 leaves the track's sums alone
  }
}

TEST(NewFixedCollect, BasesStatusAndCoverage) {
  struct Arc {
    int prn, base;
    std::uint8_t status;
    double earlier, later;
    std::uint8_t week_cross;
  };
  struct Case {
    const char* what;
    std::vector<Arc> tracks;
    double t;
    std::vector<std::uint32_t> want;  // base first
    std::string message;
  };
  const char* kMultiple = "Warning: Multiple base satellites found for fixed solution";
  const Case cases[] = {
      {"one base",
       {{3, 1, 2, 0, 500, 0}, {4, 1, 2, 0, 500, 0}, {6, 1, 2, 0, 500, 0}},
       100,
       {1, 3, 4, 6},
       ""},
      {"the more frequent base",
       {{3, 2, 2, 0, 500, 0},
        {4, 1, 2, 0, 500, 0},
        {6, 1, 2, 0, 500, 0},
        {7, 2, 2, 0, 50, 0},
        {8, 1, 2, 0, 500, 0}},
       100,
       {1, 4, 6, 8},
       kMultiple},
      {"a tie keeps the first",
       {{3, 2, 2, 0, 500, 0}, {4, 1, 2, 0, 500, 0}, {6, 1, 2, 0, 500, 0}, {7, 2, 2, 0, 500, 0}},
       100,
       {2, 3, 7},
       kMultiple},
      {"used tracks only",
       {{3, 1, 3, 0, 500, 0}, {4, 1, 2, 0, 500, 0}, {6, 1, 0, 0, 500, 0}, {7, 1, 2, 0, 500, 0}},
       100,
       {1, 4, 7},
       ""},
      {"fewer than 3 cover the time",
       {{3, 1, 2, 0, 500, 0}, {4, 1, 2, 0, 500, 0}, {6, 1, 2, 200, 500, 0}},
       100,
       {},
       ""},
      {"across the week's end",
       {{3, 1, 2, 604700, 100, 1}, {4, 1, 2, 604700, 100, 1}, {6, 1, 2, 0, 100, 0}},
       50,
       {1, 3, 4, 6},
       ""},
      {"no base",
       {{3, 0, 2, 0, 500, 0}, {4, 0, 2, 0, 500, 0}, {6, 0, 2, 0, 500, 0}},
       100,
       {},
       "Warning: No base satellites found for fixed solution"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto c = NewFixedContext();
    std::vector<track_rec> recs;
    for (const Arc& s : k.tracks) {
      track_rec r{};
      r.prn = static_cast<std::int8_t>(s.prn);
      r.base = static_cast<std::int8_t>(s.base);
      r.status = s.status;
      r.earlier = s.earlier;
      r.later = s.later;
      r.week_cross = s.week_cross;
      recs.push_back(r);
    }
    track_list list{};
    list.count = static_cast<std::int32_t>(recs.size());
    list.capacity = list.count;
    list.tracks = recs.data();
    std::uint32_t prns[kListEntries] = {};
    track_rec* tracks[kListEntries] = {};
    legacy_test::reports().log->Clear();
    const std::int32_t n = collect_epoch_dd(*c, k.t, &list, prns, tracks);
    ASSERT_EQ(n, static_cast<std::int32_t>(k.want.size()));
    for (std::int32_t i = 0; i < n; ++i) {
      EXPECT_EQ(prns[i], k.want[static_cast<std::size_t>(i)]);
      if (i == 0) {
        EXPECT_EQ(tracks[0], nullptr);
      } else {
        ASSERT_NE(tracks[i], nullptr);
        EXPECT_EQ(static_cast<std::uint32_t>(tracks[i]->prn), prns[i]);
      }
    }
    const auto& log = legacy_test::reports().log->All();
    if (k.message.empty()) {
      EXPECT_TRUE(log.empty());
    } else {
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0], k.message);
    }
  }
}

double Dist(const double* a, const double* b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

// A remote 3 km from its master with satellites around the sky (the base,
// PRN 2, first; then 11, 12, ...), the truth's integers in the tracks, the
// record's matrices as the least squares' set-up takes them, and the
// expected normal equations formed here apart from the engine's routines.
struct UpdateSky {
  static constexpr double kVar = 1.0e-4;  // m^2, the phase variance
  std::unique_ptr<LegacyContext> c = NewFixedContext();
  fixed_solution_rec record{};
  std::array<double, 3> master{}, truth{};
  std::vector<std::array<double, 3>> sats;
  std::vector<std::uint32_t> prns;
  std::vector<HandTrack> tracks;

  // The double-difference range of satellite i at x.
  double Range(std::size_t i, const double* x) const {
    return Dist(master.data(), sats[0].data()) - Dist(x, sats[0].data()) -
           Dist(master.data(), sats[i].data()) + Dist(x, sats[i].data());
  }

  // `count` satellites; satellite i carries an L1 delay of i delay_step m.
  explicit UpdateSky(int count, double delay_step = 0.0) {
    const double r = 6371000.0, lat = 0.8, lon = 0.15;
    master = {r * std::cos(lat) * std::cos(lon), r * std::cos(lat) * std::sin(lon),
              r * std::sin(lat)};
    truth = {master[0] + 1800.0, master[1] - 1500.0, master[2] + 1700.0};
    for (std::size_t a = 0; a < 3; ++a) {
      c->master.pos[a] = master[a];
      c->remote.pos[a] = truth[a] + 0.7 * static_cast<double>(a + 1);  // the float position
    }
    const double az[] = {0, 70, 140, 200, 260, 320, 30, 100};
    const double el[] = {80, 40, 25, 55, 15, 35, 60, 20};
    tracks.reserve(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < static_cast<std::size_t>(count) && i < 8; ++i) {
      double u[3];
      legacy_test::SkyDirection(master.data(), az[i], el[i], u);
      sats.push_back(
          {master[0] + 2.0e7 * u[0], master[1] + 2.0e7 * u[1], master[2] + 2.0e7 * u[2]});
      const auto prn = static_cast<std::uint32_t>(i == 0 ? 2 : 10 + i);
      prns.push_back(prn);
      if (i == 0) {
        SeeSatellite(*c, prn, sats[0].data(), 0.0, 0.0);
        continue;
      }
      const double d = Range(i, truth.data());
      const double delay = delay_step * static_cast<double>(i);
      const auto n1 = static_cast<std::int32_t>(3 * i) - 11, n2 = n1 + 2;
      SeeSatellite(*c, prn, sats[i].data(), (-d + delay) / (kSpeedOfLight / kF1) - n1,
                   (-d + delay * kF1 * kF1 / (kF2 * kF2)) / (kSpeedOfLight / kF2) - n2);
      tracks.emplace_back(static_cast<int>(prn), 2, 2);
      tracks.back().sum1 = {static_cast<double>(n1), static_cast<double>(n1)};
      tracks.back().sum2 = {static_cast<double>(n2), static_cast<double>(n2)};
    }
    for (auto& t : tracks) t.rec.amb_sum = t.sum1.data(), t.rec.amb_sum2 = t.sum2.data();
    // Candidate 0 at the truth, 1 off by 3 cm in x and z.
    for (int i = 0; i < 2; ++i) {
      qs_intersection& q = Candidate(*c, i);
      for (int a = 0; a < 3; ++a)
        q.pos[a] = truth[static_cast<std::size_t>(a)] + 0.03 * i * (a - 1);
    }
    c->tables.qs_count = 2;
    record.rows = kFixedRows;
    record.unknowns = kFixedUnknowns;
    record.phase_var = kVar;
    record.allocated = 1;
    record.active_rows = kFixedRows;
    EXPECT_TRUE(take_matrix(*c, record.work, 3, 3));
    EXPECT_TRUE(take_matrix(*c, record.pattern, kFixedRows, kFixedRows));
    EXPECT_TRUE(take_matrix(*c, record.design, kFixedRows, 3));
    EXPECT_TRUE(take_matrix(*c, record.design_t_w, 3, kFixedRows));
    EXPECT_TRUE(take_matrix(*c, record.normal, 3, 3));
  }

  // The first `entries` entries (all by default) as one epoch.
  void Update(std::int32_t dual, std::int32_t entries = -1) {
    std::vector<track_rec*> t{nullptr};
    for (auto& h : tracks) t.push_back(&h.rec);
    const auto n = entries < 0 ? static_cast<std::int32_t>(prns.size()) : entries;
    newfixed_epoch_update(*c, dual, n, prns.data(), t.data(), &record);
  }

  // The record against the normal equations of the rows of satellites
  // `rows`: design rows at the float position, the weight the inverse of
  // the k x k pattern in closed form, (2 / v) (I - J / (k + 1)), and with
  // the truth's integers a candidate's residual its range error, free of
  // the delay.
  void ExpectMatches(const std::vector<std::size_t>& rows) const {
    const std::size_t k = rows.size();
    const double* x = c->remote.pos;
    Dense a = legacy_test::Zeros(k, 3), w = legacy_test::Zeros(k, k);
    for (std::size_t r = 0; r < k; ++r) {
      const double* s = sats[rows[r]].data();
      const double* b = sats[0].data();
      for (std::size_t j = 0; j < 3; ++j) {
        a[r][j] = (x[j] - s[j]) / Dist(x, s) - (x[j] - b[j]) / Dist(x, b);
      }
      for (std::size_t q = 0; q < k; ++q) {
        w[r][q] = 2.0 / kVar * ((r == q ? 1.0 : 0.0) - 1.0 / static_cast<double>(k + 1));
      }
    }
    const Dense t = legacy_test::Mul(legacy_test::Transpose(a), w);
    const Dense normal = legacy_test::Mul(t, a);
    for (std::size_t i = 0; i < 3; ++i) {
      for (std::size_t j = 0; j < 3; ++j) {
        EXPECT_NEAR(record.normal[static_cast<std::int32_t>(i)][static_cast<std::int32_t>(j)],
                    normal[i][j], 1e-6 * std::fabs(normal[i][i]));
      }
    }
    for (int q = 0; q < 2; ++q) {
      const double* p = Candidate(*c, q).pos;
      for (std::size_t j = 0; j < 3; ++j) {
        double rhs = 0.0;
        for (std::size_t r = 0; r < k; ++r) {
          rhs += t[j][r] * (Range(rows[r], p) - Range(rows[r], truth.data()));
        }
        // A scale of 2 / v = 2e4 over residuals of centimetres: right-hand
        // sides of hundreds, agreeing to 1e-6 of the scale.
        EXPECT_NEAR(Candidate(*c, q).normal[j], rhs, 1e-6 * std::fabs(normal[j][j]));
      }
    }
    EXPECT_EQ(record.active_rows, static_cast<std::int32_t>(k));
  }
};

TEST(NewFixedUpdate, NormalEquationsOfAllRows) {
  UpdateSky sky(8);
  sky.Update(0);
  sky.ExpectMatches({1, 2, 3, 4, 5, 6, 7});
  // The candidate at the truth has no residual; the other one does.
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(Candidate(*sky.c, 0).normal[j], 0.0, 1e-3);
  EXPECT_GT(std::fabs(Candidate(*sky.c, 1).normal[0]) + std::fabs(Candidate(*sky.c, 1).normal[1]),
            1.0);
}

// Dual IONO: a satellite without L2 is left out and the weight is that of
// the rows formed; the integers' delay leaves the residuals at the truth 0.
TEST(NewFixedUpdate, DualIonoLeavesOutSatellitesWithoutL2) {
  UpdateSky sky(7, 0.02);
  sky.c->settings.l2_noise = kIono;
  sky.c->settings.verbose = 1;
  sky.c->tables.master_meas[sky.prns[3]].l2_phase = 0.0;
  sky.Update(1);
  sky.ExpectMatches({1, 2, 4, 5, 6});
  EXPECT_EQ(legacy_test::reports().log->Count("Missing L2 on PRN " + std::to_string(sky.prns[3]) +
                                              " in fixed solution--measurement skipped"),
            1);
}

// Epochs that add nothing, after one that did (so that its transposed
// design times weight stands in the record): no L2 on the base, 2 rows left
// after the L2 omissions, 3 entries.
TEST(NewFixedUpdate, EpochsThatAddNothing) {
  struct Case {
    const char* what;
    std::vector<std::size_t> no_l2;  // satellite indexes, 0 the base
    std::int32_t entries;
    const char* message;
  };
  const Case cases[] = {
      {"base without L2", {0}, 5, "Missing L2 on base satellite in fixed solution--epoch skipped"},
      {"2 rows after the omissions", {1, 3}, 5, nullptr},
      {"3 entries", {}, 3, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    UpdateSky sky(5);
    sky.c->settings.l2_noise = kIono;
    sky.c->settings.verbose = 1;
    sky.Update(1);
    double normal[3][3], rhs[2][3];
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) normal[i][j] = sky.record.normal[i][j];
      for (int q = 0; q < 2; ++q) rhs[q][i] = Candidate(*sky.c, q).normal[i];
    }
    ASSERT_NE(rhs[1][0], 0.0);
    for (std::size_t i : k.no_l2) sky.c->tables.remote_meas[sky.prns[i]].l2_phase = 0.0;
    legacy_test::reports().log->Clear();
    sky.Update(1, k.entries);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) EXPECT_EQ(sky.record.normal[i][j], normal[i][j]);
      for (int q = 0; q < 2; ++q) EXPECT_EQ(Candidate(*sky.c, q).normal[i], rhs[q][i]);
    }
    EXPECT_EQ(sky.record.active_rows, 4);  // the first epoch's weight stays
    if (k.message != nullptr) {
      EXPECT_EQ(legacy_test::reports().log->Count(k.message), 1);
    }
  }
}

TEST(NewFixedUpdate, CandidateWithoutTrackAmbiguityEndsTheUpdate) {
  UpdateSky sky(6);
  sky.tracks[2].rec.intersections = 1;  // holds candidate 0 only
  sky.Update(0);
  EXPECT_EQ(legacy_test::reports().log->Count("Internal error: K!=AROW !!!!"), 1);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(Candidate(*sky.c, 1).normal[j], 0.0);
}

// Mode 0's end: means rounded half away from zero; a track without values
// (second-frequency values too with dual IONO) leaves the solution.
TEST(NewFixedPassEnds, RoundedAmbiguities) {
  auto c = NewFixedContext();
  c->settings.l2_noise = kIono;
  std::vector<HandTrack> t;
  t.emplace_back(3, 1, 2);
  t.emplace_back(4, 1, 2);
  t.emplace_back(6, 1, 2);
  t[0].sum1 = {5.0, -5.0};  // over 2 values: 2.5 and -2.5
  t[0].sum2 = {2.9, -7.4};
  t[0].rec.amb_count = t[0].rec.amb_count2 = 2;
  t[1].sum1 = {4.0, 4.0};
  t[1].rec.amb_count = 1;  // no second-frequency values
  std::vector<track_rec> recs;
  for (auto& h : t) recs.push_back(h.rec);
  track_list list{};
  list.count = 3;
  list.tracks = recs.data();
  newfixed_round_ambiguities(*c, 1, &list);
  EXPECT_EQ(t[0].sum1[0], 3.0);
  EXPECT_EQ(t[0].sum1[1], -3.0);
  EXPECT_EQ(t[0].sum2[0], 1.0);
  EXPECT_EQ(t[0].sum2[1], -4.0);
  EXPECT_EQ(recs[0].status, kTrackUsed);
  EXPECT_EQ(recs[1].status, kTrackFree);
  EXPECT_EQ(recs[2].status, kTrackFree);

  recs[1].status = kTrackUsed;
  newfixed_round_ambiguities(*c, 0, &list);  // single frequency: the first sum alone
  EXPECT_EQ(recs[1].status, kTrackUsed);
  EXPECT_EQ(t[1].sum1[0], 4.0);
}

// A list whose tracks have the given RMS at candidate 0 (one candidate, 4
// residuals each).
struct RmsList {
  std::vector<HandTrack> hand;
  track_list list{};
  explicit RmsList(const std::vector<float>& rms) {
    hand.reserve(rms.size());
    for (std::size_t i = 0; i < rms.size(); ++i) {
      hand.emplace_back(static_cast<int>(3 + i), 1, 1, 1000.0, 2200.0);
      hand.back().rms[0] = rms[i] * rms[i] * 4.0f;
      hand.back().rec.rms_count = 4;
    }
    recs.reserve(hand.size());
    for (auto& h : hand) recs.push_back(h.rec);
    list.count = static_cast<std::int32_t>(recs.size());
    list.tracks = recs.data();
  }
  std::vector<track_rec> recs;
};

TEST(NewFixedPassEnds, RejectionDecision) {
  constexpr double kTol = 0.015625;  // m, 2^-6: an RMS can equal it exactly
  const float ok = 0.010f, at_tol = 0.015625f, bad = 0.030f;
  struct Case {
    const char* what;
    std::vector<float> rms;
    bool passes;
  };
  const Case cases[] = {
      {"4 tracks, 1 rejected", {ok, ok, bad, ok}, false},
      {"4 tracks, one at the tolerance", {ok, at_tol, ok, ok}, true},
      {"6 tracks, 4 accepted, 2 rejected", {ok, bad, ok, ok, bad, ok}, true},
      {"6 tracks, 3 accepted, 3 rejected", {ok, bad, ok, bad, bad, ok}, false},
      {"5 tracks, 3 accepted", {ok, ok, bad, bad, ok}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto c = NewFixedContext();
    c->tables.qs_count = 1;
    RmsList l(k.rms);
    fixed_solution_rec record{};
    record.has_solution = 1;
    const std::int32_t r = newfixed_reject_tracks(*c, 0, &l.list, &record, kTol);
    EXPECT_EQ(r, k.passes ? 0 : 1);
    EXPECT_EQ(record.has_solution, k.passes ? 1 : 0);
    if (!k.passes) {
      EXPECT_STREQ(GetLastErrorText(),
                   "  Too many measurements rejected--could not compute a fixed solution");
    }
    for (std::size_t i = 0; i < k.rms.size(); ++i) {
      const bool rejected = k.rms[i] == bad;
      EXPECT_EQ(l.recs[i].status, rejected ? kTrackRejected : kTrackUsed);
      EXPECT_EQ(l.recs[i].best_index, 0);
      EXPECT_FLOAT_EQ(l.recs[i].best_rms, k.rms[i]);
      EXPECT_EQ(legacy_test::reports().log->Count(
                    "  Rejecting PRN " + std::to_string(3 + i) +
                    " (1000 - 2200) from refined fixed solution (RMS=0.030 m)"),
                rejected ? 1 : 0);
    }
  }
}

// Dual frequency with FIX_REFINE: the candidate most tracks fit within 1.5
// tolerances wins and judges every track.
TEST(NewFixedPassEnds, RefinedRejectionVotes) {
  auto c = NewFixedContext();
  c->settings.fix_refine = 1;
  c->settings.verbose = 1;
  c->tables.qs_count = 3;
  constexpr double kTol = 0.02;  // m: votes below 0.03
  // RMS per track at candidates 0, 1, 2: candidate 1 fits 4 tracks, 0 fits 2.
  const float rms[5][3] = {{0.010f, 0.020f, 0.090f},
                           {0.010f, 0.025f, 0.090f},
                           {0.050f, 0.020f, 0.090f},
                           {0.050f, 0.029f, 0.090f},
                           {0.050f, 0.040f, 0.010f}};
  std::vector<HandTrack> hand;
  hand.reserve(5);
  std::vector<track_rec> recs;
  for (int i = 0; i < 5; ++i) {
    hand.emplace_back(3 + i, 1, 3, 1000.0, 2200.0);
    for (int x = 0; x < 3; ++x)
      hand.back().rms[static_cast<std::size_t>(x)] = rms[i][x] * rms[i][x];
    hand.back().rec.rms_count = 1;
    recs.push_back(hand.back().rec);
  }
  track_list list{};
  list.count = 5;
  list.tracks = recs.data();
  fixed_solution_rec record{};
  EXPECT_EQ(newfixed_reject_tracks(*c, 1, &list, &record, kTol), 0);  // 4 of 5 accepted
  EXPECT_EQ(
      legacy_test::reports().log->Count("  Best intersection = 1, Pass count = 4, Rms Tol = 0.030"),
      1);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(recs[static_cast<std::size_t>(i)].best_index, 1);
    EXPECT_FLOAT_EQ(recs[static_cast<std::size_t>(i)].best_rms, rms[i][1]);
    EXPECT_EQ(recs[static_cast<std::size_t>(i)].status, i == 4 ? kTrackRejected : kTrackUsed);
  }
}

// Mode 2's end: times, span and the candidates moved by -N^-1 b, with the
// inverse of N = [[4, 1, 0], [1, 3, 0], [0, 0, 2]] by hand:
// [[3, -1, 0], [-1, 4, 0], [0, 0, 5.5]] / 11.
TEST(NewFixedPassEnds, MovedCandidates) {
  struct Case {
    const char* what;
    std::int32_t reverse;
    double first, latest, span;
  };
  const Case cases[] = {
      {"forward", 0, 1000.0, 2200.0, 1200.0},
      {"reverse", 1, 2200.0, 1000.0, 1200.0},
      {"across the week's end", 0, 604000.0, 500.0, 1300.0},
  };
  constexpr double kWeek = 2400.0 * kSecondsPerWeek;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto c = NewFixedContext();
    c->settings.reverse = k.reverse;
    c->fixed.ref_first = kWeek + k.first;
    c->fixed.ref_latest =
        kWeek + k.latest + (k.latest < k.first && k.reverse == 0 ? kSecondsPerWeek : 0.0);
    fixed_solution_rec record{};
    record.allocated = 1;
    record.unknowns = 3;
    record.has_solution = 1;
    ASSERT_TRUE(take_matrix(*c, record.normal, 3, 3));
    const double n[3][3] = {{4, 1, 0}, {1, 3, 0}, {0, 0, 2}};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) record.normal[i][j] = n[i][j];
    }
    c->tables.qs_count = 2;
    Candidate(*c, 0).pos[0] = 100.0;
    Candidate(*c, 0).normal[0] = 11.0;  // moves x by -3, y by +1
    Candidate(*c, 1).pos[2] = -50.0;
    Candidate(*c, 1).normal[2] = 2.0;  // moves z by -1
    ASSERT_EQ(newfixed_move_candidates(*c, &record, k.first, k.latest), 0);
    EXPECT_NEAR(Candidate(*c, 0).pos[0], 97.0, 1e-12);
    EXPECT_NEAR(Candidate(*c, 0).pos[1], 1.0, 1e-12);
    EXPECT_NEAR(Candidate(*c, 0).pos[2], 0.0, 1e-12);
    EXPECT_NEAR(Candidate(*c, 1).pos[2], -51.0, 1e-12);
    EXPECT_NEAR(record.normal[0][0], 3.0 / 11.0, 1e-12);  // the covariance
    EXPECT_DOUBLE_EQ(record.span, k.span);
    EXPECT_DOUBLE_EQ(record.first_time, c->fixed.ref_first);
    EXPECT_DOUBLE_EQ(record.last_time, c->fixed.ref_latest);
    EXPECT_EQ(record.has_solution, 1);
  }
}

TEST(NewFixedPassEnds, SingularNormalMatrixFails) {
  auto c = NewFixedContext();
  fixed_solution_rec record{};
  record.allocated = 1;
  record.unknowns = 3;
  record.has_solution = 1;
  ASSERT_TRUE(take_matrix(*c, record.normal, 3, 3));  // zero: no epoch was used
  c->tables.qs_count = 1;
  EXPECT_EQ(newfixed_move_candidates(*c, &record, -1.0, -1.0), 1);
  EXPECT_STREQ(GetLastErrorText(),
               "New Fixed solution failed due to normal matrix inversion error");
  EXPECT_EQ(record.has_solution, 0);
}

// Mode 3's end: RMS = sqrt(sum / count) (10.0 without residuals), the
// table by ascending RMS and the two best with their tests.
TEST(NewFixedPassEnds, ChosenCandidates) {
  struct Case {
    const char* what;
    std::vector<std::array<double, 2>> sums;  // residual sum (m^2), count
    std::int32_t candidates;
    double rms, reliability;
    std::int32_t rms_pass, rel_pass;
  };
  const Case cases[] = {
      {"two clear of each other", {{0.0036, 4}, {0.0001, 4}, {0.0, 0}}, 2, 0.005, 6.0, 1, 1},
      {"a reliability below the tolerance", {{0.0004, 4}, {0.0001, 4}}, 2, 0.005, 2.0, 1, 0},
      {"one candidate", {{0.0016, 1}}, 1, 0.04, 0.0, 0, 1},
      {"one without residuals", {{0.0, 0}}, 1, 10.0, 0.0, 0, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto c = NewFixedContext();
    c->tables.qs_count = static_cast<std::int32_t>(k.sums.size());
    for (std::size_t i = 0; i < k.sums.size(); ++i) {
      qs_intersection& q = Candidate(*c, static_cast<int>(i));
      q.pos[0] = static_cast<double>(i);  // apart, so that none is a duplicate
      q.rms_sum = k.sums[i][0];
      q.normal_count = static_cast<std::int32_t>(k.sums[i][1]);
    }
    fixed_solution_rec record{};
    EXPECT_EQ(newfixed_choose_candidates(*c, &record, 0.02, 2.5), 0);
    EXPECT_EQ(record.candidates, k.candidates);
    EXPECT_EQ(record.multi, 1);
    EXPECT_EQ(record.has_solution, 1);
    EXPECT_NEAR(record.rms, k.rms, 1e-12);
    EXPECT_NEAR(record.best.rms, k.rms, 1e-12);
    EXPECT_NEAR(record.reliability, k.reliability, 1e-9);
    EXPECT_EQ(record.rms_pass, k.rms_pass);
    EXPECT_EQ(record.rel_pass, k.rel_pass);
    if (k.candidates == 2) {
      EXPECT_LE(record.best.rms, record.second.rms);
    }
    EXPECT_EQ(Candidate(*c, 0).rms_sum, Candidate(*c, 0).rms);  // sorted on the RMS
  }
}

TEST(NewFixedSearch, EmptyTableFails) {
  auto c = NewFixedContext();
  track_list list{};
  fixed_solution_rec record{};
  record.has_solution = 1;
  EXPECT_EQ(search_new_fixed(*c, 0, &list, &record, 1, 0.02, 2.0), 1);
  EXPECT_STREQ(GetLastErrorText(),
               "No intersections found, cannot perform new fixed solution search");
  EXPECT_EQ(record.has_solution, 0);
}

}  // namespace
