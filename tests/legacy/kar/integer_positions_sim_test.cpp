// Integer positions beside a legacy float run: a static remote 3 km from
// the master, GPS and GLONASS at 1 Hz, code 0.3 m, carrier 2 mm, no
// atmosphere. After 10 minutes of float processing the best intersection
// carries the simulator's GPS integers (as the search holds them: the
// negatives of the truth's double-difference integers) and no GLONASS
// integer; loading it must fix the GPS ambiguities at N lambda and bring
// the float position to the truth, allocating nothing (counted by the
// replaced operator new).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "gnss/core/last_error.h"
#include "legacy/filter/dd_dop.h"
#include "legacy/filter/rel_iono.h"
#include "legacy/filter/sat_tables.h"
#include "legacy/kar/integer_positions.h"
#include "legacy/kar/otf_search.h"
#include "tests/legacy/filter/float_drive.h"
#include "tests/legacy/filter/legacy_sim_set.h"
#include "tests/legacy/filter/message_capture.h"
#include "tests/support/allocation_count.h"
#include "tools/simulator/sim_truth.h"

namespace {

constexpr double kLambda1 = 0.190293672798;  // m, nominal L1 wavelength of the double differences
constexpr double kAmbVar = 1.0e-7;           // m^2, the loaded ambiguities' variance

std::string Scenario() {
  return std::string("start = 2026-04-14 12:00:00\ninterval = 1\nduration = 629\nnoise = 0.3 ") +
         std::to_string(0.002 / kLambda1) +
         " 0.05\nmask = 7\nglonass = on\n"
         "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
         "station = r\nrole = remote\nmark = 47.27 8.52 455.3\nantenna = 1.8\nreceiver = 1\n"
         "clock = -3.7e-4 1e-7\n";
}

std::int64_t TruthEpoch(const sim::SimTruth& truth, double t) {
  return (std::llround(t * 1000.0) - std::llround(truth.first_epoch.sow * 1000.0)) /
         truth.interval_ms;
}

double Error(const LegacyContext& c, const sim::Vec3& arp, const double* p) {
  (void)c;
  return std::hypot(p[0] - arp.x, p[1] - arp.y, p[2] - arp.z);
}

// The best intersection at the current epoch: the float position and the
// GPS satellites' truth integers in state-list order (GLONASS 0).
std::vector<std::int32_t> LoadBest(LegacyContext& c, const sim::SimTruth& truth) {
  const std::uint32_t base = c.lists.dd_prn_list[0];
  const auto dd =
      sim::DdIntegers(truth, 0, 1, static_cast<int>(base), TruthEpoch(truth, c.lists.epoch_time));
  qs_intersection& best = c.tables.qs_table[0];
  best = qs_intersection{};
  for (int i = 0; i < 3; ++i) best.pos[i] = c.remote.pos[i];
  c.otf.listed_count = 0;
  std::vector<std::int32_t> gps;
  for (int k = 1; k < c.lists.state_count; ++k) {
    const auto prn = static_cast<std::int32_t>(c.lists.dd_prn_list[k]);
    const int j = c.otf.listed_count++;
    c.otf.listed[j] = prn;
    if (prn > 32) continue;
    for (const sim::DdInteger& d : dd) {
      if (d.prn != prn) continue;
      best.amb[j] = static_cast<std::int32_t>(-d.l1);
      best.amb_l2[j] = static_cast<std::int32_t>(-d.l2);
      gps.push_back(prn);
    }
  }
  return gps;
}

// The working covariance as the KAR restore starts it again before it
// loads the integers: position 4.0 m^2, velocity 25.0 m^2/s^2, ambiguities
// 1.0e10, uncorrelated; P+ the same.
void RestartCovariance(LegacyContext& c) {
  for (int i = 0; i < kMaxStates; ++i) {
    for (int j = 0; j < kMaxStates; ++j) c.matrices.P[i][j] = 0.0;
    c.matrices.P[i][i] = i < 3 ? 4.0 : i < 6 ? 25.0 : i == 6 ? 0.0 : 1.0e10;
  }
  for (int i = 0; i < kMaxStates; ++i) {
    for (int j = 0; j < kMaxStates; ++j) c.matrices.P_post[i][j] = c.matrices.P[i][j];
  }
}

class IntegerPositionsSim : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    set_ = new legacy_test::SimSet;
    ASSERT_EQ(legacy_test::MakeSimSet(Scenario(), set_), "");
  }
  static void TearDownTestSuite() {
    delete set_;
    set_ = nullptr;
  }

  // The float run to 600 s.
  void Float(legacy_test::FloatDrive& drive) {
    LegacyContext& c = drive.c;
    alloc_sat_table(c, c.tables.qs_table, kQsCandidates, "quick static intersection");
    ASSERT_EQ(alloc_position_update(c), 0);
    ASSERT_EQ(alloc_otf_search(c), 0);
    ASSERT_EQ(alloc_dd_dop(c, 1.0), 0);
    double first = -1.0;
    while (drive.Next()) {
      if (first < 0.0) first = c.lists.epoch_time;
      if (c.lists.epoch_time - first >= 600.0) return;
      drive.End();
    }
    FAIL() << "the run ended before 600 s";
  }

  // Ten more epochs; the float position's 3D error at the last (m).
  double TenMore(legacy_test::FloatDrive& drive) {
    drive.End();
    for (int i = 0; i < 10; ++i) {
      EXPECT_TRUE(drive.Next());
      drive.End();
    }
    return Error(drive.c, Arp(), drive.c.remote.pos);
  }

  // The ambiguity states: GPS at N lambda with amb_var, GLONASS float (its
  // float ambiguity cleared only by the recalculation).
  void ExpectLoaded(const LegacyContext& c, bool cleared) {
    const qs_intersection& best = c.tables.qs_table[0];
    for (int k = 1; k < c.lists.state_count; ++k) {
      SCOPED_TRACE(k);
      const channel_rec& ch = c.tables.channels[c.lists.dd_prn_list[k]];
      if (best.amb[k - 1] != 0) {
        EXPECT_NEAR(ch.float_amb, best.amb[k - 1] * kLambda1, 1e-9);
        EXPECT_EQ(c.matrices.P[6 + k][6 + k], kAmbVar);
      } else {
        if (cleared) {
          EXPECT_EQ(ch.float_amb, 0.0);
        }
        EXPECT_EQ(c.matrices.P[6 + k][6 + k], 1.0e10);
      }
    }
  }

  static sim::Vec3 Arp() { return set_->result.truth.stations[1].arp_ecef; }
  static legacy_test::SimSet* set_;
};

legacy_test::SimSet* IntegerPositionsSim::set_ = nullptr;

TEST_F(IntegerPositionsSim, RecalcWithTheTruthIntegers) {
  legacy_test::FloatDrive drive(*set_, legacy_test::Drive{});
  Float(drive);
  LegacyContext& c = drive.c;
  const std::vector<std::int32_t> gps = LoadBest(c, set_->result.truth);
  ASSERT_GE(gps.size(), 7u);
  double x = c.remote.pos[0], y = c.remote.pos[1], z = c.remote.pos[2];
  test_support::StartCountingAllocations();
  ASSERT_EQ(recalc_integer_positions(c, &x, &y, &z, 1, kAmbVar, 0.0), 0) << GetLastErrorText();
  EXPECT_EQ(test_support::StopCountingAllocations(), 0);
  const double p[3] = {x, y, z};
  EXPECT_LE(Error(c, Arp(), p), 0.01);  // m: one epoch's integer position
  ExpectLoaded(c, true);
  EXPECT_LE(TenMore(drive), 0.005);
}

TEST_F(IntegerPositionsSim, RestoreWithL2UnderTheRelativeModel) {
  legacy_test::Drive d;
  d.rel_iono = true;
  legacy_test::FloatDrive drive(*set_, d);
  LegacyContext& c = drive.c;
  c.settings.dual_frequency = 1;
  c.settings.iono_model = 1;
  c.settings.iono_dist = 2000.0;  // m, below the 3 km baseline
  Float(drive);
  ASSERT_EQ(c.run.rel_iono_engaged, 1);
  const std::vector<std::int32_t> gps = LoadBest(c, set_->result.truth);
  ASSERT_GE(gps.size(), 7u);
  c.lists.not_fixed = 1;
  RestartCovariance(c);
  double x = 0.0, y = 0.0, z = 0.0;
  test_support::StartCountingAllocations();
  restore_integer_position(c, &x, &y, &z, 1, kAmbVar, static_cast<std::int32_t>(gps.size()),
                           gps.data(), 1);
  EXPECT_EQ(test_support::StopCountingAllocations(), 0);
  const double p[3] = {x, y, z};
  // The re-solution removes each satellite's delay estimated from its L1
  // and L2 carriers, which carry about three times the L1 noise: 1.7 cm
  // here, from one epoch of 2 mm carriers.
  EXPECT_LE(Error(c, Arp(), p), 0.03);
  EXPECT_LE(Error(c, Arp(), c.remote.pos), 0.03);  // m, observed there with 0.1 m^2
  EXPECT_EQ(c.lists.not_fixed, 0);
  ExpectLoaded(c, false);
  // With L2 each loaded satellite has its reference at this epoch.
  for (std::int32_t prn : gps) {
    EXPECT_EQ(c.tables.channels[static_cast<std::uint32_t>(prn)].rel_iono_active, 1);
    EXPECT_EQ(c.tables.channels[static_cast<std::uint32_t>(prn)].corrected_ok, 1u);
  }
  // The corrected carriers then hold each epoch's delay from the two
  // carriers with the integers (the reference epoch's noise cancels), so
  // the static position averages noise of about 1 cm per epoch from a
  // 0.1 m^2 start: 8 mm after 10 epochs.
  EXPECT_LE(TenMore(drive), 0.015);
}

// Three satellites are too few to solve a position: the intersection's
// stays, the filter's remote is not moved, the three are loaded.
TEST_F(IntegerPositionsSim, RestoreWithThreeSatellites) {
  legacy_test::FloatDrive drive(*set_, legacy_test::Drive{});
  Float(drive);
  LegacyContext& c = drive.c;
  std::vector<std::int32_t> gps = LoadBest(c, set_->result.truth);
  gps.resize(3);
  qs_intersection& best = c.tables.qs_table[0];
  best.pos[0] += 0.25;  // m, off the float position
  const double remote[3] = {c.remote.pos[0], c.remote.pos[1], c.remote.pos[2]};
  double x = 0.0, y = 0.0, z = 0.0;
  restore_integer_position(c, &x, &y, &z, 1, kAmbVar, 3, gps.data(), 0);
  EXPECT_EQ(x, best.pos[0]);
  EXPECT_EQ(y, best.pos[1]);
  EXPECT_EQ(z, best.pos[2]);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c.remote.pos[i], remote[i]);
  int loaded = 0;
  for (int k = 1; k < c.lists.state_count; ++k) {
    loaded += c.matrices.P[6 + k][6 + k] == kAmbVar ? 1 : 0;
  }
  EXPECT_EQ(loaded, 3);
}

// The failures: a state list that cannot make the epoch's satellite list
// leaves the filter's ambiguities alone (1); a restore that cannot solve
// marks the ambiguities float; a PRN outside the state list stops it.
TEST_F(IntegerPositionsSim, Failures) {
  legacy_test::FloatDrive drive(*set_, legacy_test::Drive{});
  Float(drive);
  LegacyContext& c = drive.c;
  std::vector<std::int32_t> gps = LoadBest(c, set_->result.truth);
  const std::uint32_t kept = c.lists.dd_prn_list[2];
  const double amb = c.tables.channels[c.lists.dd_prn_list[1]].float_amb;
  const double var = c.matrices.P[7][7];
  c.lists.dd_prn_list[2] = 0;  // a hole in the list
  double x = c.remote.pos[0], y = c.remote.pos[1], z = c.remote.pos[2];
  EXPECT_EQ(recalc_integer_positions(c, &x, &y, &z, 1, kAmbVar, 0.0), 1);
  EXPECT_EQ(c.tables.channels[c.lists.dd_prn_list[1]].float_amb, amb);
  EXPECT_EQ(c.matrices.P[7][7], var);

  legacy_test::MessageCapture log(c);
  c.lists.not_fixed = 0;
  restore_integer_position(c, &x, &y, &z, 1, kAmbVar, static_cast<std::int32_t>(gps.size()),
                           gps.data(), 0);
  EXPECT_EQ(log.Count("Warning: Re-calculating position failed"), 1);
  EXPECT_EQ(log.Count("Error: Error in otf filling"), 1);

  c.lists.dd_prn_list[2] = kept;
  gps.push_back(77);
  restore_integer_position(c, &x, &y, &z, 0, kAmbVar, static_cast<std::int32_t>(gps.size()),
                           gps.data(), 0);
  EXPECT_EQ(log.Count("Error: Satellite 77 not found, errors may occur"), 1);
  EXPECT_EQ(c.lists.not_fixed, 1);
}

}  // namespace
