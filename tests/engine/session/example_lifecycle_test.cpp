// Start-up and close of the current engine on the bundled example data set
// (examples/example.cfg with its datum file): the configuration a start
// builds with its two KAR objects, a refused start followed by a good one
// without a close, and two start/close cycles. Output files go to a
// temporary folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "engine/context/engine_library.h"
#include "gnss/core/last_error.h"
#include "session_common/export_calls.h"
#include "tests/gnss/ionex/ionex_fixture.h"
#include "tests/support/example_set.h"
#include "tests/support/kar_test_access.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"

namespace {

const std::string kExamples = test_support::ExampleFolder();

std::int32_t Start(const talvo_config_struct& config) {
  return ExportInitialize(LibraryExportWorkers(), &config);
}
void Close() { ExportClose(LibraryExportWorkers()); }
EngineContext& Context() { return TheEngineLibrary().context; }

// A start of this build on the example set passes the KAR set-up (both
// objects allocated) and either completes or stops in the first-epoch
// search at an operation that the build does not have yet (-7 with that
// operation's "not available yet" text).
void ExpectPastKarSetUp(std::int32_t result) {
  const std::string text = GetLastErrorText();
  EXPECT_EQ(KarTestAccess::Allocated(Context().kar), 1) << text;
  EXPECT_EQ(KarTestAccess::Allocated(Context().karFix), 1) << text;
  if (result == 0) return;
  EXPECT_EQ(result, -7) << text;
  EXPECT_NE(text.find("not available yet"), std::string::npos) << text;
}

// A log without the lines that differ from run to run by nature: the date
// line of the header and the run-time line of the close (with the blank
// time, or the epoch time once the start has read an epoch).
std::string StableLines(const std::string& log) {
  std::istringstream in(log);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.rfind("; Processing time and date is:", 0) == 0) continue;
    if (line.find(": Processing used ") != std::string::npos) continue;
    out += line + "\n";
  }
  return out;
}

class ExampleSet : public testing::Test {
 protected:
  void TearDown() override { Close(); }

  // The example host's set-up: the .cfg (as a text, with absolute file
  // names), dual-frequency carrier processing with KAR and GLONASS, the
  // program directory examples/.
  talvo_config_struct FileConfig() const {
    return test_support::ExampleHostConfig(cfg_, output_.File("example"));
  }
  std::string Log() const { return test_support::ReadTextFile(output_.File("example.fml")); }

  std::string cfg_ = test_support::ExampleCfgText();
  test_support::TempDir output_{"talvo_example_run"};
};

TEST_F(ExampleSet, StartBuildsTheConfigurationAndSetsUpKar) {
  ExpectPastKarSetUp(Start(FileConfig()));
  const CDataSet& d = Context().dataSet;
  ASSERT_EQ(d.masterCount, 2);
  ASSERT_EQ(d.baselineCount, 2);
  EXPECT_STREQ(d.baselines[0].name, "BLexample_base1");
  EXPECT_STREQ(d.baselines[1].name, "BLexample_base2");
  EXPECT_EQ(std::string(d.remotes[0].rawFile), kExamples + "/example_rover.rvx");
  // Antenna reference points of the masters on WGS84 against the
  // simulator's truth (example.truth, "arp" lines), to 1 mm.
  const double arp[2][3] = {{4289960.932682091, 641138.9571379769, 4660984.897816129},
                            {4293379.180673388, 646246.976271721, 4657271.722917422}};
  for (int m = 0; m < 2; ++m)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(d.masters[m].pos->ecef[k], arp[m][k], 1e-3);
  const ProcSettings& s = Context().settings;
  EXPECT_EQ(s.staticSessCount, 1);
  EXPECT_EQ(s.tropoModel, 1);  // SAAS
  EXPECT_EQ(s.antennaModel, 1);
  // KAR on both baselines: INTERVAL 1 and the default 1 s epoch filter over
  // the default 30 + 1 minutes give 1 + 1860 epochs per buffer; the
  // position-fix object has none.
  const CKar& kar = Context().kar;
  EXPECT_EQ(KarTestAccess::EpochCapacity(kar), 1861);
  EXPECT_NE(KarTestAccess::Baselines(kar)[0].epochs, nullptr);
  EXPECT_NE(KarTestAccess::Baselines(kar)[1].epochs, nullptr);
  EXPECT_EQ(KarTestAccess::Baselines(kar)[2].epochs, nullptr);
  EXPECT_EQ(KarTestAccess::Baselines(Context().karFix)[0].epochs, nullptr);
  EXPECT_EQ(KarTestAccess::Lists(kar).conversionCount,
            24);  // dual frequency: L2 resolves ambiguities
  Close();
  // The close frees both.
  EXPECT_EQ(KarTestAccess::Allocated(kar), 0);
  EXPECT_EQ(KarTestAccess::Baselines(kar)[0].epochs, nullptr);
  EXPECT_EQ(KarTestAccess::Allocated(Context().karFix), 0);

  EXPECT_TRUE(test_support::ContainsInOrder(
      Log(),
      {"$MSGLOG Ver7.00 TALVO32 Forward Normal\n", "        : Loading datum information...\n",
       "        : Processing in datum 'WGS84' using 3PARAM conversion 'WGS84 to WGS84 (Same)'\n",
       "        : Processing GPS + GLONASS\n", "        : Dual frequency processing selected:\n",
       "        :   L2 used for relative ionospheric processing model @ 5.0 km\n",
       "        : Using the Saastamoinen tropospheric model\n",
       "        : Will USE doppler measurements\n",
       "        : Using Normal L1/CA RMS computation method\n"}));
  // Nothing was written beside the data set.
  EXPECT_FALSE(std::filesystem::exists(kExamples + "/example.fml"));
}

TEST_F(ExampleSet, RefusedStartThenGoodStartWithoutClose) {
  // The reference: one clean cycle.
  const std::int32_t result = Start(FileConfig());
  ExpectPastKarSetUp(result);
  const std::string reason = GetLastErrorText();
  Close();
  const std::string clean = StableLines(Log());
  ASSERT_FALSE(clean.empty());
  std::filesystem::remove(output_.File("example.fml"));

  // The example's .cfg with a datum that the datum file lacks, as a text.
  std::string text = cfg_;
  const std::size_t datum = text.find("DATUM = WGS84");
  ASSERT_NE(datum, std::string::npos);
  text.replace(datum, 13, "DATUM = NOWHERE");
  talvo_config_struct refused = FileConfig();
  refused.flags = TALVO_FLAG_CFG_TEXT | TALVO_FLAG_WRITE_FILES;
  refused.cfgText = text.c_str();
  EXPECT_EQ(Start(refused), -3);
  EXPECT_STREQ(GetLastErrorText(), "Unable to locate processing datum 'NOWHERE' in datum files");

  // No close: the good start releases what the refused one left (its open
  // log, data arrays, sessions, datum library; the sanitizer build reports
  // any leak) and writes a log of its own, the same as a first start's.
  EXPECT_EQ(Start(FileConfig()), result);
  EXPECT_EQ(GetLastErrorText(), reason);
  ExpectPastKarSetUp(result);
  Close();
  EXPECT_EQ(StableLines(Log()), clean);
}

TEST_F(ExampleSet, TwoCyclesGiveTheSameLog) {
  // The second start after a close sets up KAR again and ends the same way.
  std::string logs[2];
  std::int32_t results[2];
  for (int i = 0; i < 2; ++i) {
    results[i] = Start(FileConfig());
    ExpectPastKarSetUp(results[i]);
    Close();
    logs[i] = StableLines(Log());
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_NE(logs[0].find("Will USE doppler measurements"), std::string::npos) << logs[0];
  EXPECT_EQ(logs[0], logs[1]);
}

// Single-frequency processing with an IONEX file of another day (maps of
// 2026-03-10, the set is of 2026-04-14): every slant delay fails with "Time
// not covered in any Ionex Files" and the first 20 failures of a run reach
// the message log, in the second start/close cycle of the process as in
// the first.
TEST_F(ExampleSet, TwoCyclesReportTheSameIonexFailures) {
  output_.Write("other_day.inx", ionex_test::IonexText(ionex_test::IonexSpec{}));
  cfg_ += "ALT_FILE = " + output_.File("other_day.inx") + " ION ENABLE\nSF_IONO_MODE = IONEX\n";
  talvo_config_struct config = FileConfig();
  config.processingMode = TALVO_MODE_SF_CARRIER;
  config.karMode = 0;
  std::size_t failures[2] = {0, 0};
  for (std::size_t& count : failures) {
    ASSERT_EQ(Start(config), 0) << GetLastErrorText();
    talvo_solution_struct solution{};
    solution.size = TALVO_SOLUTION_STRUCT_SIZE;
    for (int epoch = 0; epoch < 3; ++epoch)
      EXPECT_GE(ExportNextEpoch(LibraryExportWorkers(), &solution), 0) << GetLastErrorText();
    Close();
    const std::string log = Log();
    EXPECT_NE(log.find("Using IONEX model for ionospheric correction"), std::string::npos) << log;
    for (std::size_t at = log.find("Time not covered in any Ionex Files"); at != std::string::npos;
         at = log.find("Time not covered in any Ionex Files", at + 1))
      ++count;
  }
  EXPECT_EQ(failures[0], 20u);
  EXPECT_EQ(failures[1], 20u);
}

}  // namespace
