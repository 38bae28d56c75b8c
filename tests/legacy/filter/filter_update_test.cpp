// The legacy filter's time and measurement update on a hand-made epoch of
// four GPS and three GLONASS satellites, and a covariance propagation
// checked against F P Ft + Q formed in full.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/ephem/ephemeris_records.h"
#include "legacy/filter/filter_update.h"
#include "legacy/filter/float_filter.h"
#include "tests/legacy/filter/hand_epoch.h"

namespace {

using legacy_test::Dense;
using legacy_test::reports;

// Base first.
constexpr legacy_test::SatSpec kSats[] = {{5, 70, 30, 0},   {9, 45, 110, 0},  {14, 30, 200, 0},
                                          {21, 25, 300, 0}, {40, 55, 250, 1}, {45, 35, 20, -4},
                                          {50, 20, 150, 3}};
constexpr int kSatCount = 7;

struct Epoch : legacy_test::HandEpoch {
  Epoch() : HandEpoch(kSats, kSatCount) {}
};

// Carrier with known ambiguities, Doppler, P code and C/A code of GPS and
// GLONASS satellites against a GPS base: one update takes the remote from
// a metre off to the truth and the velocity from 0.2 m/s off to rest; every
// residual vanishes and reaches the host in list order, code before
// carrier, the end-of-epoch call last.
TEST(LegacyFilterUpdate, OneUpdateReachesTheTruth) {
  for (const std::int32_t unfix : {0, 1}) {
    Epoch e;
    LegacyContext& c = *e.c;
    c.settings.unfix_doppler = unfix;
    if (unfix != 0) {
      // The master's Dopplers are not read: its range rates replace them.
      for (const legacy_test::SatSpec& s : kSats) c.tables.master_meas[s.prn].doppler = 1234.5;
    }
    c.filter.var_doppler = 1e-4;
    build_variance_matrices(c);
    e.Offset({0.8, -0.5, 0.3}, {0.2, 0.0, -0.1});
    ASSERT_EQ(filter_update(c, kSatCount - 1, -1), kUpdateDone) << GetLastErrorText();
    EXPECT_LT(e.PositionError(), 1e-3) << unfix;
    EXPECT_LT(e.VelocityError(), 1e-3) << unfix;
    const auto& calls = reports().resid;
    ASSERT_EQ(calls.size(), 2u * (kSatCount - 1) + 1);
    for (int k = 1; k < kSatCount; ++k) {
      const dd_resid_entry& r = c.dd_resid_table[k - 1];
      EXPECT_LT(std::fabs(r.field[0]), 1e-3) << k;  // carrier, m
      EXPECT_LT(std::fabs(r.field[1]), 1e-3) << k;  // Doppler, m/s
      EXPECT_LT(std::fabs(r.field[2]), 1e-3) << k;  // C/A code, m
      EXPECT_LT(std::fabs(r.field[3]), 1e-3) << k;  // P code, m
      EXPECT_NE(r.field[3], 0.0);
      const legacy_test::ResidCall& code = calls[2 * static_cast<std::size_t>(k - 1)];
      const legacy_test::ResidCall& carrier = calls[2 * static_cast<std::size_t>(k - 1) + 1];
      EXPECT_EQ(code.prn, static_cast<std::int32_t>(kSats[k].prn));
      EXPECT_EQ(code.kind, 1u);
      EXPECT_EQ(code.value, r.field[2]);
      EXPECT_EQ(carrier.prn, static_cast<std::int32_t>(kSats[k].prn));
      EXPECT_EQ(carrier.kind, 0u);
      EXPECT_EQ(carrier.value, r.field[0]);
      EXPECT_EQ(e.Channel(k).base_prn, 5u);
    }
    EXPECT_EQ(calls.back().prn, -1);
    EXPECT_EQ(calls.back().kind, 2400u);
    EXPECT_EQ(calls.back().value, 1000.0);
  }
}

// Two bad Doppler rows of six (a zero Doppler, one 200 Hz off) are
// dropped; three are kept, the velocity variances grow by 100 in each of
// five updates and the message comes once.
TEST(LegacyFilterUpdate, BadDopplerRows) {
  for (const int bad : {2, 3}) {
    Epoch e;
    LegacyContext& c = *e.c;
    c.tables.remote_meas[kSats[2].prn].doppler = 0.0;
    c.tables.remote_meas[kSats[4].prn].doppler += 200.0;
    if (bad == 3) c.tables.master_meas[kSats[6].prn].doppler = 0.0;
    if (bad == 3) c.filter.var_doppler = 1e12;  // the rows say next to nothing
    build_variance_matrices(c);
    e.Offset({0.0, 0.0, 0.0}, {0.0, 0.0, 0.0});
    const int updates = bad == 2 ? 1 : 5;
    for (int u = 0; u < updates; ++u) ASSERT_EQ(filter_update(c, kSatCount - 1, -1), kUpdateDone);
    for (int k = 1; k < kSatCount; ++k) {
      const bool dropped = bad == 2 && (k == 2 || k == 4);
      double row = std::fabs(c.filter.w_doppler[k - 1]);
      for (int j = 0; j < 6; ++j) row += std::fabs(c.matrices.H_doppler[k - 1][j]);
      EXPECT_EQ(row == 0.0, dropped) << bad << " " << k;
      if (k == 2 || k == 4 || (bad == 3 && k == 6)) {
        EXPECT_EQ(c.dd_resid_table[k - 1].field[1], 0.0);
      }
    }
    if (bad == 2) {
      EXPECT_LT(e.VelocityError(), 0.05);
      EXPECT_EQ(reports().Count("Possible bad velocity at this epoch"), 0);
    } else {
      // Code and carrier do not see the velocity: its variance is the
      // start value plus 5 x 100.
      EXPECT_NEAR(c.matrices.P_post[3][3], 10.001 + 500.0, 1e-4);
      EXPECT_NEAR(c.matrices.P_post[5][5], 10.001 + 500.0, 1e-4);
      EXPECT_EQ(reports().Count("Possible bad velocity at this epoch"), 1);
    }
  }
}

// ncont 2: no carrier group and no carrier residuals; skip_prn: one
// satellite in no group and its entry zero.
TEST(LegacyFilterUpdate, FewContinuousAndSkippedSatellite) {
  {
    Epoch e;
    LegacyContext& c = *e.c;
    e.Offset({0.3, 0.2, -0.1}, {0, 0, 0});
    const double amb = e.Channel(3).float_amb;
    e.Channel(3).float_amb += 0.05;  // a carrier group would move it back
    ASSERT_EQ(filter_update(c, 2, -1), kUpdateDone);
    EXPECT_EQ(e.Channel(3).float_amb, amb + 0.05);
    for (const auto& call : reports().resid) {
      if (call.prn > 0) {
        EXPECT_EQ(call.kind, 1u);
      }
    }
    EXPECT_EQ(reports().resid.size(), kSatCount - 1 + 1u);
    for (int k = 1; k < kSatCount; ++k) EXPECT_EQ(c.dd_resid_table[k - 1].field[0], 0.0);
  }
  {
    Epoch e;
    LegacyContext& c = *e.c;
    c.lists.state_count = 5;  // base and four double differences
    c.filter.num_states = 11;
    c.tables.remote_meas[kSats[2].prn].ca_range += 1000.0;  // the skipped one is not read
    e.Offset({0.3, 0.2, -0.1}, {0, 0, 0});
    ASSERT_EQ(filter_update(c, 4, static_cast<std::int32_t>(kSats[2].prn)), kUpdateDone);
    EXPECT_LT(e.PositionError(), 1e-3);
    for (int r = 0; r < kMaxDdRows; ++r) {
      double row = 0.0;
      for (int j = 0; j < kMaxStates; ++j) row += std::fabs(c.matrices.H_code[r][j]);
      EXPECT_EQ(row != 0.0, r < 3) << r;
    }
    for (double v : c.dd_resid_table[1].field) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(reports().resid.size(), 2u * 3 + 1);
    for (const auto& call : reports().resid) EXPECT_NE(call.prn, 14);
  }
}

// A fixed ambiguity (mark set, slip count at most 2) is held: column 0.0
// and its message once; with slip count 3 it is estimated again.
TEST(LegacyFilterUpdate, FixedAmbiguityColumn) {
  const struct {
    std::uint32_t slips;
    double column;
    int messages;
  } cases[] = {{2, 0.0, 1}, {3, 1.0, 1}};
  for (const auto& k : cases) {
    Epoch e;
    LegacyContext& c = *e.c;
    e.Offset({0, 0, 0}, {0, 0, 0});
    channel_rec& ch = e.Channel(2);
    ch.fixed_held = 1;
    ch.slip_count = k.slips;
    const double cycles = ch.float_amb / kDdL1Wavelength;  // as the first update finds it
    ASSERT_EQ(filter_update(c, kSatCount - 1, -1), kUpdateDone);
    ASSERT_EQ(filter_update(c, kSatCount - 1, -1), kUpdateDone);
    EXPECT_EQ(c.matrices.H_phase[1][6 + 2], k.column);
    EXPECT_EQ(c.matrices.H_phase[0][6 + 1], 1.0);
    EXPECT_EQ(ch.fixed_held, 2u);
    char text[80];
    std::snprintf(text, sizeof text, "Fixed ambiguity for PRN %d @ %.2lf cycles", 14, cycles);
    EXPECT_EQ(reports().Count(text), k.messages);
  }
}

// The multipath model's C/A variance: var_range + 2.25 rms^2 between
// var_range and the cap squared (25 m by default).
TEST(LegacyFilterUpdate, MultipathCodeVariance) {
  const struct {
    std::int32_t valid;
    double rms;  // m
    double variance;
  } cases[] = {{0, 3.0, 9.0}, {1, 0.0, 9.0}, {1, 2.0, 9.0 + 2.25 * 4.0}, {1, 20.0, 625.0}};
  for (const auto& k : cases) {
    Epoch e;
    LegacyContext& c = *e.c;
    c.settings.multipath.on = 1;
    c.settings.multipath.values[0] = 25.0;
    c.filter.code_lsq_valid = k.valid;
    c.filter.code_lsq_rms = k.rms;
    e.Offset({0, 0, 0}, {0, 0, 0});
    ASSERT_EQ(filter_update(c, kSatCount - 1, -1), kUpdateDone);
    EXPECT_EQ(c.matrices.R_code[0][0], k.variance) << k.rms;
    EXPECT_EQ(c.matrices.R_code[4][2], 0.5 * k.variance);
  }
}

TEST(LegacyFilterUpdate, FailuresEndTheUpdate) {
  {
    Epoch e;
    e.c->lists.dd_prn_list[0] = 0;
    EXPECT_EQ(filter_update(*e.c, 4, -1), kUpdateFailed);
    EXPECT_STREQ(GetLastErrorText(), "Fatal Error: No base satellite");
    EXPECT_EQ(reports().Count("Fatal Error: No base satellite"), 1);
  }
  {
    // A NaN code range: the inversion fails, the code solution cannot
    // re-seed the filter either, and the position stays finite.
    Epoch e;
    LegacyContext& c = *e.c;
    e.Offset({0.5, 0, 0}, {0, 0, 0});
    c.tables.remote_meas[kSats[3].prn].ca_range = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(filter_update(c, kSatCount - 1, -1), kUpdateFailed);
    for (double v : c.remote.pos) EXPECT_TRUE(std::isfinite(v));
    for (int i = 0; i < kMaxStates; ++i) EXPECT_TRUE(std::isfinite(c.matrices.P[i][i]));
    EXPECT_EQ(reports().Count("**** Inversion Failure in Kalman Filter ****"), 1);
  }
  {
    // A NaN carrier: the filter is reset at the master and re-seeded by the
    // code solution (the truth): the update succeeds without residuals.
    Epoch e;
    LegacyContext& c = *e.c;
    e.Offset({0.5, 0, 0}, {0, 0, 0});
    c.tables.remote_meas[kSats[3].prn].phase = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(filter_update(c, kSatCount - 1, -1), kUpdateDone);
    EXPECT_LT(e.PositionError(), 1e-3);
    EXPECT_EQ(reports().Count("FILTER RESET - Remote position error detected"), 1);
    EXPECT_TRUE(reports().resid.empty());
    EXPECT_EQ(c.kalman.failures, 1);
    EXPECT_EQ(e.Channel(2).slip_count, 1u);  // every ambiguity reset
  }
}

// F P Ft + Q in full, F the identity with F[i][i + 3] = sign(dt) min(|dt|,
// 10 s), Q = min(|dt|, 10 s) x the densities.
TEST(LegacyFilterPredict, AgainstTheFullProduct) {
  constexpr std::size_t n = 10;
  for (const double dt : {1.0, -1.0, 25.0, -25.0}) {
    auto c = legacy_test::FilterContext();
    c->filter.num_states = n;
    const Dense p = legacy_test::SpdMatrix(n, 5);
    legacy_test::ToRows(p, c->matrices.P.get());
    c->matrices.P[n][n] = 3.0;
    for (std::size_t i = 0; i < n; ++i) c->filter.proc_noise[i] = 0.1 * static_cast<double>(i + 1);
    filter_predict(*c, dt);
    const double tau = std::copysign(std::min(std::fabs(dt), 10.0), dt);
    Dense f = legacy_test::Zeros(n, n);
    for (std::size_t i = 0; i < n; ++i) f[i][i] = 1.0;
    for (std::size_t i = 0; i < 3; ++i) f[i][i + 3] = tau;
    Dense want = legacy_test::Mul(legacy_test::Mul(f, p), legacy_test::Transpose(f));
    for (std::size_t i = 0; i < want.size() && i < want[i].size(); ++i)
      want[i][i] += std::fabs(tau) * 0.1 * static_cast<double>(i + 1);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        EXPECT_NEAR(c->matrices.P[static_cast<int>(i)][static_cast<int>(j)], want[i][j], 1e-11)
            << dt << " " << i << "," << j;
      }
    }
    EXPECT_EQ(c->matrices.P[n][n], 3.0);
  }
  auto c = legacy_test::FilterContext();
  c->filter.num_states = n;
  c->matrices.P[0][3] = 1.0;
  filter_predict(*c, 0.0);
  EXPECT_EQ(c->matrices.P[0][0], 10000.0);
  EXPECT_EQ(c->matrices.P[0][3], 1.0);
}

// MULTIPATH: an ambiguity's noise 0.5 exp(-t/60) cos(t/255 pi/2) |dt| by
// its whole seconds of lock, none at 255 s or for an empty place.
TEST(LegacyFilterPredict, AmbiguityNoiseByLockTime) {
  auto c = legacy_test::FilterContext();
  c->settings.multipath = {1, {25.0, 0.5, 60.0, 255.0}};
  c->filter.num_states = 10;
  c->lists.dd_prn_list[1] = 3, c->lists.dd_prn_list[2] = 4, c->lists.dd_prn_list[3] = 0;
  c->tables.channels[3].lock_time = 30.7;
  c->tables.channels[4].lock_time = 255.0;
  for (int i = 7; i < 10; ++i) c->matrices.P[i][i] = 1.0;
  filter_predict(*c, -2.0);
  EXPECT_NEAR(c->matrices.P[7][7],
              1.0 + 0.5 * std::exp(-0.5) * std::cos(30.0 / 255.0 * std::numbers::pi / 2.0) * 2.0,
              1e-15);
  EXPECT_EQ(c->matrices.P[8][8], 1.0);
  EXPECT_EQ(c->matrices.P[9][9], 1.0);
  EXPECT_EQ(c->matrices.P[0][0], 10000.0 + 4.0 * 10.001 + 2.0);  // POS_DENSITY 1 x 2 s
}

// The velocity step with the remote at rest, its estimate at the truth
// (or 1 m off along x) moving at (0.5, -0.25, 0) m/s: dt = 0 leaves it; a
// short step carries it by v dt, or with USE_DOPPLER by the Dopplers'
// velocity (rest); a step beyond 30 s restarts it from the code solution
// (the truth, noise-free). With MULTIPATH the code solution runs for its
// RMS alone, also at dt = 0, and the position is not taken from it.
TEST(LegacyCalcVelocity, CarriesOrRestartsTheRemote) {
  const struct {
    double dt;  // s
    std::int32_t use_doppler, multipath;
    double off;       // m along x at the start
    double carried;   // s the estimated velocity carries the position
    double velocity;  // scale of the estimated velocity after the step
    double end_off;   // m along x at the end, besides the carried part
    std::int32_t code_valid;
  } cases[] = {{0.0, 1, 0, 0.0, 0.0, 1.0, 0.0, 0},   {2.0, 0, 0, 0.0, 2.0, 1.0, 0.0, 0},
               {-2.0, 0, 0, 0.0, -2.0, 1.0, 0.0, 0}, {2.0, 1, 0, 0.0, 0.0, 0.0, 0.0, 0},
               {-40.0, 0, 0, 1.0, 0.0, 1.0, 0.0, 1}, {0.0, 0, 1, 1.0, 0.0, 1.0, 1.0, 1},
               {2.0, 0, 1, 1.0, 2.0, 1.0, 1.0, 1}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "dt " << k.dt << " multipath " << k.multipath);
    Epoch e;
    LegacyContext& c = *e.c;
    c.settings.use_doppler = k.use_doppler;
    c.settings.multipath.on = k.multipath;
    e.Offset({k.off, 0, 0}, {0.5, -0.25, 0.0});
    double dt = k.dt;
    calc_velocity(c, &dt);
    EXPECT_NEAR(c.remote.pos[0], e.truth.x + k.end_off + 0.5 * k.carried, 1e-3);
    EXPECT_NEAR(c.remote.pos[1], e.truth.y - 0.25 * k.carried, 1e-3);
    EXPECT_NEAR(c.remote.pos[2], e.truth.z, 1e-3);
    EXPECT_NEAR(c.remote.vel[0], 0.5 * k.velocity, 1e-3);
    EXPECT_NEAR(c.remote.vel[1], -0.25 * k.velocity, 1e-3);
    EXPECT_EQ(c.filter.code_lsq_valid, k.code_valid);
    if (k.code_valid != 0) {
      EXPECT_LT(c.filter.code_lsq_rms, 1e-3);  // m, noise-free codes
    }
  }
}

}  // namespace
