// The legacy line-up and satellite computations allocate nothing once the
// start-up has taken its memory: 1000 simulated epochs at 1 Hz, GPS and
// GLONASS, with the Saastamoinen troposphere and the SMOOTHED ionosphere of
// the raw files, counted by the replaced operator new.
#include <gtest/gtest.h>

#include <memory>

#include "legacy/filter/epoch_reading.h"
#include "legacy/filter/sat_positions.h"
#include "tests/legacy/filter/epoch_tables.h"
#include "tests/support/allocation_count.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator/simulator.h"

namespace {

constexpr const char kScenario[] =
    "start = 2026-04-14 10:00:00\nduration = 999\ninterval = 1\nmask = 5\nglonass = on\n"
    "troposphere = saas\n"
    "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\n"
    "station = r\nrole = remote\nmark = 47.31 8.62 455.3\nantenna = 1.8\nreceiver = 1\n";

TEST(LegacyEpochAllocations, NoneOver1000Epochs) {
  test_support::TempDir dir("legacy_alloc");
  const sim::ScenarioParse parsed = sim::ParseScenario(kScenario);
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  const sim::SimResult set = sim::Simulate(parsed.scenario, dir.Path(), "s");
  ASSERT_TRUE(set.ok()) << set.error;

  auto c = std::make_unique<LegacyContext>(nullptr);
  legacy_test::AllocateEpochTables(*c);
  proc_settings& s = c->settings;
  s.glonass = 1;
  s.interval[0] = s.interval[1] = 1.0f;
  s.tropo_model = 1;   // SAAS
  s.ca_iono_corr = 2;  // SMOOTHED
  s.cycle_test = -1;
  c->ephemeris.SetGlonassProcessing(1);
  ASSERT_EQ(c->ephemeris.LoadEppFile(set.files.epp.c_str(), 1), 0);
  const sim::TruthStation* stations[2] = {&set.truth.stations[0], &set.truth.stations[1]};
  pos_rec* records[2] = {&c->master, &c->remote};
  for (int i = 0; i < 2; ++i) {
    records[i]->pos[0] = stations[i]->arp_ecef.x;
    records[i]->pos[1] = stations[i]->arp_ecef.y;
    records[i]->pos[2] = stations[i]->arp_ecef.z;
    records[i]->height = stations[i]->arp.height;
  }
  RvxClass* readers[2] = {&c->master_rvx, &c->remote_rvx};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(readers[i]->Open(set.files.rvx[static_cast<std::size_t>(i)].c_str(), 1, 8192,
                               kRvxModeRead, 0),
              0);
    ASSERT_EQ(readers[i]->ComputeIonoCorrections(180.0, 200.0, 2, 2.0), 0);
  }
  c->run.scan_count = 2;

  int epochs = 0;
  test_support::StartCountingAllocations();
  for (;;) {
    std::int32_t r = kLineupAgain;
    while (r == kLineupAgain) r = read_next_epoch(*c, 0.0, 1.0, 0);
    if (r == kLineupEnd) break;
    calc_sat_positions(*c);
    set_pos_record(*c, c->remote, -1.0, nullptr, nullptr);
    ++epochs;
  }
  const long allocations = test_support::StopCountingAllocations();
  EXPECT_EQ(epochs, 1000);
  EXPECT_EQ(allocations, 0);
}

}  // namespace
