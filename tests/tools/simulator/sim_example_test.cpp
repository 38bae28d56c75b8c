// The bundled example data set in examples/: every file reads back whole,
// the scenario beside it makes the same values again, its .cfg parses
// without a message, and the README's run command fixes the example within
// its noise of the truth.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/config/cfg_parser.h"
#include "engine/settings/cfg_options.h"
#include "gnss/core/last_error.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/simulator/sim_rvx_epochs.h"
#include "tools/simulator/sim_constants.h"
#include "tools/simulator/sim_text.h"
#include "tools/simulator/simulator.h"

namespace sim {
namespace {

const std::string kExamples = std::string(TALVO_SOURCE_DIR) + "/examples";
const std::string kStations[] = {"base1", "base2", "rover"};

std::string Slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string Committed(const std::string& name) { return kExamples + "/" + name; }

SimTruth CommittedTruth() {
  const TruthRead read = ReadTruth(Committed("example.truth"));
  EXPECT_TRUE(read.ok()) << read.error;
  return read.truth;
}

TEST(SimExample, EveryFileReadsBackWhole) {
  const SimTruth truth = CommittedTruth();
  ASSERT_EQ(truth.stations.size(), 3u);
  EXPECT_EQ(truth.epoch_count, 1201);  // 20 minutes at 1 s
  EXPECT_EQ(truth.interval_ms, 1000);
  const GpsTime first = truth.first_epoch;
  EXPECT_EQ(first.week, 2414);  // 2026-04-14 10:00 GPS time
  EXPECT_EQ(first.sow, 2.0 * 86400.0 + 10.0 * 3600.0);
  // Masters a few km from the remote's mark.
  for (int m = 0; m < 2; ++m) {
    const double d =
        Norm(truth.stations[static_cast<std::size_t>(m)].mark_ecef - truth.stations[2].mark_ecef);
    EXPECT_GT(d, 2000.0);
    EXPECT_LT(d, 6000.0);
  }
  // 10 minutes static, then 10 minutes kinematic.
  ASSERT_EQ(truth.spans.size(), 2u);
  EXPECT_FALSE(truth.spans[0].kinematic);
  EXPECT_EQ(truth.spans[0].first, 0);
  EXPECT_EQ(truth.spans[0].last, 600);
  EXPECT_TRUE(truth.spans[1].kinematic);
  EXPECT_EQ(truth.spans[1].last, 1200);
  bool glonass = false;
  for (std::size_t i = 0; i < 3; ++i) {
    const sim_test::RvxEpochs read =
        sim_test::ReadRvxEpochs(Committed("example_" + kStations[i] + ".rvx"));
    ASSERT_TRUE(read.error.empty()) << kStations[i] << ": " << read.error;
    EXPECT_EQ(read.refused, 0);
    ASSERT_EQ(static_cast<std::int64_t>(read.epochs.size()), truth.epoch_count);
    for (std::size_t k = 0; k < read.epochs.size(); ++k) {
      const sim_test::RvxEpoch& e = read.epochs[k];
      EXPECT_EQ(e.record.RcvTime, truth.EpochTime(static_cast<std::int64_t>(k)).sow);
      const bool kinematic = (e.record.flags & 2) != 0;
      EXPECT_EQ(kinematic, i == 2 && k > 600) << kStations[i] << " epoch " << k;
      EXPECT_GE(e.channels.size(), 8u);
      for (const RvxChannel& ch : e.channels) {
        // Both codes, both carriers, Doppler and lock times on every channel.
        EXPECT_EQ(ch.flags & 0x1CFu, 0x1CFu) << "PRN " << ch.prn;
        glonass = glonass || ch.prn >= 33;
        EXPECT_NE(truth.AmbiguityAt(static_cast<int>(i), static_cast<int>(ch.prn), 1,
                                    static_cast<std::int64_t>(k)),
                  nullptr);
      }
    }
  }
  EXPECT_TRUE(glonass);
}

// Values of two readings of the same station file kind, side by side.
void ExpectSameEpochs(const sim_test::RvxEpochs& a, const sim_test::RvxEpochs& b,
                      const std::string& station) {
  ASSERT_EQ(a.epochs.size(), b.epochs.size()) << station;
  for (std::size_t k = 0; k < a.epochs.size(); ++k) {
    const RvxPositionRecord& ra = a.epochs[k].record;
    const RvxPositionRecord& rb = b.epochs[k].record;
    ASSERT_EQ(ra.RcvTime, rb.RcvTime);
    EXPECT_EQ(ra.flags, rb.flags);
    EXPECT_NEAR(ra.corrected_time, rb.corrected_time, 1e-12);
    EXPECT_NEAR(ra.clock_offset, rb.clock_offset, 1e-6);
    EXPECT_NEAR(ra.latitude, rb.latitude, 1e-11);  // degrees: below 1e-6 m
    EXPECT_NEAR(ra.longitude, rb.longitude, 1e-11);
    ASSERT_EQ(a.epochs[k].channels.size(), b.epochs[k].channels.size()) << station << " " << k;
    for (std::size_t c = 0; c < a.epochs[k].channels.size(); ++c) {
      const RvxChannel& x = a.epochs[k].channels[c];
      const RvxChannel& y = b.epochs[k].channels[c];
      ASSERT_EQ(x.prn, y.prn);
      EXPECT_EQ(x.flags, y.flags);
      EXPECT_NEAR(x.code, y.code, 1e-6);  // m
      EXPECT_NEAR(x.p2_code, y.p2_code, 1e-6);
      EXPECT_NEAR(x.phase, y.phase, 1e-6);  // cycles
      EXPECT_NEAR(x.l2_phase, y.l2_phase, 1e-6);
      // Doppler is an f32 of some 1000 Hz: a change of the last bit is 1e-4 Hz.
      EXPECT_NEAR(x.doppler, y.doppler, 1e-3);
      EXPECT_EQ(x.lock_time, y.lock_time);
      EXPECT_EQ(x.l2_lock_time, y.l2_lock_time);
    }
  }
}

// Numbers of two texts token by token: equal words, numbers to a relative
// 1e-12 (the .epp records: far below 1e-6 m in the orbits).
void ExpectSameNumbersText(const std::string& a, const std::string& b, const std::string& what) {
  std::istringstream sa(a), sb(b);
  std::string ta, tb;
  int tokens = 0;
  while (sa >> ta) {
    ASSERT_TRUE(static_cast<bool>(sb >> tb)) << what << ": shorter";
    ++tokens;
    double va = 0.0, vb = 0.0;
    if (ParseDouble(ta, &va) && ParseDouble(tb, &vb)) {
      EXPECT_LE(std::fabs(va - vb), 1e-12 * std::fabs(va) + 1e-300) << what << ": " << ta;
    } else {
      EXPECT_EQ(ta, tb) << what;
    }
  }
  EXPECT_FALSE(static_cast<bool>(sb >> tb)) << what << ": longer";
  EXPECT_GT(tokens, 0);
}

TEST(SimExample, ScenarioMakesTheCommittedValuesAgain) {
  const ScenarioParse parsed = ParseScenario(Slurp(Committed("example.scenario")));
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  test_support::TempDir dir("talvo_sim_example");
  SimOptions options;
  options.cfg_folder = "examples";
  options.legacy_master = 0;
  const SimResult made = Simulate(parsed.scenario, dir.Path(), "example", options);
  ASSERT_TRUE(made.ok()) << made.error;
  // Texts without computed values, byte for byte; the legacy engine's form
  // with the first master.
  EXPECT_EQ(Slurp(made.files.cfg), Slurp(Committed("example.cfg")));
  EXPECT_EQ(Slurp(made.files.legacy_cfg), Slurp(Committed("example_legacy.cfg")));
  EXPECT_EQ(Slurp(made.files.adf), Slurp(Committed("MANUFACT.ADF")));
  EXPECT_EQ(Slurp(made.files.datum), Slurp(Committed("Manufact.dtm")));
  ExpectSameNumbersText(Slurp(made.files.epp), Slurp(Committed("example.epp")), "epp");
  ExpectSameNumbersText(Slurp(made.files.ionex), Slurp(Committed("example.ionex")), "ionex");
  for (std::size_t i = 0; i < 3; ++i) {
    ExpectSameEpochs(sim_test::ReadRvxEpochs(made.files.rvx[i]),
                     sim_test::ReadRvxEpochs(Committed("example_" + kStations[i] + ".rvx")),
                     kStations[i]);
  }
  // The truth: integers and spans exactly, positions and delays to 1e-6 m.
  const SimTruth committed = CommittedTruth();
  const SimTruth& truth = made.truth;
  ASSERT_EQ(truth.ambiguities.size(), committed.ambiguities.size());
  for (std::size_t j = 0; j < truth.ambiguities.size(); ++j) {
    const TruthAmbiguity& a = truth.ambiguities[j];
    const TruthAmbiguity& b = committed.ambiguities[j];
    EXPECT_EQ(a.station, b.station);
    EXPECT_EQ(a.prn, b.prn);
    EXPECT_EQ(a.integer, b.integer);
    EXPECT_EQ(a.first_epoch, b.first_epoch);
    EXPECT_EQ(a.last_epoch, b.last_epoch);
  }
  ASSERT_EQ(truth.motion.size(), committed.motion.size());
  for (std::size_t j = 0; j < truth.motion.size(); ++j) {
    EXPECT_NEAR(Norm(truth.motion[j].arp - committed.motion[j].arp), 0.0, 1e-6);
    EXPECT_NEAR(Norm(truth.motion[j].velocity - committed.motion[j].velocity), 0.0, 1e-6);
  }
  ASSERT_EQ(truth.delays.size(), committed.delays.size());
  for (std::size_t j = 0; j < truth.delays.size(); ++j) {
    EXPECT_NEAR(truth.delays[j].tropo, committed.delays[j].tropo, 1e-6);
    EXPECT_NEAR(truth.delays[j].iono, committed.delays[j].iono, 1e-6);
  }
  EXPECT_EQ(truth.clocks, committed.clocks);
  ASSERT_EQ(truth.spans.size(), committed.spans.size());
}

TEST(SimExample, CfgParsesWithoutAMessage) {
  auto options = std::make_unique<CfgOptions>();
  InitCfgOptions(*options);
  ClearLastError();
  ASSERT_EQ(ParseCfg(*options, Committed("example.cfg").c_str(), nullptr), 0) << GetLastErrorText();
  EXPECT_STREQ(GetLastErrorText(), "");
  EXPECT_EQ(options->masterCount, 2);
  EXPECT_EQ(options->remoteCount, 1);
  EXPECT_STREQ(options->masters[0].rawFile, "examples/example_base1.rvx");
  EXPECT_STREQ(options->remotes[0].rawFile, "examples/example_rover.rvx");
  // One static session: the remote's static span, in full GPS seconds.
  const SimTruth truth = CommittedTruth();
  ASSERT_EQ(options->staticSessCount, 1);
  const StaticSessRec& ss = options->staticSess[0];
  const auto full = [&](std::int64_t k) {
    const GpsTime t = truth.EpochTime(k);
    return static_cast<double>(t.week) * 604800.0 + t.sow;
  };
  EXPECT_EQ(ss.start, full(truth.spans[0].first));
  EXPECT_EQ(ss.end, full(truth.spans[0].last));
  EXPECT_NE(ss.timeKind, 0);
  EXPECT_EQ(ss.antennaHeight, 1.8);
}

// A number that follows `label` in `text`; NaN when the label is absent.
double NumberAfter(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return std::nan("");
  return std::strtod(text.c_str() + at + label.size(), nullptr);
}

// The README's run command, from the repository root with this build's
// host, writing its files into a folder of the test's own (-o): it ends at
// the end of the data with the example fixed, within the simulator's noise
// of the truth.
TEST(SimExample, ReadmeRunFixesTheExampleWithinItsNoise) {
  const std::string readme = Slurp(std::string(TALVO_SOURCE_DIR) + "/README.md");
  const std::string program = "./build/bin/talvo_host ";
  const std::size_t at = readme.find(program + "examples/");
  ASSERT_NE(at, std::string::npos) << "README has no run command on examples/";
  const std::size_t end = readme.find('\n', at);
  std::string arguments = readme.substr(at + program.size(), end - at - program.size());
  const std::string output = " -o build/example ";
  const std::size_t o = arguments.find(output);
  ASSERT_NE(o, std::string::npos) << arguments;
  ASSERT_NE(arguments.find("--truth examples/example.truth"), std::string::npos) << arguments;
  test_support::TempDir dir("talvo_sim_readme");
  arguments.replace(o, output.size(), " -o '" + dir.File("example") + "' ");
  const std::string out = dir.Path() + "/out.txt";
  const std::string command = "cd '" + std::string(TALVO_SOURCE_DIR) + "' && '" +
                              TALVO_HOST_PROGRAM + "' " + arguments + " > '" + out + "' 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  const std::string text = Slurp(out);
  ASSERT_EQ(WEXITSTATUS(status), 0) << text;
  EXPECT_NE(text.find("return code       : -100 (end of the data)"), std::string::npos) << text;

  // The set has 1201 epochs without gaps, losses or slips (its truth has no
  // events); the first is the start's, every later one is solved.
  const double solved = NumberAfter(text, "epochs solved     : ");
  EXPECT_GE(solved, 1199.0) << text;
  EXPECT_LE(solved, 1201.0) << text;
  // KAR searches once 245 s are buffered (the remote stands for 600 s) and
  // the restore writes the buffered epochs again, fixed; nothing in the set
  // loses the fix afterwards. 5 % of slack for a fix lost and found again.
  const double fixed = NumberAfter(text, "fixed             : ");
  EXPECT_GE(fixed / solved, 0.95) << text;
  const double firstFixed = NumberAfter(text, "first fixed epoch : 2414 ");
  EXPECT_LE(firstFixed, 208801.0 + 300.0) << text;

  // The carrier noise is 0.003 cycles (the simulator's default), 0.6 mm on
  // L1; a double difference has twice that sigma, and the relative
  // ionosphere model's L1/L2 combination makes about 4 mm of it. With the
  // example's HDOP and VDOP below 2 a single epoch's fixed position is good
  // to about 1 cm per component, which the filter's averaging only lowers:
  // RMS bounds of 2 cm horizontal (two components) and 3 cm vertical. A
  // single wrong integer would move the position by a good part of the
  // 19 cm L1 wavelength, past the 5 cm largest error. The float start
  // (code-level, a few dm) adds to the RMS of all epochs.
  const std::string fixedLine = text.substr(std::min(text.find("fixed vs truth"), text.size()));
  const std::string solvedLine = text.substr(std::min(text.find("solved vs truth"), text.size()));
  EXPECT_LT(NumberAfter(fixedLine, "RMS horizontal "), 0.02) << text;
  EXPECT_LT(NumberAfter(fixedLine, "vertical "), 0.03) << text;
  EXPECT_LT(NumberAfter(fixedLine, "largest error "), 0.05) << text;
  EXPECT_LT(NumberAfter(solvedLine, "RMS horizontal "), 0.05) << text;
  EXPECT_LT(NumberAfter(solvedLine, "vertical "), 0.05) << text;
  EXPECT_EQ(NumberAfter(text, "matched, "), 0.0) << text;  // every solved epoch is in the truth

  // The solution file's last record is a fixed kinematic epoch: the end of
  // the drive.
  const std::string fwd = Slurp(dir.File("example.fwd"));
  const std::size_t last = fwd.rfind("Out {");
  ASSERT_NE(last, std::string::npos);
  EXPECT_NE(fwd.find("\tFlg: K F ", last), std::string::npos) << fwd.substr(last);
}

}  // namespace
}  // namespace sim
