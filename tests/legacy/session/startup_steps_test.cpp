// The legacy start-up's later steps on the bundled example set: the session
// files, the ephemerides, the first common epoch and the remote estimate,
// each stopping at the first step this build does not have; and the
// solution file's header and legend.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gnss/core/last_error.h"
#include "legacy/filter/epoch_reading.h"
#include "legacy/session/legacy_library.h"
#include "legacy/session/legacy_lifecycle.h"
#include "legacy/session/session_start.h"
#include "tests/engine/session/rvx_rewrite.h"
#include "tests/legacy/session/legacy_session_support.h"
#include "tests/support/data_skip.h"
#include "tests/support/example_set.h"
#include "tests/support/real_config.h"
#include "tests/support/text_file.h"
#include "tools/simulator/sim_truth.h"

namespace {

std::vector<std::pair<std::string, std::string>> g_shown;
std::vector<std::string> g_messages;
void TALVO_CALL Message(double, const char* text) { g_messages.emplace_back(text); }
void TALVO_CALL Show(const char* title, const char* text, std::uint32_t) {
  g_shown.emplace_back(title, text);
}

class StartupSteps : public testing::Test {
 protected:
  StartupSteps() : c_(std::make_unique<LegacyContext>(&stop_)) {
    g_shown.clear();
    g_messages.clear();
  }
  bool Logged(const std::string& prefix) const {
    for (const std::string& m : g_messages)
      if (m.rfind(prefix, 0) == 0) return true;
    return false;
  }
  ~StartupSteps() override { close_processing(*c_, 0); }

  // The example's .cfg with `extra` appended; `whole_week` drops its
  // TIMERANGE line (which wins over every other time), leaving all the data.
  std::int32_t Start(const std::string& extra, std::uint32_t static_mode = TALVO_STATIC_NONE,
                     bool write_files = false, bool whole_week = false) {
    text_ = test_support::ExampleLegacyCfgText(extra);
    if (whole_week) EraseLine("TIMERANGE");
    return Run(static_mode, write_files);
  }
  // The start on the .cfg text as it stands.
  std::int32_t Run(std::uint32_t static_mode = TALVO_STATIC_NONE, bool write_files = false,
                   LegacyContext* context = nullptr) {
    config_ = legacy_test::TextConfig(text_, test_support::ExampleFolder(), out_.File("run"),
                                      write_files, TALVO_MODE_DF_CARRIER, static_mode);
    config_.ShowTextFunc = Show;
    config_.MessageFunc = Message;
    return init_processing(context != nullptr ? *context : *c_, &config_);
  }
  // The .cfg text without its line of `key`.
  void EraseLine(const std::string& key) {
    const std::size_t at = text_.find(key);
    if (at != std::string::npos) text_.erase(at, text_.find('\n', at) + 1 - at);
  }
  // The example's two raw files copied into `dir`, so that the files the
  // start looks for beside them (.trp, .epp) are the test's own; the .cfg
  // lines that name the copies.
  static std::string StationsIn(const test_support::TempDir& dir) {
    for (const char* name : {"example_base1.rvx", "example_rover.rvx"}) {
      std::filesystem::copy_file(test_support::ExampleFolder() + "/" + name, dir.File(name));
    }
    return "MASTER_FILE = " + dir.File("example_base1.rvx") +
           "\nREMOTE_FILE = " + dir.File("example_rover.rvx") + "\n";
  }
  std::string Error() const { return GetLastErrorText(); }

  std::atomic<std::uint32_t> stop_{0};
  test_support::TempDir out_{"legacy_startup"};
  std::string text_;
  talvo_config_struct config_{};
  std::unique_ptr<LegacyContext> c_;
};

TEST_F(StartupSteps, CompletesWithTheRemoteEstimated) {
  // The default REMOTE_SD leaves the remote to be estimated.
  EXPECT_EQ(Start(""), TALVO_OK) << Error();
  EXPECT_EQ(c_->run.startup_count, 1u);
  // The code estimate against the rover's true antenna point.
  const sim::TruthRead truth = sim::ReadTruth(test_support::ExampleFolder() + "/example.truth");
  ASSERT_TRUE(truth.ok()) << truth.error;
  const sim::Vec3& arp = truth.truth.stations[2].arp_ecef;
  EXPECT_LT(
      std::hypot(c_->remote.pos[0] - arp.x, c_->remote.pos[1] - arp.y, c_->remote.pos[2] - arp.z),
      2.0);
  // Both readers stand where a start without the estimate leaves them.
  std::int64_t master = 0, remote = 0;
  tell_epoch_pos(*c_, &master, &remote);
  LegacyContext known(&stop_);
  text_ = test_support::ExampleLegacyCfgText("REMOTE_SD = 1\n");
  ASSERT_EQ(Run(TALVO_STATIC_NONE, false, &known), TALVO_OK) << Error();
  std::int64_t known_master = -1, known_remote = -1;
  tell_epoch_pos(known, &known_master, &known_remote);
  EXPECT_EQ(master, known_master);
  EXPECT_EQ(remote, known_remote);
  close_processing(known, 2);
  // The first common epoch was found and the readers are open.
  EXPECT_GT(c_->lists.epoch_time, 0.0);
  EXPECT_EQ(c_->master_rvx.status, 1);
  close_processing(*c_, 2);
  EXPECT_EQ(c_->master_rvx.stream, nullptr);
  EXPECT_EQ(c_->remote_rvx.stream, nullptr);

  // Output files: the solution file with its header, the summary with its
  // banner and, at the close, the return status.
  EXPECT_EQ(Start("", TALVO_STATIC_NONE, true), TALVO_OK) << Error();
  SetLastErrorText("a fatal text");
  close_processing(*c_, 2);
  const std::string solution = test_support::ReadTextFile(out_.File("run.fwd"));
  EXPECT_EQ(solution.rfind("$OUTREC Ver7.00 TALVO32 Forward Normal\nEg {\tTim: ", 0), 0u);
  const std::string stars(72, '*');
  const std::string summary = test_support::ReadTextFile(out_.File("run.fss"));
  EXPECT_EQ(summary.rfind(stars + "\n                        talvo32-605 version 700\n", 0), 0u);
  EXPECT_TRUE(test_support::ContainsInOrder(
      summary, {"MASTER STATION INFORMATION: (", "REMOTE STATION INFORMATION: (",
                "                             RETURN STATUS\n"}));
  EXPECT_EQ(summary.substr(summary.size() - 46),
            "STATUS:   FATAL ERROR\nMESSAGE:  a fatal text\n\n");

  // A reverse run with WRITE_RESIDUALS (VERBOSE shows the messages before
  // the first epoch): .rss, and .RL1 and .RCA headed by
  // the ephemeris file's satellites; a successful close.
  g_messages.clear();
  EXPECT_EQ(
      Start("PROCESS_DIR = REVERSE\nWRITE_RESIDUALS = ON\nVERBOSE = ON\n", TALVO_STATIC_NONE, true),
      TALVO_OK)
      << Error();
  std::int32_t count = 0;
  std::int32_t prns[kSatSlots];
  c_->ephemeris.ListPrns(&count, prns, kSatSlots);
  ASSERT_GT(count, 0);
  std::string header = "TIME";
  for (std::int32_t i = 0; i < count; ++i) header.append(",").append(std::to_string(prns[i]));
  EXPECT_TRUE(Logged("Found " + std::to_string(count) + " satellites for writing residuals"));
  close_processing(*c_, 0);
  EXPECT_EQ(test_support::ReadTextFile(out_.File("run.RL1")), header + "\n");
  EXPECT_EQ(test_support::ReadTextFile(out_.File("run.RCA")), header + "\n");
  const std::string reverse = test_support::ReadTextFile(out_.File("run.rss"));
  EXPECT_EQ(reverse.substr(reverse.size() - 48),
            "STATUS:   SUCCESS\nMESSAGE:  Program Successful\n\n");

  // A remote known to 5 m completes the start; its first epoch is processed.
  EXPECT_EQ(Start("REMOTE_SD = 5\n"), 0);
  EXPECT_EQ(c_->run.startup_count, 1u);
  EXPECT_EQ(c_->lists.not_fixed, 1);
  talvo_solution_struct solution_struct{};
  EXPECT_GE(run_epoch(*c_, &solution_struct), 0);
  close_processing(*c_, 0);

  // A held remote has nothing to fix.
  EXPECT_EQ(Start("REMOTE_SD = 0.01\n"), 0);
  EXPECT_EQ(c_->lists.not_fixed, 0);
  close_processing(*c_, 0);

  // Fixed static shows its scan, then the float run that comes first.
  EXPECT_EQ(Start("REMOTE_SD = 5\n", TALVO_STATIC_FIXED), 0) << Error();
  EXPECT_EQ(g_shown, (std::vector<std::pair<std::string, std::string>>{
                         {"Init Fixed Static Solution", "\nScanning Data for Optimal Times\n"},
                         {"Init Fixed Static Solution", "\nProcessing float solution first\n"}}));
  close_processing(*c_, 0);

  g_shown.clear();
  // Quick static shows its scan of the times, then clears the text.
  EXPECT_EQ(Start("REMOTE_SD = 5\n", TALVO_STATIC_QUICK), 0) << Error();
  EXPECT_EQ(g_shown,
            (std::vector<std::pair<std::string, std::string>>{
                {"Init Quick Static Solution", "\nScanning Data for Optimal Times\n"}, {"", ""}}));
  close_processing(*c_, 0);

  // A missing strip file stops at the session's files.
  EXPECT_EQ(Start("STRIP_FILE = strips.txt\n"), -5);
  EXPECT_EQ(Error(), "Error: Unable to open STRIP_FILE strips.txt");
}

TEST_F(StartupSteps, TimesAndStop) {
  EXPECT_EQ(Start("TIMERANGE = RANGE 1460196000 1460196000 2\n"), -7);
  EXPECT_EQ(Error().rfind("ERROR: Start Time and End Time are the Same: ", 0), 0u) << Error();
  close_processing(*c_, 2);

  // A window after the data finds no common epoch.
  EXPECT_EQ(Start("TIMERANGE = RANGE 1460296000 1460297200 2\n"), -7);
  EXPECT_EQ(Error(), "ERROR: Reached End of Data, no valid data found");
  close_processing(*c_, 2);

  stop_ = 1;
  EXPECT_EQ(Start(""), -99);
}

TEST_F(StartupSteps, StationsOfDifferentDays) {
  // The example's first master a day later: the two stations share no
  // epoch, so the first-epoch search reaches the end of the data.
  rvx_rewrite::RvxContent master;
  std::string error;
  ASSERT_TRUE(rvx_rewrite::ReadRvxContent(test_support::ExampleFolder() + "/example_base1.rvx",
                                          &master, &error))
      << error;
  for (RvxWriterEpoch& e : master.epochs) {
    e.rawRcvTime += 86400.0;  // s
    e.rcvTime += 86400.0;
    e.correctedTime += 86400.0;
  }
  const std::string moved = out_.File("next_day.rvx");
  ASSERT_TRUE(WriteRvxFile(moved, master.header, master.epochs));
  EXPECT_EQ(Start("MASTER_FILE = " + moved + "\n", TALVO_STATIC_NONE, false, true), -7);
  EXPECT_EQ(Error(), "ERROR: Reached End of Data, no valid data found");
}

// A .trp file beside one station's raw file only: the other station takes
// a copy of its first record, and only that one.
TEST_F(StartupSteps, OneStationsTroposphereServesBoth) {
  const std::string trp =
      "$TROPO\nRECORD = 1\nPRESSURE = 1008.3\nTEMP = 14.5\nHUMIDITY = 71\nHEIGHT = 421.0\n"
      "RECORD = 2\nPRESSURE = 990.0\nTEMP = 10.0\nHUMIDITY = 50\n";
  const struct {
    const char* file;    // the station that has the .trp file
    bool remote;         // it is the remote
    const char* using_;  // the second warning line
  } cases[] = {
      {"example_rover.trp", true, "  Using remote values for master"},
      {"example_base1.trp", false, "  Using master values for remote"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.file);
    g_messages.clear();
    test_support::TempDir stations("legacy_trp");
    const std::string lines = StationsIn(stations);
    stations.Write(k.file, trp);
    EXPECT_EQ(Start("VERBOSE = ON\n" + lines), TALVO_OK) << Error();
    const session_files& f = c_->files;
    const TropoRecord* given = k.remote ? f.remote_tropo.get() : f.master_tropo.get();
    const TropoRecord* copied = k.remote ? f.master_tropo.get() : f.remote_tropo.get();
    ASSERT_NE(given, nullptr);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(k.remote ? f.remote_tropo_count : f.master_tropo_count, 2);
    EXPECT_EQ(k.remote ? f.master_tropo_count : f.remote_tropo_count, 1);
    // The file's first record, as written.
    EXPECT_EQ(copied->pressure, 1008.3);   // mbar
    EXPECT_EQ(copied->temperature, 14.5);  // C
    EXPECT_EQ(copied->humidity, 71.0);     // %
    EXPECT_EQ(copied->height, 421.0);      // m
    EXPECT_EQ(given[1].pressure, 990.0);   // mbar
    EXPECT_TRUE(Logged("Warning: Tropospheric values not present for both stations"));
    EXPECT_TRUE(Logged(k.using_));
    close_processing(*c_, 2);
  }
}

// The ephemerides of the stations' .epp files, or of an enabled EPP
// alternate file in their place.
TEST_F(StartupSteps, StationEphemerisFiles) {
  // The example's broadcast header and its GPS records of 10:00 (the hour
  // of the data) of ten satellites, the eight the stations track among them.
  const std::string example_epp = test_support::ExampleFolder() + "/example.epp";
  const std::string all = test_support::ReadTextFile(example_epp);
  std::string ten = all.substr(0, all.find("GpsEph {"));
  int taken = 0;
  for (std::size_t at = all.find("GpsEph {"); at != std::string::npos;
       at = all.find("GpsEph {", at + 1)) {
    const std::string block = all.substr(at, all.find("}\n", at) + 2 - at);
    if (block.find(" 208800\n El2:") == std::string::npos) continue;
    for (int prn : {1, 2, 3, 14, 15, 18, 20, 21, 25, 30}) {
      if (block.find("Prn: " + std::to_string(prn) + "\n") == std::string::npos) continue;
      ten += block;
      ++taken;
    }
  }
  ASSERT_EQ(taken, 10);

  const struct {
    const char* name;
    bool remote_epp;    // the remote has the ten records beside its raw file (the master none)
    std::string lines;  // the .cfg's ephemeris lines (its EPH_FILE line is dropped)
    std::int32_t code;
    const char* error;   // with code -6
    std::int32_t gps;    // GPS records loaded
    bool stations_read;  // "Reading master/remote epp file(s)..." logged
  } cases[] = {
      {"master's missing, remote's with ten", true, "", TALVO_OK, nullptr, 10, true},
      // Without .epp files beside the raw files: reading them would fail.
      {"an enabled alternate file instead", false, "EPH_FILE = " + example_epp + "\n", TALVO_OK,
       nullptr, 128, false},
      {"a disabled alternate file", false, "ALT_FILE = " + example_epp + " EPP DISABLE\n", -6,
       "Failed to read either ephemeris file", 0, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    g_messages.clear();
    test_support::TempDir stations("legacy_epp");
    const std::string lines = StationsIn(stations);
    if (k.remote_epp) stations.Write("example_rover.epp", ten);
    text_ = test_support::ExampleLegacyCfgText("VERBOSE = ON\n" + lines + k.lines);
    EraseLine("EPH_FILE = ");  // the example's own line, the first
    // The store reports through the library's own log: the library's
    // instance runs this start.
    EXPECT_EQ(Run(TALVO_STATIC_NONE, false, &TheLegacyLibrary().context), k.code) << Error();
    if (k.error != nullptr) {
      EXPECT_EQ(Error(), k.error);
    }
    EXPECT_EQ(TheLegacyLibrary().context.ephemeris.GpsCount(), k.gps);
    EXPECT_EQ(Logged("Reading master/remote epp file(s)..."), k.stations_read);
    if (k.remote_epp) {
      // The master's failure is reported, and loading goes on.
      std::string log;
      for (const std::string& m : g_messages) log += m + "\n";
      EXPECT_TRUE(test_support::ContainsInOrder(
          log, {"Missing ephemeris file '", "example_base1.epp'\n",
                "    Loaded 10 unique GPS and 0 unique GLONASS ephemerides\n"}));
    }
    close_processing(TheLegacyLibrary().context, 2);
  }
}

// The legend's lines by OUTPUT_MODE, COMPUTE_CLOCK and the GLONASS
// time-offset state.
TEST(LegacySolutionHeader, LegendLines) {
  const std::string legend =
      "Eg {\tTim: even_sec_time corrected_time WkNum  ; GPS seconds of the week, week number\n"
      "\tGeo: latitude longitude height               ; Degrees minutes seconds, metres\n"
      "\tLoc: d-east d-north d-height v-east v-north v-height ; local level pos+vel, metres, "
      "m/s\n"
      "\tPrn: sv1 sv2 sv3 ...                         ; satellite prn numbers\n"
      "\tSta: quality amb_drift dd_dop pdop hdop vdop ; 1-6, cycles/sec, dops\n"
      "\tRms: l1_phase ca_range p1_range l1_doppler   ; m, m/s\n"
      "\tVar: cee cnn czz cve cvn cvz cpos            ; Position + velocity variance + trace "
      "with ppm, m^2, m^2/s^2\n"
      "\tFlg: S/K L/F NumGps NumGlonass SolType       ; (S)tatic, (K)inematic, f(L)oat amb., "
      "(F)ixed amb.\n" +
      std::string(47, ' ') +
      "; SolType: (S)-SF carrier, (D)-DF carrier, (I)-IonoFree, (R)-RelIono, (C)-C/A Only\n";
  const std::string extended =
      "\tCov: cne cze czn cvne cvze cvzn              ; Position and velocity covariance\n"
      "\tAmb: double-diff ambiguity values            ; cycles\n"
      "\tEcf: dx dy dz                                ; ECEF base->remote vector\n";
  const std::string clock =
      "\tClk: ClkCorr ClkCorrRms ClkCorrStDev         ; Clock Correction + stats. (ns)\n";
  const std::string glonass = "\tGln: TimeOffset ToffSd NGps NGln" + std::string(13, ' ') + "; m\n";
  const struct {
    std::int32_t mode, reverse, clock, toff;
    std::string text;
  } cases[] = {
      {1, 0, 0, 0, "$OUTREC Ver7.00 TALVO32 Forward Normal\n" + legend + "}\n"},
      {2, 1, 0, 0, "$OUTREC Ver7.00 TALVO32 Reverse Extended\n" + legend + extended + "}\n"},
      {3, 0, 1, 1, "$OUTREC Ver7.00 TALVO32 Forward Extended\n" + legend + clock + glonass + "}\n"},
  };
  for (const auto& k : cases) {
    auto c = legacy_test::NewContext();
    c->settings.output_mode = k.mode;
    c->settings.reverse = k.reverse;
    c->settings.compute_clock = k.clock;
    c->settings.glonass = k.toff;
    c->options.gln_toff.on = k.toff;
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    write_solution_header(*c, file);
    std::rewind(file);
    std::string text;
    for (int ch = std::fgetc(file); ch != EOF; ch = std::fgetc(file)) text += static_cast<char>(ch);
    std::fclose(file);
    EXPECT_EQ(text, k.text) << k.mode;
  }
}

}  // namespace

// OUTPUT_MODE NONE: the solution file is made, without header and legend.
// BUFFERING: a time window loads no epochs into memory; the whole week
// does, and the first epoch is then read from memory.
TEST_F(StartupSteps, SolutionFileAndBuffers) {
  EXPECT_EQ(Start("OUTPUT_MODE = NONE\n", TALVO_STATIC_NONE, true), TALVO_OK);
  close_processing(*c_, 2);
  EXPECT_TRUE(std::filesystem::exists(out_.File("run.fwd")));
  EXPECT_EQ(test_support::ReadTextFile(out_.File("run.fwd")), "");

  EXPECT_EQ(Start("VERBOSE = ON\nBUFFERING = ON\n"), TALVO_OK);
  EXPECT_TRUE(Logged("Warning: Internal buffer not enabled (master)--processing may be slower"));
  EXPECT_TRUE(Logged("Warning: Internal buffer not enabled (remote)--processing may be slower"));
  EXPECT_EQ(c_->master_rvx.in_memory, 0);
  close_processing(*c_, 2);

  g_messages.clear();
  EXPECT_EQ(Start("VERBOSE = ON\nBUFFERING = ON\n", TALVO_STATIC_NONE, false, true), TALVO_OK);
  EXPECT_TRUE(Logged("  UseAll = 1, Start = "));
  EXPECT_TRUE(Logged("  1201 buffers loaded from master file "));
  EXPECT_TRUE(Logged("  1201 buffers loaded from remote file "));
  EXPECT_EQ(c_->master_rvx.in_memory, 1);
  EXPECT_GT(c_->lists.epoch_time, 0.0);
}

// The real car set (skipped without the shared data): its remote has no
// known position; the start estimates it and completes.
TEST_F(StartupSteps, RealCarSetEstimatesTheRemote) {
  if (!std::filesystem::exists(real_test::RealFolder() + "/jp_sept.rvx"))
    GTEST_SKIP() << test_support::MissingDataText(real_test::RealFolder() + "/jp_sept.rvx");
  text_ = real_test::CarCfg();
  config_ = legacy_test::TextConfig(text_, test_support::ExampleFolder(), out_.File("car"), false,
                                    TALVO_MODE_DF_CARRIER);
  EXPECT_EQ(init_processing(*c_, &config_), TALVO_OK) << Error();
}
