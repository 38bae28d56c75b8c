// The .epp file of a simulated set read back through the engine's
// ephemeris store.
#include <gtest/gtest.h>

#include "gnss/ephem/ephemeris_store.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator/sim_constants.h"
#include "tools/simulator/simulator.h"

namespace sim {
namespace {

// Every broadcast record simulated comes back from the engine's store with
// the values it was written with; a TOE of 0 carries the week that ends.
// Two dates: 2026, and 2004 across the end of GPS week 1261, where the
// first record of week 1262 has TOE 0.
TEST(SimEppReadBack, RecordsReadBackExactly) {
  struct Case {
    CalendarTime start;
    int gps_minus_utc;  // s on that date, IERS Bulletin C
  };
  const Case cases[] = {{{2026, 4, 14, 10, 0, 0.0}, 18}, {{2004, 3, 13, 23, 59, 0.0}, 13}};
  for (const Case& c : cases) {
    const test_support::TempDir dir("talvo_sim_epp");
    SimScenario scenario;
    scenario.start = c.start;
    scenario.duration = 120.0;
    scenario.interval_ms = 60000;
    const SimResult result = Simulate(scenario, dir.Path(), "e");
    ASSERT_TRUE(result.ok()) << result.error;
    const GpsRecordSet records = ScenarioRecords(scenario);
    CEphemeris store;
    ASSERT_EQ(store.LoadEppFile(result.files.epp.c_str(), 1), 0) << store.MessageText();
    std::int32_t expected = 0;
    for (int prn = 1; prn <= kGpsPrnCount; ++prn) {
      for (const GpsEphemeris& e : records.OfPrn(prn)) {
        ++expected;
        // The store keys a record at TOE - 3600 s: ask there.
        GpsTime key = e.ToeTime();
        key.sow -= 3600.0;
        if (key.sow < 0.0) {
          key.sow += static_cast<double>(kSecondsPerWeek);
          --key.week;
        }
        const GpsEphRecord* r = store.FindGpsEph(prn, key.sow, key.week);
        ASSERT_NE(r, nullptr) << prn << " " << e.toe;
        EXPECT_EQ(r->week, e.toe == 0 ? e.week - 1 : e.week);
        EXPECT_EQ(r->toe, e.toe);
        EXPECT_EQ(r->toc, e.toe);
        EXPECT_EQ(r->af0, e.af0);
        EXPECT_EQ(r->af1, e.af1);
        EXPECT_EQ(r->m0, e.m0);
        EXPECT_EQ(r->e, e.e);
        EXPECT_EQ(r->sqrt_a, e.sqrt_a);
        EXPECT_EQ(r->omega0, e.omega0);
        EXPECT_EQ(r->i0, e.i0);
        EXPECT_EQ(r->omega, e.omega);
        EXPECT_EQ(r->omega_dot, e.omega_dot);
        EXPECT_EQ(r->idot, e.idot);
        EXPECT_EQ(r->delta_n, e.delta_n);
        EXPECT_EQ(r->cuc, e.cuc);
        EXPECT_EQ(r->cus, e.cus);
        EXPECT_EQ(r->crc, e.crc);
        EXPECT_EQ(r->crs, e.crs);
        EXPECT_EQ(r->cic, e.cic);
        EXPECT_EQ(r->cis, e.cis);
      }
    }
    EXPECT_EQ(store.GpsCount(), expected);
    const GpsIonTerms& ion = store.IonTerms();
    EXPECT_EQ(ion.flags, 7u);
    // GPS-UTC of the date (IERS Bulletin C): 13 s in 2004, 18 s in 2026.
    EXPECT_EQ(ion.utc_offset, c.gps_minus_utc);
  }
}

}  // namespace
}  // namespace sim
