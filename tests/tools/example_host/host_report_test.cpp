// The example host's report of a run: the last solution of each epoch, the
// collapsing of repeated messages, the truth file and the errors against
// it, the files it looks for, and the summary block.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/temp_dir.h"
#include "tools/example_host/host_accuracy.h"
#include "tools/example_host/host_epochs.h"
#include "tools/example_host/host_files.h"
#include "tools/example_host/host_repeats.h"
#include "tools/example_host/host_summary.h"
#include "tools/example_host/host_truth.h"

namespace {

talvo_solution_struct Solution(double time, double x, double y, double z, bool fixed) {
  talvo_solution_struct s;
  std::memset(&s, 0, sizeof s);
  s.week = 2414;
  s.epochTime = time;
  s.remoteEcef[0] = x;
  s.remoteEcef[1] = y;
  s.remoteEcef[2] = z;
  s.fixed = fixed ? 1u : 0u;
  return s;
}

int Record(HostEpochTable* table, double time, double x, double y, double z, bool fixed) {
  const talvo_solution_struct s = Solution(time, x, y, z, fixed);
  return HostEpochRecord(table, &s);
}

TEST(HostEpochs, TheLastSolutionOfAnEpochCountsOnce) {
  HostEpochTable table;
  HostEpochTableInit(&table);
  // Forward epochs 100..104 float, then a restore sends 101..103 again as
  // fixed: 5 epochs, 3 fixed, the first of them 101. One epoch of the next
  // week sorts after them.
  for (int t = 100; t <= 104; ++t) ASSERT_EQ(Record(&table, t, 0, 0, 0, false), 0);
  for (int t = 101; t <= 103; ++t) ASSERT_EQ(Record(&table, t, 1, 0, 0, true), 0);
  HostEpochCounts c = HostEpochCount(&table);
  EXPECT_EQ(c.solved, 5u);
  EXPECT_EQ(c.fixed, 3u);
  EXPECT_EQ(c.firstFixedWeek, 2414);
  EXPECT_EQ(c.firstFixedTime, 101.0);
  EXPECT_EQ(table.epochs[1].remoteEcef[0], 1.0);  // the later solution's position

  // A later float solution of a fixed epoch supersedes it too.
  ASSERT_EQ(Record(&table, 101.0004, 2, 0, 0, false), 0);  // same ms
  c = HostEpochCount(&table);
  EXPECT_EQ(c.fixed, 2u);
  EXPECT_EQ(c.firstFixedTime, 102.0);

  // A reverse run inserts in front; the table stays in time order, with
  // more epochs than its first capacity.
  HostEpochTableFree(&table);
  for (int t = 3000; t >= 1; --t) ASSERT_EQ(Record(&table, t, 0, 0, 0, t > 2000), 0);
  c = HostEpochCount(&table);
  EXPECT_EQ(c.solved, 3000u);
  EXPECT_EQ(c.fixed, 1000u);
  EXPECT_EQ(c.firstFixedTime, 2001.0);
  for (std::size_t i = 1; i < table.count; ++i)
    EXPECT_LT(table.epochs[i - 1].key, table.epochs[i].key);
  HostEpochTableFree(&table);
  EXPECT_EQ(HostEpochCount(&table).firstFixedWeek, -1);
}

TEST(HostRepeats, ARunOfOneMessageBecomesItsLineAndACount) {
  HostRepeats r;
  HostRepeatsInit(&r);
  char line[1200];
  const struct {
    double time;
    const char* text;
    int printed;
    const char* countLine;
  } steps[] = {
      {-1.0, "Loading", 1, ""},
      {-1.0, "Loading", 0, ""},
      {10.0, "cx", 1, "        : (repeated 2 times: Loading)"},
      {10.0, "cx", 0, ""},  // twice in one epoch
      {11.0, "cx", 0, ""},
      {12.0, "cx", 0, ""},
      {12.0, "KAR", 1, "000012.0: (repeated 4 times since 10.0: cx)"},
      {13.0, "cx", 1, ""},  // a single message has no count line
      {14.0, "end", 1, ""},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(HostRepeatsSee(&r, s.time, s.text, line, sizeof line), s.printed) << s.text;
    EXPECT_STREQ(line, s.countLine) << s.text << " at " << s.time;
  }
  EXPECT_EQ(HostRepeatsSee(&r, 15.0, "end", line, sizeof line), 0);
  EXPECT_EQ(HostRepeatsEnd(&r, line, sizeof line), 1);
  EXPECT_STREQ(line, "000015.0: (repeated 2 times since 14.0: end)");
  EXPECT_EQ(HostRepeatsEnd(&r, line, sizeof line), 0);  // nothing pending
  EXPECT_STREQ(line, "");
  // A repeat that began before the first epoch names no start.
  HostRepeatsSee(&r, -1.0, "x", line, sizeof line);
  HostRepeatsSee(&r, 3.0, "x", line, sizeof line);
  HostRepeatsEnd(&r, line, sizeof line);
  EXPECT_STREQ(line, "000003.0: (repeated 2 times: x)");
}

TEST(HostAccuracy, LocalComponentsAtTheTruth) {
  // Where the local axes are plain earth-centred axes: on the equator at
  // longitude 0 and 90 degrees, and at the north pole (longitude 0).
  const double b = 6378137.0 * (1.0 - 1.0 / 298.257223563);  // polar radius, m
  const struct {
    double at[3];
    double enu[3];  // of the delta (1, 2, 3) m
  } cases[] = {
      {{6378137.0, 0.0, 0.0}, {2.0, 3.0, 1.0}},
      {{0.0, 6378137.0, 0.0}, {-1.0, 3.0, 2.0}},
      {{0.0, 0.0, b}, {2.0, -1.0, 3.0}},
  };
  const double delta[3] = {1.0, 2.0, 3.0};
  for (const auto& c : cases) {
    double enu[3];
    HostEcefToEnu(c.at, delta, enu);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(enu[k], c.enu[k], 1e-9) << k;
  }
  // At 45 degrees of geocentric latitude on the ellipsoid the normal is
  // steeper: tan(geodetic) = tan(geocentric) / (1 - e^2), e^2 = f (2 - f)
  // = 0.00669438, gives 45.19242 degrees (the familiar 11.5 arcminutes), so
  // a unit step along the earth-centred z axis has an up component of
  // sin(45.19242 deg) = 0.709477 and a north one of cos(...) = 0.704728.
  const double r = 6367417.7;  // m, the ellipsoid's radius there, a b / sqrt(b^2 c^2 + a^2 s^2)
  const double at[3] = {r / std::sqrt(2.0), 0.0, r / std::sqrt(2.0)};
  const double up[3] = {0.0, 0.0, 1.0};
  double enu[3];
  HostEcefToEnu(at, up, enu);
  EXPECT_NEAR(enu[0], 0.0, 1e-12);
  EXPECT_NEAR(enu[1], 0.704728, 2e-6);
  EXPECT_NEAR(enu[2], 0.709477, 2e-6);
}

// A remote moving on the equator at longitude 0, where east, north and up
// are the y, z and x axes.
const char kMovingTruth[] =
    "$SIMTRUTH 1\n"
    "seed 7\n"
    "epochs 3 1000 2414 100\n"
    "station 0 base MASTER 1 1.5\n"
    "mark 0 6378000 0 100 0 0 0\n"
    "arp 0 6378001 0 100 0 0 1.5\n"
    "station 1 rover REMOTE 1 2\n"
    "mark 1 6378137 0 0 0 0 0\n"
    "arp 1 6378139 0 0 0 0 2\n"
    "clock 0 0 0\nclock 1 0 0\nclock 2 0 0\n"
    "amb 1 5 L1 1234 0 2\n"
    "pos 0 1 6378137 0 0 6378139 0 0 0 1 0\n"
    "pos 1 1 6378137 1 0 6378139 1 0 0 1 0\n"
    "pos 2 1 6378137 2 0 6378139 2 0 0 1 0\n"
    "span 1 KINEMATIC 0 2\n"
    "end\n";

TEST(HostTruth, ErrorsOfTheSolvedAndOfTheFixedEpochs) {
  test_support::TempDir dir("talvo_host_truth");
  dir.Write("moving.truth", kMovingTruth);
  HostTruth truth;
  char error[512] = "";
  ASSERT_EQ(ReadHostTruth(dir.File("moving.truth").c_str(), &truth, error, sizeof error), 0)
      << error;
  EXPECT_EQ(truth.remote, 1);
  EXPECT_EQ(truth.moveCount, 3u);

  HostEpochTable table;
  HostEpochTableInit(&table);
  const double a = 6378137.0;
  // Epoch 0, float: e 0.03, n 0.04, u 0.12 (3-D 0.13).
  Record(&table, 100.0, a + 0.12, 0.03, 0.04, false);
  // Epoch 1: a float 5 m off, superseded by a fixed u -0.05.
  Record(&table, 101.0, a + 5.0, 1.0, 0.0, false);
  Record(&table, 101.0, a - 0.05, 1.0, 0.0, true);
  // Epoch 2, fixed: e 0.06, n -0.08 (3-D 0.10).
  Record(&table, 102.0, a, 2.06, -0.08, true);
  // Off the set's grid and after its end: not matched.
  Record(&table, 100.5, a, 0, 0, true);
  Record(&table, 103.0, a, 0, 0, true);

  const HostTruthComparison c = CompareWithTruth(&table, &truth);
  EXPECT_EQ(c.unmatched, 2u);
  // Solved: horizontal sqrt((0.0025 + 0 + 0.01) / 3), vertical
  // sqrt((0.0144 + 0.0025 + 0) / 3), largest 0.13 m at 100.
  EXPECT_EQ(c.solved.count, 3u);
  EXPECT_NEAR(c.solved.horizontalRms, std::sqrt(0.0125 / 3.0), 1e-9);
  EXPECT_NEAR(c.solved.verticalRms, std::sqrt(0.0169 / 3.0), 1e-9);
  EXPECT_NEAR(c.solved.largest, 0.13, 1e-9);
  EXPECT_EQ(c.solved.largestTime, 100.0);
  // Fixed: epochs 1 and 2; horizontal sqrt(0.01 / 2), vertical
  // sqrt(0.0025 / 2), largest 0.10 m at 102.
  EXPECT_EQ(c.fixed.count, 2u);
  EXPECT_NEAR(c.fixed.horizontalRms, std::sqrt(0.005), 1e-9);
  EXPECT_NEAR(c.fixed.verticalRms, std::sqrt(0.00125), 1e-9);
  EXPECT_NEAR(c.fixed.largest, 0.10, 1e-9);
  EXPECT_EQ(c.fixed.largestTime, 102.0);
  EXPECT_EQ(c.fixed.largestWeek, 2414);

  // A remote without pos records stands on its mark at every epoch.
  std::string standing = kMovingTruth;
  const std::size_t pos = standing.find("pos 0");
  standing.erase(pos, standing.find("span") - pos);
  dir.Write("static.truth", standing);
  FreeHostTruth(&truth);
  ASSERT_EQ(ReadHostTruth(dir.File("static.truth").c_str(), &truth, error, sizeof error), 0)
      << error;
  double mark[3];
  ASSERT_EQ(HostTruthMarkAt(&truth, HostEpochKey(2414, 102.0), mark), 1);
  EXPECT_EQ(mark[0], a);
  EXPECT_EQ(mark[1], 0.0);
  EXPECT_EQ(HostTruthMarkAt(&truth, HostEpochKey(2414, 99.0), mark), 0);
  FreeHostTruth(&truth);
  HostEpochTableFree(&table);
}

TEST(HostTruth, BadFilesGetAMessage) {
  const std::string good = kMovingTruth;
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const struct {
    std::string text;
    const char* error;  // after "<path>: "
  } cases[] = {
      {"", "line 0: empty"},
      {"$SIMTRUTH 2\nend\n", "line 1: not a truth file"},
      {std::string("\0\0\xff", 3) + "\n", "line 1: not a truth file"},
      {replaced("seed 7", "seed " + std::string(5000, '7')), "line 2: line too long"},
      {replaced("epochs 3 1000", "epochs 0 1000"), "line 3: bad epochs record"},
      {replaced("epochs 3 1000", "epochs 2000001 1000"), "line 3: bad epochs record"},
      {replaced("epochs 3 1000", "epochs 3 0"), "line 3: bad epochs record"},
      {replaced("2414 100\n", "2414 604800\n"), "line 3: bad epochs record"},
      {replaced("2414 100\n", "2414 nan\n"), "line 3: bad epochs record"},
      {replaced("2414 100\n", "2414 100 5\n"), "line 3: bad epochs record"},
      {replaced("station 1 rover", "station 2 rover"), "line 7: bad station record"},
      {replaced("REMOTE 1 2", "ROVER 1 2"), "line 7: bad station record"},
      {replaced("mark 1 6378137 0 0", "mark 1 6378137 0 x"), "line 8: bad mark record"},
      {replaced("mark 1 6378137", "mark 9 6378137"), "line 8: bad mark record"},
      {replaced("pos 1 1 6378137 1", "pos 3 1 6378137 1"), "line 15: bad pos record"},
      {replaced("pos 1 1 6378137 1", "pos 0 1 6378137 1"), "line 15: pos records out of order"},
      {replaced("pos 1 1 6378137 1", "pos 1 2 6378137 1"), "line 15: bad pos record"},
      {replaced("pos 1 1 6378137 1 0", "pos 1 1 6378137 1e999 0"), "line 15: bad pos record"},
      {replaced("end\n", ""), "line 17: missing end record"},
      {replaced("epochs 3 1000 2414 100\n", ""), "line 13: pos record before the epochs record"},
      {replaced("REMOTE", "MASTER"), "line 18: no REMOTE station"},
  };
  test_support::TempDir dir("talvo_host_bad_truth");
  for (const auto& c : cases) {
    dir.Write("bad.truth", c.text);
    HostTruth truth;
    char error[512] = "";
    const std::string path = dir.File("bad.truth");
    EXPECT_EQ(ReadHostTruth(path.c_str(), &truth, error, sizeof error), 1) << c.error;
    EXPECT_EQ(std::string(error), path + ": " + c.error);
    EXPECT_EQ(truth.moves, nullptr);
  }
  HostTruth truth;
  char error[512] = "";
  EXPECT_EQ(ReadHostTruth("/nonexistent/x.truth", &truth, error, sizeof error), 1);
  EXPECT_STREQ(error, "cannot open truth file '/nonexistent/x.truth'");
}

TEST(HostFiles, ProgramFolderHintAndTheFilesWritten) {
  test_support::TempDir dir("talvo_host_files");
  char line[600];
  const std::string hint = "the program folder " + dir.Path() + " has no ";
  const std::string tail = "; name the folder of the datum and antenna files with -p DIR";
  EXPECT_EQ(HostProgramFolderHint(dir.Path().c_str(), line, sizeof line), 1);
  EXPECT_EQ(std::string(line), hint + "Manufact.dtm and MANUFACT.ADF" + tail);
  dir.Write("MANUFACT.DTM", "");  // another case of letters counts
  EXPECT_EQ(HostProgramFolderHint(dir.Path().c_str(), line, sizeof line), 1);
  EXPECT_EQ(std::string(line), hint + "MANUFACT.ADF" + tail);
  mkdir(dir.File("manufact.adf").c_str(), 0700);  // a folder of that name is no file
  EXPECT_EQ(HostProgramFolderHint(dir.Path().c_str(), line, sizeof line), 1);
  dir.Write("Manufact.adf", "");
  EXPECT_EQ(HostProgramFolderHint(dir.Path().c_str(), line, sizeof line), 0);
  EXPECT_STREQ(line, "");
  EXPECT_EQ(HostFileInFolder("/nonexistent", "Manufact.dtm"), 0);

  // Files of this run: .fwd and .fml new, .fss left from an older run.
  dir.Write("run.fwd", "x");
  dir.Write("run.fml", "x");
  dir.Write("run.fss", "x");
  const time_t now = time(nullptr);
  struct utimbuf old = {now - 3600, now - 3600};
  utime(dir.File("run.fss").c_str(), &old);
  char list[2048];
  const std::string base = dir.File("run");
  EXPECT_EQ(HostWrittenFiles(base.c_str(), nullptr, now - 5, list, sizeof list), 2);
  EXPECT_EQ(std::string(list), base + ".fwd, " + base + ".fml");
  EXPECT_EQ(HostWrittenFiles(dir.File("none").c_str(), nullptr, now - 5, list, sizeof list), 0);
  EXPECT_STREQ(list, "");
}

TEST(HostFiles, EveryFileOfTheRunIsNamed) {
  // A run's files besides the solution, summary and log: satellite residual
  // files of two baselines, the legacy library's residual, ionosphere and
  // ephemeris files, its strip file (file name upper-cased), a fixed-static
  // session's files, and an atmosphere file elsewhere that only the engine's
  // message names. Files of another base name or of an older run stay out.
  test_support::TempDir dir("talvo_host_written");
  test_support::TempDir other("talvo_host_atmos");
  for (const char* name : {"run.rev", "run.rml", "run.rss", "run.rl1", "run.rc1", "run.rl2",
                           "run.rc2", "run.RL1", "run.RCA", "run.ION", "run.EPH", "RUN.STR",
                           "run (BL1).fwd", "run (BL1).cfg", "runner.fwd", "run_2.fwd", "run"})
    dir.Write(name, "x");
  dir.Write("old.fwd", "x");
  const time_t now = time(nullptr);
  struct utimbuf old = {now - 3600, now - 3600};
  utime(dir.File("run.rc2").c_str(), &old);
  other.Write("sky.atm", "x");
  const std::string base = dir.File("run");
  const std::string atmos = other.File("sky.atm");
  char list[4096];
  EXPECT_EQ(HostWrittenFiles(base.c_str(), atmos.c_str(), now - 5, list, sizeof list), 14);
  std::string expected = base + ".rev, " + base + ".rss, " + base + ".rml, " + dir.File("RUN.STR");
  for (const char* name :
       {" (BL1).cfg", " (BL1).fwd", ".EPH", ".ION", ".RCA", ".RL1", ".rc1", ".rl1", ".rl2"})
    expected += ", " + base + name;
  expected += ", " + atmos;
  EXPECT_EQ(std::string(list), expected);

  // An atmosphere file among the run's own is named once; one not written
  // by this run is left out.
  dir.Write("run.atm", "x");
  EXPECT_EQ(HostWrittenFiles(base.c_str(), dir.File("run.atm").c_str(), now - 5, list, sizeof list),
            14);
  EXPECT_EQ(
      HostWrittenFiles(base.c_str(), dir.File("gone.atm").c_str(), now - 5, list, sizeof list), 14);
  // A list longer than its buffer is cut, still ended.
  char small[24];
  EXPECT_EQ(HostWrittenFiles(base.c_str(), nullptr, now - 5, small, sizeof small), 14);
  EXPECT_EQ(std::strlen(small), sizeof small - 1);

  char path[64];
  EXPECT_EQ(HostAtmosphereFileOf("Writing atmospheric values to out/a.atm", path, sizeof path), 1);
  EXPECT_STREQ(path, "out/a.atm");
  EXPECT_EQ(HostAtmosphereFileOf("Writing atmospheric values to ", path, sizeof path), 0);
  EXPECT_EQ(HostAtmosphereFileOf("Opening output data files with prefix 'x'", path, sizeof path),
            0);
}

std::string SummaryText(const HostSummary& s) {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  PrintHostSummary(out, &s);
  std::fclose(out);
  std::string result(text, size);
  std::free(text);
  return result;
}

TEST(HostSummary, Block) {
  HostSummary s;
  std::memset(&s, 0, sizeof s);
  s.counts = {1200, 1199, 2414, 208802.0};
  s.files = "b.fwd, b.fss, b.fml";
  s.code = -100;
  s.truthPath = "x.truth";
  s.truth.unmatched = 1;
  s.truth.solved = {1200, 0.0101, 0.002, 0.3258, 2414, 208801.0};
  s.truth.fixed = {1199, 0.0038, 0.002, 0.0094, 2414, 209998.0};
  EXPECT_EQ(SummaryText(s),
            "== Summary ==\n"
            "epochs solved     : 1200 (the last solution of each epoch)\n"
            "fixed             : 1199 of 1200 (99.9 %)\n"
            "first fixed epoch : 2414 208802.0\n"
            "files written     : b.fwd, b.fss, b.fml\n"
            "return code       : -100 (end of the data)\n"
            "truth             : x.truth (1200 solved epochs matched, 1 not)\n"
            "solved vs truth   : 1200 epochs, RMS horizontal 0.0101 m, vertical 0.0020 m, "
            "largest error 0.3258 m at 2414 208801.0\n"
            "fixed vs truth    : 1199 epochs, RMS horizontal 0.0038 m, vertical 0.0020 m, "
            "largest error 0.0094 m at 2414 209998.0\n");

  // A failed start: nothing solved, no -o, no truth.
  std::memset(&s, 0, sizeof s);
  s.counts.firstFixedWeek = -1;
  s.code = -3;
  EXPECT_EQ(SummaryText(s),
            "== Summary ==\n"
            "epochs solved     : 0 (the last solution of each epoch)\n"
            "fixed             : 0\n"
            "first fixed epoch : none\n"
            "files written     : none (no -o)\n"
            "return code       : -3 (configuration failed)\n");
}

}  // namespace
