// KAR control on the epoch step's road (the library's export workers,
// ProcessNextEpoch), KAR word 1: the driver's search results on the seed
// table's first set (a remote at rest 3.17 km from the master, 8 GPS and 6
// GLONASS satellites, 1 s epochs, both frequencies, the HIGH L2 noise
// model: the first search at 160 s, see kar_driver_dual_sim_test.cpp):
// failed searches and one that passes and is applied; a refused epoch
// buffer, and the start of an initial static period.
#include <gtest/gtest.h>

#include <cstddef>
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

// The first search, 160 s after the first epoch: the epoch of that index
// (1 s epochs without a gap).
constexpr int kFirstSearch = 160;
constexpr std::size_t kSearchIndex = kFirstSearch;

// The messages of a run with their epoch times.
std::vector<std::pair<double, std::string>>& timed_messages() {
  static std::vector<std::pair<double, std::string>> m;
  return m;
}
void TALVO_CALL RecordTimed(double t, const char* text) { timed_messages().emplace_back(t, text); }

struct Road {
  // Per epoch: the ProcessNextEpoch result, the KAR state after it, and the
  // count of messages logged up to its end.
  std::vector<std::int32_t> codes, states;
  std::vector<std::size_t> messages;
  std::string last_error;
  // The epoch (0 the first) in which the first message starting with
  // `text` was logged; -1 none.
  int EpochOf(const std::string& text) const {
    const auto& m = timed_messages();
    for (std::size_t i = 0; i < m.size(); ++i) {
      if (m[i].second.rfind(text, 0) != 0) continue;
      for (std::size_t e = 0; e < messages.size(); ++e) {
        if (i < messages[e]) return static_cast<int>(e);
      }
    }
    return -1;
  }
};

// The seed table's first set on both frequencies with DO_KAR_L1 ON, for
// `epochs` epochs or until a negative code.
void DriveSeed(const std::string& extra, std::size_t epochs, Road* out) {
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
  while (out->codes.size() < epochs) {
    solution.size = TALVO_SOLUTION_STRUCT_SIZE;
    const std::int32_t code = ExportNextEpoch(workers, &solution);
    out->codes.push_back(code);
    out->states.push_back(get_kar_state(c));
    out->messages.push_back(timed_messages().size());
    if (code < 0) break;
  }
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
      // The truth's RMS (about 0.005 cycles) is far above the RMS tolerance.
      {"KAR_RMS_TOL = 0.001\n", "  KAR unsuccessful, tolerances failed"},
      // 3.17 km: already the record before the newest is beyond 3 km.
      {"KAR_USE_DIST = ON 3.0 3.0\n", "  KAR unsuccessful, distance too long"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.extra);
    Road road;
    DriveSeed(k.extra, kSearchIndex + 5, &road);
    EXPECT_EQ(road.EpochOf("DO_KAR_L1 command issued"), 0);
    EXPECT_EQ(road.EpochOf(k.message), kFirstSearch);
    for (std::int32_t code : road.codes) EXPECT_GE(code, 0) << road.last_error;
    for (std::size_t e = 0; e < road.states.size(); ++e) EXPECT_EQ(road.states[e], kKarEngaged);
  }
}

// Result 0: the first search passes and is applied backwards; KAR is idle
// after that epoch, and DO_KAR_L1 engages it again at the next one.
TEST(KarControlRoad, PassedSearchReturnsToIdleAndDoKarL1EngagesAgain) {
  Road road;
  DriveSeed("", kSearchIndex + 2, &road);
  ASSERT_EQ(road.codes.size(), kSearchIndex + 2);
  for (std::int32_t code : road.codes) EXPECT_GE(code, 0) << road.last_error;
  EXPECT_EQ(road.EpochOf("  Successfully restored KAR, skipped "), kFirstSearch);
  EXPECT_EQ(road.states[kSearchIndex - 1], kKarEngaged);
  EXPECT_EQ(road.states[kSearchIndex], kKarIdle);
  EXPECT_EQ(road.states[kSearchIndex + 1], kKarEngaged);
  int engaged = 0;
  for (const auto& [t, m] : timed_messages()) engaged += m == "DO_KAR_L1 command issued" ? 1 : 0;
  EXPECT_EQ(engaged, 2);
}

legacy_test::Folders& folders() {
  static legacy_test::Folders f;
  return f;
}

const legacy_test::LegacySimSet& Minute() {
  // Held by value, so that its folder goes at exit.
  static legacy_test::LegacySimSet set;
  static const bool made = [] {
    EXPECT_EQ(legacy_test::MakeLegacySimSet(legacy_test::StaticScenario(59.0), &set), "");
    return true;
  }();
  static_cast<void>(made);
  return set;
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
