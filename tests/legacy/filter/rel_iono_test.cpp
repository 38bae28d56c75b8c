// The relative ionospheric correction on hand-made channel records: its
// engagement by the baseline length, the correction of a known DD delay
// change, the references across gaps, slips and base changes, the 50 m
// limit, L2 as primary frequency, and the resets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "legacy/filter/rel_iono.h"
#include "tests/legacy/filter/slip_bench.h"

namespace {

using legacy_test::SlipBench;

constexpr double kL1 = 0.190293672798, kL2 = 0.24421021342456825;  // m
constexpr double kF1 = 1575.42e6, kF2 = 1227.6e6;                  // Hz

// A bench on the relative model with the remote `length` m east of the
// master in x, its satellite 7 (against base 5) referenced at the previous
// epoch 1 s before with carriers L1 100.25, L2 80.5.
struct IonoBench : SlipBench {
  explicit IonoBench(double length) : SlipBench({5, 7}) {
    c->settings.iono_model = 1;
    c->remote.pos[0] = c->master.pos[0] + length;
    channel_rec& s = c->tables.saved_channels[7];
    s.base_prn = 5;
    s.dd_phase = s.dd_phase_ref = 100.25;
    s.dd_l2_phase = s.dd_l2_phase_ref = 80.5;
    s.rel_iono_active = 1;
    s.dd_time = 999.0;
    channel_rec& ch = Ch(7);
    ch = s;
    ch.dd_time = 1000.0;
    log.Clear();
  }
  // The current carriers moved by a DD delay change dI (m) of L1: the
  // carrier advances by dI / l1 on L1 and by dI (f1 / f2)^2 / l2 on L2.
  void Delay(double d_i) {
    Ch(7).dd_phase = 100.25 + d_i / kL1;
    Ch(7).dd_l2_phase = 80.5 + d_i * (kF1 / kF2) * (kF1 / kF2) / kL2;
  }
};

TEST(LegacyRelIono, EngagesAtIonoDistAndStays) {
  IonoBench b(4900.0);
  update_rel_iono(*b.c);
  EXPECT_EQ(b.c->run.rel_iono_engaged, 0);
  EXPECT_EQ(b.Ch(7).corrected_ok, 0u);
  EXPECT_TRUE(b.log.All().empty());
  b.c->remote.pos[0] = b.c->master.pos[0] + 5000.0;
  update_rel_iono(*b.c);
  EXPECT_EQ(b.c->run.rel_iono_engaged, 1);
  EXPECT_TRUE(b.Has("Engaging relative ionospheric correction at 5.0 km"));
  EXPECT_EQ(b.Ch(7).corrected_ok, 1u);
  b.c->remote.pos[0] = b.c->master.pos[0] + 4900.0;
  b.Ch(7).corrected_ok = 0;
  b.log.Clear();
  update_rel_iono(*b.c);
  EXPECT_EQ(b.Ch(7).corrected_ok, 1u);
  EXPECT_TRUE(b.log.All().empty());
  // Another model is none of its business.
  b.c->settings.iono_model = 2;
  b.Ch(7).corrected_ok = 0;
  update_rel_iono(*b.c);
  EXPECT_EQ(b.Ch(7).corrected_ok, 0u);
}

// The correction undoes the DD delay change since the reference: -dI (m),
// and the corrected carrier is the L1 carrier with the change taken off.
TEST(LegacyRelIono, CorrectsAKnownDelayChange) {
  for (double d_i : {0.25, -0.031, 12.0}) {
    IonoBench b(20000.0);
    b.Delay(d_i);
    update_rel_iono(*b.c);
    EXPECT_NEAR(b.Ch(7).rel_iono_corr, -d_i, 1e-9) << d_i;
    EXPECT_NEAR(b.Ch(7).corrected_phase, 100.25, 1e-8) << d_i;
    EXPECT_EQ(b.Ch(7).corrected_ok, 1u);
  }
}

// References across a gap (either direction: a reverse run steps back), a
// slip and a base change.
TEST(LegacyRelIono, References) {
  const struct {
    const char* name;
    double saved_time;  // s; the current record's time is 1000
    bool slip;
    std::uint32_t base;
    double corr;  // m, expected
    const char* message;
  } cases[] = {
      {"30 s carries on", 970.0, false, 5, -0.25, nullptr},
      {"31 s gap", 969.0, false, 5, 0.0, "Resetting ionospheric correction on PRN 7"},
      {"31 s gap, reverse", 1031.0, false, 5, 0.0, "Resetting ionospheric correction on PRN 7"},
      {"slip keeps the correction", 999.0, true, 5, 0.7, nullptr},
      {"base change", 999.0, false, 9, -0.25,
       "Resetting phase but keeping iono. correction on PRN 7"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    IonoBench b(20000.0);
    channel_rec& s = b.c->tables.saved_channels[7];
    s.dd_time = k.saved_time;
    s.rel_iono_corr = 0.7;
    if (k.slip) b.Ch(7).slip_count = 1;
    b.Ch(7).base_prn = k.base;
    b.Delay(0.25);
    update_rel_iono(*b.c);
    EXPECT_NEAR(b.Ch(7).rel_iono_corr, k.corr, 1e-9);
    if (k.message != nullptr) {
      EXPECT_TRUE(b.Has(k.message));
    }
    EXPECT_EQ(b.Has("Base changed, relative ionospheric correction fixed"), k.base != 5);
    if (k.corr == 0.0) {
      EXPECT_EQ(b.Ch(7).dd_phase_ref, b.Ch(7).dd_phase);
    }
  }
}

// At the first epoch the slip test has not formed the carriers before the
// correction runs: no reference is taken from them, and the next epoch
// references its own formed carriers instead of correcting by the whole
// geometry-free term (here about -0.9 m, under the 50 m limit).
TEST(LegacyRelIono, NoReferenceFromCarriersNotYetFormed) {
  IonoBench b(20000.0);
  channel_rec& s = b.c->tables.saved_channels[7];
  s = channel_rec{};
  channel_rec& ch = b.Ch(7);
  ch = channel_rec{};
  ch.base_prn = 5;
  update_rel_iono(*b.c);
  EXPECT_EQ(ch.rel_iono_active, 0);
  EXPECT_EQ(ch.rel_iono_corr, 0.0);
  // The filter update forms the epoch's carriers.
  ch.dd_time = 1000.0;
  ch.dd_phase = 100.25;
  ch.dd_l2_phase = 80.5;
  b.Next(1.0);
  b.log.Clear();
  // The slip test forms them at the next epoch, 0.1 m of delay on.
  b.Ch(7).dd_time = 1001.0;
  b.Delay(0.1);
  update_rel_iono(*b.c);
  EXPECT_TRUE(b.Has("Resetting ionospheric correction on PRN 7"));
  EXPECT_EQ(b.Ch(7).rel_iono_corr, 0.0);
  EXPECT_EQ(b.Ch(7).dd_phase_ref, b.Ch(7).dd_phase);
  // And from there the change since that reference.
  b.Next(1.0);
  b.Ch(7).dd_time = 1002.0;
  b.Delay(0.35);
  update_rel_iono(*b.c);
  EXPECT_NEAR(b.Ch(7).rel_iono_corr, -0.25, 1e-9);
}

// Beyond 50 m the correction restarts at 0 on a new reference.
TEST(LegacyRelIono, LargeCorrectionRestarts) {
  for (double offset : {50.0, 50.01, -50.01}) {
    IonoBench b(20000.0);
    b.c->tables.saved_channels[7].sd_iono_ref = offset;
    update_rel_iono(*b.c);
    char text[96];
    std::snprintf(text, sizeof text, "Warning: Large ionospheric correction (%.2lf) on PRN 7",
                  offset);
    const bool large = std::fabs(offset) > 50.0;
    EXPECT_EQ(b.Has(text), large) << offset;
    EXPECT_EQ(b.Ch(7).rel_iono_corr, large ? 0.0 : offset);
    EXPECT_EQ(b.Ch(7).sd_iono_ref, large ? 0.0 : offset);
  }
}

// With L2 as primary frequency the combination has no second carrier:
// nothing is corrected, nothing becomes NaN.
TEST(LegacyRelIono, L2MainCorrectsNothing) {
  IonoBench b(20000.0);
  b.c->settings.l2_main = 1;
  b.Delay(0.25);
  update_rel_iono(*b.c);
  EXPECT_EQ(b.Ch(7).corrected_ok, 0u);
  EXPECT_TRUE(std::isfinite(b.Ch(7).rel_iono_corr));
  EXPECT_TRUE(std::isfinite(b.Ch(7).corrected_phase));
  EXPECT_EQ(b.Ch(7).rel_iono_corr, 0.0);
}

TEST(LegacyRelIono, Resets) {
  IonoBench b(20000.0);
  update_rel_iono(*b.c);
  channel_rec* tables[2] = {b.c->tables.channels.get(), b.c->tables.saved_channels.get()};
  for (channel_rec* t : tables) {
    t[5] = t[7];
    t[0] = t[7];
  }
  reset_rel_iono_prn(*b.c, 7);
  reset_rel_iono_prn(*b.c, 72);  // outside: nothing
  for (channel_rec* t : tables) {
    EXPECT_EQ(t[7].corrected_ok, 0u);
    EXPECT_EQ(t[7].rel_iono_active, 0);
    EXPECT_EQ(t[7].dd_time, 0.0);
    EXPECT_EQ(t[5].rel_iono_active, 1);
  }
  reset_rel_iono(*b.c);
  for (channel_rec* t : tables) {
    EXPECT_EQ(t[5].rel_iono_active, 0);
    EXPECT_EQ(t[5].corrected_ok, 0u);
    EXPECT_EQ(t[0].rel_iono_active, 1);  // slot 0 is no satellite
  }
  double delay = 7.0;
  EXPECT_EQ(iono_model_delay(0.8, 0.1, 1.0, 2.0, 3, &delay), kIonoModelNoValue);
  EXPECT_EQ(delay, 0.0);
}

}  // namespace
