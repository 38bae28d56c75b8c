// The double-difference code and Doppler least squares on hand-made
// geometry: satellites placed around the master, codes and Dopplers formed
// from a known remote position and velocity, and the solutions, their
// messages and residual fields checked against that truth, against an
// independent generalised least squares, and against hand-computed
// covariance transfers and residual RMS values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "gnss/core/constants.h"
#include "gnss/ephem/ephemeris_records.h"
#include "legacy/filter/code_lsq.h"
#include "legacy/filter/doppler_velocity.h"
#include "legacy/filter/float_filter.h"
#include "tests/legacy/filter/dense_algebra.h"
#include "tests/legacy/filter/epoch_tables.h"
#include "tests/legacy/filter/hand_sky.h"

namespace {

// Filled by Record, which receives no context pointer and so can only reach a global. The fixture
// empties it for each test, and tests clear it again before a second check whose text must be new.
std::vector<std::string> g_messages;
void TALVO_CALL Record(double, const char* text) { g_messages.emplace_back(text); }

// Compares whole strings, so the decimals and even a trailing blank must match what the solver
// wrote.
bool Logged(const std::string& text) {
  for (const auto& m : g_messages)
    if (m == text) return true;
  return false;
}

constexpr double kMaster[3] = {4300000.0, 600000.0, 4650000.0};  // m
// About 2.7 km long, so a start near the truth is also near the master.
constexpr double kBaseline[3] = {2100.0, -800.0, 1500.0};        // m, remote - master
constexpr double kRemoteVel[3] = {3.0, -4.0, 1.5};               // m/s
// 1604.8125 MHz, hence a wavelength of about 0.1868 m against 0.1903 m for GPS L1.
constexpr double kGloL1 = 1602.0e6 + 5 * 562.5e3;                // Hz, channel 5
constexpr double kSigmaCode = 0.3, kSigmaDoppler = 0.05;

struct Sat {
  // Place treats numbers above 32 as GLONASS.
  std::uint32_t prn;
  double az, el;  // degrees at the master
};
// Base first. PRN 40 is GLONASS.
const std::vector<Sat> kSky = {{5, 30, 75},   {9, 100, 40},  {14, 190, 25}, {21, 260, 50},
                               {26, 330, 20}, {40, 150, 60}, {30, 60, 15}};

double Norm(const double a[3]) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }
double Dist(const double a[3], const double b[3]) {
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return Norm(d);
}

// Each test gets a fresh context holding a complete, noise-free epoch. A test then spoils single
// measurements or positions, sets the remote's start with StartRemote and calls the solver.
class CodeLsq : public testing::Test {
 protected:
  CodeLsq() : c_(std::make_unique<LegacyContext>(nullptr)) {
    g_messages.clear();
    LegacyContext& c = *c_;
    legacy_test::AllocateEpochTables(c);
    EXPECT_EQ(alloc_filter_matrices(c), 0);
    EXPECT_EQ(alloc_gain_matrices(c), 0);
    EXPECT_EQ(alloc_lsq_matrices(c), 0);
    c.engine_config.MessageFunc = Record;
    c.lists.epoch_time = 1000.0;  // every message passes the log's gate
    // Variances, not sigmas: 0.3 squared is 0.09 for the code, 0.05 squared is 0.0025 for the
    // Doppler.
    c.filter.var_range = kSigmaCode * kSigmaCode;
    c.filter.var_doppler = kSigmaDoppler * kSigmaDoppler;
    c.settings.doppler_tol = 25.0f;
    gln_.l1_freq = kGloL1;
    // Must run before Place, which forms the remote's codes and Dopplers from truth_.
    for (int a = 0; a < 3; ++a) {
      truth_[a] = kMaster[a] + kBaseline[a];
      c.master.pos[a] = kMaster[a];
    }
    Place(kSky);
  }

  // Satellites at 20,200 km height in the given directions, moving; their
  // codes and Dopplers at both stations from the truth (the remote's code
  // with a clock of 150 m, its Doppler with a drift of 30 m/s).
  void Place(const std::vector<Sat>& sky) {
    LegacyContext& c = *c_;
    // Counts the base too: seven satellites give six double differences.
    c.lists.state_count = static_cast<std::int32_t>(sky.size());
    for (std::size_t i = 0; i < sky.size(); ++i) {
      const std::uint32_t prn = sky[i].prn;
      c.lists.dd_prn_list[i] = prn;
      double dir[3];
      legacy_test::SkyDirection(kMaster, sky[i].az, sky[i].el, dir);
      pos_rec& ms = c.tables.master_sats[prn];
      for (int a = 0; a < 3; ++a) {
        // Both stations share one satellite position, so the ranges are plain distances with no
        // light-time or Earth-rotation term.
        ms.pos[a] = kMaster[a] + 2.02e7 * dir[a];
        // The factor makes velocities differ between satellites: 1.5 for PRN 5, 5.0 for PRN 40. A
        // satellite velocity paired with the wrong PRN would then show in the solution.
        ms.vel[a] = (a == 0 ? 1200.0 : a == 1 ? -2500.0 : 900.0) * (1.0 + 0.1 * prn);
      }
      c.tables.remote_sats[prn] = ms;
      sat_meas_rec& mm = c.tables.master_meas[prn];
      sat_meas_rec& rm = c.tables.remote_meas[prn];
      // Points into the fixture, so the record lives as long as the test; GPS satellites carry
      // null.
      mm.gln_eph = prn > 32 ? &gln_ : nullptr;
      // The 40 m here and the 150 m below are common to all satellites of a station and cancel in
      // the double difference.
      mm.ca_range = Dist(kMaster, ms.pos) + 40.0;
      rm.ca_range = Dist(truth_, ms.pos) + 150.0;
      const double lambda = 299792458.0 / (prn > 32 ? kGloL1 : 1575420000.0);
      // Doppler is positive while the range shrinks, hence the minus sign.
      mm.doppler = -RangeRate(kMaster, nullptr, ms) / lambda;
      // The 30 m/s drift is about 157.6 Hz on GPS but 160.6 Hz on channel 5. It cancels between
      // the two systems only after each Doppler is turned into m/s with its own wavelength.
      rm.doppler = -(RangeRate(truth_, kRemoteVel, ms) + 30.0) / lambda;
    }
    // The zero ends the list. After a shorter sky it also cuts off entries of the earlier one:
    // with four satellites it overwrites PRN 26 at index 4.
    c.lists.dd_prn_list[sky.size()] = 0;
  }

  // u . (station velocity - satellite velocity), u towards the station.
  static double RangeRate(const double x[3], const double v[3], const pos_rec& s) {
    double sum = 0.0;
    const double rho = Dist(x, s.pos);
    // Positive when the range grows. A null v stands for a station at rest.
    for (int a = 0; a < 3; ++a) sum += (x[a] - s.pos[a]) / rho * ((v ? v[a] : 0.0) - s.vel[a]);
    return sum;
  }

  // Offsets are in metres from the truth, not from the master.
  void StartRemote(double dx, double dy, double dz) {
    const double d[3] = {dx, dy, dz};
    for (int a = 0; a < 3; ++a) c_->remote.pos[a] = truth_[a] + d[a];
  }
  double RemoteError() const { return Dist(c_->remote.pos, truth_); }

  std::unique_ptr<LegacyContext> c_;
  GlnEphRecord gln_{};
  double truth_[3];
};

TEST_F(CodeLsq, SolvesTheTruthFromNearAndFromFarAway) {
  const struct {
    const char* name;
    double start[3];
    bool far;
  } cases[] = {{"50 m off", {30.0, -40.0, 0.0}, false},
               {"20,000 km off", {1.2e7, -1.6e7, 0.0}, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    g_messages.clear();
    StartRemote(k.start[0], k.start[1], k.start[2]);
    // Taken before the solve, which moves remote.pos; the expected message quotes this starting
    // distance.
    const double away = Dist(c_->remote.pos, kMaster);
    double rms = -1.0;
    // The -1 matches no PRN, so nothing is left out and all six double differences enter, as
    // built_size confirms below.
    EXPECT_EQ(lsq_code_solution_rms(*c_, 0, -1, &rms), kLsqSolved);
    EXPECT_LT(RemoteError(), 1e-4);
    EXPECT_LT(rms, 1e-4);
    char text[80];
    std::snprintf(text, sizeof text, "Setting Remote->Master Coords for bl: %.3lf ", away);
    // The message must appear for the far start and must be absent for the near one.
    EXPECT_EQ(Logged(text), k.far);
    EXPECT_EQ(c_->lsq.built_size, 6);
  }
}

TEST_F(CodeLsq, CodeSolutionStampsTheRemoteAndFillsTheCodeField) {
  // Sevens everywhere make an untouched field visible: the solution has to zero fields 0, 1 and 3
  // and write its residual to field 2.
  for (auto& e : c_->dd_resid_table) e = dd_resid_entry{{7.0, 7.0, 7.0, 7.0}};
  StartRemote(10.0, 10.0, 10.0);
  EXPECT_EQ(lsq_code_solution(*c_, 0), kLsqSolved);
  EXPECT_EQ(c_->remote.valid, 1);
  // The epoch time set by the fixture.
  EXPECT_EQ(c_->remote.time, 1000.0);
  for (int a = 0; a < 3; ++a) EXPECT_EQ(c_->remote.saved_pos[a], c_->remote.pos[a]);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(c_->dd_resid_table[i].field[0], 0.0);
    EXPECT_EQ(c_->dd_resid_table[i].field[1], 0.0);
    EXPECT_LT(std::fabs(c_->dd_resid_table[i].field[2]), 1e-6);
    EXPECT_EQ(c_->dd_resid_table[i].field[3], 0.0);
  }
}

TEST_F(CodeLsq, FourSatellitesAreSolvedExactly) {
  // Comes before the 5 m error, because Place rewrites the codes.
  Place({kSky.begin(), kSky.begin() + 4});
  c_->tables.remote_meas[9].ca_range += 5.0;  // three rows fit anything
  StartRemote(20.0, 0.0, -20.0);
  double rms = -1.0;
  EXPECT_EQ(lsq_code_solution_rms(*c_, 0, -1, &rms), kLsqSolved);
  EXPECT_LT(rms, 1e-6);
  // With three equations for three unknowns the error leaves no residual and goes wholly into the
  // position, so a small RMS says nothing about accuracy here.
  EXPECT_GT(RemoteError(), 1.0);
}

TEST_F(CodeLsq, FailuresGiveTheirTexts) {
  // No base satellite.
  c_->lists.dd_prn_list[0] = 0;
  EXPECT_EQ(lsq_code_solution(*c_, 0), kLsqInversionFailed);
  EXPECT_TRUE(Logged("Fatal Error: No base satellite"));
  EXPECT_TRUE(Logged("Inversion failed at this epoch"));
  double v[3] = {0.0, 0.0, 0.0};
  EXPECT_EQ(doppler_velocity(*c_, v, 1.0), kDopplerInversionFailed);
  EXPECT_TRUE(Logged("Doppler Inversion failed at this epoch"));

  // Every satellite in one place: the rows vanish.
  Place(kSky);
  // With equal positions the direction to each satellite minus that to the base is zero, so the
  // normal matrix is zero and cannot be inverted.
  for (const Sat& s : kSky) {
    c_->tables.master_sats[s.prn] = c_->tables.master_sats[kSky[0].prn];
    c_->tables.remote_sats[s.prn] = c_->tables.remote_sats[kSky[0].prn];
  }
  // Keeps texts logged by the first half from satisfying the checks below.
  g_messages.clear();
  StartRemote(5.0, 5.0, 5.0);
  const double before[3] = {c_->remote.pos[0], c_->remote.pos[1], c_->remote.pos[2]};
  EXPECT_EQ(lsq_code_solution_rms(*c_, 0, -1, nullptr), kLsqInversionFailed);
  EXPECT_TRUE(Logged("Error: Inversion failure for LSQ Normal Matrix"));
  // Exact equality: a failed solve must leave the position untouched, not merely close.
  for (int a = 0; a < 3; ++a) EXPECT_EQ(c_->remote.pos[a], before[a]);
  EXPECT_EQ(doppler_velocity(*c_, v, 0.0), kDopplerInversionFailed);
  EXPECT_TRUE(Logged("Error: Inversion failure for LSQ-VEL Normal Matrix"));
}

TEST_F(CodeLsq, ANonFiniteCodeNeverConvergesAndNeverMovesTheRemote) {
  // One NaN spreads through the sums into every component of the step, so no comparison with a
  // convergence limit can succeed.
  c_->tables.remote_meas[14].ca_range = std::nan("");
  StartRemote(5.0, 5.0, 5.0);
  EXPECT_EQ(lsq_code_solution_rms(*c_, 0, -1, nullptr), kLsqNotConverged);
  EXPECT_TRUE(Logged("This epoch did not converge "));
  // The start was 5 m off on each axis, sqrt(75) or about 8.66 m from the truth, and must still be
  // so.
  EXPECT_LT(std::fabs(RemoteError() - std::sqrt(75.0)), 1e-9);
}

using legacy_test::Inverse;

// Covariance of n double differences sharing one base satellite: the common base gives each pair
// half the variance as covariance. For 0.09 the off-diagonal terms are 0.045.
std::vector<std::vector<double>> Pattern(std::size_t n, double variance) {
  std::vector<std::vector<double>> m(n, std::vector<double>(n, 0.5 * variance));
  for (std::size_t i = 0; i < n; ++i) m[i][i] = variance;
  return m;
}

// Gauss-Newton on the code double differences of `prns` (base first) with
// the weight matrix W, from `x`, until the step is below 1e-9 m; the last
// (At W A)^-1 into `cov`.
void IndependentGls(const LegacyContext& c, const std::vector<std::uint32_t>& prns,
                    const std::vector<std::vector<double>>& W, double x[3],
                    std::vector<std::vector<double>>* cov) {
  const std::uint32_t b = prns[0];
  const auto& ms = c.tables.master_sats;
  const auto& mm = c.tables.master_meas;
  const auto& rm = c.tables.remote_meas;
  // Gives up silently after 20 rounds, leaving the last x and cov.
  for (int it = 0; it < 20; ++it) {
    const std::size_t k = prns.size() - 1;
    std::vector<std::vector<double>> A(k, std::vector<double>(3));
    std::vector<double> w(k);
    for (std::size_t i = 0; i < k; ++i) {
      const std::uint32_t p = prns[i + 1];
      // Base minus satellite, each as master minus remote. The observed value below uses the same
      // signs; otherwise the misclosure would not vanish at the solution.
      const double computed = Dist(c.master.pos, ms[b].pos) - Dist(x, ms[b].pos) -
                              Dist(c.master.pos, ms[p].pos) + Dist(x, ms[p].pos);
      const double observed = mm[b].ca_range - rm[b].ca_range - mm[p].ca_range + rm[p].ca_range;
      w[i] = observed - computed;
      // Derivative of the computed value with respect to x: unit vector from the satellite minus
      // unit vector from the base.
      for (std::size_t a = 0; a < 3; ++a)
        A[i][a] =
            (x[a] - ms[p].pos[a]) / Dist(x, ms[p].pos) - (x[a] - ms[b].pos[a]) / Dist(x, ms[b].pos);
    }
    std::vector<std::vector<double>> N(3, std::vector<double>(3, 0.0));
    std::vector<double> u(3, 0.0);
    // Runs over all pairs i, j because W is full; using its diagonal alone would drop the
    // correlation through the base.
    for (std::size_t a = 0; a < 3; ++a)
      for (std::size_t i = 0; i < k; ++i)
        for (std::size_t j = 0; j < k; ++j) {
          u[a] += A[i][a] * W[i][j] * w[j];
          for (std::size_t e = 0; e < 3; ++e) N[a][e] += A[i][a] * W[i][j] * A[j][e];
        }
    *cov = Inverse(N);
    double step = 0.0;
    for (std::size_t a = 0; a < 3; ++a) {
      double d = 0.0;
      for (std::size_t e = 0; e < 3; ++e) d += (*cov)[a][e] * u[e];
      x[a] += d;
      step = std::max(step, std::fabs(d));
    }
    if (step < 1e-9) break;
  }
}

TEST_F(CodeLsq, OnePrnLeftOutIsWeightedByItsOwnPattern) {
  Place({kSky.begin(), kSky.begin() + 6});  // five double differences
  // Metres of code error. With perfect codes any weighting would return the truth and the two
  // candidates below could not be told apart.
  const double noise[6] = {0.31, -0.22, 0.47, -0.38, 0.12, 0.55};
  for (std::size_t i = 0; i < 6; ++i) c_->tables.remote_meas[kSky[i].prn].ca_range += noise[i];
  c_->tables.remote_meas[14].ca_range += 25.0;  // the one to leave out
  const std::vector<std::uint32_t> kept = {5, 9, 21, 26, 40};
  const double var = c_->filter.var_range;

  double own[3] = {truth_[0] + 3.0, truth_[1], truth_[2]};
  double block[3] = {own[0], own[1], own[2]};
  std::vector<std::vector<double>> own_cov, block_cov;
  // Weights from the 4 x 4 pattern of the satellites kept: 1.6 / var on the diagonal, -0.4 / var
  // elsewhere.
  IndependentGls(*c_, kept, Inverse(Pattern(4, var)), own, &own_cov);
  std::vector<std::vector<double>> full = Inverse(Pattern(5, var)), top(4);
  // The rival weighting, cut from the inverse of the 5 x 5 pattern: about 1.667 / var and -0.333 /
  // var. A block of an inverse is not the inverse of the block.
  for (std::size_t i = 0; i < 4; ++i) top[i].assign(full[i].begin(), full[i].begin() + 4);
  IndependentGls(*c_, kept, top, block, &block_cov);
  ASSERT_GT(Dist(own, block), 1e-3);  // the two weightings are told apart

  StartRemote(3.0, 0.0, 0.0);
  for (int r = 0; r < 3; ++r) {
    // Starting variances that the solution must replace by its own covariance in both matrices.
    c_->matrices.P[r][r] = 100.0;
    c_->matrices.P_post[r][r] = 100.0;
  }
  EXPECT_EQ(lsq_code_solution_rms(*c_, 1, 14, nullptr), kLsqSolved);
  EXPECT_LT(Dist(c_->remote.pos, own), 1e-6);
  for (std::size_t r = 0; r < 3; ++r)
    for (std::size_t e = 0; e < 3; ++e) {
      const double p = c_->matrices.P[static_cast<int>(r)][e];
      // The tolerance scales with the row's diagonal, since an off-diagonal term may be close to
      // zero.
      EXPECT_NEAR(p, own_cov[r][e], 1e-9 * std::fabs(own_cov[r][r]));
      EXPECT_EQ(c_->matrices.P_post[static_cast<int>(r)][e], p);
    }
  // The left-out entry's code field stays clear.
  EXPECT_EQ(c_->dd_resid_table[1].field[2], 0.0);
  // Entry i belongs to list position i + 1, so entry 0 is PRN 9, whose noisy code leaves a
  // residual, and entry 1 is PRN 14.
  EXPECT_NE(c_->dd_resid_table[0].field[2], 0.0);
}

TEST(SetPositionCovariance, ScalesCrossTermsByTheVarianceRatio) {
  // The second value, zero, has no usable ratio; the cross terms of that coordinate must then
  // become zero instead of infinite.
  for (const double old0 : {4.0, 0.0}) {
    SCOPED_TRACE(old0);
    double store[32][32], ninv_store[3][3] = {{2.0, 0.3, 0.1}, {0.3, 1.0, 0.2}, {0.1, 0.2, 8.0}};
    double* P[32];
    double* Ninv[3] = {ninv_store[0], ninv_store[1], ninv_store[2]};
    for (int r = 0; r < 32; ++r) {
      P[r] = store[r];
      for (int c = 0; c < 32; ++c) store[r][c] = 1.0 + r + c;  // symmetric
    }
    store[0][0] = old0;
    store[1][1] = 2.0;
    store[2][2] = 16.0;
    double before[32][32];
    std::copy(&store[0][0], &store[0][0] + 32 * 32, &before[0][0]);
    set_position_covariance(Ninv, P);
    // New variance over old: 2 / 4, 1 / 2 and 8 / 16. All are exact in binary, which permits the
    // exact comparison below.
    const double ratio[3] = {old0 > 0.0 ? 2.0 / old0 : 0.0, 0.5, 0.5};
    for (int r = 0; r < 32; ++r) {
      for (int c = 0; c < 32; ++c) {
        double want = before[r][c];
        // The position block is replaced outright. Outside it, row and column 6 keep their values:
        // with old0 = 4, element (0,4) goes from 5 to 2.5 while (0,6) stays 7.
        if (r < 3 && c < 3) {
          want = ninv_store[r][c];
        } else if (r < 3 && c != 6) {
          want *= ratio[r];
        } else if (c < 3 && r != 6) {
          want *= ratio[c];
        }
        EXPECT_EQ(store[r][c], want) << r << "," << c;
      }
    }
  }
}

TEST_F(CodeLsq, ResidualRmsSelectsItsFieldAndWeights) {
  dd_resid_entry e[5];
  for (int j = 0; j < 5; ++j)
    for (int f = 0; f < 4; ++f) e[j].field[f] = (f + 1) * (j + 1) * (j % 2 == 0 ? 1.0 : -0.5);
  // Field f of entry j: (f + 1) x t_j, t = 1, -1, 3, -2, 5: sum t^2 = 40.
  const int field_of[4] = {0, 2, 1, 3};
  for (int s = 0; s < 4; ++s) {
    const double f = field_of[s] + 1.0;
    // Five entries less three unknowns leave a divisor of 2. Selector 0 gives sqrt(20), about
    // 4.47; selector 1 reads field 2 and gives three times that.
    EXPECT_NEAR(dd_residual_rms(*c_, e, 5, 0, s), f * std::sqrt(40.0 / 2.0), 1e-12) << s;
    // Inverse of the 1 / 0.5 pattern: 2 (I - 11t / 6); sum t = 6.
    EXPECT_NEAR(dd_residual_rms(*c_, e, 5, 1, s), f * std::sqrt(2.0 * (40.0 - 36.0 / 6.0) / 2.0),
                1e-12)
        << s;
  }
  // Selectors outside 0 to 3 yield -1, which no real RMS can equal.
  EXPECT_EQ(dd_residual_rms(*c_, e, 5, 0, 4), -1.0);
  EXPECT_EQ(dd_residual_rms(*c_, e, 5, 0, -1), -1.0);
  // n - 3 below 1: no division.
  EXPECT_NEAR(dd_residual_rms(*c_, e, 2, 0, 0), std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(dd_residual_rms(*c_, e, 3, 0, 0), std::sqrt(11.0), 1e-12);
  // n = 2 weighted: 2 (1 + 1 - 0 / 3) ... sum t = 0: s = 2 x 2.
  EXPECT_NEAR(dd_residual_rms(*c_, e, 2, 1, 0), 2.0, 1e-12);
  // The weighted call above left its matrix size behind.
  EXPECT_EQ(c_->lsq.correlation_size, 2);
  c_->matrices.lsq_correlation.reset();
  c_->lsq.correlation_size = 0;
  // Without a correlation matrix the weighted RMS reports -1.
  EXPECT_EQ(dd_residual_rms(*c_, e, 5, 1, 0), -1.0);
}

// Doppler.

TEST_F(CodeLsq, DopplerGivesTheTruthVelocityMixingGlonassAndGps) {
  for (auto& e : c_->dd_resid_table) e = dd_resid_entry{{7.0, 7.0, 7.0, 7.0}};
  StartRemote(0.0, 0.0, 0.0);
  double v[3] = {0.0, 0.0, 0.0};
  EXPECT_EQ(doppler_velocity(*c_, v, 0.0), kDopplerSolved);
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(v[a], kRemoteVel[a], 1e-6);
  // Runs past the six double differences in use: the unused entries must lose their sevens as
  // well.
  for (int i = 0; i < 24; ++i) {
    EXPECT_EQ(c_->dd_resid_table[i].field[0], 0.0);
    EXPECT_EQ(c_->dd_resid_table[i].field[2], 0.0);
    EXPECT_EQ(c_->dd_resid_table[i].field[3], 0.0);
    EXPECT_LT(std::fabs(c_->dd_resid_table[i].field[1]), 1e-6);
  }
  // The channel record's double difference in nominal cycles per second:
  // the negative double-differenced range rate over the L1 wavelength.
  const pos_rec& b = c_->tables.master_sats[5];
  const pos_rec& g = c_->tables.master_sats[40];
  // Base minus satellite, each as master minus remote, in m/s. The clock drift is left out because
  // it cancels.
  const double rate = (RangeRate(kMaster, nullptr, b) - RangeRate(truth_, kRemoteVel, b)) -
                      (RangeRate(kMaster, nullptr, g) - RangeRate(truth_, kRemoteVel, g));
  EXPECT_NEAR(c_->tables.channels[40].dd_doppler, -rate / kSolutionL1Wavelength, 1e-6);

  // The geometry at X + v dt for the v given.
  double start[3] = {kRemoteVel[0], kRemoteVel[1], kRemoteVel[2]};
  // Two seconds back along the track, by (6, -8, 3) m. Only a solver that advances the position by
  // the given velocity times 2 s forms its geometry at the truth.
  for (int a = 0; a < 3; ++a) c_->remote.pos[a] = truth_[a] - 2.0 * kRemoteVel[a];
  EXPECT_EQ(doppler_velocity(*c_, start, 2.0), kDopplerSolved);
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(start[a], kRemoteVel[a], 1e-6);
}

TEST_F(CodeLsq, DopplerToleranceIsAnUpperBound) {
  // At rest with motionless satellites every term is exactly 0: RMS 0.
  for (const Sat& s : kSky) {
    for (auto* t : {&c_->tables.master_sats, &c_->tables.remote_sats})
      for (double& x : (*t)[s.prn].vel) x = 0.0;
    c_->tables.master_meas[s.prn].doppler = c_->tables.remote_meas[s.prn].doppler = 0.0;
  }
  StartRemote(0.0, 0.0, 0.0);
  // Needed before calling lsq_velocity directly; doppler_velocity is called elsewhere without this
  // step.
  prepare_dd_variance_matrices(*c_);
  double v[3] = {0.0, 0.0, 0.0};
  double rms = -1.0;
  EXPECT_EQ(lsq_velocity(*c_, v, 0.0, &rms), kLsqConverged);
  EXPECT_EQ(rms, 0.0);
  // An RMS equal to the tolerance passes, so the bound is inclusive.
  c_->settings.doppler_tol = 0.0f;
  EXPECT_EQ(doppler_velocity(*c_, v, 0.0), kDopplerSolved);

  // One Doppler 2 Hz off: the converged RMS against the tolerance.
  c_->tables.remote_meas[21].doppler += 2.0;
  c_->settings.doppler_tol = 25.0f;
  ASSERT_EQ(doppler_velocity(*c_, v, 0.0), kDopplerSolved);
  v[0] = v[1] = v[2] = 0.0;
  // Repeats single steps, at most seven, until the status is no longer kLsqStep; rms then holds
  // the value of the last call.
  for (int step = 0; step < 7 && lsq_velocity(*c_, v, 0.0, &rms) == kLsqStep; ++step) {
  }
  ASSERT_GT(rms, 0.1);
  // The floats next to the RMS on either side.
  const float nearest = static_cast<float>(rms);
  const float below = nearest < rms ? nearest : std::nextafter(nearest, 0.0f);
  const float above = nearest > rms ? nearest : std::nextafter(nearest, 100.0f);
  c_->settings.doppler_tol = below;
  g_messages.clear();
  // Each run starts from zero velocity, as the direct iteration did, so that it arrives at the
  // same RMS.
  v[0] = v[1] = v[2] = 0.0;
  EXPECT_EQ(doppler_velocity(*c_, v, 0.0), kDopplerTolerance);
  char text[64];
  std::snprintf(text, sizeof text, "LSQ Doppler_RMS: %.2lf - Tolerance Failed", rms);
  EXPECT_TRUE(Logged(text));
  c_->settings.doppler_tol = above;
  v[0] = v[1] = v[2] = 0.0;
  EXPECT_EQ(doppler_velocity(*c_, v, 0.0), kDopplerSolved);
}

TEST_F(CodeLsq, DopplerWithFourSatellitesFitsExactly) {
  // GPS satellites only, with three double differences for three velocity components, so the
  // residuals vanish.
  Place({kSky.begin(), kSky.begin() + 4});
  StartRemote(0.0, 0.0, 0.0);
  prepare_dd_variance_matrices(*c_);
  double v[3] = {0.0, 0.0, 0.0};
  double rms = -1.0;
  for (int step = 0; step < 7 && lsq_velocity(*c_, v, 0.0, &rms) == kLsqStep; ++step) {
  }
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(v[a], kRemoteVel[a], 1e-6);
  EXPECT_LT(rms, 1e-6);
}

}  // namespace
