// The keywords of the legacy dialect: each keyword's reading into its
// fields, its checks and messages, and the table holding exactly the
// dialect. Expected values are worked examples of the keywords or computed
// by hand in the comments.
#include "legacy/config/cfg_keywords.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/legacy/config/legacy_cfg_test_support.h"

namespace {

using legacy_cfg_test::ParseText;

// `line` n times.
std::string Times(int n, const std::string& line) {
  // Callers use this to fill a keyword's list to its limit and then add one line more. Times(12,
  // "FIX_AMB = 5 1\n") followed by "FIX_AMB = 99" meets twelve stored entries at the thirteenth
  // line, so the "too many" message comes before any complaint about the missing second value.
  // With n at 0 or below the result is the empty string.
  std::string text;
  // Copies are joined with nothing between them, so `line` must bring its own "\n". Without it the
  // copies would run together into one long line, and the keyword would be read once instead of n
  // times.
  for (int i = 0; i < n; ++i) text += line;
  // The result ends with the line break of the last copy, which is why a caller can add the next
  // line directly with +.
  return text;
}

// One row of the tables below: a configuration text, the outcome it must have and a look at the
// fields it leaves. Rows are written as brace lists in the order text, message, check, so changing
// the order of these members breaks them. Each row gets its own ParseText call, which lets a row
// stand alone: whatever a line needs to find already set must be set by earlier lines of the same
// text, as in "BASE_SAT = 7\nBASE_SAT = 0".
struct KeywordCase {
  // KeywordOf looks at nothing after the first '=', so a keyword that stands only on later lines
  // of a text does not count as covered. The REMOTE_ANT row shows why the order of lines matters:
  // it is the one row that begins with REMOTE_ANT, and putting its REMOTE_POS line first would
  // drop REMOTE_ANT from the expected set. The text is a std::string because several rows are put
  // together with + and Times. Leave out the final "\n"; the tests add it.
  std::string text;                     // its first line names the keyword it tests
  // This one value decides two expectations: "" means result 0 and an empty error, and other text
  // means result -1 and exactly that error. It must not be null, since the tests read message[0]
  // without asking first.
  const char* message;                  // "" when the text is read
  // Null skips the field check, which suits rows where only the message matters. FIELDS makes a
  // lambda without captures, which is what allows it to convert to this plain function pointer; a
  // row therefore cannot use local variables from outside. An ASSERT inside the lambda returns
  // from that lambda alone: when initex_count is not 1, the reads of initex[0] are skipped, and
  // the test still goes on to the next row.
  void (*check)(const cfg_options& o);  // the fields after the text (also after a failure)
};

// A table row's check.
#define FIELDS(...) [](const cfg_options& o) { __VA_ARGS__; }

// Two tests use this table: one parses each row, the other collects the first keyword of each row
// as the list of keywords that have an effect. A new keyword therefore needs a row that begins
// with it, and the expected total has to grow too. Angles computed from parts are compared with
// EXPECT_DOUBLE_EQ where the sum may round: 49 + 15/60 + 36/3600 = 49.26. Values that binary holds
// exactly, such as -0.5 from "-0 30", use EXPECT_EQ; that row also shows that the sign survives on
// a zero degree value.
const KeywordCase kCases[] = {
    // Stations and their files.
    {"MASTER_FILE = C:\\gps\\base*1", "",
     FIELDS(EXPECT_STREQ(o.master_file, "C:\\gps\\base 1.rvx"))},
    {"REMOTE_FILE = dir.v2\\rover", "", FIELDS(EXPECT_STREQ(o.remote_file, "dir.v2\\rover.rvx"))},
    {"REMOTE_FILE = rover.dat", "", FIELDS(EXPECT_STREQ(o.remote_file, "rover.dat"))},
    {"MASTER_POS = -0 30 00.00000 -1 30 00.00000 100.0", "",
     FIELDS(EXPECT_EQ(o.master.latitude, -0.5); EXPECT_EQ(o.master.longitude, -1.5);
            EXPECT_EQ(o.master.height, 100.0); EXPECT_EQ(o.master.flags, kPositionGiven))},
    // 49.5 reads as 49 degrees; an eighth value is the antenna height.
    {"MASTER_POS = 49.5 15 36 8 0 0 420.5 1.25", "",
     FIELDS(EXPECT_DOUBLE_EQ(o.master.latitude, 49.26); EXPECT_EQ(o.master.longitude, 8.0);
            EXPECT_EQ(o.master.antenna_height, 1.25f);
            EXPECT_EQ(o.master.flags, kPositionGiven | kAntennaHeightGiven))},
    {"MASTER_POS = 49 30 0 8 0 0", "Error: Invalid entry on MASTER_POS",
     FIELDS(EXPECT_EQ(o.master.flags, 0))},
    {"MASTER_POS = N49 30 0 8 0 0 1", "Error: Invalid entry on MASTER_POS", nullptr},
    {"MASTER_POS = 49 30 s 8 0 0 1", "Error: Invalid entry on MASTER_POS", nullptr},
    {"MASTER_POS = 3000000000 0 0 8 0 0 1", "Error: Invalid entry on MASTER_POS", nullptr},
    {"MASTER_POS = 49 0 0 8 0 0 1e400", "Error: Invalid entry on MASTER_POS", nullptr},
    {"REMOTE_POS = 10 6 0 -20 3 0 5", "",
     FIELDS(EXPECT_DOUBLE_EQ(o.remote.latitude, 10.1); EXPECT_DOUBLE_EQ(o.remote.longitude, -20.05);
            EXPECT_EQ(o.remote.height, 5.0); EXPECT_EQ(o.master.flags, 0))},
    {"REMOTE_POS = 10 6 0 -20 3", "Error: Invalid entry on REMOTE_POS", nullptr},
    // Antenna lines: 2 or 5+ values give the offset, 5+ the profile.
    {"MASTER_ANT = 1.5 0.1 0 0 MY*ANT 1\nMASTER_ANT = 1.25 0.25", "",
     FIELDS(EXPECT_EQ(o.master.antenna_height, 1.25f); EXPECT_EQ(o.master_l2_offset, 0.25);
            EXPECT_STREQ(o.master_profile, ""))},
    {"MASTER_ANT = 1.5 0.1 0 0 MY*ANT 1", "",
     FIELDS(EXPECT_EQ(o.master_l2_offset, 0.1); EXPECT_STREQ(o.master_profile, "MY ANT"))},
    {"MASTER_ANT = 1.5 0.1 0", "", FIELDS(EXPECT_EQ(o.master_l2_offset, 0.0))},
    {"MASTER_ANT = 1.5 0.1 0 0", "", FIELDS(EXPECT_EQ(o.master_l2_offset, 0.0))},
    {"MASTER_ANT = 1 2 0 0 " + std::string(40, 'p'), "",
     FIELDS(EXPECT_EQ(std::string(o.master_profile), std::string(31, 'p')))},
    {"MASTER_ANT = 1e39", "Error: Invalid entry on MASTER_ANT", nullptr},
    // The later of the position's eighth value and the antenna line wins.
    {"REMOTE_ANT = 2.5\nREMOTE_POS = 0 0 0 0 0 0 0 1.0\nREMOTE_ANT = 2.0", "",
     FIELDS(EXPECT_EQ(o.remote.antenna_height, 2.0f);
            EXPECT_EQ(o.remote.flags, kPositionGiven | kAntennaHeightGiven);
            EXPECT_EQ(o.master.antenna_height, 0.0f))},
    // Correction files.
    {"EPH_FILE = a*b.epp\nPRECISE_EPH_FILE = p.sp3\nPRECISE_EPH_FILE = q.sp3 x on\n"
     "PRECISE_EPH_FILE = r.sp3 x OFF\nALT_FILE = c*1.clk clk disable\nALT_FILE = i.ion ION x",
     "",
     FIELDS(
         ASSERT_EQ(o.alt_files.count, 6); EXPECT_STREQ(o.alt_files.entries[0].file_name, "a b.epp");
         EXPECT_EQ(o.alt_files.entries[0].type, kAltFileEpp);
         EXPECT_EQ(o.alt_files.entries[0].enabled, 1);
         EXPECT_EQ(o.alt_files.entries[1].type, kAltFileSp3);
         EXPECT_EQ(o.alt_files.entries[1].enabled, 1); EXPECT_EQ(o.alt_files.entries[2].enabled, 1);
         EXPECT_EQ(o.alt_files.entries[3].enabled, 0);
         EXPECT_STREQ(o.alt_files.entries[4].file_name, "c 1.clk");
         EXPECT_EQ(o.alt_files.entries[4].type, kAltFileClk);
         EXPECT_EQ(o.alt_files.entries[4].enabled, 0);
         EXPECT_EQ(o.alt_files.entries[5].type, kAltFileIon);
         EXPECT_EQ(o.alt_files.entries[5].enabled, 1))},
    {"ALT_FILE = a EPP", "Invalid usage of command ALT_FILE", nullptr},
    {"ALT_FILE = a XYZ ON", "Invalid type (XYZ) for alternate file a", nullptr},
    // A 13th file of the three keywords together fails.
    {"ALT_FILE = f EPP ON\n" + Times(6, "EPH_FILE = e\n") + Times(5, "PRECISE_EPH_FILE = p\n") +
         "EPH_FILE = x",
     "Too many alternate files, no more can be added--error on command EPH_FILE",
     FIELDS(EXPECT_EQ(o.alt_files.count, 12))},
    {"PRECISE_EPH_FILE = p\n" + Times(11, "EPH_FILE = e\n") + "PRECISE_EPH_FILE = x",
     "Too many alternate files, no more can be added--error on command PRECISE_EPH_FILE", nullptr},
    {"ALT_FILE = e EPP ON\n" + Times(11, "EPH_FILE = e\n") + "ALT_FILE = x SP3 ON",
     "Too many alternate files, only 12 permitted", nullptr},
    // Datum: both names with blanks from '*'.
    {"DATUM = NAD*83 NAD*83*to*WGS84", "",
     FIELDS(EXPECT_STREQ(o.datum_name, "NAD 83");
            EXPECT_STREQ(o.datum_conversion, "NAD 83 to WGS84"))},
    {"DATUM = ED50 x\nDATUM = ED`50", "",
     FIELDS(EXPECT_STREQ(o.datum_name, "ED 50"); EXPECT_STREQ(o.datum_conversion, "AUTO"))},
    {"DATUM = " + std::string(31, 'd') + " " + std::string(63, 'c'), "",
     FIELDS(EXPECT_EQ(std::string(o.datum_conversion), std::string(63, 'c')))},
    {"DATUM = " + std::string(32, 'd'), "Error: Invalid entry on DATUM",
     FIELDS(EXPECT_STREQ(o.datum_name, "WGS84"))},
    {"DATUM = D " + std::string(64, 'c'), "Error: Invalid entry on DATUM",
     FIELDS(EXPECT_STREQ(o.datum_name, "WGS84"))},
    // Direction and times.
    {"PROCESS_DIR = reverse", "", FIELDS(EXPECT_STREQ(o.process_dir, "REVERSE"))},
    {"PROCESS_DIR = sideways", "Error: Unknown process direction type SIDEWAYS", nullptr},
    {"START_TIME = 100.5\nEND_TIME = 5000", "",
     FIELDS(EXPECT_EQ(o.start_time, 100.5); EXPECT_EQ(o.end_time, 5000.0))},
    {"END_TIME = 5000\nEND_TIME = 0", "", FIELDS(EXPECT_EQ(o.end_time, 1000000.0))},
    {"TIMERANGE = ALL", "Error: Invalid entry on TIMERANGE", nullptr},
    {"TIMERANGE = SOME 1 2 1", "Error: Invalid entry on TIMERANGE", nullptr},
    {"START_TIME = 5\nTIMERANGE = all 7 8 9", "",
     FIELDS(EXPECT_EQ(o.start_time, 0.0); EXPECT_EQ(o.end_time, 1000000.0))},
    // 1209700 = 2 x 604800 + 100 s; 1210300 = 2 x 604800 + 700 s.
    {"TIMERANGE = RANGE 1209700.0 1210300.0 2", "",
     FIELDS(EXPECT_EQ(o.start_time, 100.0); EXPECT_EQ(o.end_time, 700.0))},
    // 2026: week 2449 begins at 2449 x 604800 = 1481155200 s.
    {"TIMERANGE = range 1481155300 1481759990.5 2 0", "",
     FIELDS(EXPECT_EQ(o.start_time, 100.0); EXPECT_EQ(o.end_time, 604790.5))},
    {"TIMERANGE = RANGE 1210300.0 1209700.0 2", "Error: Invalid begin/end times for TIMERANGE",
     nullptr},
    {"TIMERANGE = RANGE 700 100 1", "",
     FIELDS(EXPECT_EQ(o.start_time, 700.0); EXPECT_EQ(o.end_time, 100.0))},
    {"TIMERANGE = RANGE -1 100 1", "Error: Invalid begin/end times for TIMERANGE", nullptr},
    {"TIMERANGE = RANGE 0 1000000.5 1", "Error: Invalid begin/end times for TIMERANGE", nullptr},
    {"TIMERANGE = RANGE 0 100 3", "Error: Missing begin/end times for TIMERANGE", nullptr},
    {"TIMERANGE = RANGE 0 100 3000000000", "Error: Invalid entry on TIMERANGE", nullptr},
    {"INTERVAL = 2", "", FIELDS(EXPECT_EQ(o.interval[0], 2.0f); EXPECT_EQ(o.interval[1], 2.0f))},
    {"INTERVAL = 1 5", "", FIELDS(EXPECT_EQ(o.interval[0], 1.0f); EXPECT_EQ(o.interval[1], 5.0f))},
    // Output and files kept.
    {"OUT_PREFIX = out*dir/run", "", FIELDS(EXPECT_STREQ(o.out_prefix, "out*dir/run"))},
    {"GEN_FILE = g*1", "", FIELDS(EXPECT_STREQ(o.gen_file, "g 1.gen"))},
    {"STRIP_FILE = s*1", "", FIELDS(EXPECT_STREQ(o.strip_file, "s 1"))},
    {"EXCEL_FILE = e*x", "", FIELDS(EXPECT_STREQ(o.excel_file, "e*x.csv"))},
    {"INS_CALIB_FILE = c", "", FIELDS(EXPECT_STREQ(o.ins_calib_file, "c.ins"))},
    {"WRITE_BAD_EPOCHS = on", "", FIELDS(EXPECT_EQ(o.write_bad_epochs, 0))},
    {"WRITE_BAD_EPOCHS = ON", "", FIELDS(EXPECT_EQ(o.write_bad_epochs, 1))},
    {"VERBOSE = on", "", FIELDS(EXPECT_EQ(o.verbose, 1))},
    {"INS_CALIB_WRITE = On", "", FIELDS(EXPECT_EQ(o.ins_calib_write, 1))},
    {"WRITE_RESIDUALS = ON", "", FIELDS(EXPECT_EQ(o.write_residuals, 1))},
    {"WRITE_IONO = 36", "", FIELDS(EXPECT_EQ(o.write_iono, 36))},
    {"WRITE_IONO = 37", "Error: Bad satellite number in write iono", nullptr},
    {"WRITE_IONO = -1", "Error: Bad satellite number in write iono", nullptr},
    {"OUTPUT_MODE = extended", "", FIELDS(EXPECT_EQ(o.output_mode, 2))},
    {"OUTPUT_MODE = MIRAVEL", "", FIELDS(EXPECT_EQ(o.output_mode, 3))},
    {"OUTPUT_MODE = EXTENDED\nOUTPUT_MODE = SHORT", "", FIELDS(EXPECT_EQ(o.output_mode, 0))},
    {"NOWRITE_HIGH = on 3 0.5", "",
     FIELDS(EXPECT_EQ(o.nowrite_high.on, 1); EXPECT_EQ(o.nowrite_high.quality, 3);
            EXPECT_EQ(o.nowrite_high.sd, 0.5))},
    {"NOWRITE_HIGH = ON 3", "Error: Invalid usage of NOWRITE_HIGH command", nullptr},
    {"INITEX = START 0 AUTO FORWARD 10 0.1 400 47.5 8.5 1.5", "",
     FIELDS(ASSERT_EQ(o.initex_count, 1); EXPECT_EQ(o.initex[0].kind, 0);
            EXPECT_EQ(o.initex[0].latitude, 47.5); EXPECT_EQ(o.initex[0].height, 1.5f))},
    // A 65th line is ignored without a message, even a bad one.
    {Times(64, "INITEX = TIME 5 AUTO BOTH 10 0.1 400 47.5 8.5 1.5\n") + "INITEX = TIME", "",
     FIELDS(EXPECT_EQ(o.initex_count, 64))},
    {"INITEX = START 0", "Not enough entries for INITEX command START",
     FIELDS(EXPECT_EQ(o.initex_count, 0))},
    {"EPH_PRN = 5", "", FIELDS(EXPECT_EQ(o.eph_prn, 5))},
    {"SKIP_EPOCH = on remote 3", "",
     FIELDS(EXPECT_EQ(o.skip_epoch[0], 1); EXPECT_EQ(o.skip_epoch[1], 2);
            EXPECT_EQ(o.skip_epoch[2], 3))},
    {"SKIP_EPOCH = ON Master 2", "", FIELDS(EXPECT_EQ(o.skip_epoch[1], 1))},
    {"SKIP_EPOCH = ON BOTH 4", "", FIELDS(EXPECT_EQ(o.skip_epoch[1], 3))},
    {"SKIP_EPOCH = OFF MASTER 2", "",
     FIELDS(EXPECT_EQ(o.skip_epoch[0], 0); EXPECT_EQ(o.skip_epoch[2], 0))},
    {"SKIP_EPOCH = ON MASTER", "Error: Invalid usage of SKIP_EPOCH command", nullptr},
    {"BUFFERING = on", "", FIELDS(EXPECT_EQ(o.buffering, 1))},
    {"APPLY_ANT = rev", "", FIELDS(EXPECT_EQ(o.apply_ant, -1))},
    {"APPLY_ANT = ON\nAPPLY_ANT = MAYBE", "", FIELDS(EXPECT_EQ(o.apply_ant, 1))},
    {"APPLY_ANT = ON\nAPPLY_ANT = off", "", FIELDS(EXPECT_EQ(o.apply_ant, 0))},

    // Measurements, filter and cycle slips.
    {"ELEV_MASK = 12.7", "", FIELDS(EXPECT_EQ(o.elev_mask, 12))},
    {"ELEV_MASK = 3000000000", "Error: Invalid entry on ELEV_MASK",
     FIELDS(EXPECT_EQ(o.elev_mask, 10))},
    {"ELEV_MASK = 0x10", "", FIELDS(EXPECT_EQ(o.elev_mask, 0))},  // decimal only
    {"BASE_SAT = 7\nBASE_SAT = 0", "", FIELDS(EXPECT_EQ(o.base_sat, 99))},
    {"BASE_SAT = 7", "", FIELDS(EXPECT_EQ(o.base_sat, 7))},
    {"SEARCH_FORWARD = 1", "", FIELDS(EXPECT_EQ(o.search_forward, 1))},
    {"REMOTE_SD = 0", "", FIELDS(EXPECT_EQ(o.remote_sd, 0.001f))},
    {"REMOTE_SD = 0.5", "", FIELDS(EXPECT_EQ(o.remote_sd, 0.5f))},
    {"CYCLE_TOL = 2.5", "", FIELDS(EXPECT_EQ(o.cycle_tol, 2.5f))},
    {"RANGE_SD = 1.5", "", FIELDS(EXPECT_EQ(o.range_sd, 1.5f))},
    {"RANGE_SD = 1e50", "Error: Invalid entry on RANGE_SD", FIELDS(EXPECT_EQ(o.range_sd, 3.0f))},
    {"RANGE_SD = nan", "Error: Invalid entry on RANGE_SD", FIELDS(EXPECT_EQ(o.range_sd, 3.0f))},
    {"PHASE_SD = 0.01", "", FIELDS(EXPECT_FLOAT_EQ(o.phase_sd, 0.01f))},
    {"PHASE_RATE_SD = 0.5", "", FIELDS(EXPECT_EQ(o.phase_rate_sd, 0.5f))},
    {"PCODE_SD = 1", "", FIELDS(EXPECT_EQ(o.pcode_sd, 1.0f))},
    {"BIAS_DENSITY = 0.25", "", FIELDS(EXPECT_EQ(o.bias_density, 0.25))},
    {"POS_DENSITY = 2", "", FIELDS(EXPECT_EQ(o.pos_density, 2.0))},
    {"VEL_DENSITY = 3", "", FIELDS(EXPECT_EQ(o.vel_density, 3.0))},
    {"OMIT_SATS = 3 4 9\nOMIT_SATS = 5 7", "",
     FIELDS(EXPECT_EQ(o.omit_sats[0], 5); EXPECT_EQ(o.omit_sats[1], 7);
            EXPECT_EQ(o.omit_sats[2], 9))},
    // 60 values: the first 12 are kept, the rest ignored.
    {"OMIT_SATS =" +
         [] {
           // The value list is built by a lambda that is called on the spot, so the row can hold a
           // generated text while it still sits in the table's initializer. It runs once, when the
           // table is initialized, before the tests start.
           std::string values;
           // Each number equals its position counted from 1, so the check can tell which values
           // were kept and in what order: omit_sats[0] must be 1 and omit_sats[11] must be 12. The
           // blank goes before each number, which also parts the first one from the '=' and leaves
           // no blank at the end. Sixty values are five times the twelve that the check expects to
           // be stored.
           for (int i = 1; i <= 60; ++i) values.append(" ").append(std::to_string(i));
           // Joined to "OMIT_SATS =", this gives "OMIT_SATS = 1 2 3 ... 60" on a single line. It
           // has to be a single line, because a second OMIT_SATS line writes again from the first
           // slot, as the row "3 4 9" followed by "5 7" shows with its result 5 7 9.
           return values;
         }(),
     "", FIELDS(for (int i = 0; i < 12; ++i) EXPECT_EQ(o.omit_sats[i], i + 1))},
    {"OMIT_SATS = 5 3000000000", "Error: Invalid entry on OMIT_SATS",
     FIELDS(EXPECT_EQ(o.omit_sats[0], 0))},
    {"RMS_TOL = 0.2 11 12", "",
     FIELDS(EXPECT_EQ(o.rms_tol[2], 12.0f); EXPECT_EQ(o.rms_tol[3], 0.5f))},
    {"RMS_TOL = 0.2 11 12 0.75", "", FIELDS(EXPECT_EQ(o.rms_tol[3], 0.75f))},
    {"RMS_TOL = 0.2 11 12 0.75\nRMS_TOL = 0.3 1 2 3 4", "",
     FIELDS(EXPECT_EQ(o.rms_tol[2], 2.0f); EXPECT_EQ(o.rms_tol[3], 0.75f))},
    {"RMS_TOL = 0.2 11", "Error: Invalid use of RMS_TOL command", nullptr},
    {"DOPPLER_TOL = 30", "", FIELDS(EXPECT_EQ(o.doppler_tol, 30.0f))},
    {"TIME_CORR = 1 2", "", FIELDS(EXPECT_EQ(o.time_corr[0], 1.0); EXPECT_EQ(o.time_corr[1], 2.0))},
    {"TIME_CORR = 1.5", "Error: Invalid use of TIME_CORR command", nullptr},
    {"FIX_AMB = 5 1.5\nFIX_AMB = 0 -2", "",
     FIELDS(ASSERT_EQ(o.fixed_amb_count, 2); EXPECT_EQ(o.fixed_ambs[0].prn, 5);
            EXPECT_EQ(o.fixed_ambs[0].ambiguity, 1.5); EXPECT_EQ(o.fixed_ambs[1].prn, 0);
            EXPECT_EQ(o.fixed_ambs[1].ambiguity, -2.0))},
    {"FIX_AMB = 72 1", "Error: PRN out of range on FIX_AMB", nullptr},
    {"FIX_AMB = -1 1", "Error: PRN out of range on FIX_AMB", nullptr},
    {"FIX_AMB = 5", "Error: Invalid entry on FIX_AMB", nullptr},
    {Times(12, "FIX_AMB = 5 1\n") + "FIX_AMB = 99", "Error: Too many ambiguties fixed",
     FIELDS(EXPECT_EQ(o.fixed_amb_count, 12))},
    {"CYCLE_TEST = doppler\nCYCLE_TEST = LockTime", "", FIELDS(EXPECT_EQ(o.cycle_test, 1))},
    {"CYCLE_TEST = trend", "Error: Invalid use of CYCLE_TEST command", nullptr},
    {"STATIC_CYCLE_TEST = trend", "", FIELDS(EXPECT_EQ(o.static_cycle_test, 3))},
    {"STATIC_CYCLE_TEST = BOTH", "", FIELDS(EXPECT_EQ(o.static_cycle_test, 2))},
    {"STATIC_CYCLE_TEST = NEVER", "Error: Invalid use of STATIC_CYCLE_TEST command", nullptr},
    {"TREND_CYCLE_TOL = 2.5", "", FIELDS(EXPECT_EQ(o.trend_cycle_tol, 2.5))},
    {"OMITSATSEX = 5 all 100 200\nOMITSATSEX = 6 SPAN 100.7 200", "",
     FIELDS(ASSERT_EQ(o.omit_period_count, 2); EXPECT_EQ(o.omit_periods[0].prn, 5);
            EXPECT_EQ(o.omit_periods[0].scope, 0); EXPECT_EQ(o.omit_periods[0].from, 100.0);
            EXPECT_EQ(o.omit_periods[0].to, 200.0); EXPECT_EQ(o.omit_periods[1].scope, 1);
            EXPECT_EQ(o.omit_periods[1].from, 100.0))},
    {"OMITSATSEX = 5 ALL 100", "Error: Invalid usage of OMITSATSEX command", nullptr},
    {Times(16, "OMITSATSEX = 5 ALL 1 2\n") + "OMITSATSEX = 5 ALL 1 2",
     "Error: Invalid usage of OMITSATSEX command", FIELDS(EXPECT_EQ(o.omit_period_count, 16))},
    {"LOCKTIME_CUTOFF = 6", "", FIELDS(EXPECT_EQ(o.locktime_cutoff, 6.0f))},
    {"RANGE_CUTOFF = 100", "", FIELDS(EXPECT_EQ(o.range_cutoff, 100.0f))},
    {"NAV_TOL = 25", "", FIELDS(EXPECT_EQ(o.nav_tol, 25.0f))},
    {"DUAL_FREQUENCY = on off relative on", "",
     FIELDS(EXPECT_EQ(o.use_pcode, 1); EXPECT_EQ(o.use_l2, 0); EXPECT_EQ(o.iono_model, 1);
            EXPECT_EQ(o.ca_iono_corr, 1))},
    {"DUAL_FREQUENCY = OFF OFF OFF SMOOTHED\nDUAL_FREQUENCY = ON ON FREE", "",
     FIELDS(EXPECT_EQ(o.use_pcode, 1); EXPECT_EQ(o.use_l2, 1); EXPECT_EQ(o.iono_model, 2);
            EXPECT_EQ(o.ca_iono_corr, 2))},
    {"DUAL_FREQUENCY = ON ON ON RAW", "",
     FIELDS(EXPECT_EQ(o.iono_model, 1); EXPECT_EQ(o.ca_iono_corr, 0))},
    {"DUAL_FREQUENCY = ON ON", "Error: Invalid usage of DUAL_FREQUENCY command", nullptr},
    {"SHOTGUN = off", "", FIELDS(EXPECT_EQ(o.shotgun, 0))},
    {"TROPO_MODEL = saas1", "", FIELDS(EXPECT_EQ(o.tropo_model, 2))},
    {"TROPO_MODEL = Black", "", FIELDS(EXPECT_EQ(o.tropo_model, 0))},
    {"TROPO_MODEL = OFF", "", FIELDS(EXPECT_EQ(o.tropo_model, 3))},
    {"TROPO_MODEL = NONE", "Error: Invalid use of TROPO_MODEL command", nullptr},
    {"IONO_DIST = 7500.9", "", FIELDS(EXPECT_EQ(o.iono_dist, 7500))},
    {"L2_SLIP_TOL = 0.5", "", FIELDS(EXPECT_EQ(o.l2_slip_tol, 0.5f))},
    {"USE_DOPPLER = OFF on", "",
     FIELDS(EXPECT_EQ(o.use_doppler[0], 0); EXPECT_EQ(o.use_doppler[1], 1))},
    // One value leaves the code-only switch as it was.
    {"USE_DOPPLER = ON ON\nUSE_DOPPLER = OFF", "",
     FIELDS(EXPECT_EQ(o.use_doppler[0], 0); EXPECT_EQ(o.use_doppler[1], 1))},
    {"UNFIX_DOPPLER = on", "", FIELDS(EXPECT_EQ(o.unfix_doppler, 1))},
    {"GLN_TOFF = on 1 2 3", "",
     FIELDS(EXPECT_EQ(o.gln_toff.on, 1); EXPECT_EQ(o.gln_toff.value, 1.0);
            EXPECT_EQ(o.gln_toff.sd, 2.0); EXPECT_EQ(o.gln_toff.noise, 3.0))},
    {"GLN_TOFF = OFF 1 2 3", "", FIELDS(EXPECT_EQ(o.gln_toff.on, 0))},
    {"GLN_TOFF = ON 1 2", "Error: Invalid usage of GLN_TOFF command", nullptr},
    {"MULTIPATH = ON 30", "",
     FIELDS(EXPECT_EQ(o.multipath.on, 1); EXPECT_EQ(o.multipath.values[0], 30.0);
            EXPECT_EQ(o.multipath.values[1], 0.0); EXPECT_EQ(o.multipath.values[2], 60.0);
            EXPECT_EQ(o.multipath.values[3], 255.0))},
    {"MULTIPATH = on 1 2 3 4 5", "",
     FIELDS(EXPECT_EQ(o.multipath.values[1], 2.0); EXPECT_EQ(o.multipath.values[3], 4.0))},
    {"FF_DOP_TOL = 30", "", FIELDS(EXPECT_EQ(o.ff_dop_tol, 30.0))},
    {"DOP_TOL = 50", "", FIELDS(EXPECT_EQ(o.dop_tol, 50.0))},
    {"COMPUTE_CLOCK = ON RESID", "",
     FIELDS(EXPECT_EQ(o.compute_clock, 1); EXPECT_EQ(o.compute_clock_carrier, 0))},
    {"COMPUTE_CLOCK = on carrier x", "",
     FIELDS(EXPECT_EQ(o.compute_clock, 1); EXPECT_EQ(o.compute_clock_carrier, 1))},
    {"RMS_MODE = new", "", FIELDS(EXPECT_EQ(o.rms_mode, 1))},
    {"RMS_MODE = NEW\nRMS_MODE = OLD", "", FIELDS(EXPECT_EQ(o.rms_mode, 0))},
    {"L2MAIN = on", "", FIELDS(EXPECT_EQ(o.l2_main, 1))},

    // KAR and quick static.
    {"RAPID_TIME = 90.7", "", FIELDS(EXPECT_EQ(o.rapid_time, 90))},
    {"RAPID_CUBE = 2", "",
     FIELDS(EXPECT_EQ(o.rapid_cube[0], 2.0f); EXPECT_EQ(o.rapid_cube[1], 2.0f))},
    {"RAPID_CUBE = 2 3", "", FIELDS(EXPECT_EQ(o.rapid_cube[1], 3.0f))},
    {"RAPID_STEP = 0.05", "", FIELDS(EXPECT_FLOAT_EQ(o.rapid_step, 0.05f))},
    {"RAPID_TOL = 0.9", "", FIELDS(EXPECT_FLOAT_EQ(o.rapid_tol, 0.9f))},
    {"KAR_MAXSV = 5", "", FIELDS(EXPECT_EQ(o.kar_maxsv, 5))},
    {"KAR_RMSKEEPTOL = 0.25", "", FIELDS(EXPECT_EQ(o.kar_rmskeeptol, 0.25f))},
    {"KAR_RMSUSETOL = 0.125", "", FIELDS(EXPECT_EQ(o.kar_rmsusetol, 0.125f))},
    {"KAR_RELTOL = 2", "", FIELDS(EXPECT_EQ(o.kar_reltol, 2.0f))},
    {"KAR_CUBE = 0.5", "", FIELDS(EXPECT_EQ(o.kar_cube[0], 0.5f); EXPECT_EQ(o.kar_cube[1], 0.5f))},
    {"OTF_CUBE = 0.5 0.75", "",
     FIELDS(EXPECT_EQ(o.kar_cube[0], 0.5f); EXPECT_EQ(o.kar_cube[1], 0.75f))},
    {"KAR_TIME = 600", "",
     FIELDS(EXPECT_EQ(o.kar_time[0], 600.0f); EXPECT_EQ(o.kar_time[1], 600.0f))},
    {"KAR_MIN_TIME = 6", "",
     FIELDS(EXPECT_EQ(o.kar_min_time[0], 6.0f); EXPECT_EQ(o.kar_min_time[1], 2.0f))},
    {"KAR_MIN_TIME = 6 3", "", FIELDS(EXPECT_EQ(o.kar_min_time[1], 3.0f))},
    {"KAR_MIN_ADD = 2.5", "", FIELDS(EXPECT_EQ(o.kar_min_add, 2.5))},
    {"KAR_MIN_ADD = inf", "Error: Invalid entry on KAR_MIN_ADD",
     FIELDS(EXPECT_EQ(o.kar_min_add, 2.0))},
    {"KAR_EPOCH_SIZE = 20.9", "",
     FIELDS(EXPECT_EQ(o.kar_epoch_size[0], 20); EXPECT_EQ(o.kar_epoch_size[1], 5))},
    {"KAR_EPOCH_SIZE = 20 3.5", "", FIELDS(EXPECT_EQ(o.kar_epoch_size[1], 3))},
    {"KAR_EPOCH_FILTER = 2", "", FIELDS(EXPECT_EQ(o.kar_epoch_filter, 2.0f))},
    {"KAR_MAX_TIME = 45.9", "", FIELDS(EXPECT_EQ(o.kar_max_time, 45))},
    {"KAR_SEP_TOL = 3", "", FIELDS(EXPECT_EQ(o.kar_sep_tol, 3.0f))},
    {"KAR_REL_TOL = 2", "", FIELDS(EXPECT_EQ(o.kar_rel_tol, 2.0f))},
    {"KAR_RMS_TOL = 0.5", "", FIELDS(EXPECT_EQ(o.kar_rms_tol, 0.5f))},
    {"KAR_MAX_DOP = 9", "", FIELDS(EXPECT_EQ(o.kar_max_dop, 9.0f))},
    {"DO_KAR_L1 = On", "", FIELDS(EXPECT_EQ(o.do_kar_l1, 1))},
    {"KAR_OUTPUT = on\nKAR_OUTPUT = OFF", "", FIELDS(EXPECT_EQ(o.kar_output, 1))},
    {"KAR_L2_NOISE = medium", "", FIELDS(EXPECT_EQ(o.kar_l2_noise, 1))},
    {"KAR_L2_NOISE = auto", "", FIELDS(EXPECT_EQ(o.kar_l2_noise, 4))},
    {"KAR_L2_NOISE = IONO", "", FIELDS(EXPECT_EQ(o.kar_l2_noise, 3))},
    {"KAR_L2_NOISE = LOW", "", FIELDS(EXPECT_EQ(o.kar_l2_noise, 0))},
    {"KAR_L2_NOISE = anything", "", FIELDS(EXPECT_EQ(o.kar_l2_noise, 0))},
    {"KAR_ELEV_MODEL = OFF", "", FIELDS(EXPECT_EQ(o.kar_elev_model, 0))},
    {"ISSUE_KAR_TIME = ON 15", "",
     FIELDS(EXPECT_EQ(o.issue_kar_time.on, 1); EXPECT_EQ(o.issue_kar_time.value, 15.0))},
    {"ISSUE_KAR_TIME = ON", "Error: Invalid usage of ISSUE_KAR_TIME command", nullptr},
    {"ISSUE_KAR_DOP = on 4.5", "",
     FIELDS(EXPECT_EQ(o.issue_kar_dop.on, 1); EXPECT_EQ(o.issue_kar_dop.value, 4.5))},
    {"KAR_TWOSTAGE_SATS = 5.5", "", FIELDS(EXPECT_EQ(o.kar_twostage_sats, 5))},
    {"KAR_DISTANCE = 10", "",
     FIELDS(EXPECT_EQ(o.kar_distance[0], 10.0); EXPECT_EQ(o.kar_distance[1], 40.0))},
    {"KAR_DISTANCE = 10 20", "", FIELDS(EXPECT_EQ(o.kar_distance[1], 20.0))},
    {"KAR_USE_DIST = ON 12 30", "",
     FIELDS(EXPECT_EQ(o.kar_use_dist.on, 1); EXPECT_EQ(o.kar_use_dist.distance[0], 12.0);
            EXPECT_EQ(o.kar_use_dist.distance[1], 30.0))},
    {"KAR_USE_DIST = ON 12", "Error: Invalid usage of KAR_USE_DIST command", nullptr},
    {"KAR_IONO_DIST = 12.5", "", FIELDS(EXPECT_EQ(o.kar_iono_dist, 12500.0))},
    {"USERKAR = 2000 reverse\nUSERKAR = 3000.5 Both", "",
     FIELDS(ASSERT_EQ(o.user_kar_count, 2); EXPECT_EQ(o.user_kar[0].time, 2000.0);
            EXPECT_EQ(o.user_kar[0].direction, 1); EXPECT_EQ(o.user_kar[0].used, 0);
            EXPECT_EQ(o.user_kar[1].direction, 2))},
    {"USERKAR = 2000 SIDEWAYS", "Error: Invalid usage of USERKAR command", nullptr},
    {"USERKAR = 2000", "Error: Invalid usage of USERKAR command", nullptr},
    {Times(32, "USERKAR = 1 FORWARD\n") + "USERKAR = 1 FORWARD",
     "Error: Invalid usage of USERKAR command", FIELDS(EXPECT_EQ(o.user_kar_count, 32))},
    {"KAR_STATIC = on", "", FIELDS(EXPECT_EQ(o.kar_static, 1))},
    {"KAR_EXACT_INTERVAL = on", "", FIELDS(EXPECT_EQ(o.kar_exact_interval, 1))},
    {"KAR_COV_L2 = on", "",
     FIELDS(EXPECT_EQ(o.kar_cov_l2.on, 1); EXPECT_EQ(o.kar_cov_l2.scale, 3.0);
            EXPECT_EQ(o.kar_cov_l2.offset, 0.2))},
    {"KAR_COV_L2 = ON 4 0.5", "",
     FIELDS(EXPECT_EQ(o.kar_cov_l2.scale, 4.0); EXPECT_EQ(o.kar_cov_l2.offset, 0.5))},
    {"KAR_DIST_WEIGHT = on", "", FIELDS(EXPECT_EQ(o.kar_dist_weight, 1))},
    {"KAR_STRICT_TOL = on off", "",
     FIELDS(EXPECT_EQ(o.kar_strict_tol[0], 1); EXPECT_EQ(o.kar_strict_tol[1], 0))},
    {"KAR_STRICT_TOL = ON", "Error: Invalid usage of KAR_STRICT_TOL command", nullptr},
    {"KAR_FAST = ON ON\nKAR_FAST = on", "",
     FIELDS(EXPECT_EQ(o.kar_fast[0], 1); EXPECT_EQ(o.kar_fast[1], 0))},
    {"KAR_REFINE = on", "", FIELDS(EXPECT_EQ(o.kar_refine, 1))},
    {"KAR_MANUAL_RESET = on", "", FIELDS(EXPECT_EQ(o.kar_manual_reset, 1))},

    // Fixed static.
    {"FIX_CUBE = NORMAL 1.0 2.0 3", "",
     FIELDS(EXPECT_EQ(o.fix_cube.mode, 0); EXPECT_EQ(o.fix_cube.values[0], 0.0))},
    {"FIX_CUBE = autoreduce", "", FIELDS(EXPECT_EQ(o.fix_cube.mode, 1))},
    {"FIX_CUBE = user 1 2", "",
     FIELDS(EXPECT_EQ(o.fix_cube.mode, 2); EXPECT_EQ(o.fix_cube.values[0], 1.0);
            EXPECT_EQ(o.fix_cube.values[1], 2.0))},
    {"FIX_CUBE = USER 1.0", "Error: Invalid usage of FIX_CUBE command",
     FIELDS(EXPECT_EQ(o.fix_cube.mode, 2))},
    {"FIX_CUBE = BIG", "Error: Invalid usage of FIX_CUBE command", nullptr},
    {"FIX_L2_NOISE = iono", "", FIELDS(EXPECT_EQ(o.fix_l2_noise, 3))},
    {"FIX_L2_NOISE = AUTO\nFIX_L2_NOISE = NORMAL 2", "", FIELDS(EXPECT_EQ(o.fix_l2_noise, 0))},
    {"FIX_IONO_DIST = 12.5 0", "", FIELDS(EXPECT_EQ(o.fix_iono_dist, 12500.0))},
    {"FIX_IONO_DIST = 1e306", "Error: Invalid entry on FIX_IONO_DIST", nullptr},
    {"FIX_CORRECT_SLIP = off", "", FIELDS(EXPECT_EQ(o.fix_correct_slip, 0))},
    {"FIX_REFINE = on", "", FIELDS(EXPECT_EQ(o.fix_refine, 1))},
    {"FIX_STRICT = ON ON\nFIX_STRICT = ON", "",
     FIELDS(EXPECT_EQ(o.fix_strict[0], 1); EXPECT_EQ(o.fix_strict[1], 0))},
    {"FIX_REL_TOL = 1.5 2.5", "",
     FIELDS(EXPECT_EQ(o.fix_rel_tol.on, 1); EXPECT_EQ(o.fix_rel_tol.single_frequency, 1.5);
            EXPECT_EQ(o.fix_rel_tol.dual_frequency, 2.5))},
    {"FIX_REL_TOL = 1.5", "Error: Invalid entry on FIX_REL_TOL", nullptr},
};

// Number values read from their start, and refused when they hold no number
// at all (each keyword with its own message), also where a keyword reads
// several numbers; a refused line stores nothing. A value of blanks only is
// no value: the line has none.
const KeywordCase kNumberCases[] = {
    {"ELEV_MASK = abc", "Error: Invalid entry on ELEV_MASK", FIELDS(EXPECT_EQ(o.elev_mask, 10))},
    {"ELEV_MASK = 20abc", "", FIELDS(EXPECT_EQ(o.elev_mask, 20))},
    {"ELEV_MASK = 10abc", "", FIELDS(EXPECT_EQ(o.elev_mask, 10))},
    {"ELEV_MASK = ", "Error: Not enough arguments for ELEV_MASK in (configuration text)",
     FIELDS(EXPECT_EQ(o.elev_mask, 10))},
    {"ELEV_MASK =  5", "", FIELDS(EXPECT_EQ(o.elev_mask, 5))},
    {"ELEV_MASK = -", "Error: Invalid entry on ELEV_MASK", FIELDS(EXPECT_EQ(o.elev_mask, 10))},
    {"ELEV_MASK = .", "Error: Invalid entry on ELEV_MASK", FIELDS(EXPECT_EQ(o.elev_mask, 10))},
    {"ELEV_MASK = +.5", "", FIELDS(EXPECT_EQ(o.elev_mask, 0))},  // its integer part
    {"ELEV_MASK = 1e3", "", FIELDS(EXPECT_EQ(o.elev_mask, 1000))},
    {"ELEV_MASK = nan", "Error: Invalid entry on ELEV_MASK", FIELDS(EXPECT_EQ(o.elev_mask, 10))},
    // One reader of each kind.
    {"START_TIME = abc", "Error: Invalid entry on START_TIME",
     FIELDS(EXPECT_EQ(o.start_time, 0.0))},
    {"RANGE_SD = abc", "Error: Invalid entry on RANGE_SD", FIELDS(EXPECT_EQ(o.range_sd, 3.0f))},
    {"KAR_MAXSV = -", "Error: Invalid entry on KAR_MAXSV", FIELDS(EXPECT_EQ(o.kar_maxsv, 3))},
    {"KAR_MAXSV = 1e3", "", FIELDS(EXPECT_EQ(o.kar_maxsv, 1))},  // an integer stops at the 'e'
    {"KAR_IONO_DIST = km", "Error: Invalid entry on KAR_IONO_DIST",
     FIELDS(EXPECT_EQ(o.kar_iono_dist, 15000.0))},
    {"END_TIME = end", "Error: Invalid entry on END_TIME", FIELDS(EXPECT_EQ(o.end_time, 1e6))},
    {"BASE_SAT = G07", "Error: Invalid entry on BASE_SAT",
     FIELDS(EXPECT_EQ(o.base_sat, kLegacyNoBaseSat))},
    {"REMOTE_SD = x", "Error: Invalid entry on REMOTE_SD", FIELDS(EXPECT_EQ(o.remote_sd, 100.0f))},
    {"MASTER_POS = 1 0 0 2 0 0 abc", "Error: Invalid entry on MASTER_POS",
     FIELDS(EXPECT_EQ(o.master.flags, 0))},
    {"MASTER_POS = 1 0 0 2 0 0 5 x", "Error: Invalid entry on MASTER_POS",
     FIELDS(EXPECT_EQ(o.master.flags, 0))},
    {"MASTER_ANT = x", "Error: Invalid entry on MASTER_ANT",
     FIELDS(EXPECT_EQ(o.master.antenna_height, 0.0f))},
    {"MASTER_ANT = 1.5 x", "Error: Invalid entry on MASTER_ANT",
     FIELDS(EXPECT_EQ(o.master.antenna_height, 0.0f))},
    {"WRITE_IONO = G05", "Error: Bad satellite number in write iono",
     FIELDS(EXPECT_EQ(o.write_iono, 0))},
    {"ISSUE_KAR_TIME = ON x", "Error: Invalid usage of ISSUE_KAR_TIME command",
     FIELDS(EXPECT_EQ(o.issue_kar_time.on, 0))},
    // Several numbers: a value given where a number is read must hold one.
    {"INTERVAL = x", "Error: Invalid entry on INTERVAL", FIELDS(EXPECT_EQ(o.interval[0], 0.0f))},
    {"KAR_CUBE = 1.2 x", "Error: Invalid entry on KAR_CUBE",
     FIELDS(EXPECT_EQ(o.kar_cube[0], 0.8f))},
    {"KAR_MIN_TIME = 6 x", "Error: Invalid entry on KAR_MIN_TIME",
     FIELDS(EXPECT_EQ(o.kar_min_time[0], 8.0f))},
    {"KAR_EPOCH_SIZE = 20 .", "Error: Invalid entry on KAR_EPOCH_SIZE",
     FIELDS(EXPECT_EQ(o.kar_epoch_size[0], 30))},
    {"TIME_CORR = 1 -", "Error: Invalid use of TIME_CORR command",
     FIELDS(EXPECT_EQ(o.time_corr[0], 0.0))},
    {"RMS_TOL = 0.2 x 12", "Error: Invalid use of RMS_TOL command",
     FIELDS(EXPECT_EQ(o.rms_tol[0], 0.1f))},
    {"OMIT_SATS = 5 x", "Error: Invalid entry on OMIT_SATS", FIELDS(EXPECT_EQ(o.omit_sats[0], 0))},
    {"TIMERANGE = RANGE 100 x 1", "Error: Invalid entry on TIMERANGE",
     FIELDS(EXPECT_EQ(o.start_time, 0.0))},
    {"NOWRITE_HIGH = ON x 1", "Error: Invalid usage of NOWRITE_HIGH command",
     FIELDS(EXPECT_EQ(o.nowrite_high.on, 0))},
    {"SKIP_EPOCH = ON MASTER x", "Error: Invalid usage of SKIP_EPOCH command",
     FIELDS(EXPECT_EQ(o.skip_epoch[0], 0))},
    {"SKIP_EPOCH = OFF MASTER x", "", nullptr},  // nothing is read unless ON
    {"FIX_AMB = x 1.5", "Error: PRN out of range on FIX_AMB",
     FIELDS(EXPECT_EQ(o.fixed_amb_count, 0))},
    {"FIX_AMB = 5 x", "Error: Invalid entry on FIX_AMB", FIELDS(EXPECT_EQ(o.fixed_amb_count, 0))},
    {"OMITSATSEX = 5 ALL x 10", "Error: Invalid usage of OMITSATSEX command",
     FIELDS(EXPECT_EQ(o.omit_period_count, 0))},
    // This dialect reads the three numbers also with OFF.
    {"GLN_TOFF = OFF 1 x 2", "Error: Invalid usage of GLN_TOFF command",
     FIELDS(EXPECT_EQ(o.gln_toff.value, 0.0))},
    {"MULTIPATH = ON 30 x", "Error: Invalid entry on MULTIPATH",
     FIELDS(EXPECT_EQ(o.multipath.on, 0))},
    {"KAR_USE_DIST = ON 5 x", "Error: Invalid usage of KAR_USE_DIST command",
     FIELDS(EXPECT_EQ(o.kar_use_dist.distance[0], 0.0))},
    {"USERKAR = later FORWARD", "Error: Invalid usage of USERKAR command",
     FIELDS(EXPECT_EQ(o.user_kar_count, 0))},
    {"KAR_COV_L2 = ON x", "Error: Invalid entry on KAR_COV_L2",
     FIELDS(EXPECT_EQ(o.kar_cov_l2.on, 0))},
    {"FIX_CUBE = USER x 1.9", "Error: Invalid usage of FIX_CUBE command",
     FIELDS(EXPECT_EQ(o.fix_cube.values[0], 0.0))},
    {"FIX_REL_TOL = x 2.5", "Error: Invalid entry on FIX_REL_TOL",
     FIELDS(EXPECT_EQ(o.fix_rel_tol.on, 0))},
};

#undef FIELDS

// Runs the rows about values that hold no number, or only begin with one. The field checks here
// mostly compare with the value a field has before its keyword is read, such as 10 for elev_mask,
// and so prove that a refused line left it alone. These rows do not feed the keyword list of the
// table test, so a keyword that appears only here would be missing there.
TEST(LegacyKeywords, NumberValuesWithoutANumberAreRefused) {
  // Rows are taken by reference because each holds a std::string that a copy would duplicate for
  // nothing.
  for (const KeywordCase& c : kNumberCases) {
    // Failures in this pass of the loop are reported with the row's text, without which they would
    // all point at the same few lines. The whole text is shown, as the rows of this table are
    // short. The trace ends with the loop body, so it cannot leak into the next row.
    SCOPED_TRACE(c.text);
    // A new parse for each row keeps the fields set by one row out of the next. That matters here,
    // where most checks expect a field to be untouched: a value left over from "ELEV_MASK = 20abc"
    // would spoil the later rows that expect 10. The added "\n" ends the last line of the text.
    const auto p = ParseText(c.text + "\n");
    // The result follows from the message, so a row cannot contradict itself. "ELEV_MASK = 20abc"
    // has the message "" and must give 0; "ELEV_MASK = abc" has a text and must give -1.
    EXPECT_EQ(p.result, c.message[0] == '\0' ? 0 : -1);
    // Compared for accepted rows too, where it must be empty: a line that is read but still leaves
    // an error text fails its row. The comparison covers the full text, so a change in the wording
    // of a message has to be made here as well.
    EXPECT_EQ(p.error, c.message);
    // Runs whatever the result was, since the rows with a message are the ones whose fields must
    // be shown unchanged. The expectations above are EXPECT and not ASSERT for the same reason: a
    // wrong message does not hide a wrong field, and one bad row does not stop the rest.
    if (c.check != nullptr) c.check(*p.options);
  }
}

// Takes the main table through the same steps as the number rows. Many texts here have several
// lines, where the earlier ones prepare the state that the last one meets: twelve correction files
// before the thirteenth, or RMS_TOL with four values before a line with five, which must leave the
// fourth at 0.75.
TEST(LegacyKeywords, EachKeywordReadsChecksAndReports) {
  // The order of the rows has no effect on the outcome, so new ones can stand beside the keyword
  // they belong to.
  for (const KeywordCase& c : kCases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    // The rows made with Times end in a line without "\n", like the simple ones, so the same
    // ending fits them all.
    const auto p = ParseText(c.text + "\n");
    // Every refusal in the table is expected to give the same -1, whether the value is malformed,
    // out of range or one entry too many. The result alone therefore does not show which check
    // refused the line.
    EXPECT_EQ(p.result, c.message[0] == '\0' ? 0 : -1);
    // This is what tells the refusals apart. TIMERANGE, for instance, has three: an invalid entry
    // for "SOME 1 2 1", invalid begin/end times for a start of -1, and missing begin/end times
    // when the last value is 3.
    EXPECT_EQ(p.error, c.message);
    // After a failure the fields can still hold something worth checking. Lines before the bad one
    // keep their effect, so the count stays at 12 after a thirteenth FIX_AMB. A refused line may
    // also have stored a part of itself: "FIX_CUBE = USER 1.0" is refused for its missing value,
    // yet the mode is expected to be 2 afterwards.
    if (c.check != nullptr) c.check(*p.options);
  }
}

// The keyword that a case's first line names.
std::string KeywordOf(const std::string& text) {
  // Collects the name in the form the table stores it, without blanks and in capitals, so that it
  // can be compared with the table's own entries: "DATUM = ED50 x\nDATUM = ED`50" gives "DATUM".
  std::string keyword;
  // Stops before the first '=', which keeps values and later lines out of the name. A text without
  // '=' would be taken whole, because find then returns npos and substr reads to the end; each row
  // of kCases has one.
  for (char ch : text.substr(0, text.find('='))) {
    // Drops the blank that stands between the name and the '='. Only the space character is
    // skipped, so a tab in a row's text would become part of the name and match no table entry.
    if (ch == ' ') continue;
    // Capitals are made by arithmetic on the letters a to z, so the program's locale plays no
    // part; digits and '_' pass unchanged, as in "KAR_COV_L2". The cast is needed because the
    // arithmetic gives an int: 'm' is 109 - 97 + 65 = 77, which is 'M'.
    keyword += static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
  }
  // An empty name would come back for a text that begins with '='. The table test would then
  // report it as an expected keyword that the table lacks.
  return keyword;
}

// The table holds the 116 keywords that the cases above read and the 45
// accepted without effect, each once.
TEST(LegacyKeywords, TheTableHoldsExactlyTheDialect) {
  // Starts from the keywords accepted without effect, as they have no row in kCases that could
  // name them. The set holds each name once, so a keyword listed there that also gets a row counts
  // a single time and makes the total below fall short.
  std::set<std::string> expected(std::begin(legacy_cfg_test::kIgnored),
                                 std::end(legacy_cfg_test::kIgnored));
  // Most keywords have several rows, and the set folds them into one entry. Only presence matters
  // here; whether the rows are right is the other test's work.
  for (const KeywordCase& c : kCases) expected.insert(KeywordOf(c.text));
  // Guards the list of expectations itself: 116 + 45 = 161. If a keyword vanished both from the
  // table and from the rows, the comparison of the two sets would still succeed, and only this
  // count would show the loss. Adding or removing a keyword means changing this number on purpose.
  EXPECT_EQ(expected.size(), 161u);
  // Filled from the parser's table entry by entry, so that duplicates can be noticed on the way
  // in.
  std::set<std::string> table;
  // The loop variable has to be a reference. The address of `k` is compared with what the lookup
  // returns, and the address of a copy would never match.
  for (const cfg_keyword& k : kLegacyKeywords) {
    // insert reports false in `second` when the name is already there. Without this check a
    // keyword entered twice would go unseen, because the set keeps one of the two and still equals
    // the expected set.
    EXPECT_TRUE(table.insert(k.keyword).second) << k.keyword << " twice";
    // The lookup must return this very entry and not merely one of the same name. It proves that
    // each entry can be reached; if the search relied on an order that the table does not keep,
    // some entries would fail here although the table is complete.
    EXPECT_EQ(find_keyword(k.keyword), &k);
  }
  // Works in both directions: a table entry without a row or a place among the ignored keywords
  // fails, and so does a row whose keyword the table lacks. Sets are sorted, so the order of the
  // table does not matter.
  EXPECT_EQ(table, expected);
  // ELEV_MASK is in the table, so null here shows that the lookup compares letters exactly and
  // that a failed search returns null. A caller has to convert the key to capitals before it asks.
  EXPECT_EQ(find_keyword("elev_mask"), nullptr);  // keys arrive upper-cased
}

}  // namespace
