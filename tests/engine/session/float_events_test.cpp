// Events in the data through the exports (InitializeGps, ProcessNextEpoch,
// CloseGps) with KAR off, each judged against the simulator's truth: slips,
// a setting base satellite and blunders on one satellite are ridden out or
// repaired; blunders on three satellites reset the filter, at once or after
// the code limit of skipped epochs, and the float comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/context/engine_library.h"
#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "platform/ticks.h"
#include "session_common/export_calls.h"
#include "tests/engine/epoch/sim_run.h"
#include "tests/engine/session/three_km_sky.h"
#include "tests/support/example_set.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator/sim_truth.h"

namespace {

// The sky of every case (see three_km_sky.h).
constexpr const char* kSky = sim_test::kThreeKmSky;
// The remote rests for the first 10 minutes, then drives north-east at 5 m/s.
constexpr const char kMoving[] = "static = 600\npath = line 45 5\n";

constexpr const char kBaseLine[] = "Best base on BL1 is PRN 16 ";
constexpr const char kDataErrors[] =
    "$$$ GPS data errors detected--will try and reject measurements, baselines or satellites";
constexpr const char kRepaired[] = "  Repair succeeded!";
constexpr const char kSkipping[] = "  Could not repair--skipping this epoch";
constexpr const char kResetIssued[] = "  Unable to correct bad GPS data--issuing filter reset";
constexpr const char kResetEngaged[] = "$$$ Engaging filter reset--Accuracy is severily reduced";
constexpr const char kFixedByP2[] = "  Corrected measurement errors by removing P2 code";

// A run of a simulated set through the exports: every call's code, the 3D
// error of each solved epoch against the truth, and the message log, both by
// epoch (seconds after the first epoch).
struct EventRun {
  std::int32_t start = 0;
  std::int32_t end = 0;
  std::vector<std::int32_t> codes;
  std::vector<double> error;     // m, -1 where the epoch has no solution
  std::vector<sim::Vec3> drift;  // m, solution minus truth, where solved
  struct Message {
    std::int64_t epoch;
    std::string text;
  };
  std::vector<Message> messages;
  std::int64_t first_epoch = 0;  // GPS s of week of the set's first epoch

  std::int64_t EpochOf(double sow) const {
    double d = sow - static_cast<double>(first_epoch);
    if (d < -kSecondsPerWeek / 2) d += kSecondsPerWeek;
    return std::llround(d);
  }
  // The epochs at which a message starts with `text`.
  std::vector<std::int64_t> Times(const std::string& text) const {
    std::vector<std::int64_t> at;
    for (const Message& m : messages)
      if (m.text.compare(0, text.size(), text) == 0) at.push_back(m.epoch);
    return at;
  }
  bool Said(std::int64_t epoch, const std::string& text) const {
    const std::vector<std::int64_t> at = Times(text);
    return std::find(at.begin(), at.end(), epoch) != at.end();
  }
  // The largest 3D error over epochs from..to (solved ones), -1 without any.
  double Worst(std::int64_t from, std::int64_t to) const {
    double worst = -1.0;
    for (std::int64_t k = std::max<std::int64_t>(from, 0);
         k <= to && k < static_cast<std::int64_t>(error.size()); ++k)
      worst = std::max(worst, error[static_cast<std::size_t>(k)]);
    return worst;
  }
  // How far the error vector moves from its value at epoch `before` over
  // the epochs before+1..to (m, largest 3D difference), -1 when not solved.
  double Shift(std::int64_t before, std::int64_t to) const {
    if (error[static_cast<std::size_t>(before)] < 0.0) return -1.0;
    double worst = 0.0;
    for (std::int64_t k = before + 1; k <= to; ++k) {
      const auto i = static_cast<std::size_t>(k);
      if (error[i] >= 0.0)
        worst = std::max(worst, sim::Norm(drift[i] - drift[static_cast<std::size_t>(before)]));
    }
    return worst;
  }
};

EventRun* g_run = nullptr;  // the run whose messages the host callback keeps

void TALVO_CALL KeepMessage(double time, const char* text) {
  if (g_run != nullptr) g_run->messages.push_back({g_run->EpochOf(time), text});
}

class FloatEvents : public testing::Test {
 protected:
  FloatEvents() {
    platform::SetSleepHook([](std::uint32_t) {});
  }
  ~FloatEvents() override { platform::SetSleepHook(nullptr); }

  // Simulates kSky with `scenario` added and runs it with `cfgExtra` added
  // to its .cfg (the processing mode's carrier, GLONASS, KAR off).
  EventRun Run(const std::string& scenario, const std::string& cfgExtra,
               std::uint32_t mode = TALVO_MODE_SF_CARRIER) {
    EventRun run;
    auto set = std::make_unique<sat_test::SimRun>();
    const std::string made = sat_test::MakeSimRun(std::string(kSky) + scenario, set.get());
    EXPECT_EQ(made, "");
    if (!made.empty()) return run;
    const sim::SimTruth& truth = set->result.truth;
    run.first_epoch = std::llround(truth.first_epoch.sow);
    const auto epochs = static_cast<std::size_t>(truth.epoch_count);
    run.error.assign(epochs, -1.0);
    run.drift.assign(epochs, sim::Vec3{});
    const std::string cfg = set->cfg + cfgExtra;
    talvo_config_struct config = test_support::ExampleHostConfig(cfg, output_.File("events"));
    std::snprintf(config.programDir, sizeof config.programDir, "%s", set->dir.Path().c_str());
    config.processingMode = mode;
    config.karMode = 0;
    config.MessageFunc = KeepMessage;
    g_run = &run;
    const ExportWorkers& workers = LibraryExportWorkers();
    run.start = ExportInitialize(workers, &config);
    talvo_solution_struct solution{};
    solution.size = TALVO_SOLUTION_STRUCT_SIZE;
    while (run.start == 0 && run.codes.size() < epochs) {
      const std::int32_t code = ExportNextEpoch(workers, &solution);
      if (code < 0) {
        run.end = code;
        break;
      }
      run.codes.push_back(code);
      if (code != TALVO_OK && code != TALVO_RESET_SOLUTION) continue;
      const std::int64_t k = run.EpochOf(solution.epochTime);
      EXPECT_TRUE(k >= 0 && k < truth.epoch_count) << solution.epochTime;
      if (k < 0 || k >= truth.epoch_count) continue;
      const sim::TruthMotion* motion = truth.MotionAt(k, 1);
      const sim::Vec3 mark = motion != nullptr ? motion->mark : truth.stations.at(1).mark_ecef;
      const auto i = static_cast<std::size_t>(k);
      run.drift[i] =
          sim::Vec3{solution.remoteEcef[0], solution.remoteEcef[1], solution.remoteEcef[2]} - mark;
      run.error[i] = sim::Norm(run.drift[i]);
    }
    ExportClose(workers);
    g_run = nullptr;
    return run;
  }

  test_support::TempDir output_{"talvo_float_events"};
};

// --- Events ridden out or repaired on one satellite ---

// Each case's event comes at epoch 700 (the filter settled, the moving ones
// 100 s after the remote starts); the error's shift is taken over the 60 s
// after the event against the epoch before it.
constexpr std::int64_t kEventEpoch = 700;
constexpr std::int64_t kShiftWindow = 60;  // s

TEST_F(FloatEvents, SlipsABaseSettingAndABlunderOnOneSatelliteKeepTheFloat) {
  const struct Case {
    const char* name;
    std::string scenario;
    const char* texts[2];  // messages at the event epoch (their beginnings)
    bool repair;           // repaired by rejecting the satellite, else no repair needed
    double limit;          // m, the shift's bound: 1 cm at rest, 2 cm on the move
  } cases[] = {
      // A 1-cycle slip of a static remote is found by the static geometry
      // check and its ambiguity started again.
      {"1-cycle static slip",
       "duration = 800\nslip = r 27 L1 700 1 keep\n",
       {"Static cycle slip on PRN 27 of 1.00 cycles on baseline BL1", nullptr},
       false,
       0.01},
      // The base sets: the next best takes its place, the others converted.
      {"base sets",
       "duration = 800\nsets = 16 700\n",
       {"Base PRN 16 dropped out on master in baseline BL1",
        "Base satellite changed from PRN 16 to PRN 2 on baseline BL1 due to base drop-out"},
       false,
       0.01},
      // Five cycles on the move with the lock time going on pass the
      // Doppler and lock-time checks: the carrier test fails and the
      // carrier search rejects the satellite. The bound is twice the shift
      // the moving remote shows over such a minute without an event (1.0 cm).
      {"5-cycle kinematic slip",
       std::string("duration = 800\n") + kMoving + "slip = r 27 L1 700 5 keep\n",
       {"Detected bad Phase measurement. Rms is ",
        "  Detected bad phase--Rejecting PRN 27, L1 RMS is "},
       true,
       0.02},
      // 60 m on one C/A code: the code search rejects the satellite.
      {"60 m C/A blunder",
       "duration = 800\nblunder = r 22 CA 700 60\n",
       {"Detected bad C/A Code measurement. Rms is ",
        "  Detected bad C/A--Rejecting PRN 22, RMS is "},
       true,
       0.01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EventRun run = Run(c.scenario, "");
    ASSERT_EQ(run.start, 0) << GetLastErrorText();
    EXPECT_EQ(run.end, TALVO_END_OF_FILE) << GetLastErrorText();
    ASSERT_EQ(run.codes.size(), run.error.size() - 1);  // every epoch after the first
    EXPECT_TRUE(run.Said(1, kBaseLine));
    for (const char* text : c.texts) {
      if (text != nullptr) {
        EXPECT_TRUE(run.Said(kEventEpoch, text)) << text;
      }
    }
    EXPECT_EQ(run.Said(kEventEpoch, kRepaired), c.repair);
    if (!c.repair) {
      EXPECT_TRUE(run.Times(kDataErrors).empty());
    }
    EXPECT_TRUE(run.Times(kResetEngaged).empty());
    int solved = 0;
    for (const std::int32_t code : run.codes) solved += code == TALVO_OK ? 1 : 0;
    EXPECT_EQ(solved, static_cast<int>(run.codes.size()));
    const double shift = run.Shift(kEventEpoch - 1, kEventEpoch + kShiftWindow);
    EXPECT_GE(shift, 0.0);
    EXPECT_LE(shift, c.limit);
    std::printf(
        "[ figures  ] %s: 3D error %.4f m before, largest %.4f m in the %ld s after; "
        "shift %.4f m; %d of %zu calls solved\n",
        c.name, run.error[static_cast<std::size_t>(kEventEpoch - 1)],
        run.Worst(kEventEpoch, kEventEpoch + kShiftWindow), static_cast<long>(kShiftWindow), shift,
        solved, run.codes.size());
  }
}

// --- Blunders on three satellites ---

// Three non-base GPS satellites carry the blunders from epoch 700 on.
// Carrier: 5 cycles at one epoch on the move (a static remote would take
// them for slips); no satellite left out passes, and with the phase limit
// of 0 s the filter is reset at the next epoch. Code: 60 m over 15 s at
// rest; every epoch of the first 10 s is skipped, the next asks for a reset,
// and the reset waits for a code solution that passes (the blunders' end).
constexpr double kBackLimit = 0.02;       // m, 3D, 10 minutes after the reset
constexpr std::int64_t kBackAfter = 600;  // s

std::string ThreeBlunders(const char* signal, double size, int seconds) {
  std::string text;
  char line[64];
  for (int k = 0; k < seconds; ++k)
    for (const int prn : {22, 27, 31}) {
      std::snprintf(line, sizeof line, "blunder = r %d %s %ld %.0f\n", prn, signal,
                    static_cast<long>(kEventEpoch + k), size);
      text += line;
    }
  return text;
}

TEST_F(FloatEvents, BlundersOnThreeSatellitesResetTheFilterAndTheFloatComesBack) {
  const struct Case {
    const char* name;
    std::string scenario;
    int skipped;                // epochs skipped, the first at the event
    std::int64_t resetEngaged;  // the epoch of the reset that took
  } cases[] = {
      {"carrier, phase limit 0 s",
       std::string("duration = 1400\n") + kMoving + ThreeBlunders("L1", 5.0, 1), 0,
       kEventEpoch + 1},
      {"code for 15 s, code limit 10 s", "duration = 1400\n" + ThreeBlunders("CA", 60.0, 15), 11,
       kEventEpoch + 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EventRun run = Run(c.scenario, "SKIP_NOREPAIR = 10 0\n");
    ASSERT_EQ(run.start, 0) << GetLastErrorText();
    EXPECT_EQ(run.end, TALVO_END_OF_FILE) << GetLastErrorText();
    std::vector<std::int64_t> skipped;
    for (int k = 0; k < c.skipped; ++k) skipped.push_back(kEventEpoch + k);
    EXPECT_EQ(run.Times(kSkipping), skipped);
    EXPECT_EQ(run.Times(kResetIssued), std::vector<std::int64_t>{kEventEpoch + c.skipped});
    const std::vector<std::int64_t> engaged = run.Times(kResetEngaged);
    ASSERT_FALSE(engaged.empty());
    EXPECT_EQ(engaged.front(), kEventEpoch + c.skipped + 1);
    EXPECT_EQ(engaged.back(), c.resetEngaged);
    // No solution from the event until the reset took.
    EXPECT_LT(run.Worst(kEventEpoch, c.resetEngaged - 1), 0.0);
    EXPECT_GE(run.error[static_cast<std::size_t>(c.resetEngaged)], 0.0);
    const auto last = static_cast<std::int64_t>(run.error.size()) - 1;
    const double worst = run.Worst(c.resetEngaged + kBackAfter, last);
    EXPECT_GE(worst, 0.0);
    EXPECT_LE(worst, kBackLimit);
    std::printf(
        "[ figures  ] %s: 3D error %.4f m before; %zu epochs skipped, reset asked at %ld, "
        "tried %zu times, taken at %ld (error %.4f m); largest 3D error 10 min on %.4f m\n",
        c.name, run.error[static_cast<std::size_t>(kEventEpoch - 1)], skipped.size(),
        static_cast<long>(kEventEpoch + c.skipped), engaged.size(),
        static_cast<long>(c.resetEngaged), run.error[static_cast<std::size_t>(c.resetEngaged)],
        worst);
  }
}

// A repair at the reset epoch. Three 5-cycle L1 jumps that stay (slips with
// the lock time going on, which the kinematic checks pass) at epoch 700 on
// the move leave the filter's ambiguities of three satellites 5 cycles off
// the data; no satellite left out passes, and with the phase limit of 0 s
// the filter is reset at 701. There a 60 m P2 blunder on PRN 2 fails the P2
// test (the reset's code start takes the C/A code alone), and the repair
// re-runs the epoch without P2. Re-run from the reset it passes; re-run from
// the state before the reset (three ambiguities 5 cycles off, held tight)
// it cannot, the epoch would be given from that state and the filter reset
// once more at the next epoch but one.
TEST_F(FloatEvents, ARepairAtTheResetEpochStartsFromTheReset) {
  std::string scenario = std::string("duration = 1400\n") + kMoving;
  char line[64];
  for (const int prn : {22, 27, 31}) {
    std::snprintf(line, sizeof line, "slip = r %d L1 %ld 5 keep\n", prn,
                  static_cast<long>(kEventEpoch));
    scenario += line;
  }
  std::snprintf(line, sizeof line, "blunder = r 2 P2 %ld 60\n", static_cast<long>(kEventEpoch + 1));
  scenario += line;
  const EventRun run = Run(scenario, "SKIP_NOREPAIR = 10 0\nDUAL_FREQUENCY = ON ON OFF OFF\n",
                           TALVO_MODE_DF_CARRIER);
  ASSERT_EQ(run.start, 0) << GetLastErrorText();
  EXPECT_EQ(run.end, TALVO_END_OF_FILE) << GetLastErrorText();
  const std::int64_t reset = kEventEpoch + 1;
  EXPECT_EQ(run.Times(kResetIssued), std::vector<std::int64_t>{kEventEpoch});
  EXPECT_EQ(run.Times(kResetEngaged), std::vector<std::int64_t>{reset});
  EXPECT_EQ(run.Times(kFixedByP2), std::vector<std::int64_t>{reset});
  // Every epoch from the reset on has a solution: at the reset the code
  // start's (0.3 m code noise), 10 minutes later the settled float's.
  const auto last = static_cast<std::int64_t>(run.error.size()) - 1;
  int unsolved = 0;
  for (std::int64_t k = reset; k <= last; ++k)
    unsolved += run.error[static_cast<std::size_t>(k)] < 0.0;
  EXPECT_EQ(unsolved, 0);
  EXPECT_GE(run.error[static_cast<std::size_t>(reset)], 0.0);
  EXPECT_LE(run.error[static_cast<std::size_t>(reset)], 1.0);  // m
  const double worst = run.Worst(reset + kBackAfter, last);
  EXPECT_GE(worst, 0.0);
  EXPECT_LE(worst, kBackLimit);
  std::printf(
      "[ figures  ] reset at %ld, repaired there: 3D error %.4f m at the reset, %d epochs "
      "unsolved after it, largest 3D error 10 min on %.4f m\n",
      static_cast<long>(reset), run.error[static_cast<std::size_t>(reset)], unsolved, worst);
}

}  // namespace
