// KAR control on the epoch step's road (the library's export workers,
// ProcessNextEpoch), KAR word 1: the driver's search results on the seed
// table's first set (a remote at rest 3.17 km from the master, 8 GPS and 6
// GLONASS satellites, 1 s epochs, both frequencies, the HIGH L2 noise
// model: the first search at 160 s, see kar_driver_dual_sim_test.cpp), a
// refused epoch buffer, and the start of an initial static period.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gnss/core/last_error.h"
#include "interface/talvo.h"
#include "legacy/filter/kar_readouts.h"
#include "legacy/kar/kar_control.h"
#include "legacy/session/legacy_library.h"
#include "session_common/export_calls.h"
#include "tests/legacy/kar/seed_float_run.h"
#include "tests/legacy/session/epoch_run.h"

namespace {

constexpr double kFirstSearch = 160.0;  // s after the first epoch

// The messages of a run with their epoch times.
std::vector<std::pair<double, std::string>>& timed_messages() {
  static std::vector<std::pair<double, std::string>> m;
  return m;
}
void TALVO_CALL RecordTimed(double t, const char* text) { timed_messages().emplace_back(t, text); }

struct Road {
  std::vector<std::int32_t> codes;  // every ProcessNextEpoch result
  double first = -1.0;              // s of week, the first epoch
  std::int32_t state = 0;           // KAR state after the last epoch
  std::string last_error;
  // Seconds after the first epoch of the first message `text`; -1.0 none.
  double FirstAt(const std::string& text) const {
    for (const auto& [t, m] : timed_messages()) {
      if (m == text) return t - first;
    }
    return -1.0;
  }
};

// The seed table's first set on both frequencies with DO_KAR_L1 ON, until a
// negative code or `until` s after the first epoch.
void DriveSeed(const std::string& extra, double until, Road* out) {
  otf_sim::SeedFloatRun run;
  otf_sim::MakeSeedFloatRun(1, "KAR_CUBE = 0.8 1.6\nKAR_L2_NOISE = HIGH\nDO_KAR_L1 = ON\n" + extra,
                            "kar", &run, TALVO_MODE_DF_CARRIER);
  if (::testing::Test::HasFatalFailure()) return;
  run.config.karMode = 1;
  run.config.MessageFunc = RecordTimed;
  timed_messages().clear();
  const ExportWorkers& workers = LibraryExportWorkers();
  ASSERT_EQ(ExportInitialize(workers, &run.config), 0) << GetLastErrorText();
  const LegacyContext& c = TheLegacyLibrary().context;
  talvo_solution_struct solution{};
  for (;;) {
    solution.size = TALVO_SOLUTION_STRUCT_SIZE;
    const std::int32_t code = ExportNextEpoch(workers, &solution);
    out->codes.push_back(code);
    if (out->first < 0.0) out->first = c.lists.epoch_time;
    if (code < 0 || c.lists.epoch_time - out->first >= until) break;
  }
  out->state = get_kar_state(c);
  out->last_error = GetLastErrorText();
  EXPECT_EQ(ExportClose(workers), 0);
}

// Driver results 4, 5 and 9 at the first search: KAR stays engaged with the
// result's message and the run goes on.
TEST(KarControlRoad, FailedSearchesKeepKarEngaged) {
  struct Case {
    const char* extra;
    const char* message;
  } cases[] = {
      // No candidate is kept: the search finds no intersection.
      {"KAR_RMSKEEPTOL = 0.0001\n", "  KAR unsuccessful, ambiguity searhes failed"},
      // The truth's RMS (about 0.01 cycles) is far above the RMS tolerance.
      {"KAR_RMS_TOL = 0.001\n", "  KAR unsuccessful, tolerances failed"},
      // 3.17 km: already the record before the newest is beyond 3 km.
      {"KAR_USE_DIST = ON 3.0 3.0\n", "  KAR unsuccessful, distance too long"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.extra);
    Road road;
    DriveSeed(k.extra, kFirstSearch + 5.0, &road);
    EXPECT_EQ(road.FirstAt("DO_KAR_L1 command issued"), 0.0);
    EXPECT_EQ(road.FirstAt(k.message), kFirstSearch);
    for (std::int32_t code : road.codes) EXPECT_GE(code, 0) << road.last_error;
    EXPECT_EQ(road.state, kKarEngaged);
  }
}

// A search that passes its tests reaches the application backwards; this
// build cannot apply it yet, so the epoch ends the run with -16, KAR still
// engaged.
TEST(KarControlRoad, PassedSearchEndsTheRunWhileItCannotBeApplied) {
  Road road;
  DriveSeed("", kFirstSearch + 5.0, &road);
  ASSERT_FALSE(road.codes.empty());
  EXPECT_EQ(road.codes.back(), TALVO_ERR_KAR);
  EXPECT_EQ(road.codes.size(), static_cast<std::size_t>(kFirstSearch) + 1);
  EXPECT_NE(road.last_error.find("not available yet"), std::string::npos) << road.last_error;
  EXPECT_EQ(road.state, kKarEngaged);
}

legacy_test::Folders& folders() {
  static legacy_test::Folders f;
  return f;
}

const legacy_test::LegacySimSet& Minute() {
  static legacy_test::LegacySimSet* set = [] {
    auto* s = new legacy_test::LegacySimSet;
    EXPECT_EQ(legacy_test::MakeLegacySimSet(legacy_test::StaticScenario(59.0), s), "");
    return s;
  }();
  return *set;
}

bool GrantDuringStartUp() { return TheLegacyLibrary().context.lists.epochs_processed == 0; }

// The epoch buffer refused at the first engagement: that epoch ends the run
// with -16 and the text.
TEST(KarControlRoad, RefusedBufferEndsTheEpochWithKarFailed) {
  legacy_test::RunSetup setup;
  setup.kar = 1;
  setup.next_epoch = true;
  legacy_seams& seams = TheLegacyLibrary().context.seams;
  seams.grant_allocation = GrantDuringStartUp;
  const legacy_test::RunLog log = legacy_test::Run(Minute().cfg + "DO_KAR_L1 = ON\n", folders(),
                                                   folders().output.File("kar"), setup);
  seams.grant_allocation = nullptr;
  EXPECT_EQ(log.codes, std::vector<std::int32_t>{TALVO_ERR_KAR});
  EXPECT_EQ(log.last_error, "Error: Not enough memory for OTF list");
  EXPECT_TRUE(log.solutions.empty());
}

// KAR_STATIC engages at the first epoch only (the epoch step counts its
// epochs right after KAR control); the attempt, short of its 8 minutes,
// leaves every epoch's solution as the float run writes it.
TEST(KarControlRoad, KarStaticEngagesAtTheFirstEpochOnly) {
  const std::string base = folders().output.File("kar");
  const legacy_test::RunLog plain = legacy_test::Run(Minute().cfg, folders(), base);
  legacy_test::RunSetup setup;
  setup.kar = 1;
  const legacy_test::RunLog log =
      legacy_test::Run(Minute().cfg + "KAR_STATIC = ON\n", folders(), base, setup);
  EXPECT_EQ(log.result, TALVO_END_TIME) << log.last_error;
  EXPECT_EQ(log.Count("KAR engaged at start of initial STATIC period"), 1);
  EXPECT_GE(log.Count("  KAR unsuccessful, not enough time has elapsed"), 1);
  ASSERT_EQ(log.solutions.size(), plain.solutions.size());
  for (std::size_t i = 0; i < log.solutions.size(); ++i) {
    for (int j = 0; j < 3; ++j) ASSERT_EQ(log.solutions[i].mark[j], plain.solutions[i].mark[j]);
  }
}

}  // namespace
