// Strip processing through the exports on the simulated flight of
// strip_flight.h (two straight lines, each a strip). Its code noise is small:
// the strip's constant offset is the code solution's error, and a small one
// keeps the slow turn of the satellites' directions from showing in it.
// The strip's positions are phase-connected: they differ from the truth by
// the error of the code solution that starts the strip, whatever it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gnss/core/last_error.h"
#include "legacy/filter/epoch_reading.h"
#include "legacy/session/legacy_library.h"
#include "legacy/static/strips.h"
#include "session_common/export_calls.h"
#include "tests/legacy/static/strip_flight.h"

namespace legacy_test {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class StripFlight : public testing::Test {
 protected:
  // The flight with `events`, strip processing over both lines.
  RunLog Fly(const std::string& events = "") {
    LegacySimSet set;
    const std::string cfg = MakeFlight(events, folders_.output, &set);
    EXPECT_NE(cfg, "");
    truth_ = set.result.truth;
    t0_ = truth_.first_epoch.sow;
    RunSetup setup;
    setup.glonass = 0;
    setup.write_files = true;
    return legacy_test::Run(cfg, folders_, folders_.output.File("flight"), setup);
  }
  // The error (m, earth-centred) of a solution against the true mark.
  std::vector<double> ErrorOf(const Solved& s) const {
    const std::int64_t k = std::llround(s.time - t0_);
    const sim::TruthMotion* m = truth_.MotionAt(k, 1);
    if (m == nullptr) return {};
    return {s.mark[0] - m->mark.x, s.mark[1] - m->mark.y, s.mark[2] - m->mark.z};
  }
  // The largest distance (m) of the errors of `solved` from the error of
  // its first entry (the code solution that started the range).
  double Spread(const std::vector<Solved>& solved) const {
    const std::vector<double> offset = ErrorOf(solved.at(0));
    double worst = 0.0;
    for (const Solved& s : solved) {
      const std::vector<double> e = ErrorOf(s);
      if (e.size() != 3u || offset.size() != 3u) return 1e9;
      worst = std::max(worst, std::hypot(e[0] - offset[0], e[1] - offset[1], e[2] - offset[2]));
    }
    return worst;
  }
  // The solutions of one strip, in time order.
  std::vector<Solved> InStrip(const RunLog& log, const double* line) const {
    std::vector<Solved> out;
    for (const Solved& s : log.solutions) {
      if (s.time >= t0_ + line[0] && s.time <= t0_ + line[1]) out.push_back(s);
    }
    return out;
  }
  Folders folders_;
  sim::SimTruth truth_;
  double t0_ = 0.0;
};

TEST_F(StripFlight, EachStripCarriesItsCodeSolutionsError) {
  const RunLog log = Fly();
  EXPECT_EQ(log.result, TALVO_END_OF_FILE) << log.last_error;
  for (const double* line : {kLine1, kLine2}) {
    // The lines are flown at 60 m/s over the strip (the flight's plan).
    for (double t = line[0]; t <= line[1]; t += 5.0) {
      const sim::TruthMotion* m = truth_.MotionAt(std::llround(t), 1);
      ASSERT_NE(m, nullptr);
      EXPECT_NEAR(std::hypot(m->velocity.x, m->velocity.y, m->velocity.z), 60.0, 0.01) << t;
    }
    const std::vector<Solved> solved = InStrip(log, line);
    // The code solution at the strip's second epoch, then every epoch from
    // the range's start (three epochs after the strip's first) to its end.
    ASSERT_EQ(solved.size(), static_cast<std::size_t>(line[1] - line[0] - 1.0)) << line[0];
    EXPECT_EQ(solved[0].time, t0_ + line[0] + 1.0);
    EXPECT_EQ(solved[1].time, t0_ + line[0] + 3.0);
    const std::vector<double> offset = ErrorOf(solved[0]);
    ASSERT_EQ(offset.size(), 3u);
    const double size = std::hypot(offset[0], offset[1], offset[2]);
    EXPECT_LT(size, 3.0);  // a code solution's error
    EXPECT_LT(Spread(solved), 0.01) << "strip at " << line[0] << " s, offset " << size << " m";
  }
  // The strip lines: the strips, and the ranges from the third epoch of a
  // strip to the last one before its end.
  char expected[512];
  std::snprintf(expected, sizeof expected,
                "\nSTRIP:    LINE1  START: %8.1f  END: %8.1f\n *           START: %8.1f  END: "
                "%8.1f\n\nSTRIP:    LINE2  START: %8.1f  END: %8.1f\n *           START: %8.1f  "
                "END: %8.1f\n",
                t0_ + kLine1[0], t0_ + kLine1[1], t0_ + kLine1[0] + 3.0, t0_ + kLine1[1] - 1.0,
                t0_ + kLine2[0], t0_ + kLine2[1], t0_ + kLine2[0] + 3.0, t0_ + kLine2[1] - 1.0);
  EXPECT_EQ(ReadFile(folders_.output.File("FLIGHT.STR")), expected);
  EXPECT_EQ(log.Count("Forming strip LINE1"), 1);
  EXPECT_EQ(log.Count("  Processing strip: LINE1  (95.0 s)"), 1);
  EXPECT_EQ(log.Count("  First GPS time span is 91.0 seconds"), 1);
  // Every slot's range spans the 91 s: the one requiring all eight is
  // chosen, and listed under BEST in the solution file.
  const std::vector<Solved> first = InStrip(log, kLine1);
  ASSERT_FALSE(first.empty());
  const int base = first.back().prns[0];
  EXPECT_EQ(
      log.Count("  Found 91.0 seconds of 8 satellite data using base sat. " + std::to_string(base)),
      1);
  char best[128];
  std::snprintf(best, sizeof best, "\nBEST:\n 8     91.0  %8.1f %8.1f %2d  ", t0_ + kLine1[0] + 3.0,
                t0_ + kLine1[1] - 1.0, base);
  EXPECT_NE(ReadFile(folders_.output.File("flight.fwd")).find(best), std::string::npos) << best;
}

// A slip (with a lock reset) on the base of the first strip's scan moves
// the strip to another base; a slip on that one too, at 110 s, ends the
// range there: the rest of the strip is a sub-strip with its own code
// solution, from 112 s (its scan's third epoch) to the last epoch before
// the strip's end.
TEST_F(StripFlight, SlipOfTheBaseFormsASubStrip) {
  const RunLog clean = Fly();
  const std::vector<Solved> first = InStrip(clean, kLine1);
  ASSERT_GT(first.size(), 2u);
  const int b = first[1].prns[0];
  const std::string slip_b = "slip = r " + std::to_string(b) + " L1 90 7 reset\n";
  const RunLog moved = Fly(slip_b);
  EXPECT_EQ(moved.result, TALVO_END_OF_FILE) << moved.last_error;
  const std::vector<Solved> second = InStrip(moved, kLine1);
  ASSERT_GT(second.size(), 2u);
  const int h = second[1].prns[0];
  ASSERT_NE(h, b);
  // The other base keeps seven satellites over the whole range.
  EXPECT_EQ(
      moved.Count("  Found 91.0 seconds of 7 satellite data using base sat. " + std::to_string(h)),
      1);
  EXPECT_EQ(moved.Count("  Warning: Forming sub-strip"), 0);

  const RunLog log = Fly(slip_b + "slip = r " + std::to_string(h) + " L1 110 5 reset\n");
  EXPECT_EQ(log.result, TALVO_END_OF_FILE) << log.last_error;
  EXPECT_EQ(log.Count("  Warning: Forming sub-strip #2 on strip LINE1 (27.0 s)"), 1);
  const std::string str = ReadFile(folders_.output.File("FLIGHT.STR"));
  char expected[256];
  std::snprintf(expected, sizeof expected,
                "\nSTRIP:    LINE1  START: %8.1f  END: %8.1f\n *           START: %8.1f  END: "
                "%8.1f\n         **  START: %8.1f  END: %8.1f\n",
                t0_ + kLine1[0], t0_ + kLine1[1], t0_ + kLine1[0] + 3.0, t0_ + 109.0, t0_ + 112.0,
                t0_ + kLine1[1] - 1.0);
  EXPECT_EQ(str.substr(0, std::strlen(expected)), expected);
  // Both ranges keep their code solutions' errors.
  std::vector<Solved> range, sub;
  for (const Solved& s : InStrip(log, kLine1)) (s.time <= t0_ + 109.0 ? range : sub).push_back(s);
  // The code solution at 110 s (written by the strip, then by the epoch),
  // then 112 s to 140 s.
  ASSERT_EQ(sub.size(), 31u);
  EXPECT_EQ(sub[0].time, t0_ + 110.0);
  EXPECT_EQ(sub[2].time, t0_ + 112.0);
  // A slip would move them by a cycle (19 cm); the first range has one
  // satellite fewer, so its noise is larger.
  EXPECT_LT(Spread(range), 0.03);
  EXPECT_LT(Spread(sub), 0.01);
}

}  // namespace
}  // namespace legacy_test

namespace legacy_test {
namespace {

// A static remote over the end of the GPS week (the first epoch at 604200 s)
// and the strip 604500-300: it holds both ends of the week and lasts 600 s;
// in a reverse run the strip is refused and nothing is solved.
class StripWeek : public testing::Test {
 protected:
  RunLog RunStrip(const std::string& lines) {
    const std::string scenario =
        "start = 2026-04-18 23:50:00\ninterval = 1\nduration = 899\nnoise = 0.05 0.0053 0.05\n"
        "mask = 10\n"
        "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\n"
        "station = r\nrole = remote\nmark = 47.25 8.6325 455.3\nantenna = 1.8\nreceiver = 1\n"
        "clock = -3.7e-4 1e-7\n";
    LegacySimSet set;
    EXPECT_EQ(MakeLegacySimSet(scenario, &set), "");
    EXPECT_EQ(set.result.truth.first_epoch.sow, 604200.0);
    folders_.output.Write("week.txt", "W 604500 300\n");
    RunSetup setup;
    setup.glonass = 0;
    setup.write_files = true;
    return legacy_test::Run(
        set.cfg + "STRIP_FILE = " + folders_.output.File("week.txt") + "\n" + kSlipTests + lines,
        folders_, folders_.output.File("week"), setup);
  }
  Folders folders_;
};

TEST_F(StripWeek, StripAcrossTheWeekEnd) {
  const RunLog log = RunStrip("");
  EXPECT_TRUE(log.result == TALVO_END_TIME || log.result == TALVO_END_OF_FILE) << log.last_error;
  EXPECT_EQ(log.Count("  Processing strip: W  (600.0 s)"), 1);
  // The code solution at the strip's second epoch, then from the range's
  // start to the last epoch of the data (299 s of the new week).
  ASSERT_EQ(log.solutions.size(), 1u + 597u);
  EXPECT_EQ(log.solutions.front().time, 604501.0);
  EXPECT_EQ(log.solutions[1].time, 604503.0);
  EXPECT_EQ(log.solutions.back().time, 299.0);
  int both_ends = 0;
  for (const Solved& s : log.solutions) {
    both_ends += s.time == 604700.0 || s.time == 100.0 ? 1 : 0;
    EXPECT_FALSE(s.time > 300.0 && s.time < 604500.0) << s.time;
  }
  EXPECT_EQ(both_ends, 2);
}

TEST_F(StripWeek, ReverseRunIsRefused) {
  const RunLog log = RunStrip("PROCESS_DIR = REVERSE\n");
  EXPECT_TRUE(log.solutions.empty());
  EXPECT_GT(log.Count("Forming strip W"), 0);
  EXPECT_EQ(log.Count("  Strip initialized"), 0);
}

}  // namespace
}  // namespace legacy_test

namespace legacy_test {
namespace {

// Mid-strip on the flight, hand-set state: the strip's base no longer the
// epoch's, or a new slip on a satellite of the chosen set, ends the run
// with -13 and its text at the next epoch.
TEST(StripFatal, BaseChangeAndSlippedSatelliteEndTheRun) {
  for (const bool base_change : {true, false}) {
    Folders folders;
    LegacySimSet set;
    const std::string cfg = MakeFlight("", folders.output, &set);
    ASSERT_NE(cfg, "");
    // Output files on, so that the strip file goes to the test's folder and
    // not, unnamed, into the working folder.
    talvo_config_struct config =
        TextConfig(cfg, folders.program.Path(), folders.output.File("fatal"), true);
    config.glonassMode = 0;
    const ExportWorkers& workers = LibraryExportWorkers();
    ASSERT_EQ(ExportInitialize(workers, &config), 0) << GetLastErrorText();
    LegacyContext& c = TheLegacyLibrary().context;
    const double t = set.result.truth.first_epoch.sow + 100.0;
    talvo_solution_struct solution{};
    while (c.lists.epoch_time != t) {
      solution.size = TALVO_SOLUTION_STRUCT_SIZE;
      ASSERT_GE(ExportNextEpoch(workers, &solution), 0) << GetLastErrorText();
    }
    ASSERT_EQ(c.strips.current, 0);
    std::uint32_t* chosen = c.strips.chosen.prns;
    if (base_change) {
      std::swap(chosen[0], chosen[1]);
    } else {
      c.tables.channels[chosen[3]].slip_count += 1;
    }
    solution.size = TALVO_SOLUTION_STRUCT_SIZE;
    EXPECT_EQ(ExportNextEpoch(workers, &solution), TALVO_ERR_STRIP);
    char text[128];
    std::snprintf(text, sizeof text,
                  base_change ? "Error: Unallowed base change during strip processing @ %.1f"
                              : "Error: Unallowed sat. dropout/cycle slip during strip "
                                "processing @ %.1f",
                  t + 1.0);
    EXPECT_STREQ(GetLastErrorText(), text);
    ExportClose(workers);
  }
}

}  // namespace
}  // namespace legacy_test

namespace legacy_test {
namespace {

// A strip whose range scan fails: from 42 s on the stations share no GPS
// satellite for a few epochs, so a scan from the strip NOBASE (40-43 s)
// meets an epoch without a base satellite. A failed scan puts back what
// it moved, and the epochs after it are read from where the strip began.
class StripScanFailure : public testing::Test {
 protected:
  static constexpr double kNoBase[2] = {40.0, 43.0};  // s after the first epoch

  // The flight with no GPS satellite common to both stations over 42-43 s;
  // its .cfg text for strip processing of NOBASE (first, when
  // `with_failing`) and both lines.
  std::string Config(bool with_failing) {
    const test_support::SeedStart start = test_support::FirstStartWithGps(FlightScenario, 8);
    EXPECT_GE(start.minutes, 0);
    // The master keeps only the first GPS satellite, the remote only the
    // second: no satellite is common.
    std::string events;
    const std::vector<int>& gps = start.gps.kept;
    for (std::size_t i = 0; i < gps.size(); ++i) {
      const char* station = i == 0 ? "r" : i == 1 ? "m" : nullptr;
      for (const char* at : {"m", "r"}) {
        if (station != nullptr && std::strcmp(at, station) != 0) continue;
        events += std::string("loss = ") + at + " " + std::to_string(gps[i]) + " 42 43\n";
      }
    }
    const std::string cfg = MakeFlight(events, folders_.output, &set_);
    EXPECT_NE(cfg, "");
    t0_ = set_.result.truth.first_epoch.sow;
    std::string text;
    char line[128];
    if (with_failing) {
      std::snprintf(line, sizeof line, "NOBASE %.1f %.1f\n", t0_ + kNoBase[0], t0_ + kNoBase[1]);
      text += line;
    }
    for (const double* l : {kLine1, kLine2}) {
      std::snprintf(line, sizeof line, "LINE%d %.1f %.1f\n", l == kLine1 ? 1 : 2, t0_ + l[0],
                    t0_ + l[1]);
      text += line;
    }
    folders_.output.Write("scan.txt", text);
    const std::string file = folders_.output.File("lines.txt");
    std::string out = cfg;
    out.replace(out.find(file), file.size(), folders_.output.File("scan.txt"));
    return out;
  }

  Folders folders_;
  LegacySimSet set_;
  double t0_ = 0.0;
};

// The scan from the epoch before the strip fails at the epoch without a
// base; the reading position, the covariance, the static time, the count
// of processed epochs, the epoch times and the state list are then as
// before, and the next epochs are 40, 41, ... s, one after the other.
TEST_F(StripScanFailure, PutsBackWhatTheScanMoved) {
  const std::string cfg = Config(true);
  ASSERT_NE(cfg, "");
  talvo_config_struct config =
      TextConfig(cfg, folders_.program.Path(), folders_.output.File("scan"), true);
  config.glonassMode = 0;
  const ExportWorkers& workers = LibraryExportWorkers();
  ASSERT_EQ(ExportInitialize(workers, &config), 0) << GetLastErrorText();
  LegacyContext& c = TheLegacyLibrary().context;
  talvo_solution_struct solution{};
  while (c.lists.epoch_time != t0_ + kNoBase[0] - 1.0) {
    solution.size = TALVO_SOLUTION_STRUCT_SIZE;
    ASSERT_GE(ExportNextEpoch(workers, &solution), 0) << GetLastErrorText();
  }
  std::int64_t master = 0, remote = 0;
  tell_epoch_pos(c, &master, &remote);
  double** P = c.matrices.P.get();
  std::vector<double> covariance;
  for (int i = 0; i < kMaxStates; ++i) covariance.insert(covariance.end(), P[i], P[i] + kMaxStates);
  const epoch_lists lists = c.lists;
  ASSERT_GT(c.strips.count, 0);
  const strip_rec failing = c.strips.strips[0];
  ASSERT_STREQ(failing.name, "NOBASE");

  EXPECT_EQ(init_strip(c, &failing), 1);
  EXPECT_STREQ(GetLastErrorText(), "Error: No base satellite. Strip solution");
  std::int64_t master_after = 0, remote_after = 0;
  tell_epoch_pos(c, &master_after, &remote_after);
  EXPECT_EQ(master_after, master);
  EXPECT_EQ(remote_after, remote);
  for (int i = 0; i < kMaxStates; ++i) {
    for (int j = 0; j < kMaxStates; ++j) {
      ASSERT_EQ(P[i][j], covariance[static_cast<std::size_t>(i * kMaxStates + j)])
          << i << ", " << j;
    }
  }
  EXPECT_EQ(c.lists.static_time, lists.static_time);
  EXPECT_EQ(c.lists.epochs_processed, lists.epochs_processed);
  EXPECT_EQ(c.lists.epoch_time, lists.epoch_time);
  EXPECT_EQ(c.lists.prev_epoch_time, lists.prev_epoch_time);
  EXPECT_TRUE(std::equal(std::begin(lists.dd_prn_list), std::end(lists.dd_prn_list),
                         std::begin(c.lists.dd_prn_list)));

  for (double t = kNoBase[0]; t <= kLine1[0]; t += 1.0) {
    solution.size = TALVO_SOLUTION_STRUCT_SIZE;
    ASSERT_GE(ExportNextEpoch(workers, &solution), 0) << GetLastErrorText();
    EXPECT_EQ(c.lists.epoch_time, t0_ + t);
  }
  EXPECT_EQ(ExportClose(workers), 0);
}

// On the road the strip is formed again at each of its epochs before the
// one without a base (its scan failing each time, no solution), and both
// lines are solved exactly as in a run without it.
TEST_F(StripScanFailure, LinesAfterItAreSolvedAsWithoutIt) {
  RunSetup setup;
  setup.glonass = 0;
  setup.write_files = true;
  const RunLog without =
      legacy_test::Run(Config(false), folders_, folders_.output.File("without"), setup);
  const RunLog with = legacy_test::Run(Config(true), folders_, folders_.output.File("with"), setup);
  EXPECT_EQ(with.result, TALVO_END_OF_FILE) << with.last_error;
  EXPECT_EQ(with.Count("Forming strip NOBASE"), 2);
  EXPECT_EQ(with.Count("  Strip initialized"), without.Count("  Strip initialized"));
  ASSERT_EQ(with.solutions.size(), without.solutions.size());
  ASSERT_FALSE(with.solutions.empty());
  for (std::size_t i = 0; i < with.solutions.size(); ++i) {
    SCOPED_TRACE(with.solutions[i].time - t0_);
    ASSERT_EQ(with.solutions[i].time, without.solutions[i].time);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(with.solutions[i].mark[k], without.solutions[i].mark[k]);
  }
}

}  // namespace
}  // namespace legacy_test
