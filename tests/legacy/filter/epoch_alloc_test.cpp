// The legacy line-up and satellite computations allocate nothing once the
// start-up has taken its memory: 1000 simulated epochs at 1 Hz, GPS and
// GLONASS, with the Saastamoinen troposphere and the SMOOTHED ionosphere of
// the raw files, counted by the replaced operator new. Nor does the
// solution output with its quality over 300 epochs of the float filter.
#include <gtest/gtest.h>

#include <memory>

#include "legacy/filter/dd_dop.h"
#include "legacy/filter/epoch_reading.h"
#include "legacy/filter/sat_positions.h"
#include "legacy/filter/solution_output.h"
#include "tests/legacy/filter/float_drive.h"
#include "tests/legacy/filter/legacy_sim_set.h"
#include "tests/support/allocation_count.h"

namespace {

constexpr const char kScenario[] =
    "start = 2026-04-14 10:00:00\nduration = 999\ninterval = 1\nmask = 5\nglonass = on\n"
    "troposphere = saas\n"
    "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\n"
    "station = r\nrole = remote\nmark = 47.31 8.62 455.3\nantenna = 1.8\nreceiver = 1\n";

TEST(LegacyEpochAllocations, NoneOver1000Epochs) {
  legacy_test::SimSet set;
  ASSERT_EQ(legacy_test::MakeSimSet(kScenario, &set), "");
  auto c = std::make_unique<LegacyContext>(nullptr);
  ASSERT_EQ(legacy_test::PrepareSimContext(set, *c, 1), "");  // SAAS
  c->settings.ca_iono_corr = 2;                               // SMOOTHED
  for (RvxClass* rvx : {&c->master_rvx, &c->remote_rvx})
    ASSERT_EQ(rvx->ComputeIonoCorrections(180.0, 200.0, 2, 2.0), 0);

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

TEST(LegacyEpochAllocations, SolutionOutputNoneOver300Epochs) {
  legacy_test::SimSet set;
  ASSERT_EQ(legacy_test::MakeSimSet(kScenario, &set), "");
  legacy_test::FloatDrive drive(set, legacy_test::Drive{});
  LegacyContext& c = drive.c;
  c.lists.ellipsoid_a = 6378137.0;
  c.lists.ellipsoid_b = 6356752.314245;
  ASSERT_EQ(alloc_dd_dop(c, 1.0), 0);
  c.settings.output_mode = 2;
  c.settings.compute_clock = 1;
  c.settings.glonass = 0;
  c.files.solution.reset(std::tmpfile());
  talvo_solution_struct sol{};
  long allocations = 0;
  int epochs = 0;
  while (epochs < 300 && drive.Next(&sol)) {
    test_support::StartCountingAllocations();
    write_solution(c, 1);
    allocations += test_support::StopCountingAllocations();
    ++epochs;
    drive.End();
  }
  EXPECT_EQ(epochs, 300);
  EXPECT_EQ(allocations, 0);
}

}  // namespace
