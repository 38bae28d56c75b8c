// The KAR objects' set-up at start-up (SetUpKarObjects on a
// run context configured from a .cfg text): the epoch capacity from
// KAR_MAX_TIME, KAR_EPOCH_FILTER and the checked data interval, the arrays
// of each baseline, the refusals, the memory taken, release and the
// engagement query; and the epoch road's exits of this build (KAR off, no
// INITEX entry due, no fixed-static session).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/config/apply_config.h"
#include "engine/context/engine_context.h"
#include "engine/context/run_release.h"
#include "engine/kar/kar.h"
#include "engine/kar/kar_fix.h"
#include "engine/session/kar_setup.h"
#include "gnss/core/last_error.h"
#include "tests/support/allocation_count.h"
#include "tests/support/kar_test_access.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr const char* kOneMaster =
    "MASTER_FILE=base1.rvx\nMASTER_POS=45 30 0 -73 35 0 50\nREMOTE_FILE=rover.rvx\n";
constexpr const char* kTwoMasters =
    "MASTER_INDEX=0\nMASTER_FILE=base1.rvx\nMASTER_POS=45 30 0 -73 35 0 50\n"
    "MASTER_INDEX=1\nMASTER_FILE=base2.rvx\nMASTER_POS=45 31 0 -73 36 0 60\n"
    "REMOTE_FILE=rover.rvx\n";

// Processing modes of the host's structure: 1 single frequency, 2 dual
// frequency with L2 for ambiguity resolution.
constexpr std::uint32_t kSingle = 1;
constexpr std::uint32_t kDual = 2;

class KarSetUp : public testing::Test {
 protected:
  void SetUp() override {
    program_.Write("Manufact.dtm",
                   "Ellipse {\n Name: WGS84\n a: 6378137.0\n f: 298.257223563\n}\n"
                   "Datum {\n Name: WGS84\n EllName: WGS84\n}\n");
  }
  void TearDown() override { ReleaseRun(*ctx_); }

  // The configuration of `text` on a fresh run context.
  void Configure(const std::string& text, std::uint32_t mode) {
    ctx_->Reset();
    text_ = text;
    talvo_config_struct& c = ctx_->config;
    c.flags = TALVO_FLAG_CFG_TEXT;
    c.cfgText = text_.c_str();
    c.processingMode = mode;
    std::snprintf(c.programDir, sizeof c.programDir, "%s", program_.Path().c_str());
    EXPECT_EQ(SetProcessingMode(c, ctx_->settings), 0);
    EXPECT_EQ(ApplyConfig(*ctx_), 0) << GetLastErrorText();
    ClearLastError();
  }
  // The configuration, then the KAR set-up: its result.
  std::int32_t Run(const std::string& text, std::uint32_t mode = kDual) {
    Configure(text, mode);
    return SetUpKarObjects(*ctx_);
  }

  test_support::TempDir program_{"talvo_kar_program"};
  std::string text_;
  std::unique_ptr<EngineContext> ctx_ = std::make_unique<EngineContext>(nullptr);
};

TEST_F(KarSetUp, EpochCapacityFromMaxTimeFilterAndCheckedInterval) {
  // Capacity = 1 + floor((KAR_MAX_TIME + 1) x 60 / s), at least 5, with s
  // the larger of KAR_EPOCH_FILTER and |INTERVAL| (INTERVAL 0: no check),
  // worked by hand. Defaults: KAR_MAX_TIME 30 min, filter 1 s, INTERVAL 0.
  const struct {
    const char* cfg;
    std::int32_t capacity;
  } cases[] = {
      {"", 1861},                                         // 1 + 31 x 60 / 1
      {"INTERVAL=1\nKAR_EPOCH_FILTER=0.1\n", 1861},       // 1 s data: s = 1
      {"INTERVAL=0\nKAR_EPOCH_FILTER=0.1\n", 18601},      // no check: s = 0.1
      {"INTERVAL=2\n", 931},                              // 1 + 1860 / 2
      {"INTERVAL=0.5\nKAR_EPOCH_FILTER=2\n", 931},        // the filter is larger
      {"KAR_MAX_TIME=0\nKAR_EPOCH_FILTER=100\n", 5},      // 1 + floor(0.6) = 1
      {"KAR_MAX_TIME=-100\n", 5},                         // negative count
      {"INTERVAL=0\nKAR_EPOCH_FILTER=-1\n", 5},           // nonsense filter
      {"KAR_MAX_TIME=9\nKAR_EPOCH_FILTER=0.25\n", 2401},  // 1 + 600 / 0.25
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cfg);
    ASSERT_EQ(Run(std::string(kOneMaster) + c.cfg), 0) << ctx_->failure.text;
    const CKar& kar = ctx_->kar;
    EXPECT_EQ(KarTestAccess::Allocated(kar), 1);
    EXPECT_EQ(KarTestAccess::EpochCapacity(kar), c.capacity);
    EXPECT_EQ(KarTestAccess::DriverCapacity(kar), c.capacity);
    EXPECT_EQ(KarTestAccess::IntersectionLimit(kar), 1000);
    // The position-fix object has no buffer.
    EXPECT_EQ(KarTestAccess::Allocated(ctx_->karFix), 1);
    EXPECT_EQ(KarTestAccess::EpochCapacity(ctx_->karFix), 0);
    EXPECT_EQ(KarTestAccess::Baselines(ctx_->karFix)[0].epochs, nullptr);
    EXPECT_EQ(KarTestAccess::IntersectionLimit(ctx_->karFix), 10);
  }
}

TEST_F(KarSetUp, SearchIntervalAndConversionRecordsFollowTheL2Switch) {
  const struct {
    std::uint32_t mode;
    const char* cfg;
    double searchInterval;  // s, KAR_EPOCH_SIZE single or dual value
    std::int32_t conversions, splits;
  } cases[] = {
      {kDual, "KAR_EPOCH_SIZE=20 8\n", 8.0, 24, 0},
      {kDual, "KAR_EPOCH_SIZE=20 8\nKAR_REFINE=ON\n", 8.0, 24, 64},
      {kSingle, "KAR_EPOCH_SIZE=20 8\nKAR_REFINE=ON\n", 20.0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cfg);
    ASSERT_EQ(Run(std::string(kOneMaster) + c.cfg, c.mode), 0) << ctx_->failure.text;
    const CKar& kar = ctx_->kar;
    EXPECT_EQ(KarTestAccess::SearchInterval(kar), c.searchInterval);
    EXPECT_EQ(KarTestAccess::Lists(kar).conversionCount, c.conversions);
    EXPECT_EQ(KarTestAccess::Lists(kar).splitCapacity, c.splits);
    EXPECT_EQ(KarTestAccess::Lists(kar).convertEntries != nullptr, c.conversions > 0);
    EXPECT_EQ(KarTestAccess::Lists(kar).splitRecords != nullptr, c.splits > 0);
    for (std::int32_t k = 0; k < KarTestAccess::Lists(kar).conversionCount; ++k) {
      EXPECT_NE(KarTestAccess::Lists(kar).convertEntries[k].widelane, nullptr);
      EXPECT_NE(KarTestAccess::Lists(kar).convertEntries[k].l1Sum, nullptr);
      EXPECT_NE(KarTestAccess::Lists(kar).convertEntries[k].l2Sum, nullptr);
    }
    // The position-fix object converts nothing and keeps the interval of
    // its reset.
    const CKarFix& fix = ctx_->karFix;
    EXPECT_EQ(KarTestAccess::Lists(fix).conversionCount, 0);
    EXPECT_EQ(KarTestAccess::Lists(fix).splitCapacity, 0);
    EXPECT_EQ(KarTestAccess::SearchInterval(fix), 30.0);
    EXPECT_EQ(KarTestAccess::HostConfig(fix), &ctx_->config);
    EXPECT_EQ(KarTestAccess::MessageFunc(kar), KarTestAccess::MessageFunc(fix));
    EXPECT_NE(KarTestAccess::MessageFunc(kar), nullptr);
  }
}

TEST_F(KarSetUp, EachOfTheRunsBaselinesGetsItsOwnArrays) {
  ASSERT_EQ(Run(kTwoMasters), 0) << ctx_->failure.text;
  ASSERT_EQ(ctx_->dataSet.baselineCount, 2);
  for (const CKar* kar :
       {static_cast<const CKar*>(&ctx_->kar), static_cast<const CKar*>(&ctx_->karFix)}) {
    EXPECT_EQ(KarTestAccess::Data(*kar), &ctx_->dataSet);
    EXPECT_EQ(KarTestAccess::Filter(*kar), &ctx_->filter);
    EXPECT_EQ(&kar->settings, &ctx_->settings);  // read there: no copy to miss
    EXPECT_EQ(kar->userRequests, ctx_->settings.userKar);
    EXPECT_EQ(kar->positionFixes, ctx_->settings.initex);
    for (int i = 0; i < 2; ++i) {
      const KarBaseline& b = KarTestAccess::Baselines(*kar)[i];
      EXPECT_EQ(b.baseline, &ctx_->dataSet.baselines[i]);
      EXPECT_NE(b.intersections, nullptr);
      EXPECT_EQ(b.H.Rows(), 3);
      EXPECT_EQ(b.H.Cols(), 24);
      EXPECT_EQ(b.A.Rows(), 24);
      EXPECT_EQ(b.misclosure.Length(), 24);
    }
    for (int i = 2; i < kMaxBaselines; ++i) {
      EXPECT_EQ(KarTestAccess::Baselines(*kar)[i].baseline, nullptr);
      EXPECT_EQ(KarTestAccess::Baselines(*kar)[i].intersections, nullptr);
      EXPECT_EQ(KarTestAccess::Baselines(*kar)[i].epochs, nullptr);
    }
  }
  // Two baselines, two buffers; two distinct ones.
  const CKar& kar = ctx_->kar;
  ASSERT_NE(KarTestAccess::Baselines(kar)[0].epochs, nullptr);
  ASSERT_NE(KarTestAccess::Baselines(kar)[1].epochs, nullptr);
  EXPECT_NE(KarTestAccess::Baselines(kar)[0].epochs, KarTestAccess::Baselines(kar)[1].epochs);
  // The search's inverse weight matrices are sized now: n x n for n = 1..23.
  EXPECT_EQ(KarTestAccess::Lists(kar).weightCache[23].inverse.Rows(), 23);
  EXPECT_EQ(KarTestAccess::Lists(kar).weightCache[1].inverse.Cols(), 1);
  EXPECT_EQ(KarTestAccess::Lists(kar).workVector.Length(), 24);

  // Closing the run frees both objects; a second set-up builds them again.
  ReleaseRun(*ctx_);
  EXPECT_EQ(KarTestAccess::Allocated(ctx_->kar), 0);
  EXPECT_EQ(KarTestAccess::Baselines(ctx_->kar)[0].epochs, nullptr);
  EXPECT_EQ(KarTestAccess::Baselines(ctx_->karFix)[0].intersections, nullptr);
  EXPECT_EQ(KarTestAccess::Allocated(ctx_->karFix), 0);
  ASSERT_EQ(Run(kTwoMasters), 0) << ctx_->failure.text;
  EXPECT_NE(KarTestAccess::Baselines(ctx_->kar)[1].epochs, nullptr);
}

TEST_F(KarSetUp, OneBaselineAtTheDefaultsTakesAtMostTwelveMegabytes) {
  // Dual frequency (the conversion records too), one baseline, defaults:
  // 1861 epochs of one baseline, 1000 intersections, 24 x 1000 conversion
  // values, the small matrices; and the position-fix object.
  Configure(kOneMaster, kDual);
  test_support::StartCountingAllocations();
  const std::int32_t result = SetUpKarObjects(*ctx_);
  test_support::StopCountingAllocations();
  const long long bytes = test_support::CountedAllocationBytes();
  ASSERT_EQ(result, 0) << ctx_->failure.text;
  ASSERT_EQ(KarTestAccess::EpochCapacity(ctx_->kar), 1861);
  // At least the buffer itself: 1861 epochs of one baseline.
  EXPECT_GE(bytes, 1861LL * static_cast<long long>(sizeof(OtfEpoch)));
  EXPECT_LE(bytes, 12LL * 1000 * 1000);
  RecordProperty("kar_setup_bytes", std::to_string(bytes));
}

TEST_F(KarSetUp, RefusalsLeaveTheirTextAndNoObject) {
  const struct {
    const char* cfg;
    const char* text;
  } cases[] = {
      {"KAR_EPOCH_FILTER=0\n", "KAR kar_epoch_filter cannot be zero!"},
      // With the interval check on the filter is still refused.
      {"INTERVAL=1\nKAR_EPOCH_FILTER=0\n", "KAR kar_epoch_filter cannot be zero!"},
      // About 1.2e11 epochs: refused before any array is taken.
      {"KAR_MAX_TIME=2000000000\n", "Not enough memory to allocate KAR data epochs"},
      {"INTERVAL=0\nKAR_EPOCH_FILTER=1e-300\n", "Not enough memory to allocate KAR data epochs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cfg);
    // The reason stays in the run's record; the start-up hands it on.
    EXPECT_EQ(Run(std::string(kOneMaster) + c.cfg), 1);
    EXPECT_STREQ(ctx_->failure.text, c.text);
    EXPECT_EQ(KarTestAccess::Allocated(ctx_->kar), 0);
    EXPECT_EQ(KarTestAccess::Allocated(ctx_->karFix), 0);
    EXPECT_EQ(KarTestAccess::Baselines(ctx_->kar)[0].intersections, nullptr);
  }
}

TEST(Kar, AllocateWithoutDataSetOrFilterNamesBothPointers) {
  FailureRecord failure;
  auto settings = std::make_unique<ProcSettings>();
  auto kar = std::make_unique<CKar>(*settings, failure);
  EXPECT_EQ(kar->Allocate(kKarModeBuffered, 0, 0, 1000), 1);
  EXPECT_STREQ(kar->failure.text, "Data pointer not set! (or OTF arrays not set)--0 0");
  EXPECT_EQ(KarTestAccess::Allocated(*kar), 0);
  // A data set without baselines is refused the same way.
  auto data = std::make_unique<CDataSet>(failure);
  auto filter = std::make_unique<CKalmanFilter>(*settings, failure);
  KarTestAccess::Data(*kar) = data.get();
  KarTestAccess::Filter(*kar) = filter.get();
  settings->karEpochFilter = 1.0;
  EXPECT_EQ(kar->Allocate(kKarModeBuffered, 0, 0, 1000), 1);
  EXPECT_EQ(
      std::string(kar->failure.text).rfind("Data pointer not set! (or OTF arrays not set)--", 0),
      0u);
  EXPECT_EQ(KarTestAccess::EpochCapacity(*kar), 0);
}

TEST_F(KarSetUp, ResetAndReallocationReleaseEarlierArrays) {
  // The sanitizer build reports anything lost.
  ASSERT_EQ(Run(kTwoMasters), 0);
  CKar& kar = ctx_->kar;
  KarTestAccess::Baselines(kar)[0].state = kKarEngaged;
  KarTestAccess::SearchInterval(kar) = 7.0;
  KarTestAccess::CubeCycles(kar) = 3.0;
  ASSERT_EQ(kar.Allocate(kKarModeBuffered, 1, 1, 1000), 0) << kar.failure.text;
  kar.Reset();
  EXPECT_EQ(KarTestAccess::Allocated(kar), 0);
  EXPECT_EQ(KarTestAccess::Data(kar), nullptr);
  EXPECT_EQ(KarTestAccess::Filter(kar), nullptr);
  EXPECT_EQ(KarTestAccess::MessageFunc(kar), nullptr);
  EXPECT_EQ(KarTestAccess::Lists(kar).convertEntries, nullptr);
  EXPECT_EQ(KarTestAccess::Baselines(kar)[0].epochs, nullptr);
  EXPECT_EQ(KarTestAccess::Baselines(kar)[0].baseline, nullptr);
  EXPECT_EQ(KarTestAccess::Baselines(kar)[0].state, kKarIdle);
  EXPECT_EQ(KarTestAccess::SearchInterval(kar), 30.0);
  EXPECT_EQ(KarTestAccess::CubeCycles(kar), 1.0);
}

TEST_F(KarSetUp, IsActiveOnOneBaselineOrAny) {
  ASSERT_EQ(Run(kTwoMasters), 0);
  CKar& kar = ctx_->kar;
  EXPECT_EQ(kar.IsActiveAt(-1), 0);
  // Only an engaged attempt (state above 0) is active; the block beyond the
  // run's two baselines is never asked.
  KarTestAccess::Baselines(kar)[0].state = kKarWaitingToStart;
  KarTestAccess::Baselines(kar)[2].state = kKarEngaged;
  EXPECT_EQ(kar.IsActiveAt(-1), 0);
  EXPECT_EQ(kar.IsActiveAt(2), 0);
  KarTestAccess::Baselines(kar)[1].state = kKarEngaged;
  const struct {
    std::int32_t baseline, active;
  } cases[] = {{-1, 1}, {0, 0}, {1, 1}, {2, 0}, {16, 0}, {-2, 0}};
  for (const auto& c : cases) EXPECT_EQ(kar.IsActiveAt(c.baseline), c.active) << c.baseline;
  EXPECT_EQ(kar.IsActive(&KarTestAccess::Baselines(kar)[1]), 1);
  EXPECT_EQ(kar.IsActive(nullptr), 1);
}

// The engagement test and the position fix answer at once with nothing to
// engage or no entry due. A due entry here names the point at latitude and
// longitude 0 (height 0), thousands of km from the remote: the fix engages
// and refuses it as out of range (kFixRejected).
constexpr std::int32_t kDue = kFixRejected;

TEST_F(KarSetUp, EngagementAnswersAtOnceWithoutKarAndCodeOnly) {
  // Without KAR or in code-only processing nothing is examined; with KAR on
  // and nothing to engage the baseline stays idle, and DO_KAR_L1 engages a
  // baseline that has no satellites yet, which then waits to start (-1).
  const struct {
    std::uint32_t mode;  // host processing mode: 0 code only
    std::uint32_t karMode;
    const char* cfg;
    std::int32_t state;
  } cases[] = {
      {kDual, 0, "", kKarIdle},
      {kDual, 0, "DO_KAR_L1=OFF\n", kKarIdle},
      {kDual, 2, "", kKarIdle},
      {kSingle, 3, "", kKarIdle},
      {kDual, 0, "DO_KAR_L1=ON\n", kKarWaitingToStart},
      {0, 2, "DO_KAR_L1=ON\n", kKarIdle},  // code only: never
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.karMode << " " << c.cfg);
    Configure(std::string(kOneMaster) + c.cfg, c.mode);
    ctx_->settings.karMode = c.karMode;
    ASSERT_EQ(SetUpKarObjects(*ctx_), 0) << GetLastErrorText();
    ClearLastError();
    test_support::StartCountingAllocations();
    EXPECT_EQ(ctx_->kar.CheckEngagement(nullptr, 0, FixedSessionCover{}), 0);
    EXPECT_EQ(ctx_->kar.CheckEngagement(nullptr, 1, FixedSessionCover{}), 0);
    EXPECT_EQ(test_support::StopCountingAllocations(), 0);
    EXPECT_STREQ(GetLastErrorText(), "");
    EXPECT_EQ(KarTestAccess::Baselines(ctx_->kar)[0].state, c.state);
  }
}

TEST_F(KarSetUp, ShortestBaselineOfTheCurrentPositions) {
  ASSERT_EQ(Run(kTwoMasters), 0);
  CDataSet& d = ctx_->dataSet;
  CKarFix& fix = ctx_->karFix;
  const struct {
    double master0[3], master1[3], remote[3];  // m, earth-centred
    int shortest;                              // block index, -1 none
  } cases[] = {
      {{1000, 0, 0}, {0, 300, 0}, {0, 0, 0}, 1},
      {{0, 0, -200}, {0, 300, 0}, {0, 0, 0}, 0},
      {{-500, 0, 0}, {500, 0, 0}, {0, 0, 0}, 0},  // a tie: the first
      {{7, 8, 9}, {7, 8, 9}, {7, 8, 9}, 0},       // both zero
  };
  for (const auto& c : cases) {
    for (int k = 0; k < 3; ++k) {
      d.masters[0].pos->ecef[k] = c.master0[k];
      d.masters[1].pos->ecef[k] = c.master1[k];
      d.remotes[0].pos->ecef[k] = c.remote[k];
    }
    EXPECT_EQ(fix.FindShortestBaseline(), &KarTestAccess::Baselines(fix)[c.shortest]) << c.shortest;
  }
  // Only blocks with a baseline record count.
  KarTestAccess::Baselines(fix)[0].baseline = nullptr;
  EXPECT_EQ(fix.FindShortestBaseline(), &KarTestAccess::Baselines(fix)[1]);
  KarTestAccess::Baselines(fix)[1].baseline = nullptr;
  EXPECT_EQ(fix.FindShortestBaseline(), nullptr);
}

std::vector<std::string> g_messages;
void CatchMessage(double, const char* text) { g_messages.emplace_back(text); }

TEST_F(KarSetUp, APositionFixIsDueOnlyWithinItsWindowAndDirection) {
  // Epoch at 1000 s of week (5 s in the reverse case of the week fold);
  // entries of kind 2 (TIME) unless named; direction 1 forward, 2 reverse,
  // 3 both; start time 0: the run has none.
  const struct {
    std::uint32_t reverse;
    double startTime, epochTime;
    std::int32_t processed;
    std::int32_t kind, direction, applied;
    double time, window;
    std::int32_t result, appliedAfter;
  } cases[] = {
      {0, 0, 1000, 50, 2, 3, 0, 995, 10, kDue, 0},
      {0, 0, 1000, 50, 2, 3, 0, 995, 5, kDue, 0},  // dt = window
      {0, 0, 1000, 50, 2, 3, 0, 995, 4, 0, 0},     // past its window
      {0, 0, 1000, 50, 2, 3, 0, 1001, 10, 0, 0},   // not yet
      {0, 0, 1000, 50, 2, 2, 0, 995, 10, 0, 0},    // reverse only
      {0, 0, 1000, 50, 2, 1, 1, 995, 10, 0, 1},    // applied
      {1, 0, 1000, 50, 2, 3, 0, 1005, 10, kDue, 0},
      {1, 0, 1000, 50, 2, 3, 0, 995, 10, 0, 0},     // behind a reverse run
      {1, 0, 1000, 50, 2, 1, 0, 1005, 10, 0, 0},    // forward only
      {0, 0, 5, 50, 2, 3, 0, 604790, 20, kDue, 0},  // across the week
      // START forward, END in reverse: without a start time taken within
      // the first five epochs whatever their time, then marked applied.
      {0, 0, 1000, 4, 0, 1, 0, 0, 0, kDue, 0},
      {0, 0, 1000, 5, 0, 1, 0, 0, 0, 0, 1},
      {0, 604800, 1000, 5, 0, 1, 0, 0, 0, 0, 1},  // a week or more: no start time
      {1, 0, 1000, 0, 1, 2, 0, 0, 0, kDue, 0},
      {0, 0, 1000, 0, 1, 2, 0, 0, 0, 0, 0},  // END forward: reverse only
      // With a start time: only when due, and never marked.
      {0, 990, 1000, 2, 0, 1, 0, 990, 20, kDue, 0},
      {0, 990, 1000, 2, 0, 1, 0, 990, 5, 0, 0},
      {0, 990, 1000, 5, 0, 1, 0, 990, 20, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "reverse " << c.reverse << " kind " << c.kind << " time " << c.time
                 << " window " << c.window << " processed " << c.processed);
    Configure(kOneMaster, kDual);
    ProcSettings& s = ctx_->settings;
    s.direction = c.reverse;
    s.startTime = c.startTime;
    s.initexCount = 1;
    InitexEntry& e = s.initex[0];
    e = InitexEntry{};
    e.kind = c.kind;
    e.direction = c.direction;
    e.appliedCount = c.applied;
    e.time = c.time;
    e.window = c.window;
    ASSERT_EQ(SetUpKarObjects(*ctx_), 0) << GetLastErrorText();
    ctx_->dataSet.epochTime = c.epochTime;
    ctx_->dataSet.epochsProcessed = c.processed;
    ClearLastError();
    test_support::StartCountingAllocations();
    EXPECT_EQ(ctx_->karFix.EngagePositionFix(), c.result);
    EXPECT_EQ(test_support::StopCountingAllocations(), 0);
    EXPECT_STREQ(GetLastErrorText(), "");
    EXPECT_EQ(e.appliedCount, c.appliedAfter);
  }

  // No entries: none due.
  Configure(kOneMaster, kDual);
  ASSERT_EQ(SetUpKarObjects(*ctx_), 0);
  EXPECT_EQ(ctx_->karFix.EngagePositionFix(), 0);

  // Without a shortest baseline: logged, 3.
  KarTestAccess::MessageFunc(ctx_->karFix) = CatchMessage;
  g_messages.clear();
  KarTestAccess::Baselines(ctx_->karFix)[0].baseline = nullptr;
  EXPECT_EQ(ctx_->karFix.EngagePositionFix(), 3);
  EXPECT_EQ(g_messages, std::vector<std::string>{"No shortest baseline"});
}

}  // namespace
