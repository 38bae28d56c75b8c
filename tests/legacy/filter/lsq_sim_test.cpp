// The code and Doppler least squares on simulated epochs (3 km, 9 GPS and
// 9 or 10 GLONASS above 5 degrees, no atmosphere, the remote's clock drifting 1e-7 s/s) against the
// simulator's truth: noise-free to the millimetre, static and moving; with
// the default noise over 30 minutes within the accuracy of the codes and
// Dopplers.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "legacy/filter/code_lsq.h"
#include "legacy/filter/doppler_velocity.h"
#include "legacy/filter/sat_positions.h"
#include "tests/legacy/filter/legacy_sim_set.h"
#include "tests/legacy/filter/lsq_sim_support.h"

namespace {

constexpr const char kStations[] =
    "mask = 5\nglonass = on\n"
    "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
    "station = r\nrole = remote\nmark = 47.27 8.52 455.3\nantenna = 1.8\nreceiver = 1\n"
    "clock = -3.7e-4 1e-7\n";

std::string Scenario(const char* head, const char* remote_tail = "") {
  return std::string("start = 2026-04-14 10:00:00\ninterval = 1\n") + head + kStations +
         remote_tail;
}

double Gap(const double a[3], const sim::Vec3& b) {
  return std::hypot(a[0] - b.x, a[1] - b.y, a[2] - b.z);
}

std::int64_t TruthEpoch(const LegacyContext& c, const sim::SimTruth& truth) {
  return (std::llround(c.lists.epoch_time * 1000.0) -
          std::llround(truth.first_epoch.sow * 1000.0)) /
         truth.interval_ms;
}

struct DriveResult {
  int epochs = 0;
  int glonass_rows = 0;  // GLONASS entries of the state lists
  int fewest = 99;       // satellites of the smallest state list
  double worst_pos = 0.0, worst_vel = 0.0;
  double sum_pos2 = 0.0, sum_vel2 = 0.0;
};

// Every epoch: the remote placed at its true antenna point for the
// satellite computations, then moved by `offset` m (each axis) before the
// code solution; the Doppler velocity from rest at the true point.
DriveResult Drive(const legacy_test::SimSet& set, double code_sd, double doppler_sd,
                  double offset) {
  DriveResult run;
  const sim::SimTruth& truth = set.result.truth;
  auto c = std::make_unique<LegacyContext>(nullptr);
  EXPECT_EQ(legacy_test::PrepareSimContext(set, *c, 3), "");  // TROPO_MODEL OFF
  EXPECT_TRUE(legacy_test::TakeLsqStorage(*c, code_sd, doppler_sd));
  while (legacy_test::NextLsqEpoch(*c)) {
    const std::int64_t k = TruthEpoch(*c, truth);
    const sim::TruthMotion* motion = truth.MotionAt(k, 1);
    const sim::Vec3 arp = motion != nullptr ? motion->arp : truth.stations[1].arp_ecef;
    const sim::Vec3 vel = motion != nullptr ? motion->velocity : sim::Vec3{};
    const double point[3] = {arp.x, arp.y, arp.z};
    std::copy(point, point + 3, c->remote.pos);
    calc_sat_positions(*c);
    const std::int32_t count = legacy_test::FillStateList(*c);
    run.fewest = std::min(run.fewest, static_cast<int>(count));
    for (int i = 1; i < count; ++i) run.glonass_rows += c->lists.dd_prn_list[i] > 32 ? 1 : 0;

    double v[3] = {0.0, 0.0, 0.0};
    EXPECT_EQ(doppler_velocity(*c, v, 1.0), kDopplerSolved) << k;
    const double dv = std::hypot(v[0] - vel.x, v[1] - vel.y, v[2] - vel.z);

    for (double& x : c->remote.pos) x += offset;
    double rms = 0.0;
    EXPECT_EQ(lsq_code_solution_rms(*c, 0, -1, &rms), kLsqSolved) << k;
    const double dp = Gap(c->remote.pos, arp);

    ++run.epochs;
    run.worst_pos = std::max(run.worst_pos, dp);
    run.worst_vel = std::max(run.worst_vel, dv);
    run.sum_pos2 += dp * dp;
    run.sum_vel2 += dv * dv;
  }
  return run;
}

TEST(LegacyLsqSim, NoiseFreeGivesTheTruth) {
  const struct {
    const char* name;
    std::string scenario;
  } cases[] = {
      {"static", Scenario("duration = 120\nnoise = off\n")},
      {"moving at 5 m/s", Scenario("duration = 120\nnoise = off\n", "path = line 45 5\n")},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    legacy_test::SimSet set;
    ASSERT_EQ(legacy_test::MakeSimSet(k.scenario, &set), "");
    const DriveResult run = Drive(set, 0.3, 0.05, 30.0);
    EXPECT_EQ(run.epochs, 121);
    EXPECT_GE(run.fewest, 18);  // 9 GPS and 9 GLONASS or more
    EXPECT_GT(run.glonass_rows, 0);
    EXPECT_LT(run.worst_pos, 0.001);  // m
    EXPECT_LT(run.worst_vel, 0.001);  // m/s
  }
}

TEST(LegacyLsqSim, NoisyHalfHourWithinTheMeasurementAccuracy) {
  legacy_test::SimSet set;
  ASSERT_EQ(legacy_test::MakeSimSet(Scenario("duration = 1799\nnoise = 0.3 0.003 0.05\n"), &set),
            "");
  const DriveResult run = Drive(set, 0.3, 0.05, 0.0);
  ASSERT_EQ(run.epochs, 1800);
  EXPECT_LT(std::sqrt(run.sum_pos2 / run.epochs), 1.5);   // m, 3D
  EXPECT_LT(std::sqrt(run.sum_vel2 / run.epochs), 0.05);  // m/s, 3D
}

}  // namespace
