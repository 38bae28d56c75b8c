// The legacy .cfg reader: defaults, line syntax and its messages, the two
// sources, the end rules, the bundled example and the text that the current
// engine writes for a static session.
#include "legacy/config/parse_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gnss/antenna/antenna_spec.h"
#include "gnss/corr/alt_file_table.h"
#include "gnss/datum/datum_cfg.h"
#include "gnss/text/name_text.h"
#include "tests/legacy/config/legacy_cfg_test_support.h"
#include "tests/support/decimal_comma_locale.h"
#include "tests/support/temp_dir.h"

namespace {

using legacy_cfg_test::ExpectDefaults;
using legacy_cfg_test::kIgnored;
using legacy_cfg_test::Parse;
using legacy_cfg_test::ParseText;

// The text has lines but no command, so it must be read with result 0, unlike an empty text, which
// is refused as no data. The ELEV_MASK behind the semicolon must not reach its field.
TEST(DefaultOptions, ACommentOnlyTextLeavesEveryDefault) {
  const auto p = ParseText("; nothing but comments\n\n   \t\n;ELEV_MASK = 15\n");
  ASSERT_EQ(p.result, 0) << p.error;
  ExpectDefaults(*p.options);
}

// The first text sets fields of several kinds (name, number, array, table entry, time range,
// distances), so that a field forgotten by default_options shows up as a leftover.
TEST(DefaultOptions, ASecondFillKeepsNothingOfTheFirstText) {
  auto p = ParseText(
      "MASTER_FILE = a\nELEV_MASK = 15\nFIX_AMB = 5 1.5\nOMITSATSEX = 3 ALL 0 10\n"
      "USERKAR = 100 BOTH\nINITEX = START 0 AUTO FORWARD 10 0.1 0 47 8 400\n"
      "ALT_FILE = x.sp3 SP3 ON\nTIMERANGE = RANGE 1 2 1\nKAR_USE_DIST = OFF 1 2\n");
  ASSERT_EQ(p.result, 0) << p.error;
  // The same object is filled again, not a new one; a fresh object could not show what the refill
  // misses.
  default_options(p.options.get());
  // A lone comment line is the smallest text that still counts as a source. ExpectDefaults
  // therefore sees the state after a complete parse, as in the test above.
  ASSERT_EQ(parse_config(p.options.get(), nullptr, ";\n"), 0);
  ExpectDefaults(*p.options);
}

struct SyntaxCase {
  // The whole configuration text, which may hold several lines; some cases leave out the final
  // line feed on purpose.
  std::string text;
  std::string message;  // "" for a text that is read
};

TEST(ParseConfig, LineSyntaxAndItsMessages) {
  // The first five texts are read and the rest are refused. A line with no value fails on its
  // arguments even when its key is unknown, as ELEVMASK15-like joined keys show; an unknown key
  // that has a value gets the other message.
  const SyntaxCase cases[] = {
      {"\n  \n; a comment\n\t\n", ""},
      {";" + std::string(299, 'x') + "\nVERBOSE = ON\n", ""},  // a 300-character comment line
      {"INS_TYPE = 1\nins_type = 2 3\n", ""},                  // the GPS/INS keywords
      {"= 5\n", ""},                                           // an empty key
      {"VERBOSE = ON", ""},                                    // no final line feed
      {"ELEV_MASK =\n", "Error: Not enough arguments for ELEV_MASK in (configuration text)"},
      {"elev_mask = ;12\n", "Error: Not enough arguments for ELEV_MASK in (configuration text)"},
      // A line without '=' names its key without blanks.
      {"ELEV_MASK 15\n", "Error: Not enough arguments for ELEV_MASK15 in (configuration text)"},
      {"GLONASS\n", "Error: Not enough arguments for GLONASS in (configuration text)"},
      // A key of 32 characters is named by its first 31.
      {std::string(32, 'K') + " = 1\n",
       "Error: Not enough arguments for " + std::string(31, 'K') + " in (configuration text)"},
      {"ELEV MASK = 5\n",
       "Error: Command type ELEVMASK unknown in config file (configuration text)"},
      {"MASTER_INDEX = 0\n",
       "Error: Command type MASTER_INDEX unknown in config file (configuration text)"},
  };
  for (const SyntaxCase& c : cases) {
    // Cut to 60 characters because one case holds a comment line of 300.
    SCOPED_TRACE(c.text.substr(0, 60));
    const auto p = ParseText(c.text);
    // The expected result follows from the message: an empty one means 0, any other -1. The error
    // text is compared in both cases, so a text that is read must leave it empty.
    EXPECT_EQ(p.result, c.message.empty() ? 0 : -1);
    EXPECT_EQ(p.error, c.message);
  }
}

TEST(ParseConfig, EveryIgnoredKeywordIsAcceptedWithoutEffect) {
  std::string text;
  // Each keyword gets a number, a switch word and a stray word, so a reader that checked the
  // values of an ignored keyword would fail here.
  for (const char* keyword : kIgnored) text.append(keyword).append(" = 1 ON x\n");
  const auto p = ParseText(text);
  ASSERT_EQ(p.result, 0) << p.error;
  ExpectDefaults(*p.options);
}

TEST(ParseConfig, KeysAndValuesAsTheLineSplitsThem) {
  // The lines end in a carriage return and line feed, except the last, which has no end at all.
  // Its key also has blanks before, inside and after it, and tabs around the equals sign.
  const auto p = ParseText(
      "elev_mask = 12.7\r\n"
      "OMIT_SATS = 5,,7 ; two values, not three\r\n"
      "DATUM = NAD83 AUTO         ;  Processing Datum\r\n"
      "  KAR_ CUBE\t=\t0.5");
  ASSERT_EQ(p.result, 0) << p.error;
  const cfg_options& o = *p.options;
  // The mask is a whole number and the fraction is cut off, not rounded: 12.7 gives 12.
  EXPECT_EQ(o.elev_mask, 12);
  EXPECT_EQ(o.omit_sats[0], 5);
  // The two commas in a row count as one separator, so 7 takes the second place and no zero entry
  // stands between the values.
  EXPECT_EQ(o.omit_sats[1], 7);
  // A zero here shows that the words behind the semicolon were not taken as further satellites.
  EXPECT_EQ(o.omit_sats[2], 0);
  EXPECT_STREQ(o.datum_name, "NAD83");
  EXPECT_STREQ(o.datum_conversion, "AUTO");
  EXPECT_EQ(o.kar_cube[0], 0.5f);
  // A single value fills both elements; the line gave 0.5 once.
  EXPECT_EQ(o.kar_cube[1], 0.5f);
}

TEST(ParseConfig, LongLinesGoOnAsFurtherLinesUnlessACommentEnded) {
  // 254 characters make one line; the rest of a command is the next line,
  // the rest of a comment is dropped.
  const std::string command = "VERBOSE = ON" + std::string(254 - 12, ' ');
  // The comment is 302 characters long and has no line feed, so the ELEV_MASK command appended to
  // it below belongs to the same line and must be dropped with it. NAV_TOL, in contrast, starts
  // right after the 254 characters of the command line and is read as a line of its own.
  const std::string comment = "; " + std::string(300, 'c');
  const auto p = ParseText(command + "NAV_TOL = 7\n" + comment + "ELEV_MASK = 5\nRANGE_SD = 4\n");
  ASSERT_EQ(p.result, 0) << p.error;
  EXPECT_EQ(p.options->verbose, 1);
  EXPECT_EQ(p.options->nav_tol, 7.0f);
  // Still the default; 5 would mean that the tail of the long comment was read as a command.
  EXPECT_EQ(p.options->elev_mask, 10);
  EXPECT_EQ(p.options->range_sd, 4.0f);

  // A file name of 300 characters: its tail is a line of its own, without '='.
  const auto q = ParseText("MASTER_FILE = " + std::string(286, 'f') + "\n");
  // The key, the equals sign and their blanks take 14 characters, so 254 - 14 = 240 letters fit in
  // the first line. The other 46 form the second line, whose key is put in capitals and cut to 31
  // characters for the message.
  EXPECT_EQ(q.result, -1);
  EXPECT_EQ(q.error,
            "Error: Not enough arguments for " + std::string(31, 'F') + " in (configuration text)");
  // The first line was already stored when the second one failed: a failed parse does not put back
  // the fields set before the error.
  EXPECT_EQ(std::string(q.options->master_file), std::string(240, 'f') + ".rvx");
}

TEST(ParseConfig, NumbersIgnoreTheHostLocale) {
  // With a decimal comma in force, a conversion through strtod would stop at the point and read
  // 0.75 as 0.
  test_support::DecimalCommaLocale locale;
  if (!locale.Active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
  const auto p = ParseText(
      "RANGE_SD = 0.75\nKAR_MIN_ADD = 2.5\nMASTER_POS = 49 30 1.5 -8 15 0 410.25\n"
      "REMOTE_ANT = 1.25 0.5\n");
  // Restored before the checks, so that just the parse runs under the foreign locale.
  locale.Restore();
  ASSERT_EQ(p.result, 0) << p.error;
  EXPECT_FLOAT_EQ(p.options->range_sd, 0.75f);
  EXPECT_EQ(p.options->kar_min_add, 2.5);
  EXPECT_NEAR(p.options->master.latitude, 49.0 + 30.0 / 60 + 1.5 / 3600, 1e-12);
  // The minus sign covers the minutes too: -(8 + 15/60) = -8.25, where adding them to -8 would
  // give -7.75.
  EXPECT_EQ(p.options->master.longitude, -8.25);
  EXPECT_EQ(p.options->master.height, 410.25);
  EXPECT_EQ(p.options->remote.antenna_height, 1.25f);
  EXPECT_EQ(p.options->remote_l2_offset, 0.5);
}

TEST(ParseConfig, EndRulesWhereverTheLinesStand) {
  // TIMERANGE wins over START_TIME and END_TIME and goes crosswise unless
  // the direction is FORWARD, which a later line may set.
  auto p = ParseText(
      "TIMERANGE = RANGE 100 700 1\nSTART_TIME = 5\nPROCESS_DIR = reverse\nEND_TIME = 6\n");
  ASSERT_EQ(p.result, 0) << p.error;
  // The range 100 to 700 is swapped because of the direction, which is accepted in small letters.
  // The 5 and 6 of START_TIME and END_TIME have no effect, although both lines come after
  // TIMERANGE.
  EXPECT_EQ(p.options->start_time, 700.0);
  EXPECT_EQ(p.options->end_time, 100.0);
  p = ParseText("PROCESS_DIR = REVERSE\nTIMERANGE = ALL 1 2 3\nPROCESS_DIR = FORWARD\n");
  ASSERT_EQ(p.result, 0) << p.error;
  // With ALL the numbers 1 and 2 are not used and the full span is set. It is not swapped, since
  // the later FORWARD replaces REVERSE.
  EXPECT_EQ(p.options->start_time, 0.0);
  EXPECT_EQ(p.options->end_time, 1000000.0);

  // KAR_USE_DIST from KAR_DISTANCE + 5 and + 10 km, unless a line gives it.
  p = ParseText("KAR_DISTANCE = 10\n");
  ASSERT_EQ(p.result, 0) << p.error;
  EXPECT_EQ(p.options->kar_use_dist.on, 1);
  EXPECT_EQ(p.options->kar_use_dist.distance[0], 15.0);
  // The second distance is not given and counts as 40, hence 40 + 10 = 50. Had the single value
  // filled both places, this would be 20.
  EXPECT_EQ(p.options->kar_use_dist.distance[1], 50.0);
  // The explicit line stands first, so the derivation at the end must know that it was given;
  // otherwise the result would be on, 15 and 30.
  p = ParseText("KAR_USE_DIST = off 3 4\nKAR_DISTANCE = 10 20\n");
  ASSERT_EQ(p.result, 0) << p.error;
  EXPECT_EQ(p.options->kar_use_dist.on, 0);
  EXPECT_EQ(p.options->kar_use_dist.distance[0], 3.0);
  EXPECT_EQ(p.options->kar_use_dist.distance[1], 4.0);
}

TEST(ParseConfig, WithoutASourceNothingIsRead) {
  // An empty path or text counts the same as a null one, and the message then names no source.
  for (const auto& p : {Parse(nullptr, nullptr), Parse("", ""), Parse(nullptr, "")}) {
    EXPECT_EQ(p.result, -1);
    EXPECT_EQ(p.error, "Error: No data in configuration string or file");
  }
}

// Open descriptors of this process.
int OpenFiles() {
  int n = 0;
  // The directory iterator holds a descriptor of its own while it counts, so the number suits
  // comparison of two calls rather than use as an exact count. The path exists on Linux.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

TEST(ParseConfig, FilesNameTheOutputPrefixAndTheirMessages) {
  test_support::TempDir dir("legacy_cfg");
  // The name has two dots, to show that the output prefix loses just the last extension. The two
  // lines have different line ends.
  dir.Write("a.b.cfg", "ELEV_MASK = 12\r\nREMOTE_SD = 0\n");
  const std::string path = dir.File("a.b.cfg");
  auto p = Parse(path.c_str(), "ELEV_MASK = 3\n");  // the file wins over the text
  ASSERT_EQ(p.result, 0) << p.error;
  EXPECT_EQ(std::string(p.options->out_prefix), dir.File("a.b"));
  EXPECT_EQ(p.options->elev_mask, 12);
  // A standard deviation given as 0 is stored as 0.001.
  EXPECT_EQ(p.options->remote_sd, 0.001f);

  // The escapes in the literal give single backslashes in the file. The asterisk must stay as it
  // is here, whereas in MASTER_FILE it is turned into a blank.
  dir.Write("prefix.cfg", "OUT_PREFIX = C:\\out\\run*1\n");
  const std::string prefixed = dir.File("prefix.cfg");
  p = Parse(prefixed.c_str(), nullptr);
  ASSERT_EQ(p.result, 0) << p.error;
  EXPECT_STREQ(p.options->out_prefix, "C:\\out\\run*1");  // taken as written

  const std::string missing = dir.File("missing.cfg");
  p = Parse(missing.c_str(), nullptr);
  EXPECT_EQ(p.result, -1);
  EXPECT_EQ(p.error, "Error: Unable to open " + missing);

  // A failing line names the file and leaves it closed.
  const std::string bad = dir.File("bad.cfg");
  // Counted before two different failures, missing arguments and an unknown command, and compared
  // after both, so a file left open on either path shows.
  const int before = OpenFiles();
  dir.Write("bad.cfg", "VERBOSE = ON\nELEV_MASK\n");
  p = Parse(bad.c_str(), nullptr);
  EXPECT_EQ(p.result, -1);
  EXPECT_EQ(p.error, "Error: Not enough arguments for ELEV_MASK in " + bad);
  dir.Write("bad.cfg", "FOO = 1\n");
  p = Parse(bad.c_str(), nullptr);
  EXPECT_EQ(p.result, -1);
  EXPECT_EQ(p.error, "Error: Command type FOO unknown in config file " + bad);
  EXPECT_EQ(OpenFiles(), before);
}

TEST(ParseConfig, TheBundledLegacyExampleReadsSilently) {
  const std::string path = std::string(TALVO_SOURCE_DIR) + "/examples/example_legacy.cfg";
  const auto p = Parse(path.c_str(), nullptr);
  ASSERT_EQ(p.result, 0) << p.error;
  const cfg_options& o = *p.options;
  // The names inside the file stay relative as written; they are not joined to the directory of
  // the configuration file, while the output prefix below does carry that directory.
  EXPECT_STREQ(o.master_file, "examples/example_base1.rvx");
  EXPECT_STREQ(o.remote_file, "examples/example_rover.rvx");
  EXPECT_EQ(o.master.latitude, 47.25);
  EXPECT_EQ(o.master.longitude, 8.5);
  EXPECT_EQ(o.master.height, 420.0);
  EXPECT_EQ(o.master.antenna_height, 1.5f);
  EXPECT_STREQ(o.master_profile, "TALVOSIM");
  // 1.8 has no exact binary form, so it is compared with a tolerance; values such as 1.5 are exact
  // and are compared directly.
  EXPECT_FLOAT_EQ(o.remote.antenna_height, 1.8f);
  ASSERT_EQ(o.alt_files.count, 1);
  EXPECT_STREQ(o.alt_files.entries[0].file_name, "examples/example.epp");
  // 1460196000 s is week 2414 (x 604800 = 1459987200) + 208800 s.
  EXPECT_EQ(o.start_time, 208800.0);
  EXPECT_EQ(o.end_time, 210000.0);
  EXPECT_EQ(o.use_pcode, 1);
  EXPECT_EQ(o.iono_model, 1);
  EXPECT_EQ(o.apply_ant, 1);
  EXPECT_EQ(o.kar_static, 1);
  EXPECT_EQ(o.kar_max_dop, 12.0f);
  EXPECT_EQ(std::string(o.out_prefix), std::string(TALVO_SOURCE_DIR) + "/examples/example_legacy");
}

// Every form of the text that the current engine writes for a static
// session, the lines of its writers among them.
TEST(ParseConfig, TheSessionTextOfTheCurrentEngineReadsIntoItsFields) {
  char master_ant[256];
  AntennaSpec spec{};
  spec.antenna_height = 1.5;
  spec.second_flag = 1;
  spec.second_value = 0.125;
  spec.third_value = 0.25;
  spec.fourth_value = 3;
  // The blank in the name is deliberate: it has to survive the writer and then the reader, which
  // otherwise splits values at blanks. The names of the orbit file and of the datum conversion
  // test the same.
  CopyBounded(spec.profile_name, "TALVO SIM", sizeof spec.profile_name - 1);
  spec.profile_requested = 1;
  ASSERT_EQ(WriteAntennaSpec(master_ant, sizeof master_ant, "MASTER_ANT", spec), 0);
  char remote_ant[256];
  // Everything but the height stays zero, so the REMOTE_ANT line has to read back as no L2 offset
  // and an empty profile.
  AntennaSpec height_only{};
  height_only.antenna_height = 1.8;
  ASSERT_EQ(WriteAntennaSpec(remote_ant, sizeof remote_ant, "REMOTE_ANT", height_only), 0);
  char alt_file[512];
  AltFileEntry entry{};
  CopyBounded(entry.file_name, "/data/igs orbit.sp3", sizeof entry.file_name - 1);
  entry.type = kAltFileSp3;
  entry.enabled = 0;
  WriteAltFileCommand(alt_file, sizeof alt_file, entry);
  char datum[512];
  DatumCfgRecord record{};
  CopyBounded(record.datum_name, "NAD83", sizeof record.datum_name - 1);
  CopyBounded(record.conversion_name, "WGS84 to NAD83 (CORS)", sizeof record.conversion_name - 1);
  record.input_is_processing = 1;
  ASSERT_EQ(WriteDatumCfg(datum, sizeof datum, record), 0);

  // The pieces are joined with nothing between them, so each writer has to end its own line;
  // without that, the next command would run into its last value.
  const std::string text = std::string(
                               "; Fixed static session rover_1\n"
                               "MASTER_FILE = /data/base*one\n"
                               "REMOTE_FILE = /data/rover.RVX\n"
                               "MASTER_POS = 47 15 00.00000 -8 30 00.00000 420.1234\n"
                               "REMOTE_POS = -0 30 00.00000 8 33 36.00000 505.0000\n") +
                           master_ant + remote_ant + alt_file + datum +
                           "PROCESS_DIR = REVERSE\n"
                           "TIMERANGE   = RANGE 1481155300.0 1481155900.0 2 0\n"
                           "INTERVAL    = 0.50\n"
                           "OUTPUT_MODE = EXTENDED\n"
                           "WRITE_BAD_EPOCHS = OFF\n"
                           "APPLY_ANT = REV\n"
                           "VERBOSE = ON\n"
                           "ELEV_MASK = 12.5\n"
                           "TROPO_MODEL = SAAS\n"
                           "LOCKTIME_CUTOFF = 6.0\n"
                           "CYCLE_TEST        = BOTH\n"
                           "STATIC_CYCLE_TEST = TREND\n"
                           "TREND_CYCLE_TOL   = 4.50\n"
                           "DOPPLER_TOL       = 30.0\n"
                           "USE_DOPPLER       = OFF OFF\n"
                           "SHOTGUN = ON\n"
                           "DUAL_FREQUENCY = ON ON RELATIVE SMOOTHED\n"
                           "IONO_DIST = 7500.9\n"
                           "L2_SLIP_TOL = 0.250\n"
                           "RANGE_SD = 2.50\n"
                           "PHASE_SD = 0.0150\n"
                           "PHASE_RATE_SD = 0.7500\n"
                           "PCODE_SD = 1.50\n"
                           "RMS_TOL = 0.20 11.0 12.0 0.7\n"
                           "GLN_TOFF = ON 0.0000 1000.0000 0.000000\n"
                           "FIX_CUBE = USER 1.500 2.500 3   ; Fixed solution search area options\n"
                           "FIX_L2_NOISE = AUTO 1        ; Fixed solution L2 noise model\n"
                           "FIX_IONO_DIST = 12.500 0    ; Distance for switching to Iono model "
                           "for AUTO L2 noise\n"
                           "FIX_REFINE  = ON            ; Refine L1/L2 fixed solution\n"
                           "FIX_STRICT  = ON OFF         ; Stricter RMS and reliability "
                           "tolerances\n"
                           "FIX_CORRECT_SLIP = OFF\n";
  const auto p = ParseText(text);
  ASSERT_EQ(p.result, 0) << p.error << "\n" << text;
  const cfg_options& o = *p.options;
  // The asterisk stands for a blank in the file name, and .rvx is added because the name has no
  // extension. The remote name keeps its .RVX in capitals and gets no second one.
  EXPECT_STREQ(o.master_file, "/data/base one.rvx");
  EXPECT_STREQ(o.remote_file, "/data/rover.RVX");
  EXPECT_EQ(o.master.flags, kPositionGiven);
  EXPECT_EQ(o.master.latitude, 47.25);
  EXPECT_EQ(o.master.longitude, -8.5);
  EXPECT_EQ(o.master.height, 420.1234);
  // The degrees are written as -0, which loses its sign as an integer, so the sign has to be taken
  // from the text: -(0 + 30/60) = -0.5.
  EXPECT_EQ(o.remote.latitude, -0.5);
  EXPECT_NEAR(o.remote.longitude, 8.56, 1e-12);  // 8 + 33/60 + 36/3600 degrees
  EXPECT_EQ(o.master.antenna_height, 1.5f);
  EXPECT_EQ(o.master_l2_offset, 0.125);
  EXPECT_STREQ(o.master_profile, "TALVO SIM");
  EXPECT_FLOAT_EQ(o.remote.antenna_height, 1.8f);
  EXPECT_EQ(o.remote_l2_offset, 0.0);
  EXPECT_STREQ(o.remote_profile, "");
  ASSERT_EQ(o.alt_files.count, 1);
  EXPECT_STREQ(o.alt_files.entries[0].file_name, "/data/igs orbit.sp3");
  EXPECT_EQ(o.alt_files.entries[0].type, kAltFileSp3);
  EXPECT_EQ(o.alt_files.entries[0].enabled, 0);
  EXPECT_STREQ(o.datum_name, "NAD83");
  EXPECT_STREQ(o.datum_conversion, "WGS84 to NAD83 (CORS)");
  EXPECT_STREQ(o.process_dir, "REVERSE");
  // Week 2449 (of 2026): x 604800 = 1481155200 s; crosswise for REVERSE.
  EXPECT_EQ(o.start_time, 700.0);
  EXPECT_EQ(o.end_time, 100.0);
  EXPECT_EQ(o.interval[0], 0.5f);
  EXPECT_EQ(o.interval[1], 0.5f);
  EXPECT_EQ(o.output_mode, 2);
  EXPECT_EQ(o.write_bad_epochs, 0);
  // REV is a third state beside on and off, stored as -1.
  EXPECT_EQ(o.apply_ant, -1);
  EXPECT_EQ(o.verbose, 1);
  EXPECT_EQ(o.elev_mask, 12);
  EXPECT_EQ(o.tropo_model, 1);
  EXPECT_EQ(o.locktime_cutoff, 6.0f);
  EXPECT_EQ(o.cycle_test, 2);
  EXPECT_EQ(o.static_cycle_test, 3);
  EXPECT_EQ(o.trend_cycle_tol, 4.5);
  EXPECT_EQ(o.doppler_tol, 30.0f);
  EXPECT_EQ(o.use_doppler[0], 0);
  EXPECT_EQ(o.use_doppler[1], 0);
  EXPECT_EQ(o.shotgun, 1);
  // The next four fields belong to the one DUAL_FREQUENCY line, ON ON RELATIVE SMOOTHED.
  EXPECT_EQ(o.use_pcode, 1);
  EXPECT_EQ(o.use_l2, 1);
  EXPECT_EQ(o.iono_model, 1);
  EXPECT_EQ(o.ca_iono_corr, 2);
  // Cut to a whole number: 7500.9 gives 7500, where rounding would give 7501.
  EXPECT_EQ(o.iono_dist, 7500);
  EXPECT_EQ(o.l2_slip_tol, 0.25f);
  EXPECT_EQ(o.range_sd, 2.5f);
  EXPECT_FLOAT_EQ(o.phase_sd, 0.015f);
  EXPECT_EQ(o.phase_rate_sd, 0.75f);
  EXPECT_EQ(o.pcode_sd, 1.5f);
  EXPECT_FLOAT_EQ(o.rms_tol[0], 0.2f);
  EXPECT_EQ(o.rms_tol[1], 11.0f);
  EXPECT_EQ(o.rms_tol[2], 12.0f);
  EXPECT_FLOAT_EQ(o.rms_tol[3], 0.7f);
  EXPECT_EQ(o.gln_toff.on, 1);
  EXPECT_EQ(o.gln_toff.value, 0.0);
  EXPECT_EQ(o.gln_toff.sd, 1000.0);
  EXPECT_EQ(o.gln_toff.noise, 0.0);
  EXPECT_EQ(o.fix_cube.mode, 2);
  EXPECT_EQ(o.fix_cube.values[0], 1.5);
  EXPECT_EQ(o.fix_cube.values[1], 2.5);
  // The word and the number of the line, AUTO 1, are kept together as the single code 4.
  EXPECT_EQ(o.fix_l2_noise, 4);
  // Stored a thousand times larger than written, 12.500 becoming 12500, unlike IONO_DIST, which
  // keeps the scale of its line.
  EXPECT_EQ(o.fix_iono_dist, 12500.0);
  EXPECT_EQ(o.fix_refine, 1);
  EXPECT_EQ(o.fix_strict[0], 1);
  EXPECT_EQ(o.fix_strict[1], 0);
  EXPECT_EQ(o.fix_correct_slip, 0);
}

}  // namespace
