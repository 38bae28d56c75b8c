// The legacy engine's epochs through its exports, KAR off: float solutions
// of simulated sets against the simulator's truth (a static remote 3 km
// from its master, 1 Hz, GPS and GLONASS, code 0.3 m, carrier 2.5 mm,
// Doppler 0.05 Hz, no atmosphere; the example set standing and then
// driving), both directions, the end of the data and the end time, and the
// records of ProcessNextEpoch against those of ProcessAllEpochs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "legacy/session/legacy_library.h"
#include "tests/engine/session/rvx_rewrite.h"
#include "tests/legacy/session/epoch_run.h"
#include "tests/support/example_set.h"
#include "tools/simulator/sim_truth.h"

namespace {

using legacy_test::RunLog;
using legacy_test::RunSetup;

using legacy_test::StaticScenario;
using legacy_test::Without;

// One simulated half hour shared by the tests.
const legacy_test::LegacySimSet& HalfHour() {
  // Held by value, so that its folder goes at exit.
  static legacy_test::LegacySimSet set;
  static const bool made = [] {
    const std::string error = legacy_test::MakeLegacySimSet(StaticScenario(1799.0), &set);
    EXPECT_EQ(error, "");
    return true;
  }();
  static_cast<void>(made);
  return set;
}

class LegacyEpochRuns : public testing::Test {
 protected:
  legacy_test::Folders folders_;
  std::string Base() const { return folders_.output.File("job"); }
};

TEST_F(LegacyEpochRuns, StaticHalfHourBothDirections) {
  const legacy_test::LegacySimSet& set = HalfHour();
  const sim::Vec3 mark = set.result.truth.stations[1].mark_ecef;
  for (const char* dir : {"FORWARD", "REVERSE"}) {
    SCOPED_TRACE(dir);
    const RunLog log = legacy_test::Run(
        Without(set.cfg, "TIMERANGE") + legacy_test::kSlipTests + "PROCESS_DIR = " + dir + "\n",
        folders_, Base());
    EXPECT_EQ(log.result, TALVO_END_OF_FILE) << log.last_error;
    ASSERT_GT(log.solutions.size(), 1700u);
    const double first = log.solutions.front().time;
    double at10 = -1.0;
    for (const legacy_test::Solved& s : log.solutions) {
      if (std::fabs(s.time - first) == 600.0) at10 = legacy_test::Distance(s.mark, mark);
    }
    EXPECT_GE(at10, 0.0);
    EXPECT_LE(at10, 0.02);
    EXPECT_LE(legacy_test::Distance(log.solutions.back().mark, mark), 0.01);
    EXPECT_EQ(log.Count("Reached end of data"), 1);
  }
}

// The result codes of a run, counted.
int Codes(const RunLog& log, std::int32_t code) {
  return static_cast<int>(std::count(log.codes.begin(), log.codes.end(), code));
}

// Both raw files again with the epoch at `second` (s after the first)
// written twice.
std::string DuplicateEpoch(const legacy_test::LegacySimSet& set, std::size_t second) {
  for (std::size_t i = 0; i < 2; ++i) {
    rvx_rewrite::RvxContent content;
    std::string error;
    const std::string& path = set.result.files.rvx[i];
    if (!rvx_rewrite::ReadRvxContent(path, &content, &error)) return error;
    if (content.epochs.size() <= second) return "too few epochs";
    content.epochs.insert(content.epochs.begin() + static_cast<std::ptrdiff_t>(second),
                          content.epochs[second]);
    if (!WriteRvxFile(path, content.header, content.epochs)) return "cannot write " + path;
  }
  return "";
}

TEST_F(LegacyEpochRuns, ResultCodesBothWays) {
  // Five minutes; the first run finds the base satellite and the others.
  const std::string scenario = StaticScenario(299.0);
  legacy_test::LegacySimSet plain;
  ASSERT_EQ(legacy_test::MakeLegacySimSet(scenario, &plain), "");
  RunSetup next;
  next.next_epoch = true;
  const RunLog clean = legacy_test::Run(plain.cfg, folders_, Base(), next);
  ASSERT_EQ(clean.result, TALVO_END_TIME) << clean.last_error;
  ASSERT_EQ(Codes(clean, 0), static_cast<int>(clean.codes.size()) - 1);
  const legacy_test::Solved& first = clean.solutions.front();
  ASSERT_GE(first.sats, 8);
  // A 50-cycle slip of the base satellite at 100 s; all but two other satellites lost over 200-204
  // s.
  const double t0 = plain.result.truth.first_epoch.sow;
  const auto at = std::find_if(clean.solutions.begin(), clean.solutions.end(),
                               [t0](const legacy_test::Solved& s) { return s.time == t0 + 200.0; });
  ASSERT_NE(at, clean.solutions.end());
  std::string events = "slip = r " + std::to_string(first.prns[0]) + " L1 100 50 keep\n";
  for (int i = 3; i < at->sats; ++i) {
    events += "loss = r " + std::to_string(at->prns[i]) + " 200 204\n";
  }
  legacy_test::LegacySimSet disturbed;
  ASSERT_EQ(legacy_test::MakeLegacySimSet(scenario + events, &disturbed), "");
  ASSERT_EQ(DuplicateEpoch(disturbed, 150), "");

  for (const char* dir : {"FORWARD", "REVERSE"}) {
    SCOPED_TRACE(dir);
    const std::string direction = std::string("PROCESS_DIR = ") + dir + "\n";
    const RunLog d = legacy_test::Run(disturbed.cfg + direction, folders_, Base(), next);
    EXPECT_EQ(d.result, TALVO_END_TIME) << d.last_error;
    EXPECT_GE(Codes(d, 1), 1);  // the base slip
    EXPECT_EQ(
        d.Count("Warning: Cycle slip detected on base satellite " + std::to_string(first.prns[0])),
        Codes(d, 1));
    EXPECT_EQ(Codes(d, 4), 1);  // the duplicated epoch
    EXPECT_EQ(d.Count("Warning: Zero epoch difference detected"), 1);
    EXPECT_GE(Codes(d, 2), 4);  // the loss
    EXPECT_EQ(d.Count("Warning: " + std::to_string(Codes(d, 2)) +
                      " epochs with less than 4 satellites encountered"),
              1);
    // Every other epoch written, the one at the end time too.
    EXPECT_EQ(d.solutions.size(), static_cast<std::size_t>(Codes(d, 0)) + 1);

    // The end of the data without TIMERANGE; the end time at an epoch: that
    // epoch is written, then -101.
    const std::string all = Without(plain.cfg, "TIMERANGE") + direction;
    EXPECT_EQ(legacy_test::Run(all, folders_, Base()).result, TALVO_END_OF_FILE);
    // A stop asked for at the 10th solution ends the run at the next epoch.
    RunSetup stop;
    stop.stop_at = 10;
    const RunLog stopped = legacy_test::Run(plain.cfg + direction, folders_, Base(), stop);
    EXPECT_EQ(stopped.result, TALVO_USER_QUIT);
    EXPECT_EQ(stopped.solutions.size(), 10u);

    // A solution file on a full disk.
    RunSetup files;
    files.write_files = true;
    const std::string solution_file = Base() + (dir[0] == 'F' ? ".fwd" : ".rev");
    std::filesystem::create_symlink("/dev/full", solution_file);
    const RunLog full = legacy_test::Run(plain.cfg + direction, folders_, Base(), files);
    EXPECT_EQ(full.result, TALVO_ERR_WRITE) << full.last_error;
    std::filesystem::remove(solution_file);

    // Automatic KAR on: no trigger fires on these steady static epochs, so
    // the run is the float run.
    RunSetup kar;
    kar.kar = 1;
    const RunLog with_kar = legacy_test::Run(plain.cfg + direction, folders_, Base(), kar);
    const RunLog without = legacy_test::Run(plain.cfg + direction, folders_, Base());
    EXPECT_EQ(with_kar.result, TALVO_END_TIME) << with_kar.last_error;
    EXPECT_EQ(with_kar.Count("KAR engaged"), 0);
    EXPECT_EQ(with_kar.solutions.size(), without.solutions.size());

    // Scripted failures at the 60th call of a step: a reset remote (6, the
    // run goes on), a failed filter update (-15) and a failed KAR (-16).
    LegacyScriptedResults*& scripted = TheLegacyLibrary().context.scripted;
    LegacyScriptedResults script{};
    script.remote_check = {60, 1, 0};
    scripted = &script;
    const RunLog reset = legacy_test::Run(plain.cfg + direction, folders_, Base(), next);
    scripted = nullptr;
    EXPECT_EQ(Codes(reset, 6), 1);
    EXPECT_EQ(reset.result, TALVO_END_TIME);
    EXPECT_EQ(reset.solutions.size() + 2, clean.solutions.size() + 1);
    script = LegacyScriptedResults{};
    script.filter_update = {60, 1, 0};
    scripted = &script;
    const RunLog update = legacy_test::Run(plain.cfg + direction, folders_, Base());
    scripted = nullptr;
    EXPECT_EQ(update.result, TALVO_ERR_FILTER);
    script = LegacyScriptedResults{};
    script.kar_control = {60, -1, 0};
    scripted = &script;
    const RunLog failed_kar = legacy_test::Run(plain.cfg + direction, folders_, Base());
    scripted = nullptr;
    EXPECT_EQ(failed_kar.result, TALVO_ERR_KAR);
    EXPECT_EQ(failed_kar.solutions.size(), 59u);
  }
}

// An INITEX entry due at the 60th epoch at the remote's antenna (mark
// height 455.3 m plus 1.8 m): the epoch step applies it there, once, and
// the run goes on to the end of its data with a solution for every epoch
// that the run without the entry solves.
TEST_F(LegacyEpochRuns, InitexEntryDue) {
  legacy_test::LegacySimSet set;
  ASSERT_EQ(legacy_test::MakeLegacySimSet(StaticScenario(299.0), &set), "");
  const double due = set.result.truth.first_epoch.sow + 60.0;
  char line[160];
  std::snprintf(line, sizeof line, "INITEX = TIME %.1f POS BOTH 10 0.05 455.3 47.27 8.52 1.8\n",
                due);
  const RunLog log = legacy_test::Run(set.cfg + line, folders_, Base());
  EXPECT_EQ(log.result, TALVO_END_TIME) << log.last_error;
  char engaged[64];
  std::snprintf(engaged, sizeof engaged, "Engaging position fix for TIME %.1f", due);
  EXPECT_EQ(std::count(log.messages.begin(), log.messages.end(), std::string(engaged)), 1);
  EXPECT_EQ(log.solutions.size(), legacy_test::Run(set.cfg, folders_, Base()).solutions.size());
}

}  // namespace

// The example set, its first master: the float solution through the moving
// part against the rover's true mark; the records of ProcessNextEpoch are
// those of ProcessAllEpochs.
TEST_F(LegacyEpochRuns, ExampleSetMovingPart) {
  const sim::TruthRead read = sim::ReadTruth(test_support::ExampleFolder() + "/example.truth");
  ASSERT_TRUE(read.ok()) << read.error;
  const sim::SimTruth& truth = read.truth;
  RunSetup setup;
  setup.mode = TALVO_MODE_DF_CARRIER;
  setup.program_dir = test_support::ExampleFolder();
  for (const char* dir : {"FORWARD", "REVERSE"}) {
    SCOPED_TRACE(dir);
    const std::string text = Without(test_support::ExampleLegacyCfgText(), "PROCESS_DIR") +
                             "PROCESS_DIR = " + dir + "\n";
    const RunLog all = legacy_test::Run(text, folders_, Base(), setup);
    EXPECT_EQ(all.result, TALVO_END_TIME) << all.last_error;
    ASSERT_GT(all.solutions.size(), 1100u);
    const double first = all.solutions.front().time;
    double worst = 0.0;
    int moving = 0;
    for (const legacy_test::Solved& s : all.solutions) {
      if (s.kinematic == 0) continue;
      // In reverse the run starts moving: from its fifth minute on.
      if (dir[0] == 'R' && std::fabs(s.time - first) < 240.0) continue;
      const std::int64_t k =
          std::llround((s.time - truth.first_epoch.sow) * 1000.0) / truth.interval_ms;
      const sim::TruthMotion* motion = truth.MotionAt(k, 2);
      ASSERT_NE(motion, nullptr) << s.time;
      worst = std::max(worst, legacy_test::Distance(s.mark, motion->mark));
      ++moving;
    }
    EXPECT_GT(moving, 300);
    EXPECT_LE(worst, 0.10);

    RunSetup next = setup;
    next.next_epoch = true;
    const RunLog one_by_one = legacy_test::Run(text, folders_, Base(), next);
    EXPECT_EQ(one_by_one.result, all.result);
    ASSERT_EQ(one_by_one.solutions.size(), all.solutions.size());
    for (std::size_t i = 0; i < all.solutions.size(); ++i) {
      const legacy_test::Solved& a = all.solutions[i];
      const legacy_test::Solved& b = one_by_one.solutions[i];
      ASSERT_EQ(a.time, b.time);
      for (int j = 0; j < 3; ++j) ASSERT_EQ(a.mark[j], b.mark[j]) << a.time;
    }
  }
}
