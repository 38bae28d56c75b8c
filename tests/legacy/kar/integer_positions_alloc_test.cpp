// Loading integers and positions allocates nothing once the start-up has
// taken its storage, counted by the replaced operator new.
#include <gtest/gtest.h>

#include "tests/legacy/kar/intpos_fixture.h"
#include "tests/support/allocation_count.h"

namespace {

TEST(IntegerPositionAllocations, NoneInALoad) {
  auto c = legacy_test::IntposContext(true);
  c->settings.verbose = 1;
  c->engine_config.MessageFunc = nullptr;  // the capture keeps strings
  const std::int32_t prns[] = {5, 9};
  const double values[] = {2.5, -1.25};
  test_support::StartCountingAllocations();
  for (std::int32_t model : {0, 1, 2}) {
    c->settings.iono_model = model;
    c->run.rel_iono_engaged = 1;
    set_integer_ambiguity(*c, 5, 1, 0, 7, 5, 1, 0.00005, 0, 0.0);
    set_integer_ambiguity(*c, 9, 1, 1, 3, 2, 0, 0.0001, 1, 3.0);
  }
  set_given_ambiguities(*c, 4000000.0, 600000.0, 4900000.0, 0.00005, 2, prns, values);
  position_update(*c, 4000000.5, 600000.0, 4900000.0, 0.1);
  set_remote_position_scaled(*c, 4000000.0, 600000.0, 4900000.0, 2.0);
  print_position(*c, 4000000.0, 600000.0, 4900000.0, "Integer");
  EXPECT_EQ(test_support::StopCountingAllocations(), 0);
}

}  // namespace
