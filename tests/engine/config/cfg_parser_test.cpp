// The .cfg parser: line syntax, sources and their messages, the values that
// the end of the text settles, lists and static sessions through the parse.
#include "engine/config/cfg_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/engine/config/cfg_test_support.h"
#include "tests/support/decimal_comma_locale.h"
#include "tests/support/temp_dir.h"

namespace {

using cfg_test::ParseFile;
using cfg_test::ParseText;

// One row gives a whole configuration text and the exact message it must produce. The expected
// result code follows from the message, so a row cannot ask for a failure without naming its text.
struct SyntaxCase {
  std::string text;
  const char* message;  // "" for a parse that succeeds
};

// Messages are compared as whole strings, so their wording is fixed here, with "(configuration
// text)" standing where a file's path would be. Blanks within a key are dropped and its letters
// raised before the key is looked up or named: "ELEV_MASK 15" without an equals sign is reported
// as ELEV_MASK15, and "foo bar" as FOOBAR.
TEST(ParseCfg, LineSyntaxAndItsMessages) {
  const SyntaxCase cases[] = {
      {"; only a comment\n\n   \n\t; another\n", ""},
      {"INS_TYPE = 1\nzupt_vel_tol = 3 4\n", ""},  // the INS keywords are skipped
      {"= 5\n", ""},                               // an empty key is skipped
      {"VERBOSE = ON", ""},                        // a last line without its line feed
      {"ELEV_MASK 15\n", "Error: Not enough arguments for ELEV_MASK15 in (configuration text)"},
      {"elev_mask =\n", "Error: Not enough arguments for ELEV_MASK in (configuration text)"},
      {"ELEV_MASK = ;15\n", "Error: Not enough arguments for ELEV_MASK in (configuration text)"},
      {"GLONASS\n", "Error: Not enough arguments for GLONASS in (configuration text)"},
      // The first 31 characters of a longer key are named.
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ_ABCDE = 1\n",
       "Error: Not enough arguments for ABCDEFGHIJKLMNOPQRSTUVWXYZ_ABCD in (configuration text)"},
      {"FOO = 1\n", "Error: Command type FOO unknown in config file (configuration text)"},
      {"VERBOSE = ON\nfoo bar = 1\n",
       "Error: Command type FOOBAR unknown in config file (configuration text)"},
  };
  for (const SyntaxCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto p = ParseText(c.text);
    // An empty message means the parse must return 0; any other row must return -1. The error text
    // is left unchecked on success.
    EXPECT_EQ(p.result, c.message[0] == '\0' ? 0 : -1);
    if (c.message[0] != '\0') {
      EXPECT_EQ(p.error, c.message);
    }
  }
}

TEST(ParseCfg, WithoutASourceNothingIsRead) {
  // A null pointer and an empty string count alike as "not given", for the path as well as for the
  // text, so none of these pairs may try to open a file.
  for (const auto& p : {ParseFile(nullptr, nullptr), ParseFile("", ""), ParseFile(nullptr, "")}) {
    EXPECT_EQ(p.result, -1);
    EXPECT_EQ(p.error, "Error: No data in configuration string or file");
  }
}

TEST(ParseCfg, KeysAndValuesAsWritten) {
  std::string sixty = "OMIT_SATS =";
  // The line comes to 182 characters (11 for the key part, 18 for 1 to 9, 153 for 10 to 60). It
  // stays below the 254 at which a line is split, so all 60 values belong to one command.
  for (int i = 1; i <= 60; ++i) sixty.append(" ").append(std::to_string(i));
  const auto p = ParseText(
      "  kar_ cube\t= 1.2 ; m\r\n"
      "Elev_Mask=15;degrees\n"
      "STANAME = A;B\n"
      "KAR_MIN_TIME = 6,,3\n" +
      sixty + "\n");
  ASSERT_EQ(p.result, 0) << p.error;
  const CfgOptions& o = *p.options;
  // The single value 1.2 fills both elements. The key was written "kar_ cube", with a blank inside
  // and a tab after it, and the semicolon cuts off the "m".
  EXPECT_FLOAT_EQ(o.karCube[0], 1.2f);
  EXPECT_FLOAT_EQ(o.karCube[1], 1.2f);
  EXPECT_EQ(o.elevMask, 15.0);
  EXPECT_STREQ(o.staName, "A");
  EXPECT_FLOAT_EQ(o.karMinTime[0], 6.0f);
  // The doubled comma in "6,,3" acts as one separator. Were it an empty value, 3 would not land in
  // the second element.
  EXPECT_FLOAT_EQ(o.karMinTime[1], 3.0f);
  EXPECT_EQ(o.omitSats[0], 1);
  EXPECT_EQ(o.omitSats[11], 12);  // the first 12 of the values
}

TEST(ParseCfg, LongLinesGoOnAsFurtherLinesUnlessTheyEndedInAComment) {
  // 254 characters are one line; what follows is the next one.
  const std::string comment = ";" + std::string(253, 'x');
  // "VERBOSE = ON" has 12 characters, and 242 blanks bring it to exactly 254. The command is
  // therefore complete, and the text appended after it starts a new line although no line feed
  // stands between them.
  const std::string command = "VERBOSE = ON" + std::string(254 - 12, ' ');
  const std::string session = "STATICSESS = S 1.5 0 100 200 0 1 1\n";
  // The four pieces pair each kind of full line with a tail: ELEV_MASK after a comment is dropped,
  // NAV_TOL after a command is obeyed, the first session after a command is kept, and the second
  // after a comment is dropped. A change to the split length or to the carried comment state shows
  // up in one of them.
  const auto p = ParseText(comment + "ELEV_MASK = 5\n" + command + "NAV_TOL = 7\n" + command +
                           session + comment + session);
  ASSERT_EQ(p.result, 0) << p.error;
  const CfgOptions& o = *p.options;
  // 10 is the value left when no ELEV_MASK line takes effect; 5 here would mean that the comment's
  // tail was read as a command.
  EXPECT_EQ(o.elevMask, 10.0);  // the tail of the comment is no command
  EXPECT_EQ(o.verbose, 1);
  EXPECT_FLOAT_EQ(o.navTol, 7.0f);
  // The count before the parse reads lines the same way: the continued
  // session is counted and stored, the commented one is neither.
  EXPECT_EQ(o.staticSessCapacity, 1);
  EXPECT_EQ(o.staticSessCount, 1);
}

TEST(ParseCfg, CrLfLinesReadLikeLf) {
  // The two string values are what make this strict: a carriage return kept by the reader would
  // end up in the station name, or between "a" and the added ".atm".
  const auto p = ParseText("ELEV_MASK = 15\r\nSTANAME = abc\r\nATMOS_FILE = a\r\n");
  ASSERT_EQ(p.result, 0) << p.error;
  EXPECT_EQ(p.options->elevMask, 15.0);
  EXPECT_STREQ(p.options->staName, "abc");
  EXPECT_STREQ(p.options->atmosFile, "a.atm");
}

TEST(ParseCfg, NumbersIgnoreTheHostLocale) {
  test_support::DecimalCommaLocale locale;
  // Without such a locale the parse would run under ordinary decimal points and pass without
  // proving anything, so the test reports itself as skipped.
  if (!locale.Active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
  const auto p = ParseText("ELEV_MASK = 12.5\nRANGE_SD = 0.75\nMASTER_POS = 49 30 1.5 0 0 0 1\n");
  // The host locale is put back before the checks, so only the parse runs with the decimal comma.
  locale.Restore();
  ASSERT_EQ(p.result, 0) << p.error;
  EXPECT_EQ(p.options->elevMask, 12.5);
  EXPECT_FLOAT_EQ(p.options->rangeSd, 0.75f);
  // Degrees, minutes and seconds are joined into decimal degrees: 49 + 30/60 + 1.5/3600 is about
  // 49.500417.
  EXPECT_NEAR(p.options->masters[0].latitude, 49.0 + 30.0 / 60 + 1.5 / 3600, 1e-12);
}

TEST(ParseCfg, CountsFollowTheLastIndexLine) {
  // The count is the last index plus one, not the highest index seen. Index 1 followed by index 0
  // gives a count of 1, while the file name stored under index 1 stays in its slot beyond the
  // count.
  const auto p = ParseText("MASTER_INDEX = 1\nMASTER_FILE = b\nMASTER_INDEX = 0\n");
  ASSERT_EQ(p.result, 0) << p.error;
  EXPECT_EQ(p.options->masterCount, 1);
  EXPECT_EQ(p.options->remoteCount, 1);
  EXPECT_STREQ(p.options->masters[1].rawFile, "b.rvx");  // kept, not used
  const auto q = ParseText("MASTER_INDEX = 3\n");
  EXPECT_EQ(q.options->masterCount, 4);
}

// The last two fields are the expected wholeData and weekCrossing flags.
struct RangeCase {
  const char* text;
  double start;
  double end;
  int whole;
  int crossing;
};

// The outcome must not depend on line order. REVERSE swaps 100 and 200 whether it stands before or
// after the range, and a TIMERANGE line wins over START_TIME and END_TIME on either side of it.
// The ALL form gives 0 to 1e6 and sets wholeData, whatever numbers follow it.
TEST(ParseCfg, TimeRangeSetsStartAndEndInTheDirectionAtTheEnd) {
  // Kind 2 times are full GPS seconds: 1209700 = week 2 + 100 s,
  // 1814450 = week 3 + 50 s.
  const RangeCase cases[] = {
      {"START_TIME = 5\nEND_TIME = 6\n", 5, 6, 0, 0},
      {"TIMERANGE = RANGE 100 200 1\n", 100, 200, 0, 0},
      {"PROCESS_DIR = REVERSE\nTIMERANGE = RANGE 100 200 1\n", 200, 100, 0, 0},
      {"TIMERANGE = RANGE 100 200 1\nPROCESS_DIR = reverse\n", 200, 100, 0, 0},
      {"TIMERANGE = RANGE 100 200 1\nSTART_TIME = 5\nEND_TIME = 6\n", 100, 200, 0, 0},
      {"START_TIME = 5\nTIMERANGE = all 0 0 0\n", 0, 1e6, 1, 0},
      {"TIMERANGE = RANGE 500000 100000 1\n", 500000, 100000, 0, 1},
      {"TIMERANGE = RANGE 700000 100000 1\n", 700000, 100000, 0, 0},
      {"TIMERANGE = RANGE 1209700 1814450 2\n", 100, 50, 0, 1},
      {"TIMERANGE = RANGE 1209700 1209800 2\n", 100, 200, 0, 0},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto p = ParseText(c.text);
    ASSERT_EQ(p.result, 0) << p.error;
    EXPECT_NEAR(p.options->startTime, c.start, 1e-9);
    EXPECT_NEAR(p.options->endTime, c.end, 1e-9);
    EXPECT_EQ(p.options->wholeData, c.whole);
    // A week has 604800 seconds. A range from 500000 to 100000 runs backwards within those limits
    // and is taken as crossing into the next week; 700000 lies outside them and sets no flag. For
    // kind 2 the weeks themselves differ: 1814450 - 3 * 604800 = 50 falls in week 3, while the
    // start falls in week 2.
    EXPECT_EQ(p.options->weekCrossing, c.crossing);
  }
}

struct KarDistCase {
  const char* text;
  int on;
  double first;  // km
  double second;
};

// Without a KAR_USE_DIST line the window is the KAR_DISTANCE pair plus 5 and 10 km: 15 and 40 give
// 20 and 50. With KAR_USE_FAR on, the margins shrink to 0 and 2 km, so 20 and 50 give 20 and 52.
// An explicit line is kept as written, even when it says OFF and KAR_DISTANCE comes after it.
TEST(ParseCfg, KarDistanceWindowIsDerivedWithoutItsLine) {
  const KarDistCase cases[] = {
      {"; defaults 15 and 40 km\n", 1, 20, 50},
      {"KAR_DISTANCE = 20 50\n", 1, 25, 60},
      {"KAR_DISTANCE = 20 50\nKAR_USE_FAR = ON\n", 1, 20, 52},
      {"KAR_USE_DIST = OFF 3 4\nKAR_DISTANCE = 20 50\n", 0, 3, 4},
  };
  for (const KarDistCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto p = ParseText(c.text);
    ASSERT_EQ(p.result, 0) << p.error;
    EXPECT_EQ(p.options->karUseDist, c.on);
    EXPECT_DOUBLE_EQ(p.options->karUseDistValues[0], c.first);
    EXPECT_DOUBLE_EQ(p.options->karUseDistValues[1], c.second);
  }
}

TEST(ParseCfg, LaterLinesReplaceOnlyWhatTheyGive) {
  // Each option is given in full and then again in a shorter or OFF form, so whatever survives
  // from the first line shows what the second one leaves alone.
  const auto p = ParseText(
      "USE_DOPPLER = ON ON\nUSE_DOPPLER = OFF\n"
      "SPLIT_SS = ON 600\nSPLIT_SS = OFF\n"
      "OMIT_SATS = 1 2 3\nOMIT_SATS = 9\n"
      "GLN_TOFF = ON 1 2 3\nGLN_TOFF = OFF 7 8 9\n"
      "SKIP_EPOCH = ON MASTER 4\nSKIP_EPOCH = OFF REMOTE 5\n"
      "KAR_OUTPUT = ON\nKAR_OUTPUT = OFF\n");
  ASSERT_EQ(p.result, 0) << p.error;
  const CfgOptions& o = *p.options;
  // The second line has one value and replaces one element; the ON in the second place survives.
  // OMIT_SATS = 9 likewise leaves 2 and 3 standing behind it.
  EXPECT_EQ(o.useDoppler[0], 0);
  EXPECT_EQ(o.useDoppler[1], 1);
  EXPECT_EQ(o.splitSs.on, 0);
  EXPECT_EQ(o.splitSs.value, 600.0);
  EXPECT_EQ(o.omitSats[0], 9);
  EXPECT_EQ(o.omitSats[1], 2);
  EXPECT_EQ(o.omitSats[2], 3);
  EXPECT_EQ(o.glnToff, 0);
  EXPECT_EQ(o.glnToffValues[0], 0.0);  // OFF clears the first value only
  EXPECT_EQ(o.glnToffValues[2], 3.0);
  // The OFF line changes nothing at all: the flag, the MASTER choice and the 4 are still those of
  // the first line.
  EXPECT_EQ(o.skipEpoch[0], 1);
  EXPECT_EQ(o.skipEpoch[1], 1);
  EXPECT_EQ(o.skipEpoch[2], 4);
  EXPECT_EQ(o.karOutput, 1);  // ON only

  // A valid dynamics mode is stored before the bad level ends the parse.
  const auto d = ParseText("DYNAMICS = ON FAST\n");
  // A failed parse does not roll back. The options may hold part of the text, so a caller must not
  // take them for untouched defaults after -1.
  EXPECT_EQ(d.result, -1);
  EXPECT_EQ(d.options->dynamics[0], 1);
}

TEST(ParseCfg, ListsAppendUpToTheirSize) {
  // The three file commands append to one shared list, so the entries come out in text order
  // whichever command gave them. An asterisk in a name stands for a blank, since a real blank
  // would end the value.
  const auto p = ParseText(
      "OMITSATSEX = 5 all 100.7 200.2\nOMITSATSEX = 7 SPAN 1 2\n"
      "USERKAR = 100.5 REVERSE RESET\nUSERKAR = 200 both\n"
      "EPH_FILE = a*b.epp\nPRECISE_EPH_FILE = c.sp3 x OFF\nPRECISE_EPH_FILE = d.sp3 x on\n"
      "PRECISE_EPH_FILE = e.sp3\nALT_FILE = c:\\orbits\\igs*final.sp3 sp3 on\n");
  ASSERT_EQ(p.result, 0) << p.error;
  const CfgOptions& o = *p.options;
  ASSERT_EQ(o.omitSpanCount, 2);
  EXPECT_EQ(o.omitSpans[0].prn, 5);
  EXPECT_EQ(o.omitSpans[0].spanKind, 0);
  EXPECT_EQ(o.omitSpans[0].start, 100.0);  // integer parts
  EXPECT_EQ(o.omitSpans[0].end, 200.0);
  EXPECT_EQ(o.omitSpans[1].spanKind, 1);
  ASSERT_EQ(o.userKarCount, 2);
  EXPECT_EQ(o.userKar[0].time, 100.5);
  // The direction is stored as 1 for REVERSE and 2 for BOTH, and the keyword is accepted in lower
  // case too.
  EXPECT_EQ(o.userKar[0].direction, 1);
  EXPECT_EQ(o.userKar[0].reset, 1);
  EXPECT_EQ(o.userKar[1].direction, 2);
  EXPECT_EQ(o.userKar[1].reset, 0);
  ASSERT_EQ(o.altFiles.count, 5);
  // The type is 0 for the .epp file and 1 for the .sp3 files. A file without an ON or OFF value is
  // enabled.
  const struct {
    const char* name;
    int type;
    int enabled;
  } files[] = {{"a b.epp", 0, 1},
               {"c.sp3", 1, 0},
               {"d.sp3", 1, 1},
               {"e.sp3", 1, 1},
               {"c:\\orbits\\igs final.sp3", 1, 1}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_STREQ(o.altFiles.entries[i].file_name, files[i].name);
    EXPECT_EQ(o.altFiles.entries[i].type, files[i].type) << i;
    EXPECT_EQ(o.altFiles.entries[i].enabled, files[i].enabled) << i;
  }

  std::string text;
  // Sixteen spans fit and the seventeenth is an error. The limit is tested from both sides, so a
  // size change must be made here as well.
  for (int i = 0; i < 16; ++i) text += "OMITSATSEX = 3 ALL 0 0\n";
  EXPECT_EQ(ParseText(text).result, 0);
  EXPECT_EQ(ParseText(text + "OMITSATSEX = 3 ALL 0 0\n").error,
            "Error: Invalid usage of OMITSATSEX command");
  text.clear();
  for (int i = 0; i < 32; ++i) text += "USERKAR = 10 BOTH\n";
  EXPECT_EQ(ParseText(text).result, 0);
  EXPECT_EQ(ParseText(text + "USERKAR = 10 BOTH\n").error,
            "Error: Invalid usage of USERKAR command");
  text.clear();
  // This list behaves differently from the others when full: the 65th line is dropped without an
  // error. The last stored time is therefore 63, and the incomplete line added below does no harm
  // either.
  for (int i = 0; i < 65; ++i)
    text += "INITEX = TIME " + std::to_string(i) + " ON BOTH 0 0 0 1 2 3\n";
  const auto initex = ParseText(text + "INITEX = TIME\n");  // beyond 64 not even decoded
  EXPECT_EQ(initex.result, 0) << initex.error;
  EXPECT_EQ(initex.options->initexCount, 64);
  EXPECT_EQ(initex.options->initex[63].time, 63.0);
  text.clear();
  for (int i = 0; i < 12; ++i) text += "EPH_FILE = f" + std::to_string(i) + ".epp\n";
  EXPECT_EQ(ParseText(text).result, 0);
  // The command is named in upper case although the text has it in lower case. Unlike the
  // neighbouring messages, this one has no "Error: " in front.
  EXPECT_EQ(ParseText(text + "eph_file = g.epp\n").error,
            "Too many alternate files, no more can be added--error on command EPH_FILE");
}

TEST(ParseCfg, StaticSessionsTakeTheFixOptionsAboveThem) {
  const auto p = ParseText(
      "FIX_REFINE = ON\n"
      "STATICSESS = Pillar*1 1.5 3 100 200 0 1 1\n"
      "STATICSESS = short 1 2 3 4 5 6\n"  // 7 values: neither counted nor decoded
      "FIX_STRICT = ON ON\n"
      "staticsess = P2 1.6 0 300.5 400 1 2 1\n");
  ASSERT_EQ(p.result, 0) << p.error;
  const CfgOptions& o = *p.options;
  // The capacity comes from the count made before the parse, the other number from the records
  // decoded during it. Both must skip the same short line, or the array would not match what is
  // stored in it.
  ASSERT_EQ(o.staticSessCapacity, 2);
  ASSERT_EQ(o.staticSessCount, 2);
  const StaticSessRec& a = o.staticSess[0];
  EXPECT_EQ(a.valid, 1u);
  EXPECT_STREQ(a.name, "Pillar 1");
  EXPECT_EQ(a.antennaHeight, 1.5);
  EXPECT_EQ(a.value, 3);
  EXPECT_EQ(a.start, 100.0);
  EXPECT_EQ(a.end, 200.0);
  EXPECT_EQ(a.useMode, 1);
  // Each session copies the fix options as they stand when its line is read. FIX_REFINE is above
  // the first session and reaches it; FIX_STRICT lies between the two and reaches only the second.
  EXPECT_EQ(a.options.refine, 1u);
  EXPECT_EQ(a.options.strict1, 0u);  // FIX_STRICT came below it
  const StaticSessRec& b = o.staticSess[1];
  EXPECT_EQ(b.start, 300.5);
  EXPECT_EQ(b.timeKind, 1);
  EXPECT_EQ(b.options.strict1, 1u);

  // Starting again releases the array; a failed parse leaves it owned.
  CfgOptions& again = *p.options;
  // The references a and b point into the array released here, so every check on them has to come
  // before this call.
  InitCfgOptions(again);
  EXPECT_EQ(again.staticSess, nullptr);
  EXPECT_EQ(again.staticSessCount, 0);
  // The session is decoded before the unknown command ends the parse, so the options still own one
  // record after the failure.
  const auto failed = ParseText("STATICSESS = S 1 0 1 2 0 1 1\nFOO = 1\n");
  EXPECT_EQ(failed.result, -1);
  EXPECT_EQ(failed.options->staticSessCount, 1);
}

TEST(ParseCfg, FileModeReadsTheFileAndNamesIt) {
  test_support::TempDir dir("talvo_cfg");
  const std::string path = dir.File("job.cfg");
  // At 301 characters plus the line end, the comment is longer than one 254-character read, so the
  // carried comment state is exercised in file mode too.
  const std::string comment = ";" + std::string(300, '-') + "\r\n";
  // The last line has no line end, which must not cost the remote position.
  dir.Write("job.cfg", comment + "MASTER_FILE = base*1\r\n" +
                           "STATICSESS = S1 1.5 0 100 200 0 1 1\r\n" + "ELEV_MASK = 12\r\n" +
                           "REMOTE_POS = 49 0 0 -123 0 0 10");
  const auto p = ParseFile(path.c_str(), "ELEV_MASK = 99\n");  // the file wins over the text
  ASSERT_EQ(p.result, 0) << p.error;
  EXPECT_STREQ(p.options->masters[0].rawFile, "base 1.rvx");
  EXPECT_EQ(p.options->elevMask, 12.0);
  EXPECT_EQ(p.options->staticSessCount, 1);
  EXPECT_EQ(p.options->remotes[0].positionGiven, 1u);
  EXPECT_DOUBLE_EQ(p.options->remotes[0].longitude, -123.0);

  dir.Write("job.cfg", "VERBOSE = ON\nFOO = 1\n");
  EXPECT_EQ(ParseFile(path.c_str(), nullptr).error,
            "Error: Command type FOO unknown in config file " + path);
  dir.Write("job.cfg", "ELEV_MASK\n");
  EXPECT_EQ(ParseFile(path.c_str(), nullptr).error,
            "Error: Not enough arguments for ELEV_MASK in " + path);
  const std::string missing = dir.File("none.cfg");
  // The text is no fallback: once a path is given, failing to open it ends the parse even though a
  // usable text was passed along.
  EXPECT_EQ(ParseFile(missing.c_str(), "ELEV_MASK = 1\n").error,
            "Error: Unable to open " + missing);
}

}  // namespace
