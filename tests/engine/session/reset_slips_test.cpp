// The epoch after a requested filter reset on simulated static baselines,
// through the exports (InitializeGps, ProcessNextEpoch, CloseGps). The
// request moves the remote's position record onto the master until the reset
// is carried out at the next epoch, so that epoch's static geometry test
// would see the whole baseline's range change as a slip of every satellite
// (about the baseline length times the satellites' angular motion over the
// step: tens of cycles at 3 km, hundreds and more at 40 km over 30 s).
// The reset frees every ambiguity anyway: the epoch must report no static
// slip, keep its base satellite, and raise each satellite's L1 slip count
// once for the reset (and once more where the update then estimates the
// zeroed ambiguity anew, which it says with VERBOSE on).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/context/engine_library.h"
#include "engine/context/scripted_results.h"
#include "engine/filter/filter_status.h"
#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "platform/ticks.h"
#include "session_common/export_calls.h"
#include "tests/engine/epoch/sim_run.h"
#include "tests/support/example_set.h"

namespace {

// Static stations at 30 s over an hour, 11 GPS and 8 GLONASS satellites
// above the mask, no atmosphere; each case adds its stations after the
// first master.
constexpr const char kSky[] =
    "start = 2026-04-14 12:00:00\ninterval = 30\nduration = 3600\nnoise = 0.3 0.013 0.05\n"
    "mask = 7\nglonass = on\nionosphere = 0 0 0\nantenna_profile = on\n"
    "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n";
constexpr const char kRemote[] =
    "station = r\nrole = remote\nantenna = 1.8\nreceiver = 1\nclock = -3.7e-4 1e-7\n";

constexpr const char kStaticSlip[] = "Static cycle slip on PRN ";
constexpr const char kStaticL2Slip[] = "Static L2 cycle slip on PRN ";
constexpr const char kBaseSlip[] = "Cycle slip detected on base satellite ";
constexpr const char kResetIssued[] = "  Unable to correct bad GPS data--issuing filter reset";
constexpr const char kResetEngaged[] = "$$$ Engaging filter reset--Accuracy is severily reduced";
constexpr const char kNotChecked[] = "Slips for PRN ";
// The update's new estimate of an ambiguity (PRN, baseline).
constexpr const char kNewEstimate[] = "Prn %d on baseline %s estimated new ambiguity";

// The epoch whose repair is scripted to fail, asking for a reset.
constexpr std::size_t kResetCall = 40;

// What a baseline holds after a call: its name, base satellite and each
// PRN's L1 slip count.
struct BaselineState {
  std::string name;
  std::int32_t base = 0;
  std::vector<std::int32_t> prns;
  std::int32_t slips[kMaxPrn + 1] = {};
};

std::vector<BaselineState> StateOf(const EngineContext& ctx) {
  std::vector<BaselineState> states;
  for (std::int32_t i = 0; i < ctx.dataSet.baselineCount; ++i) {
    const BaselineData& b = ctx.dataSet.baselines[i];
    BaselineState& s = states.emplace_back();
    s.name = b.name;
    s.base = b.satCount >= 1 ? b.prns[0] : 0;
    for (std::int32_t k = 0; k < b.satCount && k < kMaxChannels; ++k) s.prns.push_back(b.prns[k]);
    for (std::int32_t prn = 1; prn <= kMaxPrn; ++prn) s.slips[prn] = b.dd[prn].l1SlipCount;
  }
  return states;
}

struct Call {
  std::int32_t code = 0;
  std::vector<std::string> messages;
  std::vector<BaselineState> after;

  int Count(const char* head) const {
    int n = 0;
    for (const std::string& m : messages) n += m.rfind(head, 0) == 0 ? 1 : 0;
    return n;
  }
  // Whether the update estimated the PRN's ambiguity on the baseline anew.
  bool Estimated(std::int32_t prn, const std::string& baseline) const {
    char head[96];
    std::snprintf(head, sizeof head, kNewEstimate, prn, baseline.c_str());
    return Count(head) != 0;
  }
};

std::vector<Call>* g_calls = nullptr;

void TALVO_CALL KeepMessage(double, const char* text) {
  if (g_calls != nullptr && !g_calls->empty()) g_calls->back().messages.emplace_back(text);
}

class ResetSlips : public testing::Test {
 protected:
  ResetSlips() {
    platform::SetSleepHook([](std::uint32_t) {});
  }
  ~ResetSlips() override {
    TheEngineLibrary().context.scripted = nullptr;
    platform::SetSleepHook(nullptr);
  }

  // Dual-frequency carrier processing, KAR off, of the sky with `stations`
  // added; the repair of call kResetCall fails and asks for a reset.
  std::vector<Call> Run(const std::string& stations) {
    std::vector<Call> calls;
    auto set = std::make_unique<sat_test::SimRun>();
    const std::string made = sat_test::MakeSimRun(kSky + stations, set.get());
    EXPECT_EQ(made, "");
    if (!made.empty()) return calls;
    const std::string cfg = set->cfg + "SHOTGUN = ON\nWRITE_SLIP_MSG = ON\nVERBOSE = ON\n";
    talvo_config_struct config = test_support::ExampleHostConfig(cfg, set->dir.File("slips"));
    std::snprintf(config.programDir, sizeof config.programDir, "%s", set->dir.Path().c_str());
    config.processingMode = TALVO_MODE_DF_CARRIER;
    config.karMode = 0;
    config.MessageFunc = KeepMessage;
    g_calls = &calls;
    const ExportWorkers& workers = LibraryExportWorkers();
    EngineContext& ctx = TheEngineLibrary().context;
    ScriptedResults failedRepair{};
    failedRepair.repair = kRepairReset;
    const std::int32_t start = ExportInitialize(workers, &config);
    EXPECT_EQ(start, 0) << GetLastErrorText();
    talvo_solution_struct solution{};
    solution.size = TALVO_SOLUTION_STRUCT_SIZE;
    while (start == 0 && calls.size() < 200) {
      calls.emplace_back();
      ctx.scripted = calls.size() - 1 == kResetCall ? &failedRepair : nullptr;
      const std::int32_t code = ExportNextEpoch(workers, &solution);
      ctx.scripted = nullptr;
      if (code < 0) {
        calls.pop_back();
        EXPECT_EQ(code, TALVO_END_OF_FILE) << GetLastErrorText();
        break;
      }
      calls.back().code = code;
      calls.back().after = StateOf(ctx);
    }
    ExportClose(workers);
    g_calls = nullptr;
    return calls;
  }
};

TEST_F(ResetSlips, TheEpochAfterAResetReportsNoStaticSlipAndKeepsItsBase) {
  const struct Case {
    const char* name;
    std::string stations;  // after the first master, at 47.25 N 8.5 E 420 m
    std::size_t baselines;
  } cases[] = {
      // 2.2 km north, 2.3 km east of the master.
      {"3 km", std::string(kRemote) + "mark = 47.27 8.53 455.3\n", 1},
      // 33 km north, 23 km east.
      {"40 km", std::string(kRemote) + "mark = 47.55 8.8 455.3\n", 1},
      // The remote of the 3 km case, and a second master 37 km from it
      // whose baseline sees the remote's record moved onto the first master.
      {"3 km and 37 km",
       std::string("station = n\nmark = 47.55 8.8 380\nantenna = 1.6\nreceiver = 6\n"
                   "clock = 1.2e-4 1e-9\n") +
           kRemote + "mark = 47.27 8.53 455.3\n",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Call> calls = Run(c.stations);
    ASSERT_GT(calls.size(), kResetCall + 1);
    const Call& before = calls[kResetCall - 1];
    const Call& reset = calls[kResetCall];
    const Call& next = calls[kResetCall + 1];
    // The float runs undisturbed up to the scripted failure.
    EXPECT_EQ(before.code, TALVO_OK);
    EXPECT_EQ(reset.Count(kResetIssued), 1);
    EXPECT_EQ(reset.code, TALVO_FILTER_RESTARTED);
    EXPECT_EQ(next.Count(kResetEngaged), 1);

    EXPECT_EQ(next.Count(kStaticSlip), 0);
    EXPECT_EQ(next.Count(kStaticL2Slip), 0);
    EXPECT_EQ(next.Count(kBaseSlip), 0);
    EXPECT_EQ(next.Count(kNotChecked), 0);
    ASSERT_EQ(next.after.size(), reset.after.size());
    ASSERT_EQ(next.after.size(), c.baselines);
    for (std::size_t b = 0; b < next.after.size(); ++b) {
      const BaselineState& now = next.after[b];
      const BaselineState& was = reset.after[b];
      SCOPED_TRACE(now.name);
      EXPECT_EQ(now.base, was.base);
      // Every satellite listed at both epochs slips once for the reset, and
      // once more only where the update estimated its ambiguity anew.
      int compared = 0;
      for (std::size_t k = 1; k < now.prns.size(); ++k) {
        const std::int32_t prn = now.prns[k];
        bool listed = false;
        for (std::int32_t p : was.prns) listed = listed || p == prn;
        if (!listed || prn < 1 || prn > kMaxPrn) continue;
        ++compared;
        const int estimate = next.Estimated(prn, now.name) ? 1 : 0;
        EXPECT_EQ(now.slips[prn], was.slips[prn] + 1 + estimate) << "PRN " << prn;
      }
      EXPECT_GE(compared, 8);
    }
  }
}

}  // namespace
