// Epochs at which the KAR engagement asks for a filter reset, through the
// exports (InitializeGps, ProcessNextEpoch, CloseGps) on a simulated static
// dual-frequency set: a USERKAR entry with RESET, and a KAR restore that
// fails at its re-read of the restore epoch, at the filter's set-up there or
// at the residual test after its integers went in. The request moves the
// remote's position record to the first master, so none of these epochs may
// hand out a solution: each answers 6 with no SolutionFunc call, no "Out {"
// record and no share in the static accumulation, while the epochs around
// them do all three.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/context/engine_library.h"
#include "engine/epoch/epoch_lineup.h"
#include "engine/epoch/sat_compute.h"
#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "platform/ticks.h"
#include "session_common/export_calls.h"
#include "tests/engine/epoch/sim_run.h"
#include "tests/engine/session/three_km_sky.h"
#include "tests/support/example_set.h"
#include "tests/support/kar_test_access.h"

namespace {

// One ProcessNextEpoch call: its code, the messages sent during it, the
// SolutionFunc calls, the "Out {" records it added to the solution file,
// the epochs it added to the static accumulation, and whether the host's
// structure holds anything beyond its size word.
struct Call {
  std::int32_t code = 0;
  std::vector<std::string> messages;
  int solutions = 0;
  int outRecords = 0;
  std::int32_t staticEpochs = 0;
  bool filled = false;

  bool Said(const char* text) const {
    for (const std::string& m : messages)
      if (m.compare(0, std::strlen(text), text) == 0) return true;
    return false;
  }
};

struct ResetRun {
  std::int32_t start = 0;
  std::int32_t end = 0;
  std::vector<Call> calls;
};

// The engagement's and the KAR driver's texts of a reset request.
constexpr const char kUserReset[] = "$$$ Issuing filter reset at user's request";
constexpr const char kRestoreFailed[] = "  KAR restoration failed";
// The reset carried out at the next epoch.
constexpr const char kResetEngaged[] = "$$$ Engaging filter reset--Accuracy is severily reduced";
// The head of a solution file's epoch record.
constexpr const char kOutRecord[] = "Out {";

ResetRun* g_run = nullptr;

void TALVO_CALL KeepMessage(double, const char* text) {
  if (g_run != nullptr && !g_run->calls.empty()) g_run->calls.back().messages.emplace_back(text);
}
void TALVO_CALL KeepSolution(const talvo_solution_struct*) {
  if (g_run != nullptr && !g_run->calls.empty()) ++g_run->calls.back().solutions;
}

// The KAR restore's hooks, which break the first restore of a run at one
// step and leave the later ones to the library's own.
int g_breaks = 0;  // restores still to break

bool BreakThisRestore() {
  if (g_breaks == 0) return false;
  --g_breaks;
  return true;
}
int ReadOrFail(EngineContext* run, int advanceAll) {
  if (BreakThisRestore()) return kLineUpEnd;
  return LineUpEpoch(*run, kConfiguredInterval, advanceAll);
}
// The restore's base gone from the remote's epoch (its entry taken by a PRN
// nobody tracks) and no GPS ephemeris left at the master: the set-up at the
// restore epoch finds no base.
void ComputeThenDropTheBase(EngineContext* run) {
  EngineContext& ctx = *run;
  ComputeAllSatInfo(ctx);
  if (!BreakThisRestore()) return;
  StationData& master = ctx.dataSet.masters[0];
  std::int32_t untracked = kMaxGpsPrn;
  while (untracked > 0 && master.obs[untracked].prn != 0) --untracked;
  std::int32_t* list = ctx.dataSet.remotes[0].prnList;
  std::replace(list, list + kMaxChannels, KarTestAccess::Baselines(ctx.kar)[0].basePrn, untracked);
  for (std::int32_t prn = 1; prn <= kMaxGpsPrn; ++prn) master.obs[prn].gpsEph = nullptr;
}
// Five cycles on both carriers of one GPS satellite other than the
// restore's base: the restored integers cannot fit it.
void ComputeThenShiftCarrier(EngineContext* run) {
  EngineContext& ctx = *run;
  ComputeAllSatInfo(ctx);
  if (!BreakThisRestore()) return;
  StationData& remote = ctx.dataSet.remotes[0];
  const std::int32_t base = KarTestAccess::Baselines(ctx.kar)[0].basePrn;
  const std::int32_t* list = remote.prnList;
  const std::int32_t* end = list + kMaxChannels;
  const std::int32_t* prn = std::find_if(
      list, end, [base](std::int32_t p) { return p > 0 && p <= kMaxGpsPrn && p != base; });
  if (prn == end) return;
  remote.obs[*prn].l1Carrier += 5.0;
  remote.obs[*prn].l2Carrier += 5.0;
}

// Epochs in the static accumulation.
std::int32_t StaticEpochs(const EngineContext& ctx) {
  return ctx.staticRec.present != 0 ? ctx.staticRec.epochCount : 0;
}

class ResetRequests : public testing::Test {
 protected:
  ResetRequests() {
    platform::SetSleepHook([](std::uint32_t) {});
  }
  ~ResetRequests() override { platform::SetSleepHook(nullptr); }

  // Six minutes of the static 3 km sky.
  void SetUp() override {
    ASSERT_EQ(
        sat_test::MakeSimRun(std::string(sim_test::kThreeKmSky) + "duration = 360\n", set_.get()),
        "");
  }

  // The set with dual-frequency carrier, automatic KAR and a USERKAR entry
  // 10 s after the first epoch (with RESET or without), the KAR object's
  // re-read and satellite hooks replaced where given.
  ResetRun RunSet(bool reset, decltype(KarEpochServices::readEpoch) read,
                  decltype(KarEpochServices::computeSatellites) compute) {
    ResetRun run;
    const double first = set_->result.truth.first_epoch.sow;
    char line[96];
    std::snprintf(line, sizeof line, "USERKAR = %.1f FORWARD %s\n", first + 10.0,
                  reset ? "RESET" : "NORESET");
    const std::string cfg = set_->cfg + line;
    const std::string base = set_->dir.File("reset");
    talvo_config_struct config = test_support::ExampleHostConfig(cfg, base);
    std::snprintf(config.programDir, sizeof config.programDir, "%s", set_->dir.Path().c_str());
    config.MessageFunc = KeepMessage;
    config.SolutionFunc = KeepSolution;
    g_run = &run;
    const ExportWorkers& workers = LibraryExportWorkers();
    EngineContext& ctx = TheEngineLibrary().context;
    run.start = ExportInitialize(workers, &config);
    g_breaks = 1;
    if (read != nullptr) KarTestAccess::EpochServices(ctx.kar).readEpoch = read;
    if (compute != nullptr) KarTestAccess::EpochServices(ctx.kar).computeSatellites = compute;
    std::ifstream fwd;
    talvo_solution_struct solution{};
    solution.size = TALVO_SOLUTION_STRUCT_SIZE;
    while (run.start == 0 && run.calls.size() < 1000) {
      run.calls.emplace_back();
      const std::int32_t before = StaticEpochs(ctx);
      const std::int32_t code = ExportNextEpoch(workers, &solution);
      if (code < 0) {
        run.calls.pop_back();
        run.end = code;
        break;
      }
      Call& call = run.calls.back();
      call.code = code;
      call.staticEpochs = StaticEpochs(ctx) - before;
      call.filled = solution.epochTime != 0.0 || solution.remoteEcef[0] != 0.0;
      // The records this call wrote, read from where the last call's ended.
      std::fflush(ctx.dataSet.solutionFile);
      if (!fwd.is_open()) fwd.open(base + ".fwd");
      fwd.clear();
      std::string text;
      while (std::getline(fwd, text))
        if (text.compare(0, sizeof kOutRecord - 1, kOutRecord) == 0) ++call.outRecords;
    }
    ExportClose(workers);
    KarTestAccess::EpochServices(ctx.kar).readEpoch = nullptr;
    KarTestAccess::EpochServices(ctx.kar).computeSatellites = nullptr;
    g_run = nullptr;
    return run;
  }

  std::unique_ptr<sat_test::SimRun> set_ = std::make_unique<sat_test::SimRun>();
};

// Every call that sent `request` answers 6 and hands out nothing; the
// next call carries out the reset. Returns how many calls sent it.
int CheckRequests(const ResetRun& run, const char* request) {
  int requests = 0;
  for (std::size_t i = 0; i < run.calls.size(); ++i) {
    const Call& c = run.calls[i];
    if (!c.Said(request)) continue;
    SCOPED_TRACE(testing::Message() << "call " << i);
    ++requests;
    EXPECT_EQ(c.code, TALVO_FILTER_RESTARTED);
    EXPECT_EQ(c.solutions, 0);
    EXPECT_EQ(c.outRecords, 0);
    EXPECT_EQ(c.staticEpochs, 0);
    EXPECT_FALSE(c.filled);
    if (i + 1 < run.calls.size()) {
      EXPECT_TRUE(run.calls[i + 1].Said(kResetEngaged));
    }
  }
  return requests;
}

// The other epochs hand out their solution everywhere: the counts above
// see what they should.
void CheckSolvedCalls(const ResetRun& run) {
  int solved = 0;
  for (const Call& c : run.calls) {
    if (c.code != TALVO_OK) continue;
    ++solved;
    EXPECT_EQ(c.solutions, 1);
    EXPECT_EQ(c.outRecords, 1);
    EXPECT_EQ(c.staticEpochs, 1);
  }
  EXPECT_GT(solved, 300);
}

TEST_F(ResetRequests, AUserRequestWithResetHandsOutNoSolution) {
  const ResetRun run = RunSet(true, nullptr, nullptr);
  ASSERT_EQ(run.start, 0) << GetLastErrorText();
  EXPECT_EQ(run.end, TALVO_END_OF_FILE) << GetLastErrorText();
  EXPECT_EQ(CheckRequests(run, kUserReset), 1);
  CheckSolvedCalls(run);
}

TEST_F(ResetRequests, AFailedRestoreHandsOutNoSolution) {
  const struct Case {
    const char* name;
    decltype(KarEpochServices::readEpoch) read;
    decltype(KarEpochServices::computeSatellites) compute;
    const char* reason;  // the restore's text, sent before the failure
  } cases[] = {
      {"re-read", ReadOrFail, nullptr, "Pre-mature end of file in restore otf solution"},
      {"set-up", nullptr, ComputeThenDropTheBase, "No base satellite found--issuing filter reset"},
      {"residuals", nullptr, ComputeThenShiftCarrier,
       "$$$ Data errors detected after KAR restoration.  Problems may develop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ResetRun run = RunSet(false, c.read, c.compute);
    ASSERT_EQ(run.start, 0) << GetLastErrorText();
    EXPECT_EQ(run.end, TALVO_END_OF_FILE) << GetLastErrorText();
    EXPECT_GE(CheckRequests(run, kRestoreFailed), 1);
    int reasons = 0;
    for (const Call& call : run.calls) reasons += call.Said(kRestoreFailed) && call.Said(c.reason);
    EXPECT_GE(reasons, 1);
    CheckSolvedCalls(run);
  }
}

}  // namespace
