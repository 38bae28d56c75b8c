// The base satellite on hand-made epochs: the first base, the point table
// at its class limits and its ties, a base that sets, the move of every
// ambiguity's covariance to its new place, the drop-out gap, the
// covariance's stabilisation and the geometry value of a candidate.
//
// The geometry: master and remote at latitude and longitude 0 (up = +x),
// satellites 2e7 m from the remote along chosen unit directions, so that
// the rows of the geometry value are known exactly. Elevations are set in
// the satellite tables on their own, the elevation rate's sign by the
// satellites' vertical velocity.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "gnss/core/constants.h"
#include "gnss/ephem/ephemeris_records.h"
#include "legacy/filter/base_sat.h"
#include "legacy/filter/float_filter.h"
#include "tests/legacy/filter/epoch_tables.h"
#include "tests/legacy/filter/message_capture.h"

namespace {

constexpr double kDeg = kDegreesToRadians;
constexpr double kSatDistance = 2.0e7;  // m

const GpsEphRecord kEph{};  // an ephemeris reference; its contents are not read

struct Hand {
  std::unique_ptr<LegacyContext> c = std::make_unique<LegacyContext>(nullptr);
  legacy_test::MessageCapture log{*c};

  Hand() {
    legacy_test::AllocateEpochTables(*c);
    EXPECT_EQ(alloc_filter_matrices(*c), 0);
    EXPECT_EQ(alloc_gain_matrices(*c), 0);
    proc_settings& s = c->settings;
    s.elev_mask = 10.0 * kDeg;
    s.interval[0] = s.interval[1] = 1.0f;
    s.base_sat = 99;
    s.verbose = 1;
    c->master.pos[0] = 6378137.0;
    c->remote.pos[0] = 6378137.0;
    c->remote.pos[1] = 800.0;
    c->lists.epoch_time = 1000.0;
    c->lists.prev_epoch_time = 999.0;
  }

  // A satellite in both lists along direction d from the remote, at
  // elevation e (rad) at both stations, rising (up > 0) or setting.
  void Sat(std::uint32_t prn, double dx, double dy, double dz, double e, double up = 100.0) {
    sat_tables& t = c->tables;
    for (pos_rec* r : {&t.master_sats[prn], &t.remote_sats[prn]}) {
      const double n = std::sqrt(dx * dx + dy * dy + dz * dz);
      r->pos[0] = c->remote.pos[0] + kSatDistance * dx / n;
      r->pos[1] = c->remote.pos[1] + kSatDistance * dy / n;
      r->pos[2] = c->remote.pos[2] + kSatDistance * dz / n;
      r->vel[0] = up;
      r->elevation = e;
    }
    t.master_meas[prn].gps_eph = &kEph;
    t.remote_meas[prn].gps_eph = &kEph;
    t.master_meas[prn].lock = t.remote_meas[prn].lock = 100;
    Append(c->lists.master_prns, prn);
    Append(c->lists.remote_prns, prn);
  }
  static void Append(std::uint32_t* list, std::uint32_t prn) {
    int i = 0;
    while (list[i] != 0) ++i;
    list[i] = prn;
  }
  channel_rec& Ch(std::uint32_t prn) { return c->tables.channels[prn]; }
  // The points of the candidate's listing line.
  int Points(std::uint32_t prn) const {
    char head[16];
    std::snprintf(head, sizeof head, "BasePrn: %2u,", prn);
    for (const std::string& m : log.All()) {
      if (m.rfind(head, 0) == 0) return std::stoi(m.substr(m.rfind('=') + 1));
    }
    ADD_FAILURE() << "no listing for PRN " << prn;
    return -99;
  }
};

// Four satellites whose difference rows against PRN 1 are (-1, 1, 0),
// (-1, -1, 0), (-1, 0, 1): At A = [[3, 0, -1], [0, 2, 0], [-1, 0, 1]], whose
// inverse has the trace 1/2 + 1/2 + 3/2 = 2.5; times k / (k + 1) = 3/4.
constexpr double kCrossDop = 1.875;

void CrossGeometry(Hand& h, double e1, double others) {
  h.Sat(1, 1, 0, 0, e1);
  h.Sat(2, 0, 1, 0, others);
  h.Sat(3, 0, -1, 0, others);
  h.Sat(4, 0, 0, 1, others);
}

TEST(LegacyBaseSat, CandidateGeometryValue) {
  {
    Hand h;
    CrossGeometry(h, 45 * kDeg, 45 * kDeg);
    EXPECT_NEAR(base_candidate_dd_dop(*h.c, 1), kCrossDop, 1e-9);
    // Below the mask at the remote only: refused before anything else.
    h.c->tables.remote_sats[1].elevation = 9.9 * kDeg;
    EXPECT_EQ(base_candidate_dd_dop(*h.c, 1), -3.0);
    // Three others, one of them below the mask at the master: two left.
    h.c->tables.remote_sats[1].elevation = 45 * kDeg;
    h.c->tables.master_sats[4].elevation = 9.9 * kDeg;
    EXPECT_EQ(base_candidate_dd_dop(*h.c, 1), -1.0);
    // One without an ephemeris at the remote: likewise.
    h.c->tables.master_sats[4].elevation = 45 * kDeg;
    h.c->tables.remote_meas[3].gps_eph = nullptr;
    EXPECT_EQ(base_candidate_dd_dop(*h.c, 1), -1.0);
  }
  {
    // Every satellite in the x-y plane: the rows have no z, At A is singular.
    Hand h;
    h.Sat(1, 1, 0, 0, 45 * kDeg);
    h.Sat(2, 0, 1, 0, 45 * kDeg);
    h.Sat(3, 0, -1, 0, 45 * kDeg);
    h.Sat(4, 0.6, 0.8, 0, 45 * kDeg);
    EXPECT_EQ(base_candidate_dd_dop(*h.c, 1), -2.0);
  }
}

// The points of one candidate (PRN 1, geometry value 1.875: +1) at each
// class limit of the mean elevation and the lock indicator, rising and
// setting, forward and reverse.
TEST(LegacyBaseSat, PointTableAtItsLimits) {
  const struct {
    double elevation;  // degrees, both stations
    double up;         // m/s, sign of the elevation rate
    std::uint32_t master_lock, remote_lock;
    int reverse;
    int points;  // 1 (dd_dop) + elevation + rate + lock
  } cases[] = {
      {10.0, 100, 100, 100, 0, 1 - 3 + 1 + 0}, {14.99, 100, 100, 100, 0, 1 - 3 + 1},
      {15.0, 100, 100, 100, 0, 1 - 2 + 1},     {24.99, 100, 100, 100, 0, 1 - 2 + 1},
      {25.0, 100, 100, 100, 0, 1 - 1 + 1},     {35.0, 100, 100, 100, 0, 1 + 0 + 1},
      {40.0, 100, 100, 100, 0, 1 + 1 + 1},     {49.99, 100, 100, 100, 0, 1 + 1 + 1},
      {50.0, 100, 100, 100, 0, 1 + 2 + 1},     {60.0, 100, 100, 100, 0, 1 + 3 + 1},
      {60.0, -100, 100, 100, 0, 1 + 3 - 1},    {60.0, 100, 30, 100, 0, 1 + 3 + 1 - 2},
      {60.0, 100, 100, 31, 0, 1 + 3 + 1 - 1},  {60.0, 100, 60, 200, 0, 1 + 3 + 1 - 1},
      {60.0, 100, 61, 61, 0, 1 + 3 + 1 + 0},   {60.0, 100, 255, 253, 1, 1 + 3 + 1 - 2},
      {60.0, 100, 254, 255, 1, 1 + 3 + 1 + 0}, {60.0, 100, 61, 100, 1, 1 + 3 + 1 - 2},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message()
                 << k.elevation << " deg, up " << k.up << ", locks " << k.master_lock << "/"
                 << k.remote_lock << ", reverse " << k.reverse);
    Hand h;
    h.c->settings.elev_mask = 0.0;  // candidates from 10 degrees
    h.c->settings.reverse = k.reverse;
    CrossGeometry(h, k.elevation * kDeg, 5 * kDeg);  // the others no candidates
    h.c->tables.master_sats[1].vel[0] = h.c->tables.remote_sats[1].vel[0] = k.up;
    h.c->tables.master_meas[1].lock = k.master_lock;
    h.c->tables.remote_meas[1].lock = k.remote_lock;
    std::uint32_t out[24] = {};
    EXPECT_EQ(rank_base_candidates(*h.c, out, -1, 0), 1);
    EXPECT_EQ(out[0], 1u);
    EXPECT_EQ(h.Points(1), k.points);
  }
  // A refused geometry value costs 5: PRN 1 below the mask at the master
  // (-1 degree), 41 at the remote, a mean of 20 (-2).
  Hand h;
  h.c->settings.elev_mask = 0.0;
  CrossGeometry(h, 41 * kDeg, 5 * kDeg);
  h.c->tables.master_sats[1].elevation = -1 * kDeg;
  std::uint32_t out[24] = {};
  EXPECT_EQ(rank_base_candidates(*h.c, out, -1, 0), 1);
  EXPECT_EQ(h.Points(1), -5 - 2 + 1 + 0);
}

// PRN 2 and 3 mirror each other in y (equal geometry values) and score
// alike: the higher one comes first, whichever it is; an excluded PRN is
// no candidate.
TEST(LegacyBaseSat, EqualPointsGoToTheHigherSatellite) {
  for (const bool second_higher : {false, true}) {
    Hand h;
    h.c->settings.elev_mask = 0.0;
    CrossGeometry(h, 5 * kDeg, 5 * kDeg);
    h.c->tables.master_sats[2].elevation = h.c->tables.remote_sats[2].elevation =
        (second_higher ? 41 : 45) * kDeg;
    h.c->tables.master_sats[3].elevation = h.c->tables.remote_sats[3].elevation =
        (second_higher ? 45 : 41) * kDeg;
    std::uint32_t out[24] = {};
    ASSERT_EQ(rank_base_candidates(*h.c, out, -1, 0), 2);
    EXPECT_EQ(h.Points(2), h.Points(3));
    EXPECT_EQ(out[0], second_higher ? 3u : 2u);
    EXPECT_EQ(out[1], second_higher ? 2u : 3u);
    EXPECT_EQ(h.log.Count(second_higher ? "Best base is PRN 3 with " + std::to_string(h.Points(3)) +
                                              " points and elevation of 45.0 degrees"
                                        : "Best base is PRN 2 with " + std::to_string(h.Points(2)) +
                                              " points and elevation of 45.0 degrees"),
              1);
    ASSERT_EQ(rank_base_candidates(*h.c, out, 2, 0), 1);
    EXPECT_EQ(out[0], 3u);
  }
}

// The first base: BASE_SAT when it is a GPS PRN of both lists, else the
// ranking (99, a GLONASS PRN, a PRN not seen). The first-base message once.
TEST(LegacyBaseSat, FirstBaseByRequestOrRanking) {
  const struct {
    std::int32_t base_sat;
    std::uint32_t base;
  } cases[] = {{3, 3}, {99, 4}, {40, 4}, {7, 4}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.base_sat);
    Hand h;
    h.c->settings.base_sat = k.base_sat;
    h.c->lists.prev_epoch_time = h.c->lists.epoch_time;  // the first epoch
    // PRN 4 highest: the ranking's choice; PRN 40 a GLONASS satellite.
    h.Sat(1, 1, 0, 0, 30 * kDeg);
    h.Sat(2, 0, 1, 0, 30 * kDeg);
    h.Sat(3, 0, -1, 0, 31 * kDeg);
    h.Sat(4, 0, 0, 1, 70 * kDeg);
    h.Sat(40, 1, 1, 1, 60 * kDeg);
    std::int32_t slipped = 5;
    ASSERT_EQ(update_base_sat(*h.c, &slipped, 0, 0), kBaseChosen);
    EXPECT_EQ(slipped, -1);
    EXPECT_EQ(h.c->lists.dd_prn_list[0], k.base);
    EXPECT_EQ(h.c->lists.state_count, 5);
    EXPECT_EQ(h.c->filter.num_states, 11);
    char first[64];
    std::snprintf(first, sizeof first, "First base satellite is %u elev %.3f", k.base,
                  k.base == 3 ? 31.0 : 70.0);
    ASSERT_EQ(update_base_sat(*h.c, &slipped, 0, 0), kBaseChosen);
    EXPECT_EQ(h.c->lists.dd_prn_list[0], k.base);
    EXPECT_EQ(h.log.Count(first), 1);
    // New ambiguities at the first epoch: reset, no rising message.
    EXPECT_EQ(h.c->matrices.P[7][7], 1.0e10);
    for (const std::string& m : h.log.All()) EXPECT_EQ(m.find("rising"), std::string::npos) << m;
  }
}

// The saved covariance of the last epoch: distinct values, correlations far
// below the stabiliser's limit.
double Saved(int i, int j) {
  if (i == j) return 1000.0 + i;
  return 1.0 + 0.01 * (i + j) + 0.0001 * i * j;
}

// Last epoch: base 5 then 9, 12, 40. Now 5 stands at 19.5 degrees at the
// remote, below ELEV_MASK + 10 = 20: dropped and replaced by the best
// candidate, PRN 7 (70 degrees). The master list orders the new list 7, 12,
// 40, 5, 9; 12, 40 and 9 are carried to the new base (status 4) with their
// values and covariances from their old places 2, 3 and 1; the old base 5
// had no ambiguity and starts as new.
TEST(LegacyBaseSat, SettingBaseReplacedAndCovarianceMoved) {
  Hand h;
  h.Sat(12, 0, 1, 0, 40 * kDeg);
  h.Sat(40, 0, -1, 0, 35 * kDeg);
  h.Sat(5, 1, 1, 0, 19.5 * kDeg);
  h.Sat(9, 1, 0, 1, 30 * kDeg);
  h.Sat(7, 1, 0, 0, 70 * kDeg);
  h.c->tables.master_sats[5].elevation = 25 * kDeg;
  const std::uint32_t last[] = {5, 9, 12, 40, 0};
  std::copy(std::begin(last), std::end(last), h.c->lists.prev_dd_prn_list);
  for (std::uint32_t prn : {9u, 12u, 40u, 5u}) {
    h.Ch(prn).base_prn = 5;
    h.Ch(prn).dd_time = 999.0;
    h.Ch(prn).float_amb = 10.0 * prn;
  }
  h.Ch(7).base_prn = 5;
  double** P = h.c->matrices.P.get();
  for (int i = 0; i < 32; ++i) {
    for (int j = 0; j < 32; ++j) P[i][j] = Saved(i, j);
  }
  std::int32_t slipped = -1;
  ASSERT_EQ(update_base_sat(*h.c, &slipped, 0, 0), kBaseChosen);
  const std::uint32_t expected[] = {7, 12, 40, 5, 9, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(h.c->lists.dd_prn_list[i], expected[i]) << i;
  EXPECT_EQ(h.log.Count("Base satellite 5 dropped below 20.0"), 1);
  EXPECT_EQ(h.log.Count("Base satellite changed from PRN 5 to PRN 7"), 1);
  EXPECT_EQ(h.c->filter.num_states, 11);
  for (std::uint32_t prn : {12u, 40u, 9u}) EXPECT_EQ(h.Ch(prn).status, 4) << prn;
  // New place (state) <- old place: 12 7 <- 8, 40 8 <- 9, 9 10 <- 7.
  const int moved[][2] = {{7, 8}, {8, 9}, {10, 7}};
  for (int i = 0; i < 7; ++i) {
    for (int j = 0; j < 7; ++j) EXPECT_EQ(P[i][j], Saved(i, j));
  }
  for (const auto& a : moved) {
    for (int k = 0; k < 7; ++k) {
      EXPECT_EQ(P[a[0]][k], Saved(a[1], k));
      EXPECT_EQ(P[k][a[0]], Saved(k, a[1]));
    }
    for (const auto& b : moved) EXPECT_EQ(P[a[0]][b[0]], Saved(a[1], b[1]));
  }
  EXPECT_EQ(h.Ch(12).carried_amb_var, Saved(8, 8));
  EXPECT_EQ(h.Ch(9).carried_amb_var, Saved(7, 7));
  // The ambiguities stay with their satellites.
  EXPECT_EQ(h.Ch(12).float_amb, 120.0);
  // The old base: reset, its row empty; nothing beyond the list.
  EXPECT_EQ(P[9][9], 1.0e10);
  EXPECT_EQ(h.Ch(5).slip_count, 1u);
  EXPECT_EQ(h.Ch(5).flags & 2, 2);
  for (int k = 0; k < 32; ++k) {
    if (k != 9) {
      EXPECT_EQ(P[9][k], 0.0) << k;
    }
    EXPECT_EQ(P[11][k], 0.0) << k;
    EXPECT_EQ(P[31][k], 0.0) << k;
  }
  for (int i = 0; i < 32; ++i) {
    for (int j = 0; j < 32; ++j) ASSERT_EQ(h.c->matrices.P_post[i][j], P[i][j]);
  }
  // The next epoch keeps PRN 7 and every place.
  h.c->lists.prev_epoch_time = 1000.0;
  h.c->lists.epoch_time = 1001.0;
  for (std::uint32_t prn : {12u, 40u, 9u, 5u}) {
    h.Ch(prn).base_prn = 7;
    h.Ch(prn).status = 0;
  }
  const double kept = P[7][10];
  ASSERT_EQ(update_base_sat(*h.c, &slipped, 0, 0), kBaseChosen);
  EXPECT_EQ(h.c->lists.dd_prn_list[0], 7u);
  EXPECT_EQ(P[7][10], kept);
  EXPECT_EQ(P[9][9], 1.0e10);
  EXPECT_EQ(h.log.Count("Base satellite changed from PRN 5 to PRN 7"), 1);
}

// A satellite back after its last double difference, against the drop-out
// gap (3 x INTERVAL, at least 5 s): within it the ambiguity carries on in
// kinematic mode and is reset in static mode; at the gap it is a slip.
TEST(LegacyBaseSat, DropOutGap) {
  const struct {
    float interval;  // s
    double away;     // s since the last double difference
    bool kinematic;
    bool drop_out;
  } cases[] = {
      {1.0f, 4.0, true, true},    {1.0f, 4.0, false, true},  {1.0f, 5.0, true, false},
      {5.0f, 10.0, true, true},   {5.0f, 15.0, true, false}, {-1.0f, 4.0, true, true},
      {-5.0f, 15.0, true, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message()
                 << "INTERVAL " << k.interval << ", " << k.away << " s, kinematic " << k.kinematic);
    Hand h;
    h.c->settings.interval[0] = h.c->settings.interval[1] = k.interval;
    h.c->lists.kinematic = k.kinematic ? 1 : 0;
    h.Sat(7, 1, 0, 0, 70 * kDeg);
    h.Sat(12, 0, 1, 0, 40 * kDeg);
    h.Sat(9, 0, 0, 1, 40 * kDeg);
    const std::uint32_t last[] = {7, 12, 0};
    std::copy(std::begin(last), std::end(last), h.c->lists.prev_dd_prn_list);
    for (std::uint32_t prn : {12u, 9u}) h.Ch(prn).base_prn = 7;
    h.Ch(9).dd_time = h.c->lists.epoch_time - k.away;
    h.Ch(9).carried_amb_var = 0.25;
    h.Ch(9).status = 0;
    std::int32_t slipped = -1;
    ASSERT_EQ(update_base_sat(*h.c, &slipped, 0, 0), kBaseChosen);
    ASSERT_EQ(h.c->lists.dd_prn_list[2], 9u);
    const double diagonal = h.c->matrices.P[8][8];
    char text[64];
    if (k.drop_out) {
      std::snprintf(text, sizeof text, "Satellite drop-out PRN 9 for %.1f seconds", k.away);
      EXPECT_EQ(h.log.Count(text), 1);
      EXPECT_EQ(h.Ch(9).status, 0);
      EXPECT_EQ(diagonal, k.kinematic ? 0.25 : 1.0e10);
      EXPECT_EQ(h.Ch(9).slip_count, k.kinematic ? 0u : 1u);
    } else {
      EXPECT_EQ(h.log.Count("Cycle slip/drop-out detected on PRN 9"), 1);
      EXPECT_EQ(h.Ch(9).status, 1);
      EXPECT_EQ(h.Ch(9).flags & 2, 2);
      EXPECT_EQ(diagonal, 1.0e10);
      EXPECT_EQ(h.Ch(9).carried_amb_var, 1.0e10);
      EXPECT_EQ(h.Ch(9).slip_count, 1u);
    }
  }
}

// Empty lists skip; no GPS candidate at a new choice answers 2.
TEST(LegacyBaseSat, NothingToChoose) {
  Hand h;
  std::int32_t slipped = -1;
  EXPECT_EQ(update_base_sat(*h.c, &slipped, 0, 0), kBaseSkipPrevious);
  h.Sat(40, 1, 0, 0, 70 * kDeg);
  h.Sat(41, 0, 1, 0, 70 * kDeg);
  EXPECT_EQ(update_base_sat(*h.c, &slipped, 0, 0), kBaseNone);
  EXPECT_EQ(slipped, -1);
  // A base blamed for a slip is ranked out.
  Hand g;
  g.Sat(7, 1, 0, 0, 70 * kDeg);
  g.Sat(12, 0, 1, 0, 40 * kDeg);
  g.Sat(9, 0, 0, 1, 40 * kDeg);
  g.c->lists.prev_dd_prn_list[0] = 7;
  slipped = 7;
  ASSERT_EQ(update_base_sat(*g.c, &slipped, 0, 0), kBaseChosen);
  EXPECT_NE(g.c->lists.dd_prn_list[0], 7u);
  EXPECT_EQ(slipped, -1);
}

TEST(LegacyBaseSat, StabilizeCovariance) {
  Hand h;
  double** P = h.c->matrices.P.get();
  auto fill = [&](double c01, double c02) {
    matrix_zero(P, 32, 32);
    P[0][0] = 1.0;
    P[1][1] = 1.0;
    P[2][2] = 4.0;
    P[0][1] = P[1][0] = c01;
    P[0][2] = P[2][0] = c02;
  };
  // Exactly 0.99999999: left alone, no message.
  fill(0.99999999, -0.99999999 * 2.0);
  stabilize_covariance(*h.c, P, 3);
  EXPECT_EQ(P[0][1], 0.99999999);
  EXPECT_EQ(P[0][2], -0.99999999 * 2.0);
  EXPECT_EQ(h.log.Count("Stabilized Co-variance"), 0);
  // Beyond it: +-0.9 of sqrt(Pjj Pii), the sign kept, the lower triangle
  // copied from the upper one.
  fill(0.999999995, -2.5);
  P[2][0] = 7.0;
  stabilize_covariance(*h.c, P, 3);
  EXPECT_EQ(P[0][1], 0.9);
  EXPECT_EQ(P[1][0], 0.9);
  EXPECT_EQ(P[0][2], -1.8);
  EXPECT_EQ(P[2][0], -1.8);
  EXPECT_EQ(h.log.Count("Stabilized Co-variance"), 1);
  // Diagonals: |value|, at least 1e-20; without VERBOSE no message.
  h.c->settings.verbose = 0;
  fill(0.0, 0.0);
  P[1][1] = -3.0;
  P[2][2] = 0.0;
  P[3][3] = 1e-30;
  P[0][3] = 1.0;
  stabilize_covariance(*h.c, P, 4);
  EXPECT_EQ(P[1][1], 3.0);
  EXPECT_EQ(P[2][2], 1e-20);
  EXPECT_EQ(P[3][3], 1e-20);
  EXPECT_DOUBLE_EQ(P[0][3], 0.9 * 1e-10);
  EXPECT_EQ(h.log.Count("Stabilized Co-variance"), 1);
}

TEST(LegacyBaseSat, PrnInList) {
  const std::uint32_t list[25] = {5, 9, 40, 0, 12};
  EXPECT_EQ(prn_in_list(40, list), 1);
  EXPECT_EQ(prn_in_list(12, list), 0);  // after the zero
  std::uint32_t full[25];
  for (int i = 0; i < 25; ++i) full[i] = static_cast<std::uint32_t>(i + 1);
  EXPECT_EQ(prn_in_list(24, full), 1);
  EXPECT_EQ(prn_in_list(25, full), 0);  // at most 24 entries
}

}  // namespace
