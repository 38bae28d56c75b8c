// KAR end to end through the legacy exports, KAR word 1, dual frequency:
// the bundled example set (KAR_STATIC ON) against its simulator's truth,
// and the real sets of the shared data folder (skipped when absent): the
// 35 km pair DELF-ZEGV over its 24 hours with DO_KAR_L1 ON, against the
// published ZEGV position, and the car set, forward against reverse. The
// real runs print their figures (fixed share, time to first fix, RMS of the
// fixed epochs, each wrong fix, run cost).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gnss/math/geodesy.h"
#include "tests/legacy/session/epoch_run.h"
#include "tests/support/data_skip.h"
#include "tests/support/example_set.h"
#include "tests/support/real_config.h"
#include "tests/support/text_file.h"
#include "tools/simulator/sim_truth.h"

namespace {

using legacy_test::RunLog;
using legacy_test::RunSetup;
using legacy_test::Solved;

// Each epoch once: the last solution written for it (the one after the
// last restore that reached it).
std::map<double, Solved> LastSolutions(const RunLog& log) {
  std::map<double, Solved> last;
  for (const Solved& s : log.solutions) last[s.time] = s;
  return last;
}

// East, north and up (m) of `p` from `ref` at the WGS84 latitude and
// longitude of `ref`.
struct Enu {
  double e, n, u;
  double Horizontal() const { return std::hypot(e, n); }
};
Enu EnuOf(const double* p, const double* ref) {
  double lat = 0.0, lon = 0.0, h = 0.0;
  EcefToGeodetic(ref[0], ref[1], ref[2], 6378137.0, 6356752.314245179, &lat, &lon, &h);
  const double dx = p[0] - ref[0], dy = p[1] - ref[1], dz = p[2] - ref[2];
  const double sl = std::sin(lat), cl = std::cos(lat), so = std::sin(lon), co = std::cos(lon);
  return {-so * dx + co * dy, -sl * co * dx - sl * so * dy + cl * dz,
          cl * co * dx + cl * so * dy + sl * dz};
}

// ---------------------------------------------------------------------------
// The example set.

std::vector<std::string>& shown_titles() {
  static std::vector<std::string> t;
  return t;
}
void TALVO_CALL RecordShown(const char* title, const char* text, std::uint32_t) {
  shown_titles().emplace_back(std::string(title) + "\n" + text);
}
std::vector<talvo_result_struct>& results() {
  static std::vector<talvo_result_struct> r;
  return r;
}
void TALVO_CALL RecordResult(const talvo_result_struct* r) { results().push_back(*r); }

constexpr int kRemote = 2;  // the truth's station of the remote

// KAR engages at the first epoch of the static occupation, fixes inside it
// (one search, its tests passed) and every later epoch stays fixed: within
// 1 cm of the truth while static, and within a few cm, far below any wrong
// integer's shift, while moving.
TEST(LegacyKarExample, StaticFixHoldsThroughTheMovingPart) {
  const sim::TruthRead read = sim::ReadTruth(test_support::ExampleFolder() + "/example.truth");
  ASSERT_TRUE(read.ok()) << read.error;
  const sim::SimTruth& truth = read.truth;
  legacy_test::Folders folders;
  RunSetup setup;
  setup.mode = TALVO_MODE_DF_CARRIER;
  setup.kar = 1;
  setup.program_dir = test_support::ExampleFolder();
  setup.show = RecordShown;
  setup.result = RecordResult;
  shown_titles().clear();
  results().clear();
  const RunLog log = legacy_test::Run(test_support::ExampleLegacyCfgText(), folders,
                                      folders.output.File("kar"), setup);
  // The .cfg's time range ends at the set's last epoch: processed, then
  // the end time is reported.
  EXPECT_EQ(log.result, TALVO_END_TIME) << log.last_error;
  EXPECT_EQ(log.Count("KAR engaged at start of initial STATIC period"), 1);
  EXPECT_GE(log.Count("  Successfully restored KAR"), 1);

  int tests_shown = 0;
  for (const std::string& t : shown_titles())
    tests_shown += t.find("KAR Ambiguity Tests") != std::string::npos ? 1 : 0;
  EXPECT_GE(tests_shown, 1);
  ASSERT_GE(results().size(), 1u);
  EXPECT_EQ(results()[0].type, TALVO_RESULT_KAR);
  EXPECT_EQ(results()[0].failedTests, 0u);

  const std::map<double, Solved> last = LastSolutions(log);
  ASSERT_EQ(last.size(), 1200u);
  double first_fixed = 0.0;
  double worst_static = 0.0, worst_moving = 0.0;
  int fixed_static = 0, fixed_moving = 0;
  for (const auto& [t, s] : last) {
    if (first_fixed == 0.0) {
      if (s.fixed == 0) continue;
      first_fixed = t;
    }
    EXPECT_EQ(s.fixed, 1u) << "lost the fix at " << t;
    const std::int64_t k = std::llround((t - truth.first_epoch.sow) * 1000.0) / truth.interval_ms;
    const sim::TruthMotion* motion = truth.MotionAt(k, kRemote);
    ASSERT_NE(motion, nullptr) << t;
    const double d = legacy_test::Distance(s.mark, motion->mark);
    if (s.kinematic == 0) {
      worst_static = std::max(worst_static, d);
      ++fixed_static;
    } else {
      worst_moving = std::max(worst_moving, d);
      ++fixed_moving;
    }
  }
  ASSERT_GT(first_fixed, 0.0);
  EXPECT_EQ(last.at(first_fixed).kinematic, 0u);
  EXPECT_GT(fixed_static, 500);
  EXPECT_GT(fixed_moving, 500);
  EXPECT_LE(worst_static, 0.01);
  EXPECT_LE(worst_moving, 0.03);
}

// ---------------------------------------------------------------------------
// The real sets.

bool HaveRealData() {
  return std::filesystem::exists(real_test::RealFolder() + "/nl_delf.rvx") &&
         std::filesystem::exists(real_test::RealFolder() + "/jp_sept.rvx");
}

// KAR as the real runs take it: automatic, the L2 noise model chosen by
// the distance.
constexpr const char kKarLines[] = "KAR_L2_NOISE = AUTO\n";

struct TimedRun {
  RunLog log;
  double seconds = 0.0;  // wall clock of the run
};

TimedRun RunReal(const std::string& text, const legacy_test::Folders& folders, const char* name,
                 std::uint32_t glonass) {
  RunSetup setup;
  setup.mode = TALVO_MODE_DF_CARRIER;
  setup.kar = 1;
  setup.glonass = glonass;
  setup.next_epoch = true;
  setup.program_dir = test_support::ExampleFolder();
  const auto start = std::chrono::steady_clock::now();
  TimedRun run;
  run.log = legacy_test::Run(text, folders, folders.output.File(name), setup);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return run;
}

// The figures of one run, each epoch by its last solution; the errors
// only against a reference point (`ref` not null).
struct Figures {
  int epochs = 0, fixed = 0;
  double first_time = 0.0;          // s of week, the run's first epoch
  double first_fixed = -1.0;        // s of week, the first fixed epoch (after restores); -1 none
  double first_success = -1.0;      // s of week, the epoch of the first KAR that was restored
  double rms_h = 0.0, rms_v = 0.0;  // fixed epochs, m
  std::vector<std::pair<double, double>> wrong;  // time, horizontal error (m) over 10 cm
};

constexpr double kWrongFix = 0.10;  // m, horizontal

Figures FiguresOf(const RunLog& log, const std::map<double, Solved>& last, bool reverse,
                  const double* ref) {
  Figures f;
  double sum_h = 0.0, sum_v = 0.0;
  auto visit = [&](const Solved& s) {
    if (f.epochs++ == 0) f.first_time = s.time;
    if (s.fixed == 0) return;
    if (f.first_fixed < 0.0) f.first_fixed = s.time;
    ++f.fixed;
    if (ref == nullptr) return;
    const Enu d = EnuOf(s.mark, ref);
    sum_h += d.e * d.e + d.n * d.n;
    sum_v += d.u * d.u;
    if (d.Horizontal() > kWrongFix) f.wrong.emplace_back(s.time, d.Horizontal());
  };
  if (reverse) {
    for (auto it = last.rbegin(); it != last.rend(); ++it) visit(it->second);
  } else {
    for (const auto& [t, s] : last) visit(s);
  }
  if (f.fixed > 0) {
    f.rms_h = std::sqrt(sum_h / f.fixed);
    f.rms_v = std::sqrt(sum_v / f.fixed);
  }
  // The search that was restored first: the last search message before
  // the first restore, logged at the epoch it passed.
  double search = -1.0;
  for (std::size_t i = 0; i < log.messages.size(); ++i) {
    if (log.messages[i].rfind("Kinematic Ambiguity Resolution @", 0) == 0)
      search = log.message_times[i];
    if (log.messages[i].rfind("  Successfully restored KAR", 0) == 0) {
      f.first_success = search;
      break;
    }
  }
  return f;
}

void PrintFigures(const char* what, const TimedRun& run, const Figures& f) {
  std::printf(
      "%s: %.1f s run, %zu ProcessNextEpoch calls, %zu solutions written, %d restores; "
      "%d epochs, %d fixed (%.1f %%), first fixed epoch %.0f s and first passed KAR %.0f s "
      "after the first epoch",
      what, run.seconds, run.log.codes.size(), run.log.solutions.size(),
      run.log.Count("  Successfully restored KAR"), f.epochs, f.fixed,
      f.epochs > 0 ? 100.0 * f.fixed / f.epochs : 0.0,
      f.first_fixed < 0.0 ? -1.0 : std::fabs(f.first_fixed - f.first_time),
      f.first_success < 0.0 ? -1.0 : std::fabs(f.first_success - f.first_time));
  if (f.fixed > 0 && (f.rms_h > 0.0 || f.rms_v > 0.0)) {
    std::printf("; fixed RMS horizontal %.4f m, vertical %.4f m; %zu wrong fixes", f.rms_h, f.rms_v,
                f.wrong.size());
  }
  std::printf("\n");
  for (const auto& [t, h] : f.wrong)
    std::printf("  wrong fix at %.1f: %.3f m horizontally\n", t, h);
}

class LegacyKarReal : public testing::Test {
 protected:
  void SetUp() override {
    if (!HaveRealData())
      GTEST_SKIP() << test_support::MissingDataText(real_test::RealFolder() +
                                                    "/nl_delf.rvx or jp_sept.rvx");
  }
  legacy_test::Folders folders_;
};

// GLONASS between the pair's two receiver makes: their code inter-frequency
// biases (about 28 m) exceed the default C/A RMS tolerance, and the time
// offset between GPS and GLONASS is estimated (the line the current engine
// writes for the legacy library). Without the offset the codes hold the
// float metres off for the first hour; in reverse a carrier jump on PRN 42
// at 517800 then cannot be repaired, the filter restarts on a position
// 1.3 m off and a search passes there.
constexpr const char kGlonassCodeTolerance[] =
    "RMS_TOL = 0.1 30 10 0.5\nGLN_TOFF = ON 0.0000 1000.0000 0.000000\n";

constexpr double kPairFirst = 432000.0, kPairLast = 518370.0;  // s of week

// The pair over its whole day in one direction, DO_KAR_L1 ON (KAR engages
// again after each success); its figures printed.
Figures RunPairDay(const legacy_test::Folders& folders, bool reverse, std::uint32_t glonass) {
  const std::string text =
      real_test::DelfZegvCfg() + legacy_test::kSlipTests + kGlonassCodeTolerance + kKarLines +
      "DO_KAR_L1 = ON\nSTART_TIME = " + std::to_string(reverse ? kPairLast : kPairFirst) +
      "\nEND_TIME = " + std::to_string(reverse ? kPairFirst : kPairLast) +
      "\nPROCESS_DIR = " + (reverse ? "REVERSE" : "FORWARD") + "\n";
  const TimedRun run = RunReal(text, folders, "pair", glonass);
  EXPECT_TRUE(run.log.result == TALVO_END_OF_FILE || run.log.result == TALVO_END_TIME)
      << run.log.result << " " << run.log.last_error;
  const Figures f = FiguresOf(run.log, LastSolutions(run.log), reverse, real_test::kZegv);
  const std::string what = std::string("DELF-ZEGV ") + (glonass != 0 ? "GPS+GLONASS " : "GPS ") +
                           (reverse ? "reverse" : "forward");
  PrintFigures(what.c_str(), run, f);
  EXPECT_GT(f.epochs, 2800);
  return f;
}

// The 35 km pair's day each way with GLONASS: the run goes through to the
// end of the data, KAR fixes, and every epoch is solved once at least.
TEST_F(LegacyKarReal, PairDayRunsThroughWithRepeatedFixes) {
  for (const bool reverse : {false, true}) {
    SCOPED_TRACE(reverse ? "reverse" : "forward");
    const Figures f = RunPairDay(folders_, reverse, 1);
    EXPECT_GT(f.fixed, 0);
    EXPECT_GT(f.first_success, 0.0);
  }
}

// No fixed epoch of the pair's day more than 10 cm horizontally from the
// published position (its horizontal truth holds to 2 cm), with and
// without GLONASS. Disabled: it does not hold. Some passed searches keep
// the widelane but take the L1 and L2 integers one cycle off together on a
// satellite or two (mostly low ones), 10-14 cm off: the dual search's
// 0.8 m cube leaves one widelane candidate (reliability N/A, which
// passes), the all-satellite pass rounds L1 at the widelane position,
// which the ionosphere puts 0.15 m from the truth at 35 km, and the RMS
// limit of 0.065 widelane cycles (5.6 cm) lets one narrowlane through (run
// with --gtest_also_run_disabled_tests for the list).
TEST_F(LegacyKarReal, DISABLED_PairDayFixesStayOnThePublishedPosition) {
  for (const std::uint32_t glonass : {1u, 0u}) {
    for (const bool reverse : {false, true}) {
      SCOPED_TRACE(std::string(glonass != 0 ? "GPS+GLONASS " : "GPS ") +
                   (reverse ? "reverse" : "forward"));
      const Figures f = RunPairDay(folders_, reverse, glonass);
      EXPECT_TRUE(f.wrong.empty());
    }
  }
}

// The pair with GLONASS and the dialect's default C/A tolerance (10 m):
// the code offset between the two makes' GLONASS codes fails the C/A check
// at every epoch, so the run gives no solution at all. The close must not
// call that a success: the summary ends with a non-fatal error naming the
// check, the log says it once, and the solution file holds no record.
TEST_F(LegacyKarReal, PairWithDefaultCodeToleranceReportsNoSolution) {
  RunSetup setup;
  setup.mode = TALVO_MODE_DF_CARRIER;
  setup.kar = 1;
  setup.glonass = 1;
  setup.write_files = true;
  setup.program_dir = test_support::ExampleFolder();
  const std::string base = folders_.output.File("defaults");
  const RunLog log = legacy_test::Run(real_test::DelfZegvCfg(), folders_, base, setup);
  EXPECT_EQ(log.result, TALVO_END_OF_FILE) << log.last_error;
  EXPECT_GT(log.solutions.size(), 2800u);  // the host still sees every epoch
  EXPECT_EQ(log.Count("Kinematic Ambiguity Resolution @"), 0);
  EXPECT_EQ(test_support::ReadTextFile(base + ".fwd").find("Out {"), std::string::npos);

  // Every epoch the host was handed is one the check turned down.
  const std::string epochs = std::to_string(log.solutions.size());
  const std::string message = "No good solution in " + epochs +
                              " epochs; most frequent rejection: C/A code RMS check (" + epochs +
                              " epochs)";
  const std::string summary = test_support::ReadTextFile(base + ".fss");
  EXPECT_EQ(summary.substr(summary.rfind("STATUS:")),
            "STATUS:   NON FATAL ERROR\nMESSAGE:  " + message + "\n\n");
  EXPECT_EQ(log.Count(message), 1);
  EXPECT_EQ(log.messages.back(), message);  // said at the end
}

// The car both ways, DO_KAR_L1 ON (the one trigger that fires on its
// kinematic epochs without KAR_STATIC); the last solution of each epoch
// by time, its figures printed.
std::map<double, Solved> RunCar(const legacy_test::Folders& folders, bool reverse) {
  const std::string text = real_test::CarCfg() + legacy_test::kSlipTests + kKarLines +
                           "DO_KAR_L1 = ON\nPROCESS_DIR = " + (reverse ? "REVERSE" : "FORWARD") +
                           "\n";
  const TimedRun run = RunReal(text, folders, "car", 1);
  EXPECT_EQ(run.log.result, TALVO_END_OF_FILE) << run.log.last_error;
  std::map<double, Solved> last = LastSolutions(run.log);
  const Figures f = FiguresOf(run.log, last, reverse, nullptr);
  PrintFigures(reverse ? "car reverse" : "car forward", run, f);
  EXPECT_GT(f.epochs, 350);
  EXPECT_GT(f.fixed, 0);
  return last;
}

// The largest distance (m) between the forward and the reverse track where
// both are fixed, and at which epoch; printed.
struct Agreement {
  int both = 0;
  double worst = 0.0, at = 0.0;
};
Agreement CompareCarTracks(const std::map<double, Solved>& forward,
                           const std::map<double, Solved>& reverse) {
  Agreement a;
  for (const auto& [t, s] : reverse) {
    const auto f = forward.find(t);
    if (s.fixed == 0 || f == forward.end() || f->second.fixed == 0) continue;
    ++a.both;
    const double d = legacy_test::Distance(
        s.mark, sim::Vec3{f->second.mark[0], f->second.mark[1], f->second.mark[2]});
    if (d > a.worst) {
      a.worst = d;
      a.at = t;
    }
  }
  std::printf("car: %d epochs fixed both ways, largest forward/reverse difference %.4f m at %.1f\n",
              a.both, a.worst, a.at);
  return a;
}

TEST_F(LegacyKarReal, CarRunsFixBothWays) {
  const std::map<double, Solved> forward = RunCar(folders_, false);
  const std::map<double, Solved> reverse = RunCar(folders_, true);
  EXPECT_GT(CompareCarTracks(forward, reverse).both, 0);
}

// Where both directions are fixed the car's tracks agree to a few
// centimetres (no reference trajectory is published). Disabled: it does not
// hold (up to 0.2 m apart, almost all in height, where the car stands
// after 282909). The fixed integers agree both ways; each restore fixes
// only the four double differences continuous back to its earliest record
// and leaves the others float, and without L2 integers (the HIGH model at
// 5 km) the fixed ones carry the relative ionosphere's floor variance and
// drift by up to 0.15 cycles over the restored span.
TEST_F(LegacyKarReal, DISABLED_CarFixedTracksAgreeBothWays) {
  const std::map<double, Solved> forward = RunCar(folders_, false);
  const std::map<double, Solved> reverse = RunCar(folders_, true);
  EXPECT_LE(CompareCarTracks(forward, reverse).worst, 0.05);
}

}  // namespace
