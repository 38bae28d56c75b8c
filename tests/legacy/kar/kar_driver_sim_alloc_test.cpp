// Beside a legacy float run (the seed table's first set, single frequency),
// the KAR driver allocates nothing once the attempt has taken its buffer:
// every call through the 540 s of buffering and the first search with its
// updates, its tests and the restore.
#include <gtest/gtest.h>

#include <cstdint>

#include "gnss/core/last_error.h"
#include "interface/talvo.h"
#include "legacy/kar/kar_driver.h"
#include "legacy/session/legacy_library.h"
#include "session_common/export_calls.h"
#include "tests/legacy/kar/seed_float_run.h"
#include "tests/support/allocation_count.h"

namespace {

TEST(KarDriverSimAllocations, NoneWhileBufferingAndAtTheFirstSearch) {
  otf_sim::SeedFloatRun run;
  otf_sim::MakeSeedFloatRun(1, "KAR_CUBE = 0.8 1.6\n", "kar", &run);
  if (::testing::Test::HasFatalFailure()) return;
  const ExportWorkers& workers = LibraryExportWorkers();
  ASSERT_EQ(ExportInitialize(workers, &run.config), 0) << GetLastErrorText();
  LegacyContext& c = TheLegacyLibrary().context;
  double first = -1.0;
  long allocations = 0;
  std::int32_t result = kKarNotSearched;
  double searched_at = 0.0;  // s after the first epoch; the restore moves the engine back
  talvo_solution_struct solution{};
  while (result == kKarNotSearched || result == kKarMoreTime) {
    solution.size = TALVO_SOLUTION_STRUCT_SIZE;
    const std::int32_t code = ExportNextEpoch(workers, &solution);
    ASSERT_GE(code, 0) << GetLastErrorText();
    if (first < 0.0) {
      first = c.lists.epoch_time;
      ASSERT_EQ(Init_rtp_otf(c, 0), kInitOtfAccepted) << GetLastErrorText();
    }
    searched_at = c.lists.epoch_time - first;
    if (searched_at > 600.0) break;
    test_support::StartCountingAllocations();
    result = kar_driver(c, 0);
    allocations += test_support::StopCountingAllocations();
  }
  EXPECT_EQ(result, kKarPassed) << GetLastErrorText();  // searched, tested and restored
  EXPECT_EQ(searched_at, 540.0);
  EXPECT_EQ(c.lists.epoch_time - first, 1.0);  // restored to the epoch after the first
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(ExportClose(workers), 0);
}

}  // namespace
