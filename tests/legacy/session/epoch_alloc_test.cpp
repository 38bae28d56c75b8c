// The legacy engine's epochs allocate nothing: through the exports, on the
// example set with its output files written, the counting allocator sees
// no allocation from the second epoch to the close.
#include <gtest/gtest.h>

#include <string>

#include "gnss/core/last_error.h"
#include "legacy/session/legacy_library.h"
#include "session_common/export_calls.h"
#include "tests/legacy/session/legacy_session_support.h"
#include "tests/support/allocation_count.h"
#include "tests/support/example_set.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(LegacyEpochAllocations, NoneFromTheSecondEpochToTheClose) {
  test_support::TempDir out("legacy_epoch_alloc");
  const std::string text = test_support::ExampleLegacyCfgText();
  talvo_config_struct config = legacy_test::TextConfig(
      text, test_support::ExampleFolder(), out.File("job"), true, TALVO_MODE_DF_CARRIER);
  config.glonassMode = 1;
  const ExportWorkers& workers = LibraryExportWorkers();
  ASSERT_EQ(ExportInitialize(workers, &config), 0) << GetLastErrorText();
  talvo_solution_struct solution{};
  for (int i = 0; i < 2; ++i) {
    solution.size = TALVO_SOLUTION_STRUCT_SIZE;
    ASSERT_EQ(ExportNextEpoch(workers, &solution), 0) << GetLastErrorText();
  }
  int epochs = 2;
  std::int32_t r = 0;
  test_support::StartCountingAllocations();
  while (r >= 0) {
    solution.size = TALVO_SOLUTION_STRUCT_SIZE;
    r = ExportNextEpoch(workers, &solution);
    ++epochs;
  }
  const long allocations = test_support::StopCountingAllocations();
  ExportClose(workers);
  EXPECT_EQ(r, TALVO_END_TIME) << GetLastErrorText();
  EXPECT_GT(epochs, 1100);
  EXPECT_EQ(allocations, 0);
}

}  // namespace
