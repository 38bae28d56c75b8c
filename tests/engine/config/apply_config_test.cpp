// Configuration application on a run context of its own, in a temporary
// program directory with a WGS84 datum file written for the tests: the
// settings that result, the refusals and the message log.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/config/apply_config.h"
#include "engine/context/engine_context.h"
#include "engine/context/run_release.h"
#include "engine/filter/filter_tuning.h"
#include "engine/session/engine_lifecycle.h"
#include "gnss/core/last_error.h"
#include "tests/support/filter_test_access.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"

namespace {

constexpr const char* kStations =
    "MASTER_FILE=base1.rvx\nMASTER_POS=45 30 0 -73 35 0 50\nMASTER_ANT=1.5\n"
    "REMOTE_FILE=rover.rvx\nREMOTE_ANT=1.8\n";

class Apply : public testing::Test {
 protected:
  void SetUp() override {
    program_.Write("Manufact.dtm",
                   "Ellipse {\n Name: WGS84\n a: 6378137.0\n f: 298.257223563\n}\n"
                   "Datum {\n Name: WGS84\n EllName: WGS84\n}\n");
    program_.Write("MANUFACT.ADF", "$NEWANTPROF\n");
  }
  int Run(const std::string& text, std::uint32_t mode = 1, bool files = false,
          bool glonass = false) {
    context_->Reset();
    text_ = text;
    talvo_config_struct& c = context_->config;
    c.flags = TALVO_FLAG_CFG_TEXT | (files ? TALVO_FLAG_WRITE_FILES : 0u);
    c.cfgText = text_.c_str();
    c.processingMode = mode;
    c.glonassMode = glonass ? 1u : 0u;
    std::snprintf(c.programDir, sizeof c.programDir, "%s", program_.Path().c_str());
    std::snprintf(c.outputName, sizeof c.outputName, "%s", output_.File("job").c_str());
    EXPECT_EQ(SetProcessingMode(c, context_->settings), 0);
    return ApplyConfig(*context_);
  }
  std::string Log() {
    ReleaseRun(*context_);
    std::ifstream in(output_.File("job.fml"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  test_support::TempDir program_{"talvo_apply_program"};
  test_support::TempDir output_{"talvo_apply_output"};
  std::string text_;
  std::unique_ptr<EngineContext> context_ = std::make_unique<EngineContext>(nullptr);
};

TEST_F(Apply, ResultingSettings) {
  const ProcSettings& s = context_->settings;
  ASSERT_EQ(Run(std::string(kStations) + "INTERVAL=0\n"), 0) << GetLastErrorText();
  EXPECT_EQ(s.dataInterval, 1.0);
  EXPECT_EQ(s.dataIntervalMs, 0);
  EXPECT_EQ(s.cycleTol, 10.0f);
  // Remote without REMOTE_POS: the master's point with its own antenna.
  EXPECT_EQ(context_->dataSet.remotes[0].pos->height, 50.0f + 1.8f);
  EXPECT_STREQ(context_->dataSet.masters[0].baseName, "base1");
  EXPECT_STREQ(context_->dataSet.baselines[0].name, "BL1");
  EXPECT_EQ(context_->filter.CaGroup().variance, 9.0);  // RANGE_SD 3 squared

  ASSERT_EQ(Run(std::string(kStations) + "INTERVAL=30\n"), 0);
  EXPECT_EQ(s.dataIntervalMs, 30000);
  EXPECT_EQ(s.dataInterval, 30.0);
  EXPECT_EQ(s.cycleTol, 150.0f);  // 300 limited
  ASSERT_EQ(Run(std::string(kStations) + "INTERVAL=1e9\n"), 0);
  EXPECT_EQ(s.dataIntervalMs, 604800000);

  // DO_KAR_L1 does not turn KAR on in code-only processing.
  ASSERT_EQ(Run(std::string(kStations) + "DO_KAR_L1=ON\n", 0), 0);
  EXPECT_EQ(s.karMode, 0u);
  ASSERT_EQ(Run(std::string(kStations) + "DO_KAR_L1=ON\n", 1), 0);
  EXPECT_EQ(s.karMode, 2u);

  // DYNAMICS AUTO: on without Doppler (HIGH level sets the constraint).
  ASSERT_EQ(Run(std::string(kStations) + "USE_DOPPLER=OFF OFF\nDYNAMICS=AUTO HIGH\n"), 0);
  EXPECT_EQ(s.dynamics[0], 1);
  EXPECT_EQ(FilterTestAccess::DynamicGroup(context_->filter).variance, 100.0);
  EXPECT_EQ(FilterTestAccess::DynVelNoise(context_->filter), 800.0);
  ASSERT_EQ(Run(std::string(kStations) + "DYNAMICS=AUTO HIGH\n"), 0);
  EXPECT_EQ(s.dynamics[0], 0);
  EXPECT_EQ(FilterTestAccess::DynamicGroup(context_->filter).variance, 1.0);

  // Two masters: a short file name names its baseline, a 20-character one
  // gives the number.
  ASSERT_EQ(Run(std::string(kStations) + "MASTER_INDEX=1\nMASTER_FILE=abcdefghijklmnopqrst.rvx\n"
                                         "MASTER_POS=45 30 1 -73 35 0 50\n"),
            0)
      << GetLastErrorText();
  EXPECT_STREQ(context_->dataSet.baselines[0].name, "BLbase1");
  EXPECT_STREQ(context_->dataSet.baselines[1].name, "BL2");
  EXPECT_STREQ(context_->dataSet.masters[1].displayName, "Master#2");

  // The filter reads the run's settings block itself: there is no copy to
  // miss.
  EXPECT_EQ(&context_->filter.settings, &s);
  ASSERT_EQ(Run(std::string(kStations) + "DUAL_FREQUENCY=ON OFF FREE\n", TALVO_MODE_DF_CARRIER), 0);
  EXPECT_EQ(s.ionoModel, static_cast<std::uint32_t>(kCfgIonoFree));
  // The relative model, IONO_DIST (km, held in m), the dual-frequency word
  // and the processing datum.
  ASSERT_EQ(Run(std::string(kStations) + "DUAL_FREQUENCY=ON OFF RELATIVE\nIONO_DIST=12.5\n",
                TALVO_MODE_DF_CARRIER),
            0);
  EXPECT_EQ(s.ionoModel, static_cast<std::uint32_t>(kCfgIonoRelative));
  EXPECT_EQ(s.dualFrequency, 1u);
  EXPECT_EQ(s.ionoDist, 12500.0);
  EXPECT_EQ(s.l2Main, 0);
  EXPECT_NE(s.datum, nullptr);

  ASSERT_EQ(Run(std::string(kStations) + "KAR_FAST=ON 3 4\n"), 0);
  EXPECT_EQ(s.karFast[0], 1);
  EXPECT_EQ(s.karMaxTime, 8.0);
  EXPECT_EQ(s.karEpochSize[0], 15);
}

TEST_F(Apply, GlonassTimeOffsetState) {
  const std::string text = std::string(kStations) + "GLN_TOFF=ON 5 2 7\n";
  // With GLONASS: the switch, the first and the third value in the
  // settings, which the filter reads there (its estimate starts at the
  // first), and the log line after the satellite systems.
  ASSERT_EQ(Run(text, 1, true, true), 0) << GetLastErrorText();
  const ProcSettings& s = context_->settings;
  const CKalmanFilter& f = context_->filter;
  EXPECT_EQ(s.glnToff, 1);
  EXPECT_EQ(s.timeOffset.initialValue, 5.0);
  EXPECT_EQ(s.timeOffset.processNoise, 7.0);
  EXPECT_EQ(f.TimeOffset(), 5.0);
  EXPECT_EQ(f.TimeOffsetNoise(), 7.0);
  EXPECT_TRUE(test_support::ContainsInOrder(
      Log(), {"        : Processing GPS + GLONASS\n",
              "        : GLONASS/GPS time correction state added\n"}));
  // GPS only: the switch is kept, the state has neither an estimate nor
  // noise.
  ASSERT_EQ(Run(text, 1, true, false), 0);
  EXPECT_EQ(s.glnToff, 1);
  EXPECT_EQ(s.timeOffset.initialValue, 0.0);
  EXPECT_EQ(s.timeOffset.processNoise, 0.0);
  EXPECT_EQ(f.TimeOffset(), 0.0);
  EXPECT_EQ(f.TimeOffsetNoise(), 0.0);
  const std::string log = Log();
  EXPECT_NE(log.find("Processing GPS Only"), std::string::npos) << log;
  EXPECT_EQ(log.find("time correction"), std::string::npos) << log;
}

TEST_F(Apply, Refusals) {
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"DATUM=NAD27\n" + std::string(kStations),
       "Unable to locate processing datum 'NAD27' in datum files"},
      {"MASTER_POS=45 30 0 -73 35 0 50\nREMOTE_FILE=r.rvx\n",
       "Missing RVX file name for master station # 1"},
      {"MASTER_FILE=m.rvx\nREMOTE_FILE=r.rvx\n", "Missing coordinates from master station m"},
      {"MASTER_FILE=m.rvx\nMASTER_POS=45 30 0 -73 35 0 50\n",
       "Missing RVX file name for remote station # 1"},
      {std::string(kStations) + "REMOTE_SD=0.01\n",
       "REMOTE_SD = (small value)' no longer supported--use INITEX command"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Run(c.text), 1);
    EXPECT_STREQ(GetLastErrorText(), c.message);
  }
  context_->config.flags = 0;
  EXPECT_EQ(ApplyConfig(*context_), 1);
  EXPECT_STREQ(GetLastErrorText(),
               "Error: Input configuration structure has neither file or buffer defined");
}

// Datum files that refuse the processing datum, each through the whole
// start-up, which returns -3 with the configuration's text.
TEST_F(Apply, DatumRefusalsThroughTheStart) {
  constexpr const char* kWgs84 =
      "Ellipse {\n Name: WGS84\n a: 6378137.0\n f: 298.257223563\n}\n"
      "Datum {\n Name: WGS84\n EllName: WGS84\n}\n";
  const struct {
    std::string datums, datumLine;
    const char* message;
  } cases[] = {
      {std::string(kWgs84) + "Datum {\n Name: LOST\n EllName: NOSUCH\n}\n", "DATUM=LOST\n",
       "Missing ellipse parameters for processing datum 'LOST'"},
      // A datum of its own with no conversion from WGS84 to it.
      {std::string(kWgs84) + "Datum {\n Name: ALONE\n EllName: WGS84\n}\n", "DATUM=ALONE\n",
       "Unable to locate datum conversion between 'WGS84' and 'ALONE'"},
      // A conversion name that the file lacks.
      {kWgs84, "DATUM=WGS84 NO*SUCH*CONVERSION\n",
       "Unable to locate datum conversion between 'WGS84' and 'WGS84'"},
      // NAD83 reached from WGS84 only through a NADCON grid conversion.
      {std::string(kWgs84) +
           "Ellipse {\n Name: GRS80\n a: 6378137.0\n f: 298.257222101\n}\n"
           "Datum {\n Name: NAD83\n EllName: GRS80\n}\n"
           "Convert {\n From: WGS84\n To: NAD83\n Type: NADCON\n NadconFile: conus\n}\n",
       "DATUM=NAD83 AUTO\n",
       "Cannot use NADCON datum conversions to convert satellite coordinates"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.datumLine);
    program_.Write("Manufact.dtm", c.datums);
    const std::string text = c.datumLine + kStations;
    talvo_config_struct config{};
    config.size = TALVO_CONFIG_STRUCT_SIZE;
    config.version = TALVO_CONFIG_VERSION;
    config.flags = TALVO_FLAG_CFG_TEXT;
    config.cfgText = text.c_str();
    config.processingMode = 1;
    std::snprintf(config.programDir, sizeof config.programDir, "%s", program_.Path().c_str());
    EXPECT_EQ(InitEngine(*context_, &config), -3);
    EXPECT_STREQ(GetLastErrorText(), c.message);
    CloseEngine(*context_, -3);
  }
}

TEST_F(Apply, MessageLog) {
  ASSERT_EQ(Run(std::string(kStations) + "VERBOSE=ON\n", 2, true), 0) << GetLastErrorText();
  EXPECT_TRUE(test_support::ContainsInOrder(
      Log(),
      {"$MSGLOG Ver7.00 TALVO32 Forward Verbose\n", "        : Loading datum information...\n",
       "        : Processing in datum 'WGS84' using 3PARAM conversion",
       "        : START_TIME=0.0, END_TIME=1000000.0\n", "        : Processing GPS Only\n",
       "        : Dual frequency processing selected:\n",
       "        : Using the Saastamoinen tropospheric model\n",
       "        : Will USE doppler measurements\n",
       "        : Using Normal L1/CA RMS computation method\n"}));
  // Without flag bit 2 no log is made.
  std::remove(output_.File("job.fml").c_str());
  ASSERT_EQ(Run(kStations), 0);
  ReleaseRun(*context_);
  EXPECT_FALSE(std::ifstream(output_.File("job.fml")).good());
}

}  // namespace
