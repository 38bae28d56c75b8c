// The slip test on a hand-made baseline (slip_bench.h): the satellites'
// single differences are set by hand, so every double difference, FINE
// value and Doppler misclosure below is known without the code: FINE
// repairs and slips, the Doppler test standing and moving, the common slip
// of the base and its undo, the lock indicators, long gaps, the L2 tests,
// carried ambiguities of a new base, the cleared covariance, lock times and
// the static occupation.
#include <gtest/gtest.h>

#include <cmath>

#include "gnss/core/last_error.h"
#include "legacy/filter/cycle_slip.h"
#include "tests/legacy/filter/slip_bench.h"

namespace {

using legacy_test::SlipBench;

constexpr double kReset = 1.0e10;  // m^2, a reset ambiguity's variance
constexpr double kF1 = 1575.42e6, kF2 = 1227.6e6;
constexpr double kIfL1 = kF1 * kF1 / (kF1 * kF1 - kF2 * kF2);  // iono-free cycles per L1 cycle

// A bench after its first epoch (all satellites new) and one second on,
// every state satellite continuing.
void Prime(SlipBench& b, std::int32_t kinematic = 0, double dt = 1.0) {
  ASSERT_EQ(dd_cycle_slip(*b.c, 0, 0, 0, kinematic), kSlipNoBaseSlip);
  b.Next(dt);
  b.Continue();
  b.log.Clear();
}

// Prime on L1, L2 and iono-free carriers of every satellite, the
// ionospheric model given, the static epochs tested by the Doppler.
void PrimeDualFrequency(SlipBench& b, std::int32_t model) {
  b.c->settings.iono_model = model;
  b.c->settings.static_cycle_test = 0;
  for (int i = 0; i < kListEntries && b.Prn(i) != 0; ++i) {
    b.sdif[b.Prn(i)] = 50.0 + b.Prn(i);
    b.sd2[b.Prn(i)] = 80.0 + b.Prn(i);
  }
  b.Fill();
  Prime(b);
}

// DD L1 of a satellite against the bench's base, cycles.
double Dd(const SlipBench& b, std::uint32_t prn) { return b.sd1[prn] - b.sd1[b.Prn(0)]; }

TEST(LegacyCycleSlip, FineTestRepairsNearIntegersAndResetsTheRest) {
  // DPH = -(change of the DD L1): a DD falling by 3.02 cycles is a FINE
  // value of +3.02, 0.02 from the integer 3.
  const struct {
    double change;  // cycles added to PRN 7's single difference
    std::int32_t repair;
    double repaired;  // 0: a slip
    const char* message;
  } cases[] = {
      {-3.02, 1, 3.0, "    Cycle slip of 3.02 corrected by 3.0 on prn 7 (sub: 0.02000)"},
      {3.02, 1, -3.0, "    Cycle slip of -3.02 corrected by -3.0 on prn 7 (sub: 0.02000)"},
      {-3.05, 1, 0.0, "Warning: FINE cycle slip on 7, DPH = 3.05  DT:1.0"},
      {-3.02, 0, 0.0, "Warning: FINE cycle slip on 7, DPH = 3.02  DT:1.0"},
      {-0.99, 1, 1.0, "    Cycle slip of 0.99 corrected by 1.0 on prn 7 (sub: 0.01000)"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.message);
    SlipBench b({5, 7, 9, 12});
    Prime(b);
    b.sd1[7] += k.change;
    b.Fill();
    EXPECT_EQ(dd_cycle_slip(*b.c, k.repair, 0, 0, 0), kSlipNoBaseSlip);
    EXPECT_TRUE(b.Has(k.message));
    const channel_rec& ch = b.Ch(7);
    if (k.repaired != 0.0) {
      EXPECT_EQ(b.c->slips.repair[7], k.repaired);
      EXPECT_EQ(ch.fine_repair, k.repaired);
      EXPECT_NEAR(ch.dd_phase, Dd(b, 7) + k.repaired, 1e-9);
      EXPECT_EQ(ch.status, 0);
      EXPECT_EQ(ch.slip_count, 0u);
      EXPECT_EQ(b.P(7, 7), SlipBench::kAmbVar);
    } else {
      EXPECT_EQ(ch.status, 2);
      EXPECT_EQ(ch.slip_count, 1u);
      EXPECT_EQ(b.P(7, 7), kReset);
      EXPECT_EQ(b.P(0, 7), 0.0);
    }
    // The others stood still.
    for (std::uint32_t p : {9u, 12u}) {
      EXPECT_EQ(b.Ch(p).status, 0);
      EXPECT_NEAR(b.Ch(p).dd_phase, Dd(b, p), 1e-9);
    }
  }
}

// FINE runs for GPS PRNs only; a GLONASS PRN of a static epoch gets the
// Doppler test, which lets 3 cycles pass (CYCLE_TOL 10) and catches 12.
TEST(LegacyCycleSlip, GlonassGetsTheDopplerTestInStaticEpochs) {
  for (double change : {-3.0, 12.0}) {
    SlipBench b({5, 7, 40});
    Prime(b);
    b.sd1[40] += change;
    b.Fill();
    EXPECT_EQ(dd_cycle_slip(*b.c, 1, 0, 0, 0), kSlipNoBaseSlip);
    EXPECT_EQ(b.Ch(40).slip_count, change > 10.0 ? 1u : 0u) << change;
    EXPECT_EQ(b.c->slips.repair[40], 0.0);
    EXPECT_EQ(b.Has("Warning: DOPPLER cycle slip on 40, DPH = 12.00"), change > 10.0);
  }
}

// Kinematic epochs: the carrier against the mean DD Doppler over the step,
// the tolerance 30 x CYCLE_TOL = 300 cycles. Constant Dopplers predict the
// carriers exactly.
TEST(LegacyCycleSlip, KinematicDopplerTest) {
  for (double slip : {0.0, 290.0, 500.0}) {
    SCOPED_TRACE(slip);
    SlipBench b({5, 7, 9, 12});
    b.dop[5] = -210.0;
    b.dop[7] = 340.0;
    b.dop[9] = 1250.5;
    b.dop[12] = -3100.25;
    b.Fill();
    Prime(b, 1);
    b.sd1[9] += slip;
    b.Fill();
    EXPECT_EQ(dd_cycle_slip(*b.c, 0, 0, 0, 1), kSlipNoBaseSlip);
    EXPECT_EQ(b.Ch(9).slip_count, slip > 300.0 ? 1u : 0u);
    EXPECT_EQ(b.Ch(7).slip_count + b.Ch(12).slip_count, 0u);
    if (slip > 300.0) {
      EXPECT_TRUE(b.Has("Warning: DOPPLER cycle slip on 9, DPH = 500.00"));
      EXPECT_EQ(b.P(8, 8), kReset);
    } else {
      EXPECT_TRUE(b.log.All().empty());
    }
  }
}

// The base slips: every double difference moves alike. The satellites get
// back what they had and the epoch is given up; sizes that disagree, or
// too few of them, are slips of the satellites.
TEST(LegacyCycleSlip, CommonSlipIsTheBases) {
  const struct {
    const char* name;
    std::int32_t static_test;
    std::int32_t cycle_test;
    double base, s7, s9, s12;  // cycles added to the single differences
    std::int32_t result;
  } cases[] = {
      {"Doppler test, base +40", 0, 2, 40.0, 0.0, 0.0, 0.0, kSlipOnBase},
      {"FINE test, base -8", 3, 2, -8.0, 0.0, 0.0, 0.0, kSlipOnBase},
      {"sizes 40, 100, 300 disagree", 0, 2, 0.0, 40.0, 100.0, 300.0, kSlipNoBaseSlip},
      {"two of three", 0, 2, 0.0, 40.0, 40.0, 0.0, kSlipNoBaseSlip},
      {"LOCKTIME alone: no common test", 3, 1, -8.0, 0.0, 0.0, 0.0, kSlipNoBaseSlip},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    SlipBench b({5, 7, 9, 12});
    b.c->settings.static_cycle_test = k.static_test;
    b.c->settings.cycle_test = k.cycle_test;
    Prime(b);
    b.Ch(12).slip_count = 3;  // counters from before
    b.c->tables.saved_channels[12].slip_count = 3;
    b.sd1[5] += k.base;
    b.sd1[7] += k.s7;
    b.sd1[9] += k.s9;
    b.sd1[12] += k.s12;
    b.Fill();
    EXPECT_EQ(dd_cycle_slip(*b.c, 0, 0, 0, 0), k.result);
    for (int i = 1; i <= 3; ++i) {
      const channel_rec& ch = b.Ch(b.Prn(i));
      const std::uint32_t before = b.Prn(i) == 12 ? 3u : 0u;
      if (k.result == kSlipOnBase) {
        EXPECT_EQ(ch.status, 0) << i;
        EXPECT_EQ(ch.slip_count, before) << i;
        EXPECT_EQ(b.P(6 + i, 6 + i), SlipBench::kAmbVar) << i;
      } else {
        const bool moved = (k.base != 0.0) || (i == 1 && k.s7 != 0.0) || (i == 2 && k.s9 != 0.0) ||
                           (i == 3 && k.s12 != 0.0);
        EXPECT_EQ(ch.slip_count, before + (moved ? 1u : 0u)) << i;
        EXPECT_EQ(b.P(6 + i, 6 + i), moved ? kReset : SlipBench::kAmbVar) << i;
      }
    }
    EXPECT_EQ(b.Ch(5).carried_amb_var, k.result == kSlipOnBase ? kReset : SlipBench::kAmbVar);
  }
}

// Iono-free model, hand values: a 7-cycle L1 slip of the base stays within
// CYCLE_TOL on L1 but moves every iono-free DD by 7 x 2.546 cycles; an L2
// slip of the base moves the iono-free DDs alone. Both are the base's: no
// satellite keeps a reset or a raised slip counter; the iono-free slips
// raised the L2 counters and they stay.
TEST(LegacyCycleSlip, IonoFreeBaseSlipsAreUndone) {
  const struct {
    const char* name;
    double l1, l2;  // cycles of the base's slip
  } cases[] = {{"7 cycles on L1", 7.0, 0.0}, {"20 cycles on L2", 0.0, 20.0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    SlipBench b({5, 7, 9, 12});
    PrimeDualFrequency(b, 2);
    b.sd1[5] += k.l1;
    b.sd2[5] += k.l2;
    b.sdif[5] += kIfL1 * (k.l1 - kF2 / kF1 * k.l2);
    b.Fill();
    EXPECT_EQ(dd_cycle_slip(*b.c, 0, 0, 1, 0), kSlipOnBase);
    for (int i = 1; i <= 3; ++i) {
      const channel_rec& ch = b.Ch(b.Prn(i));
      EXPECT_EQ(ch.slip_count, 0u);
      EXPECT_EQ(ch.status, 0);
      EXPECT_EQ(ch.l2_slip_count, 2u);  // the iono-free test and the L2 test
      EXPECT_EQ(b.P(6 + i, 6 + i), SlipBench::kAmbVar);
    }
    const double dph = std::fabs(kIfL1 * (k.l1 - kF2 / kF1 * k.l2));
    char text[128];
    std::snprintf(text, sizeof text, "Warning: Iono-free cycle slip on prn 9, DPH=%.2lf", dph);
    EXPECT_TRUE(b.Has(text));
  }
}

// L2 against the Doppler and the geometry-free change: a 1-cycle L2 slip
// stays within CYCLE_TOL and shows as x = -1575.42 / 1227.6 cycles, 50
// cycles do not. Only the iono-free model resets the ambiguity.
TEST(LegacyCycleSlip, SmallAndLargeL2Slips) {
  const struct {
    double slip;
    std::int32_t model;
    const char* message;
  } cases[] = {
      {1.0, 0, "Warning: Small L2 cycle slip on 7, DPH = -1.28"},
      {50.0, 0, "Warning: L2 cycle slip on 7, DPH = 50.00"},
      {1.0, 2, "Warning: Small L2 cycle slip on 7, DPH = -1.28"},
      {50.0, 2, "Warning: L2 cycle slip on 7, DPH = 50.00"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.message);
    SlipBench b({5, 7, 9, 12});
    PrimeDualFrequency(b, k.model);
    b.sd2[7] += k.slip;
    // The iono-free carrier of a 1-cycle L2 slip moves by 1.98 cycles,
    // within CYCLE_TOL; 50 cycles are an iono-free slip of their own.
    b.sdif[7] -= kIfL1 * kF2 / kF1 * k.slip;
    b.Fill();
    EXPECT_EQ(dd_cycle_slip(*b.c, 0, 0, 1, 0), kSlipNoBaseSlip);
    EXPECT_TRUE(b.Has(k.message));
    const channel_rec& ch = b.Ch(7);
    EXPECT_EQ(ch.slip_count, 0u);
    EXPECT_EQ(ch.status, k.model == 2 ? 2 : 0);
    EXPECT_EQ(b.P(7, 7), k.model == 2 ? kReset : SlipBench::kAmbVar);
    EXPECT_EQ(ch.l2_slip_count, k.model == 2 && k.slip > 10.0 ? 2u : 1u);
    EXPECT_EQ(b.Ch(9).l2_slip_count, 0u);
  }
  // Without all four L2 phases: the L2 counter, and the message with VERBOSE.
  SlipBench b({5, 7, 9});
  b.c->settings.verbose = 1;
  b.sd2[5] = b.sd2[7] = 81.0;
  b.Fill();
  Prime(b);
  EXPECT_EQ(dd_cycle_slip(*b.c, 0, 0, 1, 0), kSlipNoBaseSlip);
  EXPECT_TRUE(b.Has("DD L2 phase data not available for PRN 9"));
  EXPECT_EQ(b.Ch(9).l2_slip_count, 1u);
  EXPECT_EQ(b.Ch(7).l2_slip_count, 0u);
}

TEST(LegacyCycleSlip, LockIndicators) {
  {  // A satellite's lock falls at the remote.
    SlipBench b({5, 7, 9, 12});
    Prime(b);
    b.lock_r[9] = 20;
    b.Fill();
    EXPECT_EQ(dd_cycle_slip(*b.c, 0, 0, 0, 0), kSlipNoBaseSlip);
    EXPECT_TRUE(b.Has("Warning: LOCKTIME cycle slip on 9"));
    EXPECT_EQ(b.Ch(9).slip_count, 1u);
    EXPECT_EQ(b.P(8, 8), kReset);
  }
  {  // Reverse processing: a rising lock is the slip, a falling one is not.
    SlipBench b({5, 7, 9, 12});
    b.c->settings.reverse = 1;
    Prime(b, 0, -1.0);
    b.lock_m[7] = 120;
    b.lock_m[9] = 20;
    b.Fill();
    EXPECT_EQ(dd_cycle_slip(*b.c, 0, 0, 0, 0), kSlipNoBaseSlip);
    EXPECT_EQ(b.Ch(7).slip_count, 1u);
    EXPECT_EQ(b.Ch(9).slip_count, 0u);
  }
  {  // A FINE event disables the satellite's lock test.
    SlipBench b({5, 7, 9, 12});
    Prime(b);
    b.sd1[7] -= 2.01;
    b.lock_r[7] = 20;
    b.Fill();
    EXPECT_EQ(dd_cycle_slip(*b.c, 1, 0, 0, 0), kSlipNoBaseSlip);
    EXPECT_EQ(b.Ch(7).slip_count, 0u);
    EXPECT_EQ(b.c->slips.repair[7], 2.0);
  }
  {  // The base's lock falls: the base slipped, the satellites carry on.
    SlipBench b({5, 7, 9, 12});
    Prime(b);
    b.lock_m[5] = 30;
    b.sd1[12] += 40.0;
    b.Fill();
    EXPECT_EQ(dd_cycle_slip(*b.c, 0, 0, 0, 0), kSlipOnBase);
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(b.Ch(b.Prn(i)).status, 0);
      EXPECT_EQ(b.P(6 + i, 6 + i), SlipBench::kAmbVar);
    }
    EXPECT_EQ(b.c->slips.slips_found, 2u);  // PRN 12 and the base
  }
  {  // Every satellite's lock fell too, all high: the base cannot change.
    SlipBench b({5, 7, 9, 12});
    Prime(b);
    for (std::uint32_t p : {5u, 7u, 9u, 12u}) b.lock_r[p] = 3;
    b.Fill();
    EXPECT_EQ(dd_cycle_slip(*b.c, 0, 0, 0, 0), kSlipNoBaseSlip);
    EXPECT_TRUE(b.Has("Error: Unable to change base. Too many LOCKTIME cycle slips"));
    EXPECT_EQ(b.Ch(7).status, 2);
  }
}

// Above 300 s no test runs and every ambiguity restarts; 300 s is tested.
TEST(LegacyCycleSlip, LongGapsResetWithoutATest) {
  for (double gap : {300.0, 301.0}) {
    SlipBench b({5, 7, 9});
    ASSERT_EQ(dd_cycle_slip(*b.c, 0, 0, 0, 0), kSlipNoBaseSlip);
    b.Next(gap);
    b.Continue();
    b.sd1[7] += 400.0;
    b.Fill();
    b.log.Clear();
    EXPECT_EQ(dd_cycle_slip(*b.c, 0, 0, 0, 0), kSlipNoBaseSlip);
    EXPECT_EQ(b.Has("Resetting bias on PRN: 9"), gap > 300.0);
    EXPECT_EQ(b.Ch(9).slip_count, gap > 300.0 ? 1u : 0u);
    EXPECT_EQ(b.Ch(7).slip_count, 1u);  // the 400 cycles, or the gap
    EXPECT_EQ(b.Has("Warning: DOPPLER cycle slip on 7, DPH = 400.00"), gap <= 300.0);
  }
}

TEST(LegacyCycleSlip, NoBase) {
  SlipBench b({5, 7, 9});
  b.c->lists.dd_prn_list[0] = 0;
  EXPECT_EQ(dd_cycle_slip(*b.c, 0, 0, 0, 0), kSlipOnBase);
  EXPECT_STREQ(GetLastErrorText(), "Fatal Error: No base satellite in cycle slip detector");
}

// The run totals: slips found, and real while more than two satellites
// carried on.
TEST(LegacyCycleSlip, RunTotals) {
  SlipBench b({5, 7, 9, 12, 15, 20});
  b.c->settings.static_cycle_test = 0;
  Prime(b);
  b.sd1[7] += 40.0;
  b.sd1[9] += 15.0;
  b.Fill();
  EXPECT_EQ(dd_cycle_slip(*b.c, 0, 0, 0, 0), kSlipNoBaseSlip);
  EXPECT_EQ(b.c->slips.slips_found, 2u);
  EXPECT_EQ(b.c->slips.slips_real, 2u);
  b.Next(1.0);
  b.Continue();
  b.sd1[7] += 40.0;
  b.sd1[9] += 100.0;
  b.sd1[12] += 300.0;
  b.Fill();
  EXPECT_EQ(dd_cycle_slip(*b.c, 0, 0, 0, 0), kSlipNoBaseSlip);
  EXPECT_EQ(b.c->slips.slips_found, 5u);
  EXPECT_EQ(b.c->slips.slips_real, 2u);  // only two carried on
}

// A satellite carried to the new base 7: its saved double differences
// against 7 from the previous epoch's measurements (the single differences
// of 9 less those of 7, by hand), the ambiguity 9-5 less 7-5, the variance
// the sum of both carried variances.
TEST(LegacyCycleSlip, RebaseAgainstThePreviousMeasurements) {
  SlipBench b({5, 7, 9, 12});
  b.c->settings.static_cycle_test = 0;  // the carriers move with their Dopplers
  b.dop[7] = 100.0;
  b.dop[9] = -250.0;
  b.Fill();
  Prime(b);
  ASSERT_EQ(dd_cycle_slip(*b.c, 0, 0, 0, 0), kSlipNoBaseSlip);
  const double prev9 = b.sd1[9], prev7 = b.sd1[7];
  channel_rec* saved = b.c->tables.saved_channels.get();
  b.Next(1.0);
  saved[9].float_amb = 2.5;
  saved[7].float_amb = 1.0;
  b.Ch(9).carried_amb_var = 0.05;
  b.Ch(7).carried_amb_var = 0.03;
  // The new state list: base 7.
  std::uint32_t* list = b.c->lists.dd_prn_list;
  list[0] = 7;
  list[1] = 9;
  list[2] = 5;
  b.Ch(9).status = 4;
  ASSERT_EQ(rebase_ambiguity(*b.c, 9, 7, 1, 0), kRebaseDone);
  EXPECT_NEAR(saved[9].dd_phase, prev9 - prev7, 1e-9);
  EXPECT_NEAR(saved[9].dd_doppler, -350.0 * 0.19029367279836487 / 0.190293672798, 1e-9);
  EXPECT_EQ(b.Ch(9).float_amb, 1.5);
  EXPECT_DOUBLE_EQ(b.P(7, 7), 0.08);

  // Through the slip test: carried, then tested against the recomputed
  // values (no slip), status 0.
  b.Ch(9).status = 4;
  b.Ch(5).status = 4;
  b.Ch(12).status = 4;
  b.c->tables.saved_channels[5].float_amb = 0.0;
  b.log.Clear();
  EXPECT_EQ(dd_cycle_slip(*b.c, 0, 0, 0, 0), kSlipNoBaseSlip);
  for (std::uint32_t p : {9u, 12u}) {
    EXPECT_EQ(b.Ch(p).status, 0);
    EXPECT_EQ(b.Ch(p).slip_count, 0u);
  }
  EXPECT_TRUE(b.log.All().empty());
  // The old base's record was never against a base: it restarts.
  EXPECT_EQ(b.Ch(5).status, 2);
  EXPECT_EQ(b.Ch(5).slip_count, 1u);
  EXPECT_EQ(b.P(8, 8), kReset);

  // Refusals.
  b.c->settings.verbose = 1;
  saved[7].base_prn = 12;
  EXPECT_EQ(rebase_ambiguity(*b.c, 9, 7, 1, 0), kRebaseOtherBase);
  EXPECT_TRUE(b.Has("Resetting ambiguity state on PRN 9 due to new base satellite"));
  saved[7].base_prn = saved[9].base_prn;
  saved[7].dd_time += 1.0;
  EXPECT_EQ(rebase_ambiguity(*b.c, 9, 7, 1, 0), kRebaseOtherTime);
  saved[9].base_prn = 0;
  EXPECT_EQ(rebase_ambiguity(*b.c, 9, 7, 1, 0), kRebaseNoBase);
}

// A refused rebase inside the slip test resets and counts; a carried
// repair is taken off and resets too; the relative-ionosphere reference
// moves with the ambiguity.
TEST(LegacyCycleSlip, RebaseRepairAndIonosphere) {
  SlipBench b({5, 7, 9, 12});
  b.c->settings.iono_model = 1;
  Prime(b);
  ASSERT_EQ(dd_cycle_slip(*b.c, 0, 0, 0, 0), kSlipNoBaseSlip);
  b.Next(1.0);
  channel_rec* saved = b.c->tables.saved_channels.get();
  saved[9].rel_iono_active = 1;
  saved[9].rel_iono_corr = 0.3;
  saved[7].rel_iono_active = 1;
  saved[7].rel_iono_corr = 0.1;
  b.Ch(9).fine_repair = 2.0;
  b.Ch(9).dd_phase = 10.0;
  ASSERT_EQ(rebase_ambiguity(*b.c, 9, 7, 1, 0), kRebaseDone);
  EXPECT_EQ(b.Ch(9).dd_phase, 8.0);
  EXPECT_EQ(b.Ch(9).fine_repair, 0.0);
  EXPECT_EQ(b.P(7, 7), kReset);
  for (const channel_rec* ch : {&b.Ch(9), &saved[9]}) {
    EXPECT_DOUBLE_EQ(ch->sd_iono_ref, 0.2);
    EXPECT_EQ(ch->dd_phase_ref, saved[9].dd_phase);
  }

  b.c->lists.dd_prn_list[0] = 7;
  b.c->lists.dd_prn_list[1] = 9;
  b.c->lists.dd_prn_list[2] = 5;
  b.Ch(9).status = 4;
  saved[7].dd_time -= 1.0;
  EXPECT_EQ(dd_cycle_slip(*b.c, 0, 0, 0, 0), kSlipNoBaseSlip);
  EXPECT_EQ(b.Ch(9).slip_count, 1u);
  EXPECT_EQ(b.P(7, 7), kReset);
}

// 24 entries of the row and column, not the 32 of the matrix.
TEST(LegacyCycleSlip, ClearAmbiguityCovarianceZeroes24Entries) {
  const struct {
    std::uint32_t prn;
    int state;  // -1: not in the list
  } cases[] = {{20, 25}, {2, 7}, {31, -1}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.prn);
    SlipBench b({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
    for (int i = 0; i < kMaxStates; ++i)
      for (int j = 0; j < kMaxStates; ++j) b.P(i, j) = 1.0;
    clear_ambiguity_covariance(*b.c, k.prn);
    int zeros = 0;
    for (int i = 0; i < kMaxStates; ++i) {
      for (int j = 0; j < kMaxStates; ++j) {
        const bool cleared = (i == k.state && j < 24) || (j == k.state && i < 24);
        EXPECT_EQ(b.P(i, j), cleared ? 0.0 : 1.0) << i << " " << j;
        zeros += b.P(i, j) == 0.0 ? 1 : 0;
      }
    }
    EXPECT_EQ(zeros, k.state < 0 ? 0 : (k.state < 24 ? 47 : 48));  // the diagonal once, or not
  }
}

// Lock times: one second a second, restarted by a slip, the base and a
// step of 45 s, kept at a step of 0; 255 for a held remote before the
// first epoch.
TEST(LegacyCycleSlip, LockTimes) {
  SlipBench b({5, 7, 9, 12});
  channel_rec* saved = b.c->tables.saved_channels.get();
  const struct {
    std::uint32_t prn;
    double saved_lock, saved_stamp;
    bool slipped;
    double lock;
  } cases[] = {
      {5, 30.0, 999.0, false, 0.0},     // the base
      {7, 30.0, 999.0, false, 31.0},    // continuing
      {9, 30.0, 955.0, false, 0.0},     // 45 s gap
      {12, 30.0, 1000.0, false, 30.0},  // no step
  };
  b.c->lists.epoch_time = 1000.0;
  for (const auto& k : cases) {
    saved[k.prn].lock_time = k.saved_lock;
    saved[k.prn].lock_stamp = k.saved_stamp;
  }
  update_lock_times(*b.c);
  for (const auto& k : cases) {
    EXPECT_EQ(b.Ch(k.prn).lock_time, k.lock) << k.prn;
    EXPECT_EQ(b.Ch(k.prn).lock_stamp, 1000.0);
  }
  saved[9].lock_stamp = 956.0;  // 44 s
  b.Ch(7).slip_count = 1;
  update_lock_times(*b.c);
  EXPECT_EQ(b.Ch(9).lock_time, 74.0);
  EXPECT_EQ(b.Ch(7).lock_time, 0.0);

  b.c->settings.remote_held = 1;
  b.c->lists.epochs_processed = 0;
  update_lock_times(*b.c);
  EXPECT_EQ(b.Ch(5).lock_time, 255.0);
  EXPECT_EQ(b.Ch(9).lock_time, 255.0);
}

// Entering a static occupation resets what locked for less than the time
// since the last static epoch, all of it when there was none.
TEST(LegacyCycleSlip, EnterStaticOccupation) {
  for (int static_epochs : {1, 0}) {
    SlipBench b({5, 7, 9, 12});
    b.Continue();
    b.c->lists.static_epochs = static_epochs;
    b.c->lists.last_static_time = 950.0;
    b.Ch(7).lock_time = 49.0;
    b.Ch(9).lock_time = 50.0;
    b.Ch(12).lock_time = 600.0;
    b.log.Clear();
    enter_static_occupation(*b.c);
    EXPECT_TRUE(b.Has("Entering STATIC via Occupation Mode"));
    const bool all = static_epochs == 0;
    EXPECT_EQ(b.Ch(7).slip_count, 1u);
    EXPECT_EQ(b.Ch(9).slip_count, all ? 1u : 0u);
    EXPECT_EQ(b.Ch(12).slip_count, all ? 1u : 0u);
    EXPECT_EQ(b.P(7, 7), kReset + SlipBench::kAmbVar);
    EXPECT_EQ(b.P(8, 8), all ? kReset + SlipBench::kAmbVar : SlipBench::kAmbVar);
    EXPECT_TRUE(b.Has("Resetting bias on PRN 7"));
    EXPECT_EQ(b.Has("Resetting bias on PRN 9"), all);
  }
}

}  // namespace
