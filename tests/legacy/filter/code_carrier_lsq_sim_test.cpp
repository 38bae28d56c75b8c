// The code and carrier least squares on simulated epochs (3 km, the GPS
// and GLONASS satellites above 5 degrees, no atmosphere) with the float
// ambiguity terms set from the simulator's integers: every epoch from 5 m
// off, against the true antenna point. Noise-free the carriers land on it to
// the millimetre with no carrier residual; with 0.3 m codes and 2.5 mm
// carriers within a few millimetres and a sigma of that size.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "gnss/core/constants.h"
#include "gnss/ephem/ephemeris_records.h"
#include "legacy/filter/code_carrier_lsq.h"
#include "legacy/filter/sat_positions.h"
#include "legacy/filter/sat_tables.h"
#include "tests/legacy/filter/legacy_sim_set.h"
#include "tests/legacy/filter/lsq_sim_support.h"

namespace {

constexpr double kCarrierSd = 0.0025;  // m, each one-way carrier
constexpr double kCodeSd = 0.3;        // m, each one-way code

std::string Scenario(const std::string& noise) {
  return "start = 2026-04-14 10:00:00\ninterval = 1\nduration = 300\n" + noise +
         "mask = 5\nglonass = on\n"
         "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
         "station = r\nrole = remote\nmark = 47.27 8.52 455.3\nantenna = 1.8\nreceiver = 1\n"
         "clock = -3.7e-4 1e-7\n";
}

struct CclRun {
  int epochs = 0;
  int fewest = 99;                 // carrier rows of the smallest state list
  double worst = 0.0, sum2 = 0.0;  // m, 3D error
  double worst_carrier_rms = 0.0;  // m
  double sigma_sum = 0.0;
};

CclRun Drive(const legacy_test::SimSet& set) {
  CclRun run;
  const sim::SimTruth& truth = set.result.truth;
  auto owned = std::make_unique<LegacyContext>(nullptr);
  LegacyContext& c = *owned;
  EXPECT_EQ(legacy_test::PrepareSimContext(set, c, 3), "");  // TROPO_MODEL OFF
  EXPECT_TRUE(legacy_test::TakeLsqStorage(c, kCodeSd, 0.05));
  alloc_sat_table(c, c.tables.saved_channels, kSatSlots, "satellite");
  EXPECT_EQ(alloc_ccl_matrices(c), 0);
  // Double-difference variances: four one-way variances each.
  c.filter.var_range = 4.0 * kCodeSd * kCodeSd;
  c.filter.var_phase = 4.0 * kCarrierSd * kCarrierSd;
  const sim::Vec3 arp = truth.stations[1].arp_ecef;
  const double point[3] = {arp.x, arp.y, arp.z};
  while (legacy_test::NextLsqEpoch(c)) {
    const std::int64_t k =
        (std::llround(c.lists.epoch_time * 1000.0) - std::llround(truth.first_epoch.sow * 1000.0)) /
        truth.interval_ms;
    std::copy(point, point + 3, c.remote.pos);
    calc_sat_positions(c);
    const std::int32_t count = legacy_test::FillStateList(c);
    // The float ambiguity term that the exact carriers imply: -(l_i dN_i -
    // l_b dN_b), dN the remote's integer less the master's and its line-up
    // offset of 1000 p cycles, l the satellite's wavelength.
    int amb = 0;
    auto single = [&](std::uint32_t prn, double* metres) {
      const sim::TruthAmbiguity* r = truth.AmbiguityAt(1, static_cast<int>(prn), 1, k);
      const sim::TruthAmbiguity* m = truth.AmbiguityAt(0, static_cast<int>(prn), 1, k);
      if (r == nullptr || m == nullptr) return false;
      const GlnEphRecord* gln = c.tables.master_meas[prn].gln_eph;
      const double lambda = kSpeedOfLight / (gln != nullptr ? gln->l1_freq : kGpsL1Freq);
      *metres = lambda * static_cast<double>(r->integer - m->integer - 1000 * prn);
      return true;
    };
    double base_term = 0.0;
    EXPECT_TRUE(single(c.lists.dd_prn_list[0], &base_term)) << k;
    for (std::int32_t i = 1; i < count; ++i) {
      const std::uint32_t prn = c.lists.dd_prn_list[i];
      double term = 0.0;
      if (!single(prn, &term)) continue;
      c.tables.channels[prn].float_amb = -(term - base_term);
      ++amb;
    }
    EXPECT_EQ(amb, count - 1) << k;
    run.fewest = std::min(run.fewest, amb);

    for (double& x : c.remote.pos) x += 5.0 / std::sqrt(3.0);
    double code_rms = -1.0, carrier_rms = -1.0, sigma = -1.0;
    EXPECT_EQ(RunCodeCarrierLsq(c, 1, 1, 0.5, -1, &code_rms, &carrier_rms, &sigma), kCclConverged)
        << k;
    const double e =
        std::hypot(c.remote.pos[0] - arp.x, c.remote.pos[1] - arp.y, c.remote.pos[2] - arp.z);
    ++run.epochs;
    run.worst = std::max(run.worst, e);
    run.sum2 += e * e;
    run.worst_carrier_rms = std::max(run.worst_carrier_rms, carrier_rms);
    run.sigma_sum += sigma;
  }
  return run;
}

TEST(LegacyCodeCarrierLsqSim, NoiseFreeLandsOnTheTruth) {
  legacy_test::SimSet set;
  ASSERT_EQ(legacy_test::MakeSimSet(Scenario("noise = off\n"), &set), "");
  const CclRun run = Drive(set);
  EXPECT_EQ(run.epochs, 301);
  EXPECT_GE(run.fewest, 16);               // carrier rows: 17 satellites or more
  EXPECT_LT(run.worst, 0.001);             // m
  EXPECT_LT(run.worst_carrier_rms, 1e-4);  // m
}

TEST(LegacyCodeCarrierLsqSim, NoisyCarriersWithinMillimetres) {
  legacy_test::SimSet set;
  const std::string noise = "noise = " + std::to_string(kCodeSd) + " " +
                            std::to_string(kCarrierSd / kDdL1Wavelength) + " 0.05\n";
  ASSERT_EQ(legacy_test::MakeSimSet(Scenario(noise), &set), "");
  const CclRun run = Drive(set);
  ASSERT_EQ(run.epochs, 301);
  // Double-difference carriers of 5 mm on 17 satellites or more: a few mm
  // in 3D, and the sigma tells the scatter.
  const double rms = std::sqrt(run.sum2 / run.epochs);
  const double sigma = run.sigma_sum / run.epochs;
  EXPECT_LT(rms, 0.006);        // m, 3D
  EXPECT_LT(run.worst, 0.015);  // m
  EXPECT_GT(sigma, 0.002);      // m
  EXPECT_LT(sigma, 0.006);      // m
  EXPECT_GT(rms, 0.5 * sigma);
  EXPECT_LT(rms, 1.5 * sigma);
}

}  // namespace
