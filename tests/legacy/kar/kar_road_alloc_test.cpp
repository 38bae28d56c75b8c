// On the road (the export workers' ProcessNextEpoch, KAR word 1,
// DO_KAR_L1 ON), KAR allocates nothing per epoch once its first engagement
// has taken the epoch buffer: buffering, the first search with its tests,
// the restore back over the buffer, the fixed epochs after it and the
// engagement again (the seed table's first set on both frequencies, HIGH
// L2 noise model, first search at 160 s).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "gnss/core/last_error.h"
#include "interface/talvo.h"
#include "legacy/filter/kar_readouts.h"
#include "legacy/kar/kar_control.h"
#include "legacy/session/legacy_library.h"
#include "session_common/export_calls.h"
#include "tests/legacy/kar/seed_float_run.h"
#include "tests/support/allocation_count.h"

namespace {

// Counts the messages and remembers whether the restore's came, without
// allocating.
int& restores() {
  static int n = 0;
  return n;
}
void TALVO_CALL CountRestore(double, const char* text) {
  constexpr char kRestored[] = "  Successfully restored KAR, skipped ";
  if (std::strncmp(text, kRestored, sizeof kRestored - 1) == 0) ++restores();
}

TEST(KarRoadAllocations, NoneFromTheSecondEpochThroughARestore) {
  otf_sim::SeedFloatRun run;
  otf_sim::MakeSeedFloatRun(1, "KAR_CUBE = 0.8 1.6\nKAR_L2_NOISE = HIGH\nDO_KAR_L1 = ON\n", "kar",
                            &run, TALVO_MODE_DF_CARRIER);
  if (::testing::Test::HasFatalFailure()) return;
  run.config.karMode = 1;
  run.config.MessageFunc = CountRestore;
  restores() = 0;
  const ExportWorkers& workers = LibraryExportWorkers();
  ASSERT_EQ(ExportInitialize(workers, &run.config), 0) << GetLastErrorText();
  const LegacyContext& c = TheLegacyLibrary().context;
  talvo_solution_struct solution{};
  solution.size = TALVO_SOLUTION_STRUCT_SIZE;
  ASSERT_GE(ExportNextEpoch(workers, &solution), 0) << GetLastErrorText();
  ASSERT_EQ(get_kar_state(c), kKarEngaged);
  long allocations = 0;
  int engaged_after_restore = 0;
  // 160 epochs to the first search, then 20 after the restore.
  for (int epoch = 1; epoch < 180; ++epoch) {
    solution.size = TALVO_SOLUTION_STRUCT_SIZE;
    test_support::StartCountingAllocations();
    const std::int32_t code = ExportNextEpoch(workers, &solution);
    allocations += test_support::StopCountingAllocations();
    ASSERT_GE(code, 0) << GetLastErrorText();
    if (restores() > 0 && get_kar_state(c) == kKarEngaged) ++engaged_after_restore;
  }
  EXPECT_EQ(restores(), 1);
  EXPECT_GT(engaged_after_restore, 0);
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(ExportClose(workers), 0);
}

}  // namespace
