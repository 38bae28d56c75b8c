// The Kalman update of the legacy float filter against the stacked update
// computed independently, its failures and their recovery, the applied
// corrections and the remote position check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "gnss/core/last_error.h"
#include "legacy/filter/kalman_update.h"
#include "legacy/filter/remote_check.h"
#include "tests/legacy/filter/filter_fixture.h"

namespace {

using legacy_test::Dense;
using legacy_test::reports;

// Feeds hand-built groups of measurement rows to the filter's covariance update and holds the
// results against a dense solution of the same equations. SetP loads the prior, GroupData holds
// the rows, and StackedUpdate works from the test's own copy of the prior, because the update
// overwrites the one in the context. ExpectMatches then compares the corrections and covariances.
// The failure tests pass NaN, singular or oversized input and check return codes, error texts,
// reports and what the filter holds afterwards. The last tests follow the corrections into the
// remote's state and the ambiguities, and try the distance limit that resets the remote.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A group's storage: H (rows x 32), R (rows x rows), w.
struct GroupData {
  row_matrix H, R;
  double w[kMaxDdRows] = {};
  std::int32_t rows = 0;
  std::int32_t cols = 0;

  // The storage has full capacity whatever r and c are; they only tell the update how much of it
  // to read. Zeroing matters because the tests set just the nonzero elements, and an untouched
  // group must give S = 0.
  GroupData(std::int32_t r, std::int32_t c) : rows(r), cols(c) {
    H.adopt(matrix_alloc(kMaxDdRows, kMaxStates), kMaxDdRows);
    R.adopt(matrix_alloc(kMaxDdRows, kMaxDdRows), kMaxDdRows);
    matrix_zero(H.get(), kMaxDdRows, kMaxStates);
    matrix_zero(R.get(), kMaxDdRows, kMaxDdRows);
  }
  // Lends pointers into this object, w included, so the GroupData must outlive the group and must
  // not be moved while the group is in use.
  kalman_group Group() const { return {H.get(), R.get(), w, rows, cols}; }
  // The double-difference pattern: variance on the diagonal, half elsewhere.
  void DdCovariance(double variance) {
    // Double differences that share a base satellite share its noise, hence the correlation of one
    // half: a variance of 4.0e-4 puts 2.0e-4 off the diagonal. Needs rows within kMaxDdRows.
    for (int i = 0; i < rows; ++i) {
      for (int j = 0; j < rows; ++j) R[i][j] = i == j ? variance : 0.5 * variance;
    }
  }
};

void SetP(LegacyContext& c, const Dense& p) {
  // Both matrices get the prior, so that after a failed update either one can be checked against
  // p.
  legacy_test::ToRows(p, c.matrices.P.get());
  legacy_test::ToRows(p, c.matrices.P_post.get());
}

// The stacked update of all groups at once: K = P Ht S^-1, P+ = (I - K H) P,
// x = K w.
struct Stacked {
  Dense post;
  std::vector<double> corr;
};

Stacked StackedUpdate(const Dense& p, const std::vector<const GroupData*>& groups, std::size_t n) {
  std::size_t m = 0;
  for (const GroupData* g : groups) m += static_cast<std::size_t>(g->rows);
  // r starts at zero and only its diagonal blocks are filled, so the groups are uncorrelated with
  // each other. Without that, taking them one after the other would not equal the stacked update.
  // Three groups of eight rows give m = 24.
  Dense h = legacy_test::Zeros(m, n), r = legacy_test::Zeros(m, m), w = legacy_test::Zeros(m, 1);
  std::size_t at = 0;
  for (const GroupData* g : groups) {
    const auto rows = static_cast<std::size_t>(g->rows);
    for (std::size_t i = 0; i < rows; ++i) {
      const auto ii = static_cast<int>(i);
      for (std::size_t j = 0; j < n; ++j) h[at + i][j] = g->H[ii][static_cast<int>(j)];
      for (std::size_t j = 0; j < rows; ++j) r[at + i][at + j] = g->R[ii][static_cast<int>(j)];
      w[at + i][0] = g->w[i];
    }
    at += rows;
  }
  // P Ht is needed twice, in S = H P Ht + R and in the gain, so it is formed once.
  const Dense pht = legacy_test::Mul(p, legacy_test::Transpose(h));
  Dense s = legacy_test::Mul(h, pht);
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = 0; j < m; ++j) s[i][j] += r[i][j];
  }
  const Dense k = legacy_test::Mul(pht, legacy_test::Inverse(s));
  // Holds K H first and is then turned into I - K H in place.
  Dense ikh = legacy_test::Mul(k, h);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) ikh[i][j] = (i == j ? 1.0 : 0.0) - ikh[i][j];
  }
  // This short form of the posterior holds only for the optimal gain, which K is here. Rounding
  // can leave it slightly asymmetric, so it is compared with a tolerance and not bit by bit.
  Stacked out{legacy_test::Mul(ikh, p), {}};
  // These are the corrections of this update alone; a caller whose state_corr did not start at
  // zero must add the start values.
  const Dense x = legacy_test::Mul(k, w);
  for (std::size_t i = 0; i < n; ++i) out.corr.push_back(x[i][0]);
  return out;
}

void ExpectMatches(const LegacyContext& c, const Stacked& want, std::size_t n, double tol) {
  for (std::size_t i = 0; i < n; ++i) {
    const int ii = static_cast<int>(i);
    EXPECT_NEAR(c.filter.state_corr[i], want.corr[i], tol) << i;
    for (std::size_t j = 0; j < n; ++j) {
      const int jj = static_cast<int>(j);
      // The tolerance grows with the element: at tol 1e-9 an ambiguity variance near 1e4 may
      // differ by about 1e-5, while small elements are held to about 1e-9.
      EXPECT_NEAR(c.matrices.P_post[ii][jj], want.post[i][j],
                  tol * (1.0 + std::fabs(want.post[i][j])))
          << i << "," << j;
      // Exact on purpose: the update must leave P_post symmetric to the last bit and P as an
      // identical copy of it.
      EXPECT_EQ(c.matrices.P_post[ii][jj], c.matrices.P_post[jj][ii]);
      EXPECT_EQ(c.matrices.P[ii][jj], c.matrices.P_post[ii][jj]);
    }
    EXPECT_GE(c.matrices.P_post[ii][ii], 0.0);
  }
}

TEST(LegacyKalmanStep, ThreeRowsOnUnitCovariances) {
  auto c = legacy_test::FilterContext();
  constexpr std::size_t n = 5;
  Dense p = legacy_test::Zeros(n, n);
  for (std::size_t i = 0; i < n; ++i) p[i][i] = 1.0;
  SetP(*c, p);
  GroupData g(3, n);
  const double h[3][5] = {
      {0.3, -0.6, 0.7, 1.0, 0.0}, {-0.2, 0.5, 0.8, 0.0, 1.0}, {0.9, 0.1, -0.4, 0.0, 0.0}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 5; ++j) g.H[i][j] = h[i][j];
    g.R[i][i] = 1.0;
  }
  g.w[0] = 1.0, g.w[1] = -2.0, g.w[2] = 0.5;
  const kalman_group group = g.Group();
  ASSERT_EQ(kalman_step(*c, 1, &group), kKalmanUpdated);
  // K = Ht (H Ht + I)^-1.
  ExpectMatches(*c, StackedUpdate(p, {&g}, n), n, 1e-13);
}

// Carrier, Doppler and code groups in the patterns of the measurement
// update, on a full covariance: taken one group after the other, they give
// the stacked update. The carrier rows touch more states than they are
// (each its own ambiguity); eight Doppler rows touch six states, eight
// code rows four.
TEST(LegacyKalmanStep, GroupsGiveTheStackedUpdate) {
  auto c = legacy_test::FilterContext();
  constexpr std::size_t n = 15;  // position, velocity, time offset, eight ambiguities
  Dense p = legacy_test::SpdMatrix(n, 7);
  // Loosely known ambiguities beside well-known other states, so the covariance mixes very
  // different magnitudes.
  for (std::size_t i = 7; i < n; ++i) p[i][i] += 1.0e4;
  SetP(*c, p);
  // A marker outside the 15 x 15 block in use; it must be set after SetP and survive the update.
  c->matrices.P[20][20] = 777.0;
  GroupData carrier(8, n), doppler(8, n), code(8, n);
  const double e[8][3] = {{0.61, -0.32, 0.72},  {-0.45, 0.55, 0.70}, {0.12, 0.83, 0.54},
                          {-0.71, -0.20, 0.67}, {0.30, 0.30, 0.90},  {-0.10, -0.85, 0.51},
                          {0.88, 0.05, 0.47},   {-0.52, 0.68, 0.51}};
  for (int r = 0; r < 8; ++r) {
    for (int j = 0; j < 3; ++j) {
      // Differences against direction 0, so row 0 has no position part in carrier and code and no
      // velocity part in Doppler. Row 1 gets -0.45 - 0.61 = -1.06, 0.55 + 0.32 = 0.87 and 0.70 -
      // 0.72 = -0.02.
      carrier.H[r][j] = code.H[r][j] = doppler.H[r][3 + j] = e[r][j] - e[0][j];
      // Small position terms tie the Doppler rows to the position as well, which makes six touched
      // states instead of three.
      doppler.H[r][j] = 1e-4 * e[r][(j + 1) % 3];
    }
    // Ambiguities start at state 7, so eight rows fill columns 7 to 14, the last of the 15 states.
    carrier.H[r][7 + r] = 1.0;
    // The time offset enters every other row only; a column of equal values would not tell the
    // rows apart.
    code.H[r][6] = r % 2 == 0 ? 1.0 : 0.0;
    carrier.w[r] = 0.01 * (r + 1);
    doppler.w[r] = -0.05 * r;
    code.w[r] = 1.5 - r;
  }
  carrier.DdCovariance(4.0e-4);
  doppler.DdCovariance(1.0);
  code.DdCovariance(9.0);
  const kalman_group groups[] = {carrier.Group(), doppler.Group(), code.Group()};
  ASSERT_EQ(kalman_step(*c, 3, groups), kKalmanUpdated);
  ExpectMatches(*c, StackedUpdate(p, {&carrier, &doppler, &code}, n), n, 1e-9);
  EXPECT_EQ(c->matrices.P[20][20], 777.0);  // beyond the states
}

TEST(LegacyKalmanStep, NothingToUpdate) {
  auto c = legacy_test::FilterContext();
  GroupData g(0, 7);
  const kalman_group empty = g.Group();
  // No groups at all, then one group without rows: both count as failures, not as an update that
  // changes nothing.
  EXPECT_EQ(kalman_step(*c, 0, &empty), kKalmanFailed);
  EXPECT_EQ(kalman_step(*c, 1, &empty), kKalmanFailed);
  GroupData wide(kMaxDdRows + 1, 7);
  wide.rows = kMaxDdRows + 1;
  const kalman_group too_many = {wide.H.get(), wide.R.get(), wide.w, kMaxDdRows + 1, 7};
  // The refusal has to come before any element is read, because H, R and w end at kMaxDdRows rows.
  EXPECT_EQ(kalman_step(*c, 1, &too_many), kKalmanFailed);
  EXPECT_STREQ(GetLastErrorText(), "Error: tobs error");
}

// A failing inversion, a NaN misclosure and a singular S all leave P, P+
// and the corrections as they were; a context without satellites cannot be
// re-seeded by the code, so each failure ends in "Unable to recover".
TEST(LegacyKalmanStep, FailuresLeaveTheFilterAndCountEpochs) {
  auto c = legacy_test::FilterContext();
  constexpr std::size_t n = 7;
  const Dense p = legacy_test::SpdMatrix(n, 3);
  SetP(*c, p);
  // A nonzero correction, so that clearing the corrections on failure would show.
  c->filter.state_corr[2] = 0.25;
  // singular keeps its zero H and R, which makes S = 0.
  GroupData nan_w(3, n), singular(3, n);
  // Unit rows and variances make S invertible, so the NaN in w is the only cause of this group's
  // failure.
  for (int r = 0; r < 3; ++r) nan_w.H[r][r] = 1.0, nan_w.R[r][r] = 1.0;
  nan_w.w[1] = kNaN;  // a NaN code range
  const kalman_group cases[] = {nan_w.Group(), singular.Group()};
  for (const kalman_group& g : cases) {
    ASSERT_EQ(kalman_step(*c, 1, &g), kKalmanFailed);
    EXPECT_STREQ(GetLastErrorText(),
                 "Unable to recover from Kalman Filter failure.  Try other direction");
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        EXPECT_EQ(c->matrices.P[static_cast<int>(i)][static_cast<int>(j)], p[i][j]);
        EXPECT_EQ(c->matrices.P_post[static_cast<int>(i)][static_cast<int>(j)], p[i][j]);
      }
    }
    EXPECT_EQ(c->filter.state_corr[2], 0.25);
    EXPECT_EQ(c->filter.state_corr[1], 0.0);
  }
  // Two failures in one epoch: logged and counted once.
  EXPECT_EQ(c->kalman.failures, 1);
  EXPECT_EQ(reports().Count("**** Inversion Failure in Kalman Filter ****"), 1);
  EXPECT_EQ(reports().Count("Performing a filter reset"), 1);
  // Nine more failing epochs are recovered from; the eleventh ends the run.
  for (int epoch = 1; epoch <= 9; ++epoch) {
    // A new epoch time makes the failure count again: 1 from above and 9 here give the 10 that are
    // still tolerated.
    c->lists.epoch_time = 1000.0 + epoch;
    EXPECT_EQ(kalman_step(*c, 1, &cases[0]), kKalmanFailed);
    EXPECT_STRNE(GetLastErrorText(),
                 "Too many resets due to Kalman Filter failures.  Try other direction");
  }
  EXPECT_EQ(c->kalman.failures, 10);
  c->lists.epoch_time = 1010.0;
  EXPECT_EQ(kalman_step(*c, 1, &cases[0]), kKalmanFailed);
  EXPECT_STREQ(GetLastErrorText(),
               "Too many resets due to Kalman Filter failures.  Try other direction");
  // The reset is reported in the final epoch too: 1 + 9 + 1 = 11.
  EXPECT_EQ(reports().Count("Performing a filter reset"), 11);
}

TEST(LegacyKalmanStep, FailureResetsARemoteAwayFromTheMaster) {
  auto c = legacy_test::FilterContext();
  c->master.pos[0] = 4.0e6, c->master.pos[1] = 1.0e6, c->master.pos[2] = 4.8e6;
  // The remote stands 2 km from the master, far inside the 10000 km limit tried in
  // LegacyRemoteCheck, yet a failed update must still bring it back.
  c->remote.pos[0] = 4.0e6 + 2000.0, c->remote.pos[1] = 1.0e6, c->remote.pos[2] = 4.8e6;
  c->remote.vel[0] = 0.3;
  GroupData singular(3, 7);
  const kalman_group g = singular.Group();
  // A stale residual that the reset has to clear, since it belongs to the abandoned position.
  c->dd_resid_table[2].field[2] = 5.0;
  EXPECT_EQ(kalman_step(*c, 1, &g), kKalmanFailed);
  EXPECT_EQ(c->remote.pos[0], c->master.pos[0]);
  EXPECT_EQ(c->remote.vel[0], 0.0);
  EXPECT_EQ(c->matrices.P_post[4][4], 1000.0);
  EXPECT_EQ(c->dd_resid_table[2].field[2], 0.0);
  EXPECT_EQ(reports().Count("FILTER RESET - Remote position error detected"), 1);
}

TEST(LegacyKalmanGainUpdate, AddsTheCorrectionsAndKeepsFailuresOut) {
  auto c = legacy_test::FilterContext();
  constexpr std::size_t n = 5;
  c->filter.num_states = n;
  const Dense p = legacy_test::SpdMatrix(n, 11);
  SetP(*c, p);
  GroupData g(3, n);
  for (int r = 0; r < 3; ++r) {
    for (int j = 0; j < 3; ++j) g.H[r][j] = (r == j ? 1.0 : 0.2);
    g.w[r] = 0.1 * (r + 1);
  }
  g.DdCovariance(0.5);
  // Starting at 1 separates adding from overwriting: a correction of 0.1 must end as 1.1.
  for (std::size_t i = 0; i < n; ++i) c->filter.state_corr[i] = 1.0;
  ASSERT_EQ(kalman_update(*c, g.H.get(), g.R.get(), g.w, 3, n, "title"), 0);
  Stacked want = StackedUpdate(p, {&g}, n);
  for (double& x : want.corr) x += 1.0;  // added to what was there
  ExpectMatches(*c, want, n, 1e-12);

  // A singular S (no design, no variance): nothing changes.
  SetP(*c, p);
  GroupData zero(3, n);
  // A return of 0 does not mean that the update took place: a singular S is only reported, and the
  // covariance stays as it was.
  EXPECT_EQ(kalman_gain_update(*c, zero.H.get(), zero.R.get(), zero.w, 3, n), 0);
  EXPECT_EQ(reports().Count("Error: Division by zero in normal matrix 1"), 1);
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(c->filter.state_corr[i], want.corr[i]);
    for (std::size_t j = 0; j < n; ++j) {
      EXPECT_EQ(c->matrices.P[static_cast<int>(i)][static_cast<int>(j)], p[i][j]);
    }
  }
  // A negative diagonal fails; a negative pivot lists S in the solution file.
  zero.R[0][0] = -5.0;
  EXPECT_EQ(kalman_gain_update(*c, zero.H.get(), zero.R.get(), zero.w, 3, n), 1);
  EXPECT_STREQ(GetLastErrorText(), "Error: Not enough memory in choleski 1 - nobs  3 ");
  // The context owns the temporary file from here on, so the test reads it through the context and
  // does not close it.
  c->files.solution.reset(std::tmpfile());
  zero.R[0][0] = 1.0, zero.R[1][1] = 1.0, zero.R[2][2] = 1.0;
  // The diagonal is positive, but elimination leaves 1 - 2 * 2 / 1 = -3 as the second pivot. This
  // failure also returns 0, unlike the negative diagonal.
  zero.R[1][0] = zero.R[0][1] = 2.0;
  EXPECT_EQ(kalman_gain_update(*c, zero.H.get(), zero.R.get(), zero.w, 3, n), 0);
  EXPECT_EQ(reports().Count("Error: Can't sqrt a neg. number in normal matrix 1"), 1);
  std::FILE* f = c->files.solution.get();
  std::rewind(f);
  char text[512] = {};
  const std::size_t got = std::fread(text, 1, sizeof text - 1, f);
  // rfind with position 0 matches only at the start, so nothing may be written before this
  // heading.
  EXPECT_EQ(
      std::string(text, got).rfind("\n          Inversion error: Matrix before inversion\n\n", 0),
      0u);
  // The off-diagonal 2 shows that the listing holds S itself, not a partly reduced matrix.
  EXPECT_NE(std::string(text, got).find("   2.00000e+00"), std::string::npos);
  EXPECT_EQ(c->matrices.P[0][0], p[0][0]);
}

TEST(LegacyKalmanUpdate, CorrectionsApplied) {
  auto c = legacy_test::FilterContext();
  epoch_lists& l = c->lists;
  // The first entry is the base and has no ambiguity state; PRN 12 takes correction 7 and PRN 40
  // takes correction 8.
  l.dd_prn_list[0] = 5, l.dd_prn_list[1] = 12, l.dd_prn_list[2] = 40;
  l.state_count = 3;
  c->filter.gln_time_state = 1;
  c->filter.gln_time_offset = 2.0;
  for (int i = 0; i < 3; ++i) c->remote.pos[i] = 100.0 * (i + 1), c->remote.vel[i] = 1.0;
  double* corr = c->filter.state_corr;
  // Corrections are subtracted: position 100 - 0.5 = 99.5, velocity 1 - 0.1 = 0.9, time offset 2 -
  // 0.75 = 1.25, ambiguity of PRN 12 10 - 3 = 7.
  const double values[] = {0.5, -0.25, 1.0, 0.1, 0.2, -0.3, 0.75, 3.0, -4.0};
  std::copy(std::begin(values), std::end(values), corr);
  c->tables.channels[12].float_amb = 10.0;
  // Status, flags and base PRN get values that must be replaced, so that leaving them alone would
  // fail below.
  c->tables.channels[12].status = 2;
  c->tables.channels[40].flags = 2;
  c->tables.channels[40].base_prn = 7;
  apply_state_corrections(*c);
  EXPECT_EQ(c->remote.pos[0], 99.5);
  EXPECT_EQ(c->remote.pos[1], 200.25);
  // The saved position is the corrected one, 300 - 1 = 299, whereas the saved velocity is the one
  // before correction.
  EXPECT_EQ(c->remote.saved_pos[2], 299.0);
  EXPECT_EQ(c->remote.saved_vel[0], 1.0);  // saved before its correction
  EXPECT_EQ(c->remote.vel[0], 0.9);
  EXPECT_EQ(c->remote.vel[2], 1.3);
  EXPECT_EQ(c->remote.time, 1000.0);
  EXPECT_EQ(c->filter.gln_time_offset, 1.25);
  EXPECT_EQ(c->tables.channels[12].float_amb, 7.0);
  EXPECT_EQ(c->tables.channels[40].float_amb, 4.0);
  for (std::uint32_t prn : {12u, 40u}) {
    EXPECT_EQ(c->tables.channels[prn].base_prn, 5u);
    EXPECT_EQ(c->tables.channels[prn].status, 0);
    EXPECT_EQ(c->tables.channels[prn].flags, 0);
  }
  // Cleared over the full length, so that applying them twice cannot move the state again.
  for (int i = 0; i < kMaxStates; ++i) EXPECT_EQ(corr[i], 0.0);
}

TEST(LegacyRemoteCheck, ResetsARemoteBeyondTheLimit) {
  // The limit itself still counts as inside: exactly 1.0e7 m is kept and one metre more resets. A
  // limit of 0 keeps only a remote that coincides with the master.
  const struct {
    double offset;  // m along x from the master
    double limit;
    std::int32_t result;
  } cases[] = {{1.0e7, 1.0e7, kRemoteKept},
               {1.0e7 + 1.0, 1.0e7, kRemoteReset},
               {0.0, 0.0, kRemoteKept},
               {0.001, 0.0, kRemoteReset}};
  for (const auto& k : cases) {
    auto c = legacy_test::FilterContext();
    c->master.pos[0] = 4.0e6, c->master.pos[2] = 4.8e6, c->master.height = 420.0;
    // The stations differ only along x, so the distance is the offset; the height is a separate
    // field and plays no part in it.
    c->remote.pos[0] = 4.0e6 + k.offset, c->remote.pos[2] = 4.8e6, c->remote.height = 9.0;
    c->remote.vel[1] = 2.0;
    c->lists.dd_prn_list[0] = 3, c->lists.dd_prn_list[1] = 9, c->lists.state_count = 2;
    // An off-diagonal element that the reset has to remove, leaving a diagonal covariance.
    c->matrices.P[0][1] = 5.0;
    EXPECT_EQ(check_remote_position(*c, k.limit), k.result) << k.offset;
    if (k.result == kRemoteKept) {
      EXPECT_EQ(c->remote.vel[1], 2.0);
      EXPECT_EQ(c->tables.channels[9].slip_count, 0u);
      continue;
    }
    EXPECT_EQ(c->remote.pos[0], 4.0e6);
    EXPECT_EQ(c->remote.height, 420.0);
    EXPECT_EQ(c->remote.vel[1], 0.0);
    for (int i = 0; i < kMaxStates; ++i) {
      // Position, velocity and time offset restart at 1000 and the ambiguities at 1.0e10,
      // practically unknown. This covers every state up to kMaxStates, not just those of the two
      // listed satellites.
      EXPECT_EQ(c->matrices.P_post[i][i], i < 7 ? 1000.0 : 1.0e10) << i;
      EXPECT_EQ(c->matrices.P[i][i], c->matrices.P_post[i][i]);
    }
    EXPECT_EQ(c->matrices.P[0][1], 0.0);
    // The ambiguity of a non-base satellite is lost with the position, so the reset counts as a
    // slip for it.
    EXPECT_EQ(c->tables.channels[9].slip_count, 1u);
    EXPECT_EQ(c->tables.channels[3].slip_count, 0u);  // the base
    EXPECT_EQ(reports().Count("FILTER RESET - Remote position error detected"), 1);
  }
}

}  // namespace
