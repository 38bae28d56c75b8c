// The start-up's mode words and processing set-up, through init_processing
// on inline .cfg texts in a program folder with the project's datum files:
// each case with the settings it makes, or its code and text.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>

#include "gnss/core/last_error.h"
#include "legacy/session/legacy_lifecycle.h"
#include "tests/legacy/session/legacy_session_support.h"
#include "tests/support/text_file.h"

namespace {

using legacy_test::kStations;

// Shared by two rows that reach the NADCON refusal by different routes: AUTO picks the conversion
// in one, and the other names it outright.
constexpr const char* kNadcon =
    "Cannot use NADCON datum conversions to convert satellite coordinates";

// One row of the table. The rows are filled by position, so a new field belongs at the end or
// every row must change. The defaults let a test give only the name and the text.
struct Case {
  const char* name;
  std::string text;
  std::uint32_t mode = TALVO_MODE_SF_CARRIER;
  std::uint32_t static_mode = TALVO_STATIC_NONE;
  std::uint32_t kar_word = 0;
  std::uint32_t glonass_word = 0;
  // A set-up that is accepted still ends in -5, so rows with this code can go on to read the
  // settings made before the stop.
  std::int32_t code = -5;          // the start stops at the session's files
  const char* text_out = nullptr;  // the last-error text for a refusal
  // Runs while the context is still open, since it reads what the start left there. Left empty, it
  // is skipped.
  std::function<void(const LegacyContext&)> check = nullptr;
};

// Each test drives one context through one or more starts. The text is held in a member so that it
// outlives the call to Start, whatever the configuration keeps of it.
class LegacySetup : public testing::Test {
 protected:
  std::int32_t Start(const Case& c, bool write_files = false) {
    text_ = c.text;
    talvo_config_struct config =
        legacy_test::TextConfig(text_, folders_.program.Path(), folders_.output.File("job"),
                                write_files, c.mode, c.static_mode);
    // The KAR and GLONASS words are not arguments of TextConfig, so they are set on the finished
    // structure, before the start reads it.
    config.karMode = c.kar_word;
    config.glonassMode = c.glonass_word;
    return init_processing(*context_, &config);
  }
  // Also runs when an ASSERT leaves a test early. Tests that have closed the context themselves
  // close it a second time here, so closing twice must stay harmless.
  void TearDown() override { close_processing(*context_, 2); }

  legacy_test::Folders folders_;
  std::string text_;
  // Declared last and so destroyed first, before the text and the folders that its starts were
  // given.
  std::unique_ptr<LegacyContext> context_ = legacy_test::NewContext();
};

// All rows run on the same context, one start after another, so a setting left over from an
// earlier row would show in a later one.
TEST_F(LegacySetup, ModesAndSettingsTable) {
  const std::string st = kStations;
  const Case cases[] = {
      {"processing mode 5", st, 5, 0, 0, 0, -14, "This is an invalid/unsupported processing mode"},
      {"static mode 3", st, 1, 3, 0, 0, -14, "Error: invalid/unsupported static processing mode"},
      {"code-only kinematic never fixed static", st, TALVO_MODE_DGPS, TALVO_STATIC_FIXED, 1, 0, -5,
       nullptr,
       [](const LegacyContext& c) {
         // The row asks for fixed static and KAR word 1, yet both end up off: the code-only mode
         // overrides the two requests.
         EXPECT_EQ(c.settings.fixed_static, 0);
         EXPECT_EQ(c.settings.code_only, 1);
         EXPECT_EQ(c.settings.code_only_kinematic, 1);
         EXPECT_EQ(c.settings.kar_mode, 0);     // code only turns KAR off
         EXPECT_EQ(c.settings.use_doppler, 0);  // the code-only value of USE_DOPPLER
       }},
      {"dual frequency, KAR word 2, GLONASS", st, TALVO_MODE_DF_CARRIER, TALVO_STATIC_QUICK, 2, 1,
       -5, nullptr,
       [](const LegacyContext& c) {
         EXPECT_EQ(c.settings.dual_frequency, 1);
         EXPECT_EQ(c.settings.use_pcode, 0);  // DUAL_FREQUENCY value 1 defaults to off
         EXPECT_EQ(c.settings.use_l2, 1);
         EXPECT_EQ(c.settings.quick_static, 1);
         EXPECT_EQ(c.settings.fixed_static, 0);
         // The stored mode is not the word itself: word 2 gives 3 here, and word 1 gives 2 in the
         // occupation row below.
         EXPECT_EQ(c.settings.kar_mode, 3);
         EXPECT_EQ(c.settings.glonass, 1);
         EXPECT_EQ(c.settings.doppler_predict, 2);
         EXPECT_DOUBLE_EQ(c.settings.kar_distance, 40000.0);  // the dual KAR_DISTANCE, m
       }},
      {"occupation mode, KAR word 1", st, TALVO_MODE_OCCUPATION, TALVO_STATIC_FIXED, 1, 0, -5,
       nullptr,
       [](const LegacyContext& c) {
         EXPECT_EQ(c.settings.occupation, 1);
         EXPECT_EQ(c.settings.fixed_static, 1);
         EXPECT_EQ(c.settings.kar_mode, 2);
         EXPECT_DOUBLE_EQ(c.settings.kar_distance, 15000.0);
       }},
      {"defaults", st, 1, 0, 0, 0, -5, nullptr,
       [](const LegacyContext& c) {
         const proc_settings& s = c.settings;
         EXPECT_DOUBLE_EQ(s.elev_mask, 10.0 * 3.141592653589793 / 180.0);
         EXPECT_EQ(s.interval[0], 1.0f);  // 0.0 becomes 1.0
         // With the default interval this is 10 x 1.0. The row with 0.5 and 2.0 gives 10 x 2.0 =
         // 20, but an interval of 30 gives 150 and not 300, so the factor of ten does not hold for
         // long intervals.
         EXPECT_EQ(s.cycle_tol, 10.0f);   // 10 x the larger interval
         EXPECT_EQ(s.datum_transform, 0);
         EXPECT_EQ(s.channel_limit, 24);
         EXPECT_EQ(s.remote_held, 0);
         // 1 means the remote is still to be solved for; the REMOTE_SD 0.01 row turns it to 0.
         EXPECT_EQ(c.lists.not_fixed, 1);
         EXPECT_STREQ(c.names.output_prefix, "UnnamedFile");
         EXPECT_STREQ(c.names.master_file, "master.rvx");
         EXPECT_DOUBLE_EQ(c.lists.ellipsoid_a, 6378137.0);
         EXPECT_EQ(c.master.valid, 1);
         EXPECT_EQ(c.remote.valid, 0);  // no time stamp
         EXPECT_EQ(c.master.saved_pos[0], c.master.pos[0]);
         // 47 15 N, 8 30 E, 421.5 m on WGS84 (antenna added): x = (N + h) cos lat cos lon
         // with N = a / sqrt(1 - e^2 sin^2 lat), computed by hand.
         const double lat = 47.25 * 3.141592653589793 / 180.0,
                      lon = 8.5 * 3.141592653589793 / 180.0;
         const double e2 = 0.00669437999014;
         // The radius of curvature in the prime vertical, N in the formula above. The z coordinate
         // below needs it scaled by 1 - e^2, because the ellipsoid is flattened along that axis.
         const double n = 6378137.0 / std::sqrt(1.0 - e2 * std::sin(lat) * std::sin(lat));
         EXPECT_NEAR(c.master.pos[0], (n + 421.5) * std::cos(lat) * std::cos(lon), 1e-3);
         EXPECT_NEAR(c.master.pos[2], (n * (1.0 - e2) + 421.5) * std::sin(lat), 1e-3);
         EXPECT_EQ(c.otf.kar_cube, 0.8f);
         // The float constant widened to double is about 0.0299999993, so an exact comparison with
         // a plain 0.03 would fail.
         EXPECT_EQ(c.otf.qs_step, static_cast<double>(0.03f));
       }},
      {"INTERVAL 0.5 2.0", st + "INTERVAL = 0.5 2.0\n", 1, 0, 0, 0, -5, nullptr,
       [](const LegacyContext& c) { EXPECT_EQ(c.settings.cycle_tol, 20.0f); }},
      {"INTERVAL 30", st + "INTERVAL = 30\n", 1, 0, 0, 0, -5, nullptr,
       [](const LegacyContext& c) { EXPECT_EQ(c.settings.cycle_tol, 150.0f); }},
      {"REMOTE_SD 0.01 holds the remote", st + "REMOTE_SD = 0.01\n", 1, 0, 0, 0, -5, nullptr,
       [](const LegacyContext& c) {
         EXPECT_EQ(c.settings.remote_held, 1);
         EXPECT_EQ(c.lists.not_fixed, 0);
         // The variance is the standard deviation squared, about 0.0001 m^2. The value passes
         // through a float first, so the expected product starts from 0.01f too; a plain 0.0001
         // lies outside the tolerance of this comparison.
         EXPECT_DOUBLE_EQ(c.matrices.P_post[0][0], static_cast<double>(0.01f) * 0.01f);
       }},
      {"remote height 0 takes the master's",
       "MASTER_POS = 47 15 0 8 30 0 420.0 0\nREMOTE_POS = 47 15 3 8 30 2 0 0\n", 1, 0, 0, 0, -5,
       nullptr,
       [](const LegacyContext& c) {
         EXPECT_EQ(c.options.remote.height, 420.0);
         // The comparison is exact, so the sum is written out as degrees, minutes and seconds; a
         // rounded decimal such as 47.250833 would not match.
         EXPECT_EQ(c.options.remote.latitude, 47.0 + 15.0 / 60 + 3.0 / 3600);
       }},
      {"RAPID_TOL 0.5 without L2", st + "RAPID_TOL = 0.5\n", 1, 0, 0, 0, -5, nullptr,
       [](const LegacyContext& c) { EXPECT_DOUBLE_EQ(c.otf.qs_tol, 0.9); }},
      {"RAPID_TOL 0.5 with L2", st + "RAPID_TOL = 0.5\n", 2, 0, 0, 0, -5, nullptr,
       [](const LegacyContext& c) {
         // The requested 0.5 is not kept: it becomes 0.85 with L2 and 0.9 in the row without it.
         EXPECT_DOUBLE_EQ(c.otf.qs_tol, 0.85);
         EXPECT_DOUBLE_EQ(c.otf.qs_step, 0.06);
       }},
      {"KAR_FAST replaces KAR_MAX_TIME", st + "KAR_MAX_TIME = 45\nKAR_FAST = ON\n", 1, 0, 0, 0, -5,
       nullptr,
       [](const LegacyContext& c) {
         // The 45 from the text is lost although KAR_MAX_TIME was given explicitly.
         EXPECT_EQ(c.settings.kar_max_time, 8);
         EXPECT_EQ(c.settings.fast_kar, 1);
         EXPECT_EQ(c.settings.kar_epoch_size[0], 15);
         EXPECT_EQ(c.settings.kar_min_time[0], 2.0f);
       }},
      // 5 cycles of 0.24421021342456825 m and of 0.190293672798 m.
      {"FIX_AMB with L2MAIN", st + "FIX_AMB = 12 5.0\nL2MAIN = ON\n", 1, 0, 0, 0, -5, nullptr,
       [](const LegacyContext& c) {
         // The first FIX_AMB value, 12, is the index into the channel table; the second is in
         // cycles and is stored in metres.
         EXPECT_EQ(c.tables.channels[12].fixed_held, 1u);
         EXPECT_NEAR(c.tables.channels[12].fixed_value, 1.22105, 1e-5);
       }},
      {"FIX_AMB on L1", st + "FIX_AMB = 12 5.0\n", 1, 0, 0, 0, -5, nullptr,
       [](const LegacyContext& c) {
         EXPECT_NEAR(c.tables.channels[12].fixed_value, 0.95147, 1e-5);
       }},
      {"L2MAIN with dual frequency", st + "L2MAIN = ON\n", 2, 0, 0, 0, -3,
       "'L2 Only processing' cannot only be used for dual frequency or glonass processing"},
      {"L2MAIN with GLONASS", st + "L2MAIN = ON\n", 1, 0, 0, 1, -3,
       "'L2 Only processing' cannot only be used for dual frequency or glonass processing"},
      {"GLN_TOFF with GLONASS", st + "GLN_TOFF = ON 1.5 2.0 0.25\n", 1, 0, 0, 1, -5, nullptr,
       [](const LegacyContext& c) {
         EXPECT_EQ(c.filter.gln_time_state, 1);
         EXPECT_EQ(c.filter.gln_time_offset, 1.5);
         // The second number of GLN_TOFF is a standard deviation, so 2.0 is stored as the variance
         // 4.0, in both matrices. The third, 0.25, goes into the process noise unsquared.
         EXPECT_EQ(c.matrices.P_post[6][6], 4.0);
         EXPECT_EQ(c.matrices.P[6][6], 4.0);
         EXPECT_EQ(c.filter.proc_noise[6], 0.25);
       }},
      {"GLN_TOFF with GPS only", st + "GLN_TOFF = ON 1.5 2.0 0.25\n", 1, 0, 0, 0, -5, nullptr,
       [](const LegacyContext& c) {
         // The line is accepted but has no effect without GLONASS. The row before filled these
         // same places, so the zeros also show that a start clears them.
         EXPECT_EQ(c.filter.gln_time_state, 0);
         EXPECT_EQ(c.matrices.P_post[6][6], 0.0);
         EXPECT_EQ(c.filter.proc_noise[6], 0.0);
       }},
      {"ED50 by its 3-parameter conversion", st + "DATUM = ED50\n", 1, 0, 0, 0, -5, nullptr,
       [](const LegacyContext& c) {
         EXPECT_EQ(c.settings.datum_transform, 1);
         EXPECT_DOUBLE_EQ(c.lists.ellipsoid_a, 6378388.0);
         EXPECT_STREQ(c.settings.conversion->To, "ED50");
       }},
      {"unknown datum", st + "DATUM = NOSUCH\n", 1, 0, 0, 0, -3,
       "Unable to locate processing datum 'NOSUCH' in datum files"},
      {"datum without ellipse", st + "DATUM = LOST\n", 1, 0, 0, 0, -3,
       "Missing ellipse parameters for processing datum 'LOST'"},
      {"no conversion", st + "DATUM = ALONE\n", 1, 0, 0, 0, -3,
       "Unable to locate datum conversion between 'WGS84' and 'ALONE'"},
      {"NADCON chosen", st + "DATUM = NAD83 AUTO\n", 1, 0, 0, 0, -3, kNadcon},
      {"NADCON named", st + "DATUM = NAD83 WGS84*to*NAD83*(NADCON)\n", 1, 0, 0, 0, -3, kNadcon},
      {"a bad .cfg line", st + "NO_SUCH_KEYWORD = 1\n", 1, 0, 0, 0, -3,
       "Error: Command type NO_SUCH_KEYWORD unknown in config file (configuration text)"},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, as all rows share the lines below.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Start(c), c.code) << GetLastErrorText();
    if (c.text_out != nullptr) {
      EXPECT_STREQ(GetLastErrorText(), c.text_out);
    }
    if (c.check) c.check(*context_);
    // Needed after refused starts as well, so that the next row begins from a closed context.
    close_processing(*context_, 2);
  }
}

TEST_F(LegacySetup, NoConfigurationSource) {
  Case c{"no source", ""};
  text_ = "";
  talvo_config_struct config =
      legacy_test::TextConfig(text_, folders_.program.Path(), folders_.output.File("job"), false);
  // Clears the flag for the text buffer too, which leaves the start with no source at all.
  config.flags = 0;
  EXPECT_EQ(init_processing(*context_, &config), -3);
  EXPECT_STREQ(GetLastErrorText(),
               "Error: Input configuration structure has neither file or buffer defined");
  // The file takes precedence over the text.
  folders_.output.Write("job.cfg", std::string(kStations) + "ELEV_MASK = 15\n");
  text_ = std::string(kStations) + "ELEV_MASK = 20\n";
  config =
      legacy_test::TextConfig(text_, folders_.program.Path(), folders_.output.File("job"), false);
  // Added to the flags already set, so that both sources are offered at once. The masks differ, 15
  // in the file and 20 in the text, and so the result tells which one was read.
  config.flags |= TALVO_FLAG_CFG_FILE;
  std::snprintf(config.cfgFileName, sizeof config.cfgFileName, "%s",
                folders_.output.File("job.cfg").c_str());
  // Follows the refused start with no close between, so a refusal must leave the context fit to
  // start again.
  EXPECT_EQ(init_processing(*context_, &config), -5);
  EXPECT_DOUBLE_EQ(context_->settings.elev_mask, 15.0 * 3.141592653589793 / 180.0);
}

TEST_F(LegacySetup, MessageLogNamesAndLines) {
  // With VERBOSE the announcements reach the log in their order (the remote
  // some 8600 km away is processed after the two warnings).
  Case c{"verbose", std::string(kStations) +
                        "VERBOSE = ON\nOUT_PREFIX = run.x\nREMOTE_SD = 0.01\n"
                        "REMOTE_POS = -30 0 0 8 30 0 420 0\nTROPO_MODEL = OFF\n"};
  c.mode = TALVO_MODE_DF_CARRIER;
  ASSERT_EQ(Start(c, true), -5);
  // The extension is cut from OUT_PREFIX. The log is still named after the base name, job, and not
  // after this prefix.
  EXPECT_STREQ(context_->names.output_prefix, "run");
  // The log is read only after the close, when everything written to it has reached the file.
  close_processing(*context_, 2);
  EXPECT_TRUE(test_support::ContainsInOrder(
      test_support::ReadTextFile(folders_.output.File("job.fml")),
      {"     0.0: Remote position has been FIXED\n",
       "     0.0: START_TIME=0.0, END_TIME=1000000.0\n",
       "     0.0: Warning: Extremely long base-remote separate. Baseline may not process\n",
       "     0.0:          If so, check the REMOTE_POS in .cfg file or Remote Coordinate options "
       "in "
       "Vantrel\n",
       "     0.0: Processing GPS Only\n",
       "     0.0: Processing in datum 'WGS84' using 3PARAM conversion 'WGS84 to WGS84 (Same)'\n",
       "     0.0: Dual frequency processing selected:\n",
       "     0.0:   L2 used for ambiguity resolution (KAR, Quick Static)\n",
       "     0.0: Warning: Tropospheric model disabled, accuracies may be degraded\n",
       "     0.0: Will USE doppler measurements\n",
       "     0.0: Using Normal L1/CA RMS computation method\n"}));

  // Without VERBOSE nothing of the set-up passes the gate.
  c = Case{"quiet", std::string(kStations) + "REMOTE_SD = 0.01\n"};
  ASSERT_EQ(Start(c, true), -5);
  close_processing(*context_, 2);
  // The verbose run above wrote to this same file, so an empty one also shows that a start begins
  // its log afresh.
  EXPECT_EQ(test_support::ReadTextFile(folders_.output.File("job.fml")), "");

  // Reverse processing names the log .rml after the base name's extension.
  text_ = std::string(kStations) + "PROCESS_DIR = REVERSE\n";
  // Built by hand because Start fixes the base name as job, and this case needs one with an
  // extension to replace.
  talvo_config_struct config =
      legacy_test::TextConfig(text_, folders_.program.Path(), folders_.output.File("job.x"), true);
  ASSERT_EQ(init_processing(*context_, &config), -5);
  EXPECT_NE(context_->files.message_log, nullptr);
  close_processing(*context_, 2);
  EXPECT_TRUE(std::ifstream(folders_.output.File("job.rml")).good());

  // A log name beyond 255 characters is refused whole.
  const std::string base = folders_.output.Path() + "/" + std::string(250, 'n');
  // The 250 letters, the slash and the four characters of .rml make 255 already, so any folder
  // path takes the name over the limit.
  config = legacy_test::TextConfig(text_, folders_.program.Path(), base, true);
  EXPECT_EQ(init_processing(*context_, &config), -3);
  // Only the beginning is compared, since the folder part of the name differs between runs.
  EXPECT_EQ(std::string(GetLastErrorText()).rfind("Error: Could not open ", 0), 0u);
}

}  // namespace
