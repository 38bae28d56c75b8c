// The legacy corrections of one satellite's measurements: the three
// tropospheric models against hand computations, and the rules of when the
// troposphere and the ionosphere are applied.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "gnss/core/constants.h"
#include "legacy/filter/atmos_correction.h"
#include "legacy/filter/sat_tables.h"

namespace {

constexpr std::int32_t kPrn = 5;
constexpr double kRange = 2.2e7;  // m
constexpr double kL1 = kSpeedOfLight / kGpsL1Freq;
constexpr double kL2 = kSpeedOfLight / kGpsL2Freq;

struct Fixture {
  Fixture() : c(std::make_unique<LegacyContext>(nullptr)) {
    sat_tables& t = c->tables;
    alloc_sat_table(*c, t.master_meas, kSatSlots, "satellite");
    alloc_sat_table(*c, t.remote_meas, kSatSlots, "satellite");
    alloc_sat_table(*c, t.master_sats, kSatSlots, "satellite");
    alloc_sat_table(*c, t.remote_sats, kSatSlots, "satellite");
    alloc_sat_table(*c, t.channels, kSatSlots, "satellite");
    // Surface values at the station's own height: 1000 mbar, 15 C, 50 %.
    c->files.master_tropo.reset(new TropoRecord[1]);
    c->files.master_tropo[0] = TropoRecord{1000.0, 15.0, 50.0, 0.0, -1.0, 6.5, 0};
    c->files.master_tropo_count = 1;
    meas().ca_range = kRange;
    meas().phase = 1.0e6;
    meas().l2_phase = 8.0e5;
  }
  sat_meas_rec& meas() { return c->tables.master_meas.get()[kPrn]; }
  pos_rec& sat() { return c->tables.master_sats.get()[kPrn]; }
  void Station(double height, double elevation_deg) {
    c->master.height = height;
    c->files.master_tropo[0].height = height;
    sat().elevation = elevation_deg * kDegreesToRadians;
  }
  // The delay the correction took from the C/A code, m.
  double Delay() const { return kRange - c->tables.master_meas.get()[kPrn].ca_range; }
  std::unique_ptr<LegacyContext> c;
};

// Hand computations (the models' published formulas evaluated step by step
// in double precision) for P = 1000 mbar, T = 288.0 K and e = 8.4473 mbar
// (50 % of the saturation pressure at 288 K): BLACK at 420 m; SAAS at sea
// level with B = 1.156 mbar and delta R = 0.121 m (z = 80 degrees) and
// 0.0015 m (z = 30 degrees, between the 0 and 60 degree rows); SAAS1 (Niell
// 1996, Table 3) at 420 m on 2026-01-28 (week 2403, day 28) and 2026-07-30
// (week 2429, day 211), where the seasonal term is at its two extremes.
TEST(LegacyAtmos, TroposphericModelsAgainstHandComputations) {
  const struct {
    std::int32_t model;
    double latitude;   // degrees
    double height;     // m
    double elevation;  // degrees
    std::int32_t week;
    double sow;
    double delay;  // m
  } cases[] = {
      {0, 45.0, 420.0, 10.0, 2403, 259200.0, 13.40554062853813},
      {0, 45.0, 420.0, 60.0, 2403, 259200.0, 2.7765722230191963},
      {1, 45.0, 0.0, 10.0, 2403, 259200.0, 13.234398678465542},
      {1, 45.0, 0.0, 60.0, 2403, 259200.0, 2.7276340779475774},
      {2, 45.0, 420.0, 10.0, 2403, 259200.0, 13.2311593367617},
      {2, 45.0, 420.0, 60.0, 2403, 259200.0, 2.7459366071474323},
      {2, 45.0, 420.0, 10.0, 2429, 345600.0, 13.212464745060284},
      {2, 45.0, 420.0, 60.0, 2429, 345600.0, 2.7458906973738624},
      {2, -45.0, 420.0, 10.0, 2403, 259200.0, 13.212464551133253},
      {2, -45.0, 420.0, 60.0, 2429, 345600.0, 2.7459366066697086},
  };
  for (const auto& k : cases) {
    Fixture f;
    f.c->settings.tropo_model = k.model;
    f.c->lists.eph_week = k.week;
    f.c->lists.master_time = k.sow;
    f.c->lists.epoch_time = k.sow;
    f.Station(k.height, k.elevation);
    atmos_correction(*f.c, kPrn, 1, k.latitude * kDegreesToRadians, 8.5 * kDegreesToRadians);
    SCOPED_TRACE(testing::Message() << "model " << k.model << " lat " << k.latitude << " elev "
                                    << k.elevation << " week " << k.week);
    EXPECT_NEAR(f.Delay(), k.delay, 1e-8);  // m
    // The phases are advanced by the same delay.
    EXPECT_NEAR(f.meas().phase, 1.0e6 + k.delay / kL1, 1e-6);     // cycles
    EXPECT_NEAR(f.meas().l2_phase, 8.0e5 + k.delay / kL2, 1e-6);  // cycles
  }
}

// South of the equator the seasons are half a year later: -45 degrees on
// day 28.0 is +45 degrees on day 210.625 (2026-07-29 15:00).
TEST(LegacyAtmos, NiellSouthernSeasonIsHalfAYearLater) {
  double delays[2];
  const struct {
    double latitude;
    std::int32_t week;
    double sow;
  } cases[] = {{-45.0, 2403, 259200.0}, {45.0, 2429, 313200.0}};
  for (int i = 0; i < 2; ++i) {
    Fixture f;
    f.c->settings.tropo_model = 2;
    f.c->lists.eph_week = cases[i].week;
    f.c->lists.master_time = cases[i].sow;
    f.Station(420.0, 10.0);
    atmos_correction(*f.c, kPrn, 1, cases[i].latitude * kDegreesToRadians, 0.1);
    delays[i] = f.Delay();
  }
  EXPECT_NEAR(delays[0], delays[1], 1e-12);  // m
}

// The troposphere's and the ionosphere's rules: where nothing is applied,
// and the dual-frequency code's ionosphere. The code is range + T + I on L1
// and range + T + I (f1/f2)^2 on L2, so that the corrected C/A code is the
// range itself.
TEST(LegacyAtmos, WhenCorrectionsApply) {
  constexpr double kIono = 5.0;  // m on L1
  const double p2 = kRange + kIono * (kGpsL1Freq / kGpsL2Freq) * (kGpsL1Freq / kGpsL2Freq);
  const struct {
    const char* name;
    std::int32_t model;
    double latitude, longitude;  // degrees
    double height;               // m
    double elevation;            // degrees
    double p2;                   // m
    double l2;                   // cycles
    bool tropo;                  // a delay is applied
    bool iono;                   // the ionosphere is taken out of the C/A code
  } cases[] = {
      {"iono-free code", 1, 45.0, 8.5, 0.0, 30.0, p2, 8.0e5, true, true},
      {"at 0 N 0 E nothing", 1, 0.0, 0.0, 0.0, 30.0, p2, 8.0e5, false, false},
      {"TROPO_MODEL OFF nothing", 3, 45.0, 8.5, 0.0, 30.0, p2, 8.0e5, false, false},
      {"above 35 km nothing", 1, 45.0, 8.5, 35001.0, 30.0, p2, 8.0e5, false, false},
      {"below the horizon no delay", 2, 45.0, 8.5, 0.0, -1.0, p2, 8.0e5, false, true},
      {"P2 of 1000 m no ionosphere", 1, 45.0, 8.5, 0.0, 30.0, 1000.0, 8.0e5, true, false},
      {"L2 of 0.01 cycles untouched", 1, 45.0, 8.5, 0.0, 30.0, p2, 0.01, true, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Fixture f;
    f.c->settings.tropo_model = k.model;
    f.c->settings.ca_iono_corr = 1;
    f.c->lists.eph_week = 2403;
    f.Station(k.height, k.elevation);
    f.meas().ca_range = kRange + kIono;
    f.meas().p2_range = k.p2;
    f.meas().l2_phase = k.l2;
    atmos_correction(*f.c, kPrn, 1, k.latitude * kDegreesToRadians,
                     k.longitude * kDegreesToRadians);
    // The delay that the phase got back, m (a SAAS delay at 30 degrees is
    // about 4.6 m).
    const double delay = (f.meas().phase - 1.0e6) * kL1;
    EXPECT_EQ(delay > 1.0, k.tropo);
    EXPECT_NEAR(f.meas().ca_range, kRange + kIono - delay - (k.iono ? kIono : 0.0), 1e-6);  // m
    if (k.l2 <= 0.01) {
      EXPECT_EQ(f.meas().l2_phase, k.l2);
    }
  }
}

// The L2 phase-centre offset moves the L2 phase by sin E x offset; the
// iono-free phase is formed again from the corrected phases.
TEST(LegacyAtmos, L2OffsetAndIonoFreePhase) {
  Fixture f;
  f.c->master.l2_offset = 0.02;  // m
  f.sat().elevation = 30.0 * kDegreesToRadians;
  f.meas().iono_free_ok = 1;
  apply_antenna_corrections(*f.c, kPrn, f.c->master, f.meas(), f.sat());
  EXPECT_NEAR(f.meas().l2_phase, 8.0e5 - 0.5 * 0.02 / kL2, 1e-9);  // cycles
  const double f1 = kGpsL1Freq;
  const double f2 = kGpsL2Freq;
  const double expect = (f1 * f1 / (f1 * f1 - f2 * f2)) * (1.0e6 - (f2 / f1) * f.meas().l2_phase);
  EXPECT_NEAR(f.meas().iono_free_phase, expect, 1e-6);  // cycles
}

}  // namespace
