// The residual checks on hand-made epochs (tests/legacy/filter/hand_epoch.h:
// noise-free measurements of a remote 2.8 km from the master, ambiguities
// known): the mirror, the static position kept and restored, the restart
// of code-only processing, the state list's backup, the counts against the
// tolerances (RMS_TOL defaults 0.1 m carrier, 10 m code), the reliability
// ratios, the induced loss of lock and the five-satellite check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "gnss/core/constants.h"
#include "legacy/filter/code_carrier_lsq.h"
#include "legacy/filter/code_lsq.h"
#include "legacy/filter/dd_dop.h"
#include "legacy/filter/filter_update.h"
#include "legacy/filter/repair_mirror.h"
#include "legacy/filter/residual_checks.h"
#include "legacy/filter/solution_output.h"
#include "tests/legacy/filter/hand_epoch.h"

namespace {

using legacy_test::reports;
using legacy_test::SatSpec;

constexpr SatSpec kSix[] = {{5, 70, 30, 0},   {9, 45, 110, 0},  {14, 30, 200, 0},
                            {21, 25, 300, 0}, {40, 55, 250, 1}, {45, 35, 20, -4}};
constexpr double kCarrierTol = 0.1;  // m, RMS_TOL value 1
constexpr double kCodeTol = 10.0;    // m, RMS_TOL value 2

// A hand epoch with the storage of the checks taken as the start-up takes
// it and the tolerances of the RMS_TOL defaults.
struct CheckEpoch : legacy_test::HandEpoch {
  CheckEpoch(const SatSpec* specs, int n) : HandEpoch(specs, n) {
    LegacyContext& x = *c;
    alloc_sat_table(x, x.tables.saved_channels, kSatSlots, "satellite");
    ok = alloc_lsq_matrices(x) == 0 && alloc_mirrors(x) == 0 && alloc_ccl_matrices(x) == 0 &&
         !x.tables.alloc_failed;
    std::copy_n(x.tables.channels.get(), kSatSlots, x.tables.saved_channels.get());
    x.lists.ellipsoid_a = kWgs84A;
    x.lists.ellipsoid_b = kWgs84A * (1.0 - 1.0 / kWgs84InvF);
    x.settings.carrier_rms_tol_in_use = static_cast<float>(kCarrierTol);
    x.settings.code_rms_tol = static_cast<float>(kCodeTol);
    x.settings.shotgun = 1;
    ok = ok && alloc_dd_dop(x, 1.0) == 0;
  }
  bool ok = false;
  int Said(const std::string& text) const { return reports().Count(text); }
  // The first message that begins with `head`, or "".
  std::string First(const std::string& head) const {
    for (const std::string& m : reports().log->All()) {
      if (m.rfind(head, 0) == 0) return m;
    }
    return "";
  }
};

// P, P+ and their mirror compared element by element.
bool SameMatrix(double** a, double** b) {
  for (int i = 0; i < kMaxStates; ++i) {
    for (int j = 0; j < kMaxStates; ++j) {
      if (a[i][j] != b[i][j]) return false;
    }
  }
  return true;
}

// The mirror gives back the channel records, the remote record, the time
// offset and the corrections bit for bit, and P in both P and P+.
TEST(LegacyResidualChecks, MirrorRestoresExactly) {
  CheckEpoch e(kSix, 6);
  ASSERT_TRUE(e.ok);
  LegacyContext& c = *e.c;
  double** P = c.matrices.P.get();
  double** Pp = c.matrices.P_post.get();
  for (int i = 0; i < kMaxStates; ++i) {
    for (int j = 0; j < kMaxStates; ++j) {
      P[i][j] = 1.0 / (1 + i + 2 * j);
      Pp[i][j] = 3.0 / (1 + 2 * i + j);
    }
    c.filter.state_corr[i] = 0.01 * i;
  }
  c.filter.gln_time_offset = 2.75;
  e.Offset({0.3, -0.2, 0.1}, {1.0, 2.0, 3.0});
  e.Channel(2).slip_count = 4;
  e.Channel(3).float_amb = 12.5;
  channel_rec channels[kSatSlots];
  std::copy_n(c.tables.channels.get(), kSatSlots, channels);
  const pos_rec remote = c.remote;
  const legacy_test::Dense saved_P = legacy_test::FromRows(P, kMaxStates, kMaxStates);

  save_mirror(c);
  // What one trial of a repair changes.
  filter_update(c, 5, -1);
  P[3][4] = -7.0;
  Pp[0][0] = 99.0;
  c.filter.gln_time_offset = -1.0;
  c.filter.state_corr[2] = 5.0;
  ++e.Channel(1).slip_count;
  restore_mirror(c);

  EXPECT_EQ(std::memcmp(channels, c.tables.channels.get(), sizeof channels), 0);
  EXPECT_EQ(std::memcmp(&remote, &c.remote, sizeof remote), 0);
  EXPECT_EQ(c.filter.gln_time_offset, 2.75);
  for (int i = 0; i < kMaxStates; ++i) EXPECT_EQ(c.filter.state_corr[i], 0.01 * i) << i;
  EXPECT_EQ(legacy_test::FromRows(P, kMaxStates, kMaxStates), saved_P);
  EXPECT_TRUE(SameMatrix(P, Pp));
}

// The kept static position comes back with its rows 0-2 x 0-5 and, by
// symmetry, rows 3-5 x 0-2; the standard deviation is the root of the kept
// position variances, sqrt(4 + 9 + 36) cm = 7 cm. A kinematic epoch keeps
// nothing.
TEST(LegacyResidualChecks, RestoredStaticPositionKeepsCovarianceSymmetric) {
  CheckEpoch e(kSix, 6);
  ASSERT_TRUE(e.ok);
  LegacyContext& c = *e.c;
  double** Pp = c.matrices.P_post.get();
  // A symmetric 6 x 6 block: variances 4, 9, 36 cm^2 and 0.5, 0.6, 0.7
  // (m/s)^2, cross terms i + j mm^2 (position) and 0.1 (i + 1) (j - 2) mm^2
  // (position-velocity).
  const double variance[6] = {4e-4, 9e-4, 36e-4, 0.5, 0.6, 0.7};
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      Pp[i][j] = i == j ? variance[i] : (i < 3 && j < 3 ? (i + j) * 1e-6 : 0.0);
    }
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 3; j < 6; ++j) Pp[i][j] = Pp[j][i] = 0.1 * (i + 1) * (j - 2) * 1e-6;
  }
  e.Offset({0.01, 0.02, -0.03}, {0.0, 0.0, 0.0});
  const pos_rec kept = c.remote;
  c.lists.kinematic = 0;
  save_static_position(c);
  EXPECT_EQ(c.repair.static_pos.kept, 1);

  // A kinematic epoch in between clears the mark; a static one sets it again.
  c.lists.kinematic = 1;
  save_static_position(c);
  EXPECT_EQ(c.repair.static_pos.kept, 0);
  c.lists.kinematic = 0;
  save_static_position(c);

  e.Offset({5.0, -4.0, 3.0}, {0.5, 0.5, 0.5});
  for (int i = 0; i < kMaxStates; ++i) Pp[i][(i * 7) % kMaxStates] += 3.0;
  EXPECT_EQ(restore_static_position(c), 0);
  EXPECT_EQ(e.Said("  Restoring last static position (STD=0.070 m)"), 1);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(c.remote.pos[k], kept.pos[k]);
    EXPECT_EQ(c.remote.vel[k], 0.0);
  }
  double** P = c.matrices.P.get();
  for (int i = 0; i < kMaxStates; ++i) {
    for (int j = 0; j < kMaxStates; ++j) {
      double expected = 0.0;
      if (i < 6 && j < 6 && (i < 3 || j < 3)) {
        expected = i == j           ? variance[i]
                   : i < 3 && j < 3 ? (i + j) * 1e-6
                                    : 0.1 * (std::min(i, j) + 1) * (std::max(i, j) - 2) * 1e-6;
      }
      if (i == j && i >= 3 && i < 6) expected = 1.0;  // the velocity starts again
      if (i == j && i >= 7) expected = 1.0e10;
      EXPECT_EQ(Pp[i][j], expected) << i << ", " << j;
      EXPECT_EQ(Pp[i][j], Pp[j][i]) << i << ", " << j;
      EXPECT_EQ(P[i][j], Pp[i][j]) << i << ", " << j;
    }
  }
  EXPECT_EQ(c.repair.static_pos.kept, 0);
}

// Without a kept position the code solution (noise-free: the truth) takes
// the position, scaling from the seeded 10000 m^2, so that its variances
// come out positive.
TEST(LegacyResidualChecks, RestoreWithoutKeptPositionFallsBackToTheCode) {
  CheckEpoch e(kSix, 6);
  ASSERT_TRUE(e.ok);
  LegacyContext& c = *e.c;
  c.filter.var_range = 0.09;  // m^2, 0.3 m code
  e.Offset({4.0, -3.0, 2.0}, {0.3, 0.0, 0.0});
  EXPECT_EQ(restore_static_position(c), 0);
  EXPECT_EQ(e.Said("  Cannot restore last static position. Reverting to C/A code accuracy"), 1);
  EXPECT_LT(e.PositionError(), 1e-3);  // m
  double** Pp = c.matrices.P_post.get();
  for (int i = 0; i < 3; ++i) {
    EXPECT_GT(Pp[i][i], 0.0) << i;
    EXPECT_LT(Pp[i][i], 10.0) << i;  // m^2: code accuracy, not the seed
    EXPECT_EQ(Pp[3 + i][3 + i], 1.0) << i;
  }
}

// Code-only processing restarts at code accuracy: the code and carrier
// solution has no carrier rows, so its carrier RMS is 0, and the position
// variances take 10000 m^2 instead of 0; the remote goes to the (noise-free)
// code position; every non-base satellite starts new.
TEST(LegacyResidualChecks, CodeOnlyRestartLeavesPositiveVariances) {
  CheckEpoch e(kSix, 6);
  ASSERT_TRUE(e.ok);
  LegacyContext& c = *e.c;
  c.settings.code_only = 1;
  c.filter.var_range = 0.09;
  c.filter.gln_time_offset = 1.5;
  c.matrices.P_post[6][6] = 0.25;
  e.Offset({4.0, -3.0, 2.0}, {0.0, 0.0, 0.0});
  const std::int32_t not_fixed = c.lists.not_fixed;
  EXPECT_EQ(filter_restart(c), kRestartDone);
  EXPECT_EQ(e.Said("Performing a Filter RESTART"), 1);
  EXPECT_EQ(e.Said("  Resolution at C/A code accuracy, can be disabled from advanced options"), 1);
  EXPECT_EQ(c.lists.not_fixed, not_fixed + 1);
  EXPECT_LT(e.PositionError(), 1e-3);  // m
  double** P = c.matrices.P.get();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(P[i][i], 10000.0) << i;
    EXPECT_EQ(P[3 + i][3 + i], 1.0) << i;
  }
  EXPECT_EQ(P[6][6], 0.25);  // an offset within 5 m keeps its variance
  EXPECT_EQ(P[7][7], c.filter.amb_reset_var);
  EXPECT_EQ(e.Channel(0).slip_count, 0u);
  for (int i = 1; i < 6; ++i) {
    EXPECT_EQ(e.Channel(i).slip_count, 1u) << i;
    EXPECT_EQ(e.Channel(i).status, 1) << i;
    EXPECT_EQ(e.Channel(i).carried_amb_var, c.filter.amb_reset_var) << i;
  }
}

TEST(LegacyResidualChecks, StateListBackupAndRemoval) {
  CheckEpoch e(kSix, 6);
  LegacyContext& c = *e.c;
  save_prn_list(c);
  remove_prn(c, 14);
  const std::uint32_t without[] = {5, 9, 21, 40, 45, 0};
  EXPECT_EQ(c.lists.state_count, 5);
  EXPECT_TRUE(std::equal(std::begin(without), std::end(without), c.lists.dd_prn_list));
  remove_prn(c, 14);  // no longer in the list
  remove_prn(c, 7);   // never was
  EXPECT_EQ(c.lists.state_count, 5);
  restore_prn_list(c);
  EXPECT_EQ(c.lists.state_count, 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(c.lists.dd_prn_list[i], kSix[i].prn);
}

// Residuals at or above their tolerance count; the comparison is signed.
TEST(LegacyResidualChecks, BadResidualCounts) {
  CheckEpoch e(kSix, 6);
  LegacyContext& c = *e.c;
  dd_resid_entry table[kListEntries] = {};
  table[0].field[0] = 0.2;       // carrier above
  table[1].field[0] = -0.5;      // below, being negative
  table[2].field[0] = 0.1f;      // the f32 tolerance itself
  table[3].field[2] = kCodeTol;  // code at the tolerance
  table[4].field[2] = -20.0;     // negative
  table[5].field[2] = 50.0;      // beyond the 5 double differences
  EXPECT_EQ(count_bad_code(c, table), 1);
  EXPECT_EQ(count_bad_resid(c, table), 3);
}

// The carrier check's verdict from the trials' RMS values (m), worst the
// smallest: a ratio passes at 4.0 or more; an infinite one passes, a NaN
// (0 / 0) does not; without an RMS above the tolerance there is nothing to
// fix.
TEST(LegacyResidualChecks, PhaseFixReliability) {
  struct Case {
    double rms[5];
    std::int32_t worst;
    std::int32_t verdict;
    double reliability;  // NaN: expected NaN
    const char* text;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {{0.3, 0.05, 0.5, 0.6, 0.4}, 1, kRepairFixed, 6.0, "Passed): 6.00"},
      {{0.5, 0.125, 0.6, 0.7, 0.8}, 1, kRepairFixed, 4.0, "Passed): 4.00"},
      {{0.3, 0.2, 0.5, 0.6, 0.4}, 1, kRepairUnreliable, 1.5, "Failed): 1.50"},
      {{0.05, 0.06, 0.07, 0.08, 0.09}, 0, kRepairNothingFound, 1.2, nullptr},
      {{0.5, 0.0, 0.6, 0.7, 0.8}, 1, kRepairFixed, inf, "Passed): inf"},
      {{0.0, 0.0, 0.6, 0.7, 0.8}, 0, kRepairUnreliable, nan, "Failed): "},
  };
  for (const Case& k : cases) {
    CheckEpoch e(kSix, 6);
    LegacyContext& c = *e.c;
    for (int j = 0; j < 5; ++j) c.repair.post_filter.entries[j].carrier_rms = k.rms[j];
    const std::int32_t worst = find_worst_channel(c);
    EXPECT_EQ(worst, k.worst);
    double reliability = 0.0;
    EXPECT_EQ(phase_fix_reliability(c, worst, &reliability), k.verdict) << k.rms[0];
    if (std::isnan(k.reliability)) {
      EXPECT_TRUE(std::isnan(reliability));
    } else {
      EXPECT_DOUBLE_EQ(reliability, k.reliability);
    }
    const int said = reports().log->CountStarting("Attempting to fix phase -> Reliabilty (");
    EXPECT_EQ(said, k.text != nullptr ? 1 : 0);
    if (k.text != nullptr && said == 1) {
      EXPECT_NE(reports().log->All().back().find(k.text), std::string::npos)
          << reports().log->All().back();
    }
  }
}

// The writer's RMS values go to entry 0 and to the entry of the carrier
// check's last trial: code residuals 0.5, -0.4, 0.3, 0.2, 0.1 m give
// sqrt(0.55 / (5 - 3)) m unweighted; carrier 0.
TEST(LegacyResidualChecks, WriterFillsTheLastTrialsEntry) {
  CheckEpoch e(kSix, 6);
  ASSERT_TRUE(e.ok);
  LegacyContext& c = *e.c;
  c.settings.rms_mode = 0;
  c.settings.dop_tol = 100.0;
  store_phase_rms(c, 3, 21);
  EXPECT_EQ(c.repair.last_trial, 3);
  const double code[5] = {0.5, -0.4, 0.3, 0.2, 0.1};
  for (int j = 0; j < 5; ++j) c.dd_resid_table[j] = dd_resid_entry{{0.0, 0.0, code[j], 0.0}};
  talvo_solution_struct solution{};
  zero_solution(c, &solution);
  write_solution(c, 0);
  const post_filter_entry* t = c.repair.post_filter.entries;
  for (const int j : {0, 3}) {
    EXPECT_DOUBLE_EQ(t[j].code_rms, std::sqrt(0.275)) << j;
    EXPECT_EQ(t[j].carrier_rms, 0.0) << j;
  }
  EXPECT_EQ(t[1].code_rms, 0.0);
}

// A slip-marked satellite's trial counts 1.0 m and cannot be the worst.
TEST(LegacyResidualChecks, SlipMarkedTrialIsNotTheWorst) {
  CheckEpoch e(kSix, 6);
  LegacyContext& c = *e.c;
  const double rms[5] = {0.3, 0.05, 0.5, 0.6, 0.4};
  for (int j = 0; j < 5; ++j) c.repair.post_filter.entries[j].carrier_rms = rms[j];
  e.Channel(2).status = 2;  // PRN 14, trial 1
  EXPECT_EQ(find_worst_channel(c), 0);
  EXPECT_EQ(c.repair.post_filter.entries[1].carrier_rms, 1.0);
  EXPECT_EQ(e.Said("Cycle Slip on PRN: 14 - Reset in Residual List"), 1);
}

// Clean residuals end the checks at once; with four satellites nothing can
// be tested and the loss of lock is induced (SHOTGUN on), every list
// satellite, the base too, getting a new slip count; SHOTGUN off: 5 still,
// nothing else.
TEST(LegacyResidualChecks, FewSatellitesInduceTheLossOfLock) {
  for (const std::int32_t shotgun : {1, 0}) {
    SCOPED_TRACE(shotgun);
    CheckEpoch e(kSix, 4);
    LegacyContext& c = *e.c;
    c.settings.shotgun = shotgun;
    EXPECT_EQ(CheckResiduals(c, 4, 0, 3, 0.0), kChecksPassed);
    EXPECT_TRUE(reports().log->All().empty());
    const std::int32_t not_fixed = c.lists.not_fixed;
    EXPECT_EQ(CheckResiduals(c, 4, 1, 3, 0.0), kChecksRestart);
    EXPECT_EQ(e.Said("Filter Reset. Inducing total loss of lock, can be disabled from advanced "
                     "options"),
              shotgun);
    EXPECT_EQ(c.repair.restart_pending, shotgun);
    EXPECT_EQ(c.lists.disturbed_epochs, shotgun);
    EXPECT_EQ(c.lists.not_fixed, not_fixed + shotgun);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(e.Channel(i).slip_count, static_cast<std::uint32_t>(shotgun)) << i;
    }
    EXPECT_EQ(c.lists.state_count, 4);
  }
}

// Five satellites go to the combined check at once: a 60 m blunder on one
// C/A code, the ambiguities known. Leaving that satellite out of the code
// and carrier solution leaves nothing (noise-free), leaving out any other
// leaves the blunder's code RMS; the repair omits it and the epoch goes on.
TEST(LegacyResidualChecks, FiveSatellitesReachTheCombinedCheck) {
  CheckEpoch e(kSix, 5);
  ASSERT_TRUE(e.ok);
  LegacyContext& c = *e.c;
  c.filter.var_range = 0.09;
  c.filter.var_phase = 6.25e-6;
  build_variance_matrices(c);
  e.Offset({0.0, 0.0, 0.0}, {0.0, 0.0, 0.0});
  save_mirror(c);
  c.tables.remote_meas[14].ca_range += 60.0;
  ASSERT_EQ(filter_update(c, 4, -1), kUpdateDone);
  EXPECT_EQ(CheckResiduals(c, 5, 2, 4, 0.0), kChecksPassed);
  EXPECT_EQ(reports().log->CountStarting("Combined Soln: Rel Passed: "), 1);
  const std::string passed = e.First("Combined Soln: Rel Passed: ");
  EXPECT_EQ(passed.substr(passed.rfind(' ') + 1), "14") << passed;
  EXPECT_LT(e.PositionError(), 0.01);  // m
  EXPECT_EQ(e.Channel(2).slip_count, 1u);
  EXPECT_EQ(c.repair.restart_pending, 0);
  EXPECT_EQ(c.lists.state_count, 5);
}

// A geometry the code solution cannot invert (every satellite at one
// elevation, so no double difference sees the height): the leave-one-out
// solution fails, the remote goes to the master and the epoch ends with 8.
TEST(LegacyResidualChecks, FailedLeaveOneOutResetsThePosition) {
  constexpr SatSpec kRing[] = {{5, 40, 0, 0},    {9, 40, 60, 0},   {14, 40, 120, 0},
                               {21, 40, 180, 0}, {25, 40, 240, 0}, {29, 40, 300, 0}};
  CheckEpoch e(kRing, 6);
  ASSERT_TRUE(e.ok);
  LegacyContext& c = *e.c;
  e.Offset({0.5, 0.0, 0.0}, {0.0, 0.0, 0.0});
  save_mirror(c);
  EXPECT_EQ(CheckResiduals(c, 6, 2, 5, 0.0), kChecksRepaired);
  EXPECT_EQ(e.Said("LSQ failed in C/A error rejection"), 1);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(c.remote.pos[k], c.master.pos[k]);
  EXPECT_EQ(c.repair.restart_pending, 0);
}

}  // namespace
