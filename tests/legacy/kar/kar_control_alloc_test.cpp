// Once the first engagement has taken the epoch buffer, KAR control
// allocates nothing: engaged epochs with their messages, a restarted
// attempt, a veto, and the engagements after a KAR that returned to idle.
#include <gtest/gtest.h>

#include "legacy/kar/kar_control.h"
#include "tests/legacy/kar/kar_drive_fixture.h"
#include "tests/support/allocation_count.h"

namespace legacy_test {
namespace {

TEST(KarControlAllocations, NoneOnceTheBufferIsTaken) {
  auto c = DriverContext();
  ASSERT_NE(c, nullptr);
  proc_settings& s = c->settings;
  s.kar_mode = 2;
  s.do_kar_l1 = 1;
  s.kar_distance = 15000.0;  // m
  s.kar_min_time[0] = 0.0f;  // a search, and its messages, on every search interval
  s.kar_min_add = 0.0;
  s.kar_max_time = 1;  // a restart after a minute of records
  s.carrier_rms_tol_in_use = 0.05f;
  s.code_rms_tol = 5.0f;
  c->lists.solutions_written = 1;
  c->engine_config.MessageFunc = nullptr;  // the test's recorder keeps strings
  reset_kar_state(*c);
  ASSERT_EQ(kar_control(*c, 7, 0), 0);
  ASSERT_EQ(c->kar.state, kKarEngaged);

  std::int32_t far = 0;
  test_support::StartCountingAllocations();
  for (double t = 101.0; t <= 250.0; t += 1.0) {
    SetDriveEpoch(*c, t);
    if (t == 200.0 || t == 220.0) c->kar.state = kKarIdle;  // as after a KAR that passed
    if (t == 220.0) c->master.pos[1] = 30000.0;             // the veto
    if (t == 230.0) c->master.pos[1] = 3000.0;              // shorter again
    EXPECT_EQ(kar_control(*c, 7, 0), 0);
    if (t == 220.0) far = c->kar.far;
  }
  const long allocations = test_support::StopCountingAllocations();
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(far, 1);
  EXPECT_EQ(c->kar.far, 0);
  EXPECT_EQ(c->kar.state, kKarEngaged);
  EXPECT_GE(c->kar_buffer.engage_time, 230.0);
}

}  // namespace
}  // namespace legacy_test
