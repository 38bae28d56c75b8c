// Once the first engagement has taken its buffer, the KAR driver allocates
// nothing while it buffers epochs and searches them.
#include <gtest/gtest.h>

#include "tests/legacy/kar/kar_drive_fixture.h"
#include "tests/support/allocation_count.h"

namespace legacy_test {
namespace {

TEST(KarDriverAllocations, NoneWhileBufferingAndSearching) {
  auto c = EngagedDriverContext();
  ASSERT_NE(c, nullptr);
  c->settings.kar_min_time[0] = 0.0f;  // a search on every search interval
  c->settings.kar_min_add = 0.0;
  c->settings.verbose = 1;                 // the messages' texts too
  c->engine_config.MessageFunc = nullptr;  // the test's recorder keeps strings
  int searched = 0;
  test_support::StartCountingAllocations();
  for (double t = 100.0; t <= 200.0; t += 1.0) {
    SetDriveEpoch(*c, t);
    const std::int32_t r = kar_driver(*c, 0);
    if (r != kKarNotSearched && r != kKarMoreTime) ++searched;
  }
  const long allocations = test_support::StopCountingAllocations();
  EXPECT_EQ(allocations, 0);
  EXPECT_GE(searched, 3);  // at 130, 160 and 190 s
  EXPECT_EQ(c->kar_buffer.count, 102);
}

}  // namespace
}  // namespace legacy_test
