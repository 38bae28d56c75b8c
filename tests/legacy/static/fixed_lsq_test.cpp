// The continuous solution's sequential least squares on a hand-made epoch
// whose carriers are built from a known remote position, known integers
// and a known double-difference ionospheric delay: the true candidate's
// update must lead back to that position, the weight must be the inverse
// of the pattern of the rows formed ((2/v)(I - J/(k+1)) in closed form for
// v on the diagonal and v/2 elsewhere), and the RMS pass must see the
// residuals the construction put in.
#include "legacy/static/fixed_lsq.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

#include "gnss/core/last_error.h"
#include "tests/legacy/filter/dense_algebra.h"
#include "tests/legacy/filter/hand_sky.h"
#include "tests/legacy/static/static_fixture.h"

namespace {

using legacy_test::Dense;
using legacy_test::reports;
using legacy_test::StaticContext;

constexpr double kC = 299792458.0;           // m/s
constexpr double kF1 = 1575420000.0;         // Hz, GPS L1
constexpr double kF2 = 1227600000.0;         // Hz, GPS L2
constexpr double kLambda1 = 0.190293672798;  // m, the double differences' nominal L1
constexpr double kLambda2 = kC / kF2;
constexpr double kV = 0.0004;         // m^2, carrier SD 0.02 m
constexpr double kSatRange = 2.02e7;  // m

constexpr std::uint32_t kBase = 2;
constexpr std::uint32_t kList[] = {kBase, 4, 7, 9, 12, 15, 20, 25};  // 8 satellites
constexpr std::uint32_t kDataSet[] = {kBase, 4, 9, 12, 20, 25};      // 5 rows of them
constexpr std::int32_t kSearched[] = {25, 20, 15, 12, 9, 7, 4};      // the search's order
constexpr double kAz[] = {0, 30, 75, 120, 170, 220, 265, 320};       // degrees
constexpr double kEl[] = {80, 25, 40, 55, 15, 35, 60, 20};

double At(const Dense& d, int i, int j) {
  return d[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
}

double Dist(const double* a, const double* b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// The epoch: the remote's float position 3 km from the master and 0.6 m
// off the truth; every satellite seen from the remote a few metres from
// where the master sees it (their own transmit times).
struct HandEpoch {
  std::unique_ptr<LegacyContext> c = StaticContext();
  double truth[3];
  std::int32_t n1[kSatSlots] = {}, n2[kSatSlots] = {};  // as the search holds them
  double iono[kSatSlots] = {};                          // m, DD L1 delay

  HandEpoch() {
    LegacyContext& x = *c;
    const double master[3] = {4433469.1, 781571.8, 4487301.6};
    const double remote[3] = {master[0] + 2000.0, master[1] + 1500.0, master[2] - 1800.0};
    const double offset[3] = {0.3, -0.2, 0.5};
    for (int a = 0; a < 3; ++a) {
      x.master.pos[a] = master[a];
      x.remote.pos[a] = remote[a];
      truth[a] = remote[a] + offset[a];
    }
    for (std::size_t i = 0; i < std::size(kList); ++i) {
      const std::uint32_t prn = kList[i];
      double dir[3];
      legacy_test::SkyDirection(master, kAz[i], kEl[i], dir);
      for (int a = 0; a < 3; ++a) {
        x.tables.master_sats[prn].pos[a] = master[a] + kSatRange * dir[a];
        x.tables.remote_sats[prn].pos[a] = x.tables.master_sats[prn].pos[a] + (a == 1 ? -3 : 4);
      }
      x.lists.dd_prn_list[i] = prn;
      n1[prn] = static_cast<std::int32_t>(3 * prn) - 40;
      n2[prn] = static_cast<std::int32_t>(2 * prn) - 31;
      iono[prn] = 0.004 * static_cast<double>(i);
    }
    x.lists.state_count = static_cast<std::int32_t>(std::size(kList));
    std::copy(std::begin(kDataSet), std::end(kDataSet), x.fixed.data_set.prns);
    std::copy(std::begin(kSearched), std::end(kSearched), x.otf.searched);
    x.otf.searched_count = static_cast<std::int32_t>(std::size(kSearched));
    SetCarriers();
    x.tables.qs_count = 2;
    for (int e = 0; e < 2; ++e) SetCandidate(e, truth);
  }

  // G = (rho_m(b) - rho(t, b)) - rho_m(s) + rho(t, s) at the truth t; the
  // carriers of the construction: (phi1 + n1) l1 = I - G, (phi2 + n2) l2 =
  // I f1^2/f2^2 - G.
  void SetCarriers() {
    LegacyContext& x = *c;
    const sat_tables& t = x.tables;
    for (std::uint32_t prn : kList) {
      if (prn == kBase) continue;
      const double g =
          Dist(x.master.pos, t.master_sats[kBase].pos) - Dist(truth, t.remote_sats[kBase].pos) -
          Dist(x.master.pos, t.master_sats[prn].pos) + Dist(truth, t.remote_sats[prn].pos);
      channel_rec& ch = x.tables.channels[prn];
      ch.dd_phase = (iono[prn] - g) / kLambda1 - n1[prn];
      ch.dd_l2_phase = (iono[prn] * kF1 * kF1 / (kF2 * kF2) - g) / kLambda2 - n2[prn];
    }
  }

  void SetCandidate(int e, const double* pos) {
    qs_intersection& q = c->tables.qs_table[static_cast<std::size_t>(e)];
    for (int j = 0; j < 7; ++j) {
      q.amb[j] = n1[kSearched[j]];
      q.amb_l2[j] = n2[kSearched[j]];
    }
    std::copy(pos, pos + 3, q.pos);
  }

  qs_intersection& Candidate(int e) { return c->tables.qs_table[static_cast<std::size_t>(e)]; }

  // The design rows of the data set's satellites at the remote position:
  // unit vectors satellite -> remote, minus the base's.
  Dense Rows() const {
    const sat_tables& t = c->tables;
    const double* x = c->remote.pos;
    const double* b = t.remote_sats[kBase].pos;
    Dense a;
    for (std::uint32_t prn : kList) {
      if (prn == kBase ||
          std::find(std::begin(kDataSet), std::end(kDataSet), prn) == std::end(kDataSet)) {
        continue;
      }
      const double* s = t.remote_sats[prn].pos;
      std::vector<double> row(3);
      for (std::size_t k = 0; k < 3; ++k)
        row[k] = (x[k] - s[k]) / Dist(x, s) - (x[k] - b[k]) / Dist(x, b);
      a.push_back(row);
    }
    return a;
  }

  // The solved position of candidate e after the epochs so far.
  void Solve(int e, double* out) {
    const fixed_solution_rec& r = c->fixed.continuous;
    Dense n = legacy_test::FromRows(r.normal.get(), 3, 3);
    const Dense inv = legacy_test::Inverse(n);
    for (int i = 0; i < 3; ++i) {
      out[i] = c->remote.pos[i];
      for (int j = 0; j < 3; ++j) out[i] -= At(inv, i, j) * Candidate(e).normal[j];
    }
  }
};

// (2/v)(I - J/(k+1)): the inverse of k x k with v on the diagonal and v/2
// elsewhere, since (I + J)(I - J/(k+1)) = I.
Dense PatternInverse(int k) {
  Dense w = legacy_test::Zeros(static_cast<std::size_t>(k), static_cast<std::size_t>(k));
  const auto n = static_cast<std::size_t>(k);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j)
      w[i][j] = (2.0 / kV) * ((i == j ? 1.0 : 0.0) - 1.0 / (k + 1));
  }
  return w;
}

TEST(InitFixedLsq, PatternCleanRecordAndFailures) {
  HandEpoch h;
  LegacyContext& c = *h.c;
  fixed_solution_rec& r = c.fixed.continuous;
  r.has_solution = 1;
  r.candidates = 2;
  h.Candidate(999).normal[2] = 4.0;
  ASSERT_EQ(init_fixed_lsq(c, &r, kFixedRows, kFixedUnknowns, kV), 0);
  EXPECT_EQ(r.allocated, 1);
  EXPECT_EQ(r.rows, 24);
  EXPECT_EQ(r.unknowns, 3);
  EXPECT_EQ(r.active_rows, 24);
  EXPECT_EQ(r.phase_var, kV);
  EXPECT_EQ(r.has_solution, 0);
  EXPECT_EQ(r.candidates, 0);
  EXPECT_EQ(h.Candidate(999).normal[2], 0.0);
  const Dense w = PatternInverse(24);
  for (int i = 0; i < 24; ++i) {
    for (int j = 0; j < 24; ++j) ASSERT_NEAR(r.pattern[i][j], At(w, i, j), 1e-9 * (2.0 / kV));
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_EQ(r.normal[i][j], 0.0);
  }
  free_fixed_lsq(&r);
  EXPECT_EQ(r.allocated, 0);
  EXPECT_EQ(r.pattern.get(), nullptr);
  EXPECT_EQ(r.rows, 0);

  EXPECT_EQ(init_fixed_lsq(c, &r, kFixedRows, kFixedUnknowns, 0.0), 1);
  EXPECT_STREQ(GetLastErrorText(), "Error: Bad cl matrix ");
  EXPECT_EQ(r.allocated, 0);
  c.seams.grant_allocation = [] { return false; };
  EXPECT_EQ(init_fixed_lsq(c, &r, kFixedRows, kFixedUnknowns, kV), 1);
  EXPECT_STREQ(GetLastErrorText(), "Error: not enough memory");
  EXPECT_EQ(r.normal.get(), nullptr);
  c.seams.grant_allocation = nullptr;
  EXPECT_EQ(fixed_seq_update(c, 0), 1);  // nothing to update into
}

TEST(FixedSeqUpdate, FiveRowsOfEightWeighedByTheirOwnPatternSolveTheTruth) {
  HandEpoch h;
  LegacyContext& c = *h.c;
  fixed_solution_rec& r = c.fixed.continuous;
  ASSERT_EQ(init_fixed_lsq(c, &r, kFixedRows, kFixedUnknowns, kV), 0);
  // Candidate 1: satellite 9's integer one more.
  const int place9 = 4;
  ++h.Candidate(1).amb[place9];
  ASSERT_EQ(fixed_seq_update(c, 0), 0);
  EXPECT_EQ(r.active_rows, 5);
  const Dense w = PatternInverse(5);
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) ASSERT_NEAR(r.pattern[i][j], At(w, i, j), 1e-9 * (2.0 / kV));
  }
  const Dense a = h.Rows();
  ASSERT_EQ(a.size(), 5u);
  const Dense t = legacy_test::Mul(legacy_test::Transpose(a), w);
  const Dense n = legacy_test::Mul(t, a);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(r.normal[i][j], At(n, i, j), 1e-9 * std::fabs(n[0][0]));
  }
  // One more cycle on satellite 9 (row 1 of the list's order 4, 9, 12,
  // 20, 25) moves the right-hand side by lambda times that column of T.
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(h.Candidate(1).normal[k] - h.Candidate(0).normal[k], kLambda1 * At(t, k, 1),
                1e-7 * std::fabs(At(t, k, 1)) + 1e-6);
  }
  // Without an ionospheric delay in the construction the true integers
  // lead back to the truth.
  HandEpoch plain;
  std::fill(std::begin(plain.iono), std::end(plain.iono), 0.0);
  plain.SetCarriers();
  ASSERT_EQ(init_fixed_lsq(*plain.c, &plain.c->fixed.continuous, kFixedRows, kFixedUnknowns, kV),
            0);
  ASSERT_EQ(fixed_seq_update(*plain.c, 0), 0);
  double pos[3];
  plain.Solve(0, pos);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(pos[k], plain.truth[k], 1e-5);
}

TEST(FixedSeqUpdate, IonoModelTakesOffTheDelayTheIntegersImply) {
  // With the delay in the carriers (up to 2.8 cm), IONO solves the truth;
  // the other models carry the delay into the position.
  for (std::int32_t model : {3, 0}) {
    SCOPED_TRACE(model);
    HandEpoch h;
    LegacyContext& c = *h.c;
    ASSERT_EQ(init_fixed_lsq(c, &c.fixed.continuous, kFixedRows, kFixedUnknowns, kV), 0);
    ASSERT_EQ(fixed_seq_update(c, model), 0);
    double pos[3];
    h.Solve(0, pos);
    const double miss = Dist(pos, h.truth);
    if (model == 3) {
      EXPECT_LT(miss, 1e-5);
    } else {
      EXPECT_GT(miss, 0.01);
    }
  }
}

TEST(FixedSeqUpdate, RowCountChangesTheWeightAndErrorsStopTheUpdate) {
  HandEpoch h;
  LegacyContext& c = *h.c;
  fixed_solution_rec& r = c.fixed.continuous;
  ASSERT_EQ(init_fixed_lsq(c, &r, kFixedRows, kFixedUnknowns, kV), 0);
  ASSERT_EQ(fixed_seq_update(c, 0), 0);
  c.fixed.data_set.prns[6] = 7;  // a sixth row
  ASSERT_EQ(fixed_seq_update(c, 0), 0);
  EXPECT_EQ(r.active_rows, 6);
  const Dense w = PatternInverse(6);
  EXPECT_NEAR(r.pattern[5][5], At(w, 5, 5), 1e-9 * (2.0 / kV));
  EXPECT_NEAR(r.pattern[0][5], At(w, 0, 5), 1e-9 * (2.0 / kV));

  // A satellite the search did not hold.
  c.otf.searched_count = 6;  // 4 is left out
  reports().log->Clear();
  EXPECT_EQ(fixed_seq_update(c, 0), 1);
  EXPECT_STREQ(GetLastErrorText(), "Error: Satellite not found in seq update");
  EXPECT_EQ(reports().Count("Error: Satellite not found in seq update"), 1);
  // ... matters only with candidates in the table.
  c.tables.qs_count = 0;
  EXPECT_EQ(fixed_seq_update(c, 0), 0);

  // More satellites than the record has rows.
  HandEpoch small;
  ASSERT_EQ(init_fixed_lsq(*small.c, &small.c->fixed.continuous, 4, kFixedUnknowns, kV), 0);
  EXPECT_EQ(fixed_seq_update(*small.c, 0), 1);
  EXPECT_STREQ(GetLastErrorText(), "Error: row mis-match in fixed seq update");
}

TEST(FixedRmsUpdate, SumsTheSquaredResidualsAtEachCandidate) {
  // m^2: the delay is taken off in cycles of c / f1 while the carriers
  // count the nominal 0.190293672798 m, a few nm apart over the thousands
  // of cycles of a 3 km baseline.
  constexpr double kSumTol = 1e-7;
  HandEpoch h;
  LegacyContext& c = *h.c;
  qs_intersection& right = h.Candidate(0);
  qs_intersection& off = h.Candidate(1);
  ++off.amb[4];  // satellite 9: one more L1 cycle
  c.tables.qs_count = 2;
  ASSERT_EQ(fixed_rms_update(c, 3), 0);
  ASSERT_EQ(fixed_rms_update(c, 3), 0);
  EXPECT_EQ(right.normal_count, 10);  // 5 double differences, two epochs
  EXPECT_NEAR(right.rms_sum, 0.0, 1e-12);
  // Under IONO the delay the integers imply grows with the L1 integer too:
  // one cycle is lambda1 f1^2 / (f1^2 - f2^2) m, the iono-free combination's.
  const double cycle = kLambda1 * kF1 * kF1 / (kF1 * kF1 - kF2 * kF2);
  EXPECT_NEAR(off.rms_sum, 2 * cycle * cycle, kSumTol);
  // Without the IONO model the construction's delays remain:
  // 4, 9, 12, 20, 25 at list places 1, 3, 4, 6, 7 carry 0.004 m each place.
  right.rms_sum = 0.0;
  right.normal_count = 0;
  ASSERT_EQ(fixed_rms_update(c, 0), 0);
  double expected = 0.0;
  for (int place : {1, 3, 4, 6, 7}) expected += std::pow(0.004 * place, 2);
  EXPECT_NEAR(right.rms_sum, expected, 1e-10);
  EXPECT_EQ(right.normal_count, 5);
  // A candidate 1 m east of the truth sees the ranges from where it stands
  // to the satellites as the remote sees them.
  HandEpoch moved;
  LegacyContext& m = *moved.c;
  double at[3] = {moved.truth[0] + 1.0, moved.truth[1], moved.truth[2]};
  moved.SetCandidate(0, at);
  m.tables.qs_count = 1;
  ASSERT_EQ(fixed_rms_update(m, 3), 0);
  const double* b = m.tables.remote_sats[kBase].pos;
  double shifted = 0.0;
  for (std::uint32_t prn : {4u, 9u, 12u, 20u, 25u}) {
    const double* s = m.tables.remote_sats[prn].pos;
    const double d = (Dist(at, s) - Dist(at, b)) - (Dist(moved.truth, s) - Dist(moved.truth, b));
    shifted += d * d;
  }
  EXPECT_GT(shifted, 0.01);
  EXPECT_NEAR(moved.Candidate(0).rms_sum, shifted, kSumTol);
  c.otf.searched_count = 6;
  EXPECT_EQ(fixed_rms_update(c, 0), 1);
  EXPECT_STREQ(GetLastErrorText(), "Error: Satellite not found in seq update");
}

}  // namespace
