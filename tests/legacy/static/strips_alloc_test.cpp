// Strip processing allocates nothing per epoch: through the exports, on the
// simulated flight with its files written, the counting allocator sees no
// allocation from the second epoch to the end of the data, through both
// strips' scans, code solutions and phase solutions.
#include <gtest/gtest.h>

#include "gnss/core/last_error.h"
#include "legacy/session/legacy_library.h"
#include "session_common/export_calls.h"
#include "tests/legacy/static/strip_flight.h"
#include "tests/support/allocation_count.h"

namespace {

TEST(StripAllocations, NoneFromTheSecondEpochToTheEnd) {
  legacy_test::Folders folders;
  legacy_test::LegacySimSet set;
  const std::string cfg = legacy_test::MakeFlight("", folders.output, &set);
  ASSERT_NE(cfg, "");
  talvo_config_struct config =
      legacy_test::TextConfig(cfg, folders.program.Path(), folders.output.File("flight"), true);
  config.glonassMode = 0;
  const ExportWorkers& workers = LibraryExportWorkers();
  ASSERT_EQ(ExportInitialize(workers, &config), 0) << GetLastErrorText();
  LegacyContext& c = TheLegacyLibrary().context;
  talvo_solution_struct solution{};
  solution.size = TALVO_SOLUTION_STRUCT_SIZE;
  ASSERT_GE(ExportNextEpoch(workers, &solution), 0) << GetLastErrorText();
  std::int32_t r = 0;
  int solved = 0;
  long allocations = 0;
  while (r >= 0) {
    solution.size = TALVO_SOLUTION_STRUCT_SIZE;
    test_support::StartCountingAllocations();
    r = ExportNextEpoch(workers, &solution);
    allocations += test_support::StopCountingAllocations();
    solved += r == 0 ? 1 : 0;
  }
  EXPECT_EQ(c.strips.sub_strip, 1);
  ExportClose(workers);
  EXPECT_EQ(r, TALVO_END_OF_FILE) << GetLastErrorText();
  EXPECT_GT(solved, 170);  // both strips' phase epochs
  EXPECT_EQ(allocations, 0);
}

}  // namespace
