// The start-up files on run contexts of their own, configured from .cfg
// texts: the raw-file scan in both directions with its progress, the output
// files and their failures, the outside library's file, the atmosphere
// file, the ephemeris files (per station or from the alternate list), the
// troposphere files shared among the stations, and the filtered C/A-code
// ionosphere of GLONASS satellites against the simulator's truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/config/apply_config.h"
#include "engine/context/engine_context.h"
#include "engine/context/run_release.h"
#include "engine/epoch/startup_files.h"
#include "gnss/core/last_error.h"
#include "gnss/tropo/tropo_record.h"
#include "platform/ticks.h"
#include "tests/support/data_skip.h"
#include "tests/support/decimal_comma_locale.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"
#include "tools/rvx_writer/rvx_writer.h"
#include "tools/simulator/simulator.h"

namespace {

std::vector<std::string> g_messages;
void TALVO_CALL Record(double, const char* text) { g_messages.emplace_back(text); }

struct ProgressCall {
  std::string text;
  int percent;
  bool operator==(const ProgressCall& o) const { return text == o.text && percent == o.percent; }
};
std::vector<ProgressCall> g_progress;
void TALVO_CALL Progress(const char* text, std::int32_t percent, std::int32_t total) {
  EXPECT_EQ(total, 100);
  g_progress.push_back({text, percent});
}

std::vector<std::uint32_t> g_sleeps;
void NoSleep(std::uint32_t ms) { g_sleeps.push_back(ms); }

bool Logged(const std::string& text) {
  return std::find(g_messages.begin(), g_messages.end(), text) != g_messages.end();
}

// Where `text` stands among the messages; -1 when absent.
long Position(const std::string& text) {
  const auto at = std::find(g_messages.begin(), g_messages.end(), text);
  return at == g_messages.end() ? -1 : at - g_messages.begin();
}

constexpr const char kWgs84Datum[] =
    "Ellipse {\n Name: WGS84\n a: 6378137.0\n f: 298.257223563\n}\n"
    "Datum {\n Name: WGS84\n EllName: WGS84\n}\n";

class StartupFiles : public testing::Test {
 protected:
  void SetUp() override {
    program_.Write("Manufact.dtm", kWgs84Datum);
    g_messages.clear();
    g_progress.clear();
    g_sleeps.clear();
    platform::SetSleepHook(NoSleep);
  }
  void TearDown() override {
    ReleaseRun(*ctx_);
    platform::SetSleepHook(nullptr);
  }

  // A station file of five epochs at 1 s from 100000 s with code, carrier
  // and Doppler of the PRNs (none: epochs without channels).
  std::string Station(const std::string& name, const std::vector<int>& prns) {
    std::vector<RvxWriterEpoch> epochs;
    for (int k = 0; k < 5; ++k) {
      RvxWriterEpoch e;
      e.rawRcvTime = e.rcvTime = e.correctedTime = 100000.0 + k;
      for (const int prn : prns) {
        RvxWriterChannel c;
        c.prn = prn;
        SetRvxL1(c, 2.2e7 + 100.0 * prn, -1.1e8, 100.0, 60.0 + k, 45.0);
        e.channels.push_back(c);
      }
      epochs.push_back(e);
    }
    const std::string path = data_.File(name);
    EXPECT_TRUE(WriteRvxFile(path, RvxWriterHeader{}, epochs));
    return path;
  }

  // One or two masters (base1, base2) and the remote (rover), then `extra`.
  std::string Stations(bool twoMasters = false) {
    std::string text =
        "MASTER_FILE=" + Station("base1.rvx", {3, 7}) + "\nMASTER_POS=45 30 0 -73 35 0 50\n";
    if (twoMasters)
      text += "MASTER_INDEX=1\nMASTER_FILE=" + Station("base2.rvx", {3, 7}) +
              "\nMASTER_POS=45 30 1 -73 35 0 60\n";
    return text + "REMOTE_FILE=" + Station("rover.rvx", {3, 7}) + "\n";
  }

  // The .cfg text applied; the host's message and progress functions set.
  void Configure(const std::string& text, bool files = true, std::uint32_t mode = 1,
                 bool glonass = false) {
    text_ = text;
    talvo_config_struct& c = ctx_->config;
    c.flags = TALVO_FLAG_CFG_TEXT | (files ? TALVO_FLAG_WRITE_FILES : 0u);
    c.cfgText = text_.c_str();
    c.processingMode = mode;
    c.glonassMode = glonass ? 1u : 0u;
    c.MessageFunc = Record;
    c.ProgressFunc = Progress;
    std::snprintf(c.programDir, sizeof c.programDir, "%s", program_.Path().c_str());
    std::snprintf(c.outputName, sizeof c.outputName, "%s", Base().c_str());
    ASSERT_EQ(SetProcessingMode(c, ctx_->settings), 0);
    ASSERT_EQ(ApplyConfig(*ctx_), 0) << GetLastErrorText();
    ctx_->dataSet.log.func = Record;
    g_messages.clear();
  }
  int Scan(bool files = true) {
    return ScanFilesAndOpenOutput(*ctx_, files ? 1u : 0u, Base().c_str(), program_.Path().c_str());
  }
  std::string Base() const { return output_.File("job"); }

  test_support::TempDir program_{"talvo_suf_program"};
  test_support::TempDir data_{"talvo_suf_data"};
  test_support::TempDir output_{"talvo_suf_output"};
  std::string text_;
  std::unique_ptr<EngineContext> ctx_ = std::make_unique<EngineContext>(nullptr);
};

// Reverse without residuals: scan count 1, every file indexed and its reader
// at the end (the next backward read gives its last epochs), the progress
// from 10 % over each of the two files to 99 %, the pause, the end; .rev and
// .rss files with the reverse header.
TEST_F(StartupFiles, ReverseRunIndexesEveryFileStartsAtItsEndAndReportsProgress) {
  Configure(Stations() + "PROCESS_DIR=REVERSE\n");
  ASSERT_EQ(Scan(), 0) << GetLastErrorText();
  CDataSet& d = ctx_->dataSet;
  EXPECT_EQ(d.scanCount, 1u);
  ForEachStation(d, [](StationData& s) {
    EXPECT_EQ(s.reader, &s.rvx);
    EXPECT_EQ(s.rvx.index_present, 1);
    EXPECT_EQ(s.rvx.epoch_count, 5);
    EXPECT_EQ(s.rvx.current_index, 5);
    ASSERT_EQ(s.rvx.ReadPrevEpoch(), 0);
    EXPECT_EQ(s.rvx.record.RcvTime, 100004.0);  // the last epoch
  });
  const std::vector<ProgressCall> expected = {
      {"Scanning RVX Files", 0},  {"Scanning RVX Files", 10}, {"Scanning RVX Files", 50},
      {"Scanning RVX Files", 90}, {"Scanning RVX Files", 99}, {"Scanning RVX Files", -1}};
  EXPECT_EQ(g_progress, expected);
  EXPECT_EQ(g_sleeps, std::vector<std::uint32_t>{750});
  EXPECT_EQ(Position("Scanning RVX Files..."), 0);
  EXPECT_TRUE(Logged("Opening output data files with prefix '" + Base() + "'"));
  EXPECT_EQ(d.writeOutput, 1u);
  EXPECT_STREQ(d.solutionName, (Base() + ".rev").c_str());
  EXPECT_STREQ(d.summaryName, (Base() + ".rss").c_str());
  ReleaseRun(*ctx_);
  EXPECT_FALSE(std::filesystem::exists(Base() + ".fwd"));
  EXPECT_TRUE(std::filesystem::exists(Base() + ".rev"));
  const std::string summary = test_support::ReadTextFile(Base() + ".rss");
  EXPECT_EQ(summary.rfind("$SUMREC Ver7.00 TALVO32 Reverse Summary\n"
                          "; Processing time and date is: ",
                          0),
            0u)
      << summary;
}

// Forward without residuals, filtered ionosphere or fixed static: no index,
// no progress, no pause; CYCLE_TEST not given becomes BOTH, a given one
// stays; the outside library's file counts when it is in the program
// directory; without output files no file is opened.
TEST_F(StartupFiles, ForwardRunWithoutScanOpensWithoutIndexOrProgress) {
  Configure(Stations(), false);
  ASSERT_EQ(Scan(false), 0) << GetLastErrorText();
  CDataSet& d = ctx_->dataSet;
  EXPECT_EQ(d.scanCount, 0u);
  ForEachStation(d, [](StationData& s) {
    EXPECT_EQ(s.rvx.status, 1);
    EXPECT_EQ(s.rvx.index_present, 0);
    EXPECT_EQ(s.rvx.scanned, 0);
    ASSERT_EQ(s.rvx.ReadEpoch(), 0);  // forward from the first epoch
    EXPECT_EQ(s.rvx.record.RcvTime, 100000.0);
  });
  EXPECT_TRUE(g_progress.empty());
  EXPECT_TRUE(g_sleeps.empty());
  EXPECT_FALSE(Logged("Scanning RVX Files..."));
  EXPECT_EQ(ctx_->settings.cycleTest, 2);  // BOTH
  EXPECT_EQ(d.outsideLibrary, 0u);
  EXPECT_EQ(d.writeOutput, 0u);
  EXPECT_EQ(d.solutionFile, nullptr);
  EXPECT_EQ(d.summaryFile, nullptr);
  EXPECT_EQ(d.messageLog, nullptr);
  EXPECT_TRUE(std::filesystem::is_empty(output_.Path()));

  ReleaseRun(*ctx_);
  program_.Write("libortheon.so", "");
  Configure(Stations() + "CYCLE_TEST=DOPPLER\n", false);
  ASSERT_EQ(Scan(false), 0) << GetLastErrorText();
  EXPECT_EQ(ctx_->settings.cycleTest, 0);
  EXPECT_EQ(ctx_->dataSet.outsideLibrary, 1u);
}

// WRITE_RESIDUALS on: an index (scan count 1) and one phase and one code
// file per baseline; with fixed static as well the count is 2.
TEST_F(StartupFiles, ResidualFilesPerBaseline) {
  Configure(Stations(true) + "WRITE_RESIDUALS=ON\n");
  ASSERT_EQ(Scan(), 0) << GetLastErrorText();
  EXPECT_EQ(ctx_->dataSet.scanCount, 1u);
  ASSERT_EQ(g_progress.size(), 7u);
  EXPECT_EQ(g_progress[2].percent, 37);  // 10 + 80 x 1/3, rounded
  EXPECT_EQ(g_progress[3].percent, 63);
  ReleaseRun(*ctx_);
  for (const char* name : {"job.fl1", "job.fc1", "job.fl2", "job.fc2"})
    EXPECT_TRUE(std::filesystem::exists(output_.File(name))) << name;
  EXPECT_TRUE(test_support::ContainsInOrder(test_support::ReadTextFile(output_.File("job.fc2")),
                                            {"$SATRESID Code BLbase2", "Time,Week,3,7"}));
  ctx_->Reset();
  Configure(Stations() + "WRITE_RESIDUALS=ON\n");
  ctx_->settings.fixedStatic = 1;
  ASSERT_EQ(Scan(), 0) << GetLastErrorText();
  EXPECT_EQ(ctx_->dataSet.scanCount, 2u);
}

// What fails the step, with its text; a missing atmosphere folder does not.
TEST_F(StartupFiles, Failures) {
  const std::string stations = Stations();
  struct Case {
    std::string name, cfg;
    std::string base;  // output base; empty: the fixture's
    std::string text;  // last-error text; empty: the reader's
  } cases[] = {
      {"missing raw file",
       "MASTER_FILE=" + data_.File("none.rvx") +
           "\nMASTER_POS=45 30 0 -73 35 0 50\nREMOTE_FILE=" + data_.File("rover.rvx") + "\n",
       "", ""},
      {"output folder missing", stations, output_.File("no/job"),
       "Unable to open file '" + output_.File("no/job") + ".fwd' for writing"},
      {"master observed nothing",
       "MASTER_FILE=" + Station("empty.rvx", {}) + "\nMASTER_POS=45 30 0 -73 35 0 50\n" +
           "REMOTE_FILE=" + data_.File("rover.rvx") + "\nWRITE_RESIDUALS=ON\n",
       "", "Initialization failure trying to start up satellite residual files on baseline BL1"},
      {"residual file blocked", stations + "WRITE_RESIDUALS=ON\n", output_.File("blocked/job"),
       "Unable to create satellite residual files for baseline BL1"},
  };
  std::filesystem::create_directories(output_.File("blocked/job.fc1"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctx_->Reset();
    Configure(c.cfg);
    const std::string base = c.base.empty() ? Base() : c.base;
    ASSERT_EQ(ScanFilesAndOpenOutput(*ctx_, 1, base.c_str(), program_.Path().c_str()), 1);
    const std::string expected =
        c.text.empty() ? std::string(ctx_->dataSet.masters[0].rvx.error_text) : c.text;
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(GetLastErrorText(), expected);
  }

  // An atmosphere file that cannot be made is left out; one that can gets
  // its header line and a message.
  ctx_->Reset();
  Configure(stations + "ATMOS_FILE=" + output_.File("no/a.atm") + "\n");
  ASSERT_EQ(Scan(), 0) << GetLastErrorText();
  EXPECT_EQ(ctx_->dataSet.atmosFile, nullptr);
  ctx_->Reset();
  Configure(stations + "ATMOS_FILE=" + output_.File("a.atm") + "\n", false);
  ASSERT_EQ(Scan(false), 0) << GetLastErrorText();
  EXPECT_TRUE(Logged("Writing atmospheric values to " + output_.File("a.atm")));
  ReleaseRun(*ctx_);
  EXPECT_EQ(test_support::ReadTextFile(output_.File("a.atm")),
            "Sta,Prn,Time,Week,JulDay,Lat,Lon,Hgt,Elev,Az,SvX,svY,SvZ,Temp(k),Press(mbar),"
            "WV(mbar),dTrop,dIono\n");
}

// A short simulated set for its broadcast ephemeris file.
class EphemerisFiles : public StartupFiles {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test_support::TempDir("talvo_suf_sim");
    const sim::ScenarioParse parsed = sim::ParseScenario("duration = 10\ninterval = 10\n");
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    const sim::SimResult r = sim::Simulate(parsed.scenario, dir_->Path(), "e");
    ASSERT_TRUE(r.ok()) << r.error;
    epp_ = new std::string(test_support::ReadTextFile(r.files.epp));
  }
  static void TearDownTestSuite() {
    delete dir_;
    delete epp_;
  }
  static test_support::TempDir* dir_;
  static std::string* epp_;
};
test_support::TempDir* EphemerisFiles::dir_ = nullptr;
std::string* EphemerisFiles::epp_ = nullptr;

// The stations' .epp files, masters first; one that fails logs the store's
// text; none loaded fails the step. An enabled EPP alternate file replaces
// them all; a disabled one does not.
TEST_F(EphemerisFiles, StationFilesOrTheAlternateList) {
  ASSERT_NE(epp_, nullptr);
  const std::string stations = Stations();
  data_.Write("base1.epp", *epp_);
  data_.Write("alt.epp", *epp_);

  Configure(stations);
  ASSERT_EQ(LoadEphemerisFiles(*ctx_), 0) << GetLastErrorText();
  EXPECT_GT(ctx_->dataSet.ephemeris.GpsCount(), 3);
  const long master = Position("Reading master epp file(s)...");
  const long remote = Position("Reading remote epp file(s)...");
  EXPECT_EQ(Position("Loading ephemeris and correction files..."), 0);
  EXPECT_GT(remote, master + 1);  // the master's file reported between them
  ASSERT_LT(static_cast<std::size_t>(remote + 1), g_messages.size());
  EXPECT_NE(g_messages[static_cast<std::size_t>(remote + 1)].find("rover.epp"), std::string::npos)
      << g_messages[static_cast<std::size_t>(remote + 1)];
  EXPECT_FALSE(Logged("Reading alternate file(s)..."));

  std::filesystem::remove(data_.File("base1.epp"));
  for (const std::string& line :
       {std::string(), "ALT_FILE=" + data_.File("alt.epp") + " EPP DISABLE\n"}) {
    ctx_->Reset();
    Configure(stations + line);
    ASSERT_EQ(LoadEphemerisFiles(*ctx_), 1);
    EXPECT_STREQ(GetLastErrorText(),
                 "No ephemeris files properly loaded--Try selecting another file");
    EXPECT_TRUE(Logged("Reading master epp file(s)..."));
  }

  ctx_->Reset();
  Configure(stations + "EPH_FILE=" + data_.File("alt.epp") + "\n");
  ASSERT_EQ(LoadEphemerisFiles(*ctx_), 0) << GetLastErrorText();
  EXPECT_FALSE(Logged("Reading master epp file(s)..."));
  EXPECT_FALSE(Logged("Reading remote epp file(s)..."));
  EXPECT_TRUE(Logged("Reading alternate file(s)..."));
  EXPECT_GT(ctx_->dataSet.ephemeris.GpsCount(), 3);
}

// One .trp file of two masters: the other master and the remote get a copy
// of its first record and a warning each; the values are printed with a
// point whatever the host's locale.
TEST_F(StartupFiles, OneTropoFileOfTwoMasters) {
  test_support::DecimalCommaLocale comma;
  Configure(Stations(true));
  data_.Write("base2.trp",
              "$TROPO\nRECORD = 1\nPRESSURE = 1008.3\nTEMP = 14.5\nHUMIDITY = 71\n"
              "RECORD = 2\nPRESSURE = 990\n");
  LoadTropoFiles(*ctx_);
  const CDataSet& d = ctx_->dataSet;
  ASSERT_NE(d.masters[1].tropo, nullptr);
  EXPECT_EQ(d.masters[1].tropoCount, 2);
  for (const StationData* s : {&d.masters[0], &d.remotes[0]}) {
    ASSERT_NE(s->tropo, nullptr) << s->displayName;
    EXPECT_EQ(s->tropoCount, 1);
    EXPECT_EQ(s->tropo[0].pressure, 1008.3);
    EXPECT_EQ(s->tropo[0].temperature, 14.5);
    EXPECT_EQ(s->tropo[0].humidity, 71.0);
  }
  EXPECT_TRUE(
      Logged("Read tropospheric values for Master#2 are: Temp=14.5 C, "
             "Pressure=1008.3 mbar, RH=71.0%,  Height=60.0 m"));
  EXPECT_FALSE(Logged("Estimating troposperic values for Master#1"));  // VERBOSE off
  const long warning = Position(
      "Warning: Tropospheric files detected but not from all stations--Using values from base2 "
      "for others");
  EXPECT_GE(warning, 0);
  EXPECT_EQ(Position("  Tropospheric values for Master # 1 (base1) may be inaccurate"),
            warning + 1);
  EXPECT_EQ(Position("  Tropospheric values for Remote # 1 (rover) may be inaccurate"),
            warning + 2);

  // With VERBOSE each station without a file says so; with no file at all
  // nothing is shared.
  std::filesystem::remove(data_.File("base2.trp"));
  ctx_->Reset();
  Configure(Stations(true) + "VERBOSE=ON\n");
  LoadTropoFiles(*ctx_);
  EXPECT_TRUE(Logged("Estimating troposperic values for Master#1"));
  EXPECT_TRUE(Logged("Estimating troposperic values for Master#2"));
  EXPECT_TRUE(Logged("Estimating troposperic values for Remote"));
  EXPECT_EQ(g_messages.size(), 3u);
  EXPECT_EQ(ctx_->dataSet.masters[0].tropo, nullptr);
}

// The filtered C/A-code ionosphere of a simulated GPS and GLONASS set (40
// minutes at 1 s, a strong ionosphere, no noise): along every arc each
// GLONASS satellite's correction is minus the simulator's true L1 delay at
// its own frequency, raw, levelled and filtered; the slot whose broadcast
// records are taken out of the .epp file keeps the GPS frequencies and gets
// no correction. With the GPS frequencies the raw value would be 0.95 % of
// the delay off (f2^2 / (f1^2 - f2^2) of GPS against GLONASS's 49/32) and
// the levelled one, on carriers turned into metres with the wrong
// wavelengths, about 110 m.
TEST_F(StartupFiles, FilteredGlonassCorrectionAlongItsArc) {
  test_support::TempDir set("talvo_suf_iono");
  const sim::ScenarioParse parsed = sim::ParseScenario(
      "duration = 2400\ninterval = 1\nnoise = off\nmask = 5\nglonass = on\n"
      "ionosphere = 60 0.3 -0.2\ncfg_line = DUAL_FREQUENCY = ON ON OFF SMOOTHED\n");
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  const sim::SimResult result = sim::Simulate(parsed.scenario, set.Path(), "g");
  ASSERT_TRUE(result.ok()) << result.error;
  const sim::SimTruth& truth = result.truth;

  // The GLONASS slot without records: the lowest one observed.
  int dropped = 99;
  for (const sim::TruthDelay& d : truth.delays)
    if (d.prn > 32) dropped = std::min(dropped, d.prn);
  ASSERT_LT(dropped, 72);
  std::string epp = test_support::ReadTextFile(result.files.epp);
  const std::string mark = "GlnEph {\n Prn: " + std::to_string(dropped) + " ";
  int removed = 0;
  for (std::size_t at = epp.find(mark); at != std::string::npos; at = epp.find(mark, at)) {
    epp.erase(at, epp.find("}\n", at) + 2 - at);
    ++removed;
  }
  ASSERT_GT(removed, 0);
  set.Write("g.epp", epp);

  Configure(test_support::ReadTextFile(result.files.cfg), false, 2, true);
  ASSERT_EQ(ctx_->settings.caIonoCorr, 2);
  ASSERT_EQ(LoadEphemerisFiles(*ctx_), 0) << GetLastErrorText();
  ASSERT_EQ(Scan(false), 0) << GetLastErrorText();
  CDataSet& d = ctx_->dataSet;
  EXPECT_EQ(d.scanCount, 1u);
  // Two stations, each opened and then corrected: 80 % in four steps.
  std::vector<int> percents;
  for (const ProgressCall& p : g_progress) percents.push_back(p.percent);
  EXPECT_EQ(percents, (std::vector<int>{0, 10, 30, 50, 70, 90, 99, -1}));
  EXPECT_TRUE(test_support::ContainsInOrder(
      [] {
        std::string all;
        for (const std::string& m : g_messages) all += m + "\n";
        return all;
      }(),
      {"Scanning RVX Files...", "Computing ionospheric corrections for '", "g_base.rvx'",
       "Computing ionospheric corrections for '", "g_rover.rvx'"}));

  // Each arc's first and last epoch per station and PRN.
  std::map<std::pair<int, int>, std::pair<std::int64_t, std::int64_t>> arcs;
  for (const sim::TruthDelay& t : truth.delays) {
    const auto key = std::make_pair(t.station, t.prn);
    auto at = arcs.find(key);
    if (at == arcs.end()) at = arcs.emplace(key, std::make_pair(t.epoch, t.epoch)).first;
    at->second.second = t.epoch;
  }
  // The filter spans ten 180-s cutoff periods, longer than the arcs: 300 s
  // away from an arc's ends its ripple stays below 0.3 % of the delay.
  constexpr std::int64_t kEdgeMs = 300000;
  double worstRaw = 0.0, worstLevelled = 0.0, worstFiltered = 0.0, worstGps = 0.0;
  double largest = 0.0;
  int glonass = 0, droppedSeen = 0, droppedCorrected = 0;
  for (int i = 0; i < 2; ++i) {
    RvxClass& rvx = i == 0 ? d.masters[0].rvx : d.remotes[0].rvx;
    EXPECT_EQ(rvx.use_p1, 0);
    for (const sim::TruthChannel& c : truth.glonass) {
      const bool known = c.prn != dropped;
      EXPECT_EQ(rvx.l1_freq[c.prn], known ? 1602.0e6 + c.channel * 562.5e3 : 1575.42e6) << c.prn;
      EXPECT_EQ(rvx.l2_freq[c.prn], known ? 1246.0e6 + c.channel * 437.5e3 : 1227.60e6) << c.prn;
    }
    for (const sim::TruthDelay& t : truth.delays) {
      if (t.station != i) continue;
      const auto ms = static_cast<std::uint32_t>(std::llround(truth.EpochTime(t.epoch).sow * 1000));
      const double raw = rvx.GetIonoCorrection(t.prn, ms, 0, 2);
      const double filtered = rvx.GetIonoCorrection(t.prn, ms, 0, 0);
      const double levelled = rvx.GetIonoCorrection(t.prn, ms, 0, 1);
      if (t.prn == dropped) {
        ++droppedSeen;
        if (raw != 0.0 || filtered != 0.0 || levelled != 0.0) ++droppedCorrected;
        continue;
      }
      const auto& arc = arcs[std::make_pair(t.station, t.prn)];
      const bool inside = (t.epoch - arc.first) * truth.interval_ms >= kEdgeMs &&
                          (arc.second - t.epoch) * truth.interval_ms >= kEdgeMs;
      // The correction is added to the code: minus the delay.
      const double filteredShare = inside ? std::fabs(filtered + t.iono) / t.iono : 0.0;
      if (t.prn > 32) {
        ++glonass;
        worstRaw = std::max(worstRaw, std::fabs(raw + t.iono));
        worstLevelled = std::max(worstLevelled, std::fabs(levelled + t.iono));
        worstFiltered = std::max(worstFiltered, filteredShare);
      } else {
        worstGps = std::max(worstGps, filteredShare);
      }
      largest = std::max(largest, t.iono);
    }
  }
  EXPECT_GT(glonass, 2000);
  EXPECT_GT(droppedSeen, 1000);
  EXPECT_EQ(droppedCorrected, 0);
  EXPECT_GT(largest, 8.0) << "m";  // the GPS factor would be 7 cm off
  EXPECT_LT(worstRaw, 0.001) << "m";
  EXPECT_LT(worstLevelled, 0.01) << "m";
  // The GPS factor would give 0.95 % of the delay; the ripple is below 0.3 %.
  EXPECT_LT(worstFiltered, 0.005);
  EXPECT_LT(worstGps, 0.005);
}

// The real Dutch baseline (GPS and GLONASS at 30 s over a day). The master
// has P1 on 99.6 % of its code observations and takes it; the remote has it
// on GPS only (55 %) and keeps C/A. With each GLONASS slot's own
// frequencies the carrier ionosphere levelled onto the code breaks its
// sub-arcs about as rarely as GPS's (0.16 % and 0.45 % of the samples
// against GPS's 0.17 % and 0.56 %) and stays within the code's multipath of
// the filtered code value (5.6 m and 4.9 m at worst, GPS 5.3 m and 3.8 m);
// with the GPS wavelengths it broke at 99.5 % of the GLONASS samples.
TEST_F(StartupFiles, RealGlonassCarrierIonosphereStaysOnTheCode) {
  const std::string real = std::string(TALVO_DATA_DIR) + "/real/";
  for (const char* name : {"nl_delf.rvx", "nl_zegv.rvx", "nl2021.epp"})
    if (!std::filesystem::exists(real + name))
      GTEST_SKIP() << test_support::MissingDataText(real + name);
  Configure(
      "MASTER_FILE=" + real + "nl_delf.rvx\nMASTER_POS=52 0 0 4 23 0 75\nREMOTE_FILE=" + real +
          "nl_zegv.rvx\nEPH_FILE=" + real + "nl2021.epp\nDUAL_FREQUENCY = ON ON OFF SMOOTHED\n",
      false, 2, true);
  ASSERT_EQ(LoadEphemerisFiles(*ctx_), 0) << GetLastErrorText();
  ASSERT_EQ(Scan(false), 0) << GetLastErrorText();
  EXPECT_TRUE(Logged("  Using P1 instead of CA for Master L1 pseudorange"));
  EXPECT_FALSE(Logged("  Using P1 instead of CA for Remote L1 pseudorange"));
  EXPECT_EQ(ctx_->dataSet.masters[0].rvx.use_p1, 1);
  EXPECT_EQ(ctx_->dataSet.remotes[0].rvx.use_p1, 0);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "master" : "remote");
    const RvxClass& rvx = i == 0 ? ctx_->dataSet.masters[0].rvx : ctx_->dataSet.remotes[0].rvx;
    // [0] GPS, [1] GLONASS: the largest levelled-minus-filtered value (m),
    // the levelled samples and how often the level changes between two.
    double worst[2] = {0.0, 0.0};
    long samples[2] = {0, 0}, breaks[2] = {0, 0};
    for (int prn = 1; prn <= kMaxPrn; ++prn) {
      const int g = prn >= kFirstGlonassPrn ? 1 : 0;
      bool first = true;
      double level = 0.0;
      for (int k = 0; k < rvx.iono_table.epoch_count; ++k) {
        const RvxIonoEntry* e = FindIonoEntry(rvx.iono_table, k, prn);
        if (e == nullptr || (e->flags & kIonoLevelled) == 0 || (e->flags & kIonoFiltered) == 0)
          continue;
        worst[g] = std::max(worst[g], std::fabs(e->carrier + e->offset - e->filtered));
        ++samples[g];
        if (!first && e->offset != level) ++breaks[g];
        level = e->offset;
        first = false;
      }
    }
    ASSERT_GT(samples[1], 20000);
    const double gpsRate = static_cast<double>(breaks[0]) / static_cast<double>(samples[0]);
    const double glonassRate = static_cast<double>(breaks[1]) / static_cast<double>(samples[1]);
    EXPECT_LT(glonassRate, 0.01);
    EXPECT_LT(gpsRate, 0.01);
    EXPECT_LT(worst[1], 8.0) << "m";
    EXPECT_LT(worst[0], 8.0) << "m";
  }
}

}  // namespace
