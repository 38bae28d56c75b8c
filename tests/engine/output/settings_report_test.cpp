// The summary file's line writers and banner, and the settings report with
// DETAILED_SUM off and on: every block, the lines that depend on the
// processing mode, KAR and GLONASS, and the values as the .cfg gave them.
#include "engine/output/settings_report.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/output/summary_lines.h"
#include "engine/settings/cfg_codes.h"
#include "tests/engine/output/output_test_context.h"
#include "tests/support/decimal_comma_locale.h"

namespace {

using output_test::HostWords;
using test_support::ContainsInOrder;

// The expected rule line, compared byte for byte in the banner and report tests. It includes the
// leading "; " and the line end, so expected texts join it without adding either.
constexpr const char* kHyphens =
    "; -------------------------------------------------------------------------\n";

// Adds nothing to the fixture but a suite name of its own. These tests use Capture alone and never
// call Apply, so the line writers are exercised without any configuration.
class SummaryLines : public output_test::OutputTest {};

// Pins the line layout: a semicolon and three blanks, the label padded with blanks to 15
// characters, then a colon, a blank and the value. "Direction" has 9 characters and so gets 6
// blanks before the colon, while a label of 15 or more gets none.
TEST_F(SummaryLines, ExactTexts) {
  const std::string text = Capture([](std::FILE* f) {
    WriteTextLine(f, "Direction", "FORWARD");
    WriteTextLine(f, "Static Initial.", "Float");     // exactly 15 characters
    WriteTextLine(f, "A label of 19 chars", "kept");  // longer: not cut
    // Any non-zero value counts as Yes, which is why -1 is tried beside 1. The optional note
    // follows after a comma and a blank; an empty note and a null one both leave the line without
    // the comma.
    WriteYesNoLine(f, "Use Glonass", 0);
    WriteYesNoLine(f, "Use Doppler", -1);
    WriteYesNoLine(f, "Use KAR", 1, "(Manual Only)");
    WriteYesNoLine(f, "Use KAR", 1, "");
    WriteYesNoLine(f, "Use KAR", 0, nullptr);
    // The arguments after the value are the number of decimals and the unit. The blank before the
    // unit is written even when the unit is empty, so the base satellite line ends in "7 " with a
    // trailing blank.
    WriteNumberLine(f, "Data Interval", 1.0, 2, "s");
    WriteNumberLine(f, "Base Satellite", 7, 0, "");
    WriteNumberLine(f, "Carrier Rej Tol", 0.12f, 4, "m");  // 0.119999997 widened
    // -0.0625 is exact in binary and lies halfway between -0.062 and -0.063 at three decimals. The
    // expected text takes the even last digit, -0.062, so a formatter that rounds halves away from
    // zero would fail here.
    WriteNumberLine(f, "Initial Density", -0.0625, 3, "m^2/s");
  });
  // The whole captured file is compared at once, so a stray blank, a missing line end or an extra
  // line from one writer fails the test as surely as a wrong value.
  EXPECT_EQ(text,
            ";   Direction      : FORWARD\n"
            ";   Static Initial.: Float\n"
            ";   A label of 19 chars: kept\n"
            ";   Use Glonass    : No\n"
            ";   Use Doppler    : Yes\n"
            ";   Use KAR        : Yes, (Manual Only)\n"
            ";   Use KAR        : Yes\n"
            ";   Use KAR        : No\n"
            ";   Data Interval  : 1.00 s\n"
            ";   Base Satellite : 7 \n"
            ";   Carrier Rej Tol: 0.1200 m\n"
            ";   Initial Density: -0.062 m^2/s\n");
}

// The two start kinds differ only in the line before the first rule: kSemicolonLine writes ";" and
// a line end, kEmptyLine a bare line end. The title then stands between two rules, behind a
// semicolon and four blanks.
TEST_F(SummaryLines, Banners) {
  const std::string text = Capture([](std::FILE* f) {
    WriteBanner(f, "Configuration and processing settings", BannerStart::kSemicolonLine);
    WriteBanner(f, "Program finished, return status", BannerStart::kEmptyLine);
  });
  EXPECT_EQ(text, std::string(";\n") + kHyphens + ";    Configuration and processing settings\n" +
                      kHyphens + "\n" + kHyphens + ";    Program finished, return status\n" +
                      kHyphens);
  // Checks the literal itself: 2 + 73 + 1 = 76 characters. The comparisons with the writers'
  // output show only that both sides agree, while this fixes the width in numbers and catches a
  // literal edited by accident.
  EXPECT_EQ(std::string(kHyphens).size(), 2u + 73u + 1u);  // "; ", 73 hyphens, line end
  // No file: the writers return without writing.
  WriteBanner(nullptr, "x", BannerStart::kEmptyLine);
  // There is no result to compare for these null calls; the test passes if they come back. The
  // other arguments are valid, so the file pointer is the only thing the writers have to guard
  // against.
  WriteTextLine(nullptr, "x", "y");
  WriteYesNoLine(nullptr, "x", 1, "z");
  WriteNumberLine(nullptr, "x", 1.0, 1, "m");
}

// C's printf family takes the decimal sign from the current locale, so 4.5 could come out as "4,5"
// under a host's regional settings. The summary text must keep the point whatever locale the host
// program has set.
TEST_F(SummaryLines, NumbersIgnoreTheHostLocale) {
  test_support::DecimalCommaLocale comma;
  // Without such a locale on the machine the check would pass while proving nothing, so the test
  // is reported as skipped instead.
  if (!comma.Active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
  const std::string text =
      Capture([](std::FILE* f) { WriteNumberLine(f, "Locktime Cutoff", 4.5, 1, "s"); });
  // Only the writing has to run under the comma locale. It is put back before the comparison so
  // that the check and its failure message do not depend on it.
  comma.Restore();
  EXPECT_EQ(text, ";   Locktime Cutoff: 4.5 s\n");
}

// Two masters (one with an antenna profile), the remote, four alternate
// files; the positions' texts are the .cfg's degrees, minutes and seconds,
// the heights the marks' plus the antenna heights.
constexpr const char* kStations =
    "MASTER_FILE=base1.rvx\nMASTER_POS=45 30 0 -73 35 0 50\nMASTER_ANT=1.5\n"
    "MASTER_INDEX=1\nMASTER_FILE=base2.rvx\nMASTER_POS=-33 52 30.5 151 12 45.25 20.25\n"
    "MASTER_ANT=1.25 0 0 0 TRM*55971.00 1\n"
    "REMOTE_FILE=rover.rvx\nREMOTE_ANT=1.8\n";
// The entries cover the states the report can print: SP3 switched on, EPP disabled, a clock file
// that is ignored although it is ON, and one ION file each way, to tell "ignored" from "disabled"
// once the IONEX model is in use. The report prints the type ION as IONEX.
constexpr const char* kAltFiles =
    "ALT_FILE=orbits.sp3 SP3 ON\nALT_FILE=extra.epp EPP DISABLE\n"
    "ALT_FILE=clocks.clk CLK ON\nALT_FILE=maps.ion ION ON\nALT_FILE=old.ion ION OFF\n";

// Runs the report on a context configured by Apply. A test may change a setting directly
// afterwards and call Report again; a second Apply would reset the context and lose that change.
class SettingsReport : public output_test::OutputTest {
 protected:
  // WriteSettingsReport takes no file argument and writes to the data set's summaryFile, so the
  // capture file is lent to it for the call. The pointer must go back to null inside the callback,
  // because Capture closes the file right after it and a later report would otherwise write to a
  // closed file. Each call truncates the same capture file, so the text returned is that of one
  // report.
  std::string Report() {
    return Capture([this](std::FILE* f) {
      Context().dataSet.summaryFile = f;
      WriteSettingsReport(Context());
      Context().dataSet.summaryFile = nullptr;
    });
  }
};

// DETAILED_SUM=OFF keeps the project settings block alone. The whole text is compared here, which
// also proves that no line of the detailed blocks slips in.
TEST_F(SettingsReport, WithoutDetailsEndsAfterTheAlternateFiles) {
  // Each word is set to a value that shows in the text: 2 for dual frequency, static 1 for Fixed,
  // KAR 2 for "(Manual Only)" and GLONASS 1 for Yes.
  HostWords words;
  words.processing = 2;
  words.staticMode = 1;
  words.kar = 2;
  words.glonass = 1;
  ASSERT_EQ(
      Apply(std::string("DETAILED_SUM=OFF\nPROCESS_DIR=REVERSE\n") + kStations + kAltFiles, words),
      0)
      << GetLastErrorText();
  // Worked heights: 50 + 1.5 gives 51.500 for the first master and 20.25 + 1.25 gives 21.500 for
  // the second. The master without a profile prints as Generic, and the star in TRM*55971.00 comes
  // out as a blank. Both ION files read Ignored at first, whatever their ON or OFF.
  EXPECT_EQ(Report(),
            std::string(";\n") + kHyphens + ";    Configuration and processing settings\n" +
                kHyphens +
                ";\n"
                "; Project settings:\n"
                ";                    #  Antenna Type         AntHgt FileName...........\n"
                ";   Master Info    : 01 Generic               1.500 base1.rvx\n"
                ";   Master Info    : 02 TRM 55971.00          1.250 base2.rvx\n"
                ";   Remote Info    :    Generic               1.800 rover.rvx\n"
                ";   Master Position: 01  45 30 00.00000  -73 35 00.00000   51.500 \n"
                ";   Master Position: 02 -33 52 30.50000  151 12 45.25000   21.500 \n"
                ";   Direction      : REVERSE\n"
                ";   Process Mode   : Dual frequency carrier phase\n"
                ";   Static Initial.: Fixed\n"
                ";   Use KAR        : Yes, (Manual Only)\n"
                ";   Use Glonass    : Yes\n"
                ";   Alternate File : SP3   Enabled  orbits.sp3\n"
                ";   Alternate File : EPP   Disabled extra.epp\n"
                ";   Alternate File : CLK   Ignored  clocks.clk\n"
                ";   Alternate File : IONEX Ignored  maps.ion\n"
                ";   Alternate File : IONEX Ignored  old.ion\n"
                ";\n");

  // With the IONEX model in use (the start-up found the maps) an IONEX
  // file is enabled or disabled by its entry; a clock file stays ignored.
  Context().settings.sfIonoMode = kSfIonoModeIonex;
  // Only the setting changed since the last report, so the same two ION entries now follow their
  // own switch: maps.ion was ON, old.ion OFF.
  EXPECT_TRUE(ContainsInOrder(Report(), {";   Alternate File : CLK   Ignored  clocks.clk\n",
                                         ";   Alternate File : IONEX Enabled  maps.ion\n",
                                         ";   Alternate File : IONEX Disabled old.ion\n"}));

  // No summary file: nothing is written and nothing fails.
  WriteSettingsReport(Context());
}

// Covers how the host's words and the .cfg combine into the mode lines. The KAR line must show the
// outcome of both, not the word the host passed.
TEST_F(SettingsReport, ModeLinesFromTheHostWords) {
  // Each row holds the host's words, extra .cfg text and three fragments for the process mode,
  // static start and KAR lines. The KAR fragments end with the line end, so a "Yes, (Manual Only)"
  // would not match a plain Yes.
  const struct {
    std::uint32_t processing, staticMode, kar;
    const char* cfg;
    const char* lines[3];
  } cases[] = {
      {0, 0, 0, "", {"Process Mode   : C/A code only\n", "Float\n", "Use KAR        : No\n"}},
      {1,
       1,
       1,
       "",
       {"Process Mode   : Single frequency carrier phase\n", "Fixed\n", "Use KAR        : Yes\n"}},
      {3, 0, 0, "", {"Process Mode   : Occupation mode\n", "Float\n", "Use KAR        : No\n"}},
      // KAR as the run does it: code-only processing keeps it off whatever
      // the host asks; DO_KAR_L1 turns it on.
      {0, 0, 1, "", {"C/A code only\n", "Float\n", "Use KAR        : No\n"}},
      {1, 0, 0, "DO_KAR_L1=ON\n", {"Single frequency", "Float\n", "Use KAR        : Yes\n"}},
  };
  for (const auto& c : cases) {
    // The trace number packs the three words into decimal digits, so row {1, 1, 1} reads 111 and
    // row {0, 0, 1} reads 1. It differs for every row of the table.
    SCOPED_TRACE(c.processing * 100 + c.staticMode * 10 + c.kar);
    HostWords words;
    words.processing = c.processing;
    words.staticMode = c.staticMode;
    words.kar = c.kar;
    // Apply resets the context first, so DO_KAR_L1 or a mode from one row cannot carry over into
    // the next.
    ASSERT_EQ(Apply(std::string(kStations) + c.cfg, words), 0) << GetLastErrorText();
    // "Static Initial.: " stands as a fragment of its own so that the bare "Float" or "Fixed"
    // after it is looked for from that line on.
    EXPECT_TRUE(ContainsInOrder(Report(), {c.lines[0], "Static Initial.: ", c.lines[1], c.lines[2],
                                           "Use Glonass    : No\n"}));
  }
}

// Every block of the detailed report with values chosen so that each line
// shows where it comes from.
constexpr const char* kDetailed =
    "DATUM=LOCAL\nELEV_MASK=12.5\nINTERVAL=0.5\nFIX_INTERVAL=15\n"
    "TIMERANGE=RANGE 345600 349200 1\nSPLIT_SS=ON 2.5\nBASE_SAT=7\nOMIT_SATS=12 31\n"
    "OMITSATSEX=5 ALL 0 0\nOMITSATSEX=9 SPAN 1000 2000\nLOCKTIME_CUTOFF=3.5\n"
    "DYNAMICS=ON MEDIUM\nCYCLE_TEST=BOTH\nCYCLE_TOL=2.5\nSTATIC_SLIP_TOL=0.3\nSHOTGUN=ON\n"
    "WRITE_BAD_EPOCHS=OFF\nNOWRITE_HIGH=ON 3 0.5\nOUTPUT_MODE=EXTENDED\nWRITE_RESIDUALS=OFF\n"
    "WRITE_SLIP_MSG=ON\nRANGE_SD=2.5\nPHASE_SD=0.03\nPHASE_RATE_SD=0.5\nPCODE_SD=1.5\n"
    "RMS_TOL=0.12 8 9 2.5\nDOPPLER_TOL=3\nDUAL_FREQUENCY=ON ON RELATIVE SMOOTHED\n"
    "IONO_DIST=12\nL2_SLIP_TOL=0.25\nL2_LOCKTIME=ON\nKAR_MIN_TIME=8 3\nKAR_MIN_ADD=1.5\n"
    "KAR_COV_L2=ON 2.5 0.2\nKAR_MAX_TIME=20\nKAR_DISTANCE=15 30\nKAR_USE_FAR=ON\n"
    "KAR_STATIC=ON\nISSUE_KAR_TIME=ON 5\nKAR_STRICT_TOL=ON OFF\nKAR_DIST_WEIGHT=ON\n"
    "KAR_REFINE=ON\nKAR_MAX_DOP=7.5\nISSUE_KAR_DOP=ON 4\nKAR_EPOCH_FILTER=2\n"
    "KAR_EXACT_INTERVAL=ON\nKAR_EPOCH_SIZE=30 10\nKAR_L2_NOISE=AUTO\nKAR_IONO_DIST=25\n"
    "USERKAR=3600 REVERSE RESET\nUSERKAR=7200 FORWARD\nGLN_TOFF=ON 5 2 7\n";

// DETAILED_SUM is not given here, so this also relies on the details being on by default. Where a
// KAR key carries two numbers, the dual-frequency run shows the second: KAR_MIN_TIME=8 3 gives
// 3.00 minutes, KAR_DISTANCE=15 30 gives 30.00 km and KAR_EPOCH_SIZE=30 10 gives 10.0 s.
TEST_F(SettingsReport, DetailedDualFrequencyKarGlonass) {
  HostWords words;
  words.processing = 2;
  words.kar = 1;
  words.glonass = 1;
  ASSERT_EQ(Apply(std::string(kDetailed) + kStations + kAltFiles, words), 0) << GetLastErrorText();
  const std::string report = Report();
  // The list starts with the last alternate file, where the short report ends, to show that the
  // detailed blocks follow it. RMS_TOL=0.12 8 9 2.5 spreads over four lines: carrier 0.1200 m, C/A
  // 8.00 m, P-code 9.00 m and 2.5 ppm. A line missing from this list would not be noticed if the
  // writer added it in between.
  EXPECT_TRUE(ContainsInOrder(
      report, {";   Alternate File : IONEX Ignored  old.ion\n",
               ";\n; General Options:\n",
               ";   Elevation Mask : 12.5 degrees\n",
               ";   Data Interval  : 0.50 s\n",
               ";   Fixed Interval : 15.00 s\n",
               ";   Time Range     : From 345600.0 to 349200.0 s\n",
               ";   Datum          : LOCAL using conversion 'WGS84 to LOCAL (test)'\n",
               ";   Split Static   : Yes, (Time tolerance 2.50 seconds)\n",
               ";\n; Advanced Options:\n",
               ";   Base Satellite : 7 \n",
               ";   Omit Satellite : Prn 12 for entire time range\n",
               ";   Omit Satellite : Prn 31 for entire time range\n",
               ";   Omit Satellite : Prn 5 for entire time range\n",
               ";   Omit Satellite : Prn 9 from 1000.0 to 2000.0 s\n",
               ";   Model Tropo.   : Yes, using Saastamoinen model\n",
               ";   Locktime Cutoff: 3.5 s\n",
               ";   Use Doppler    : Yes\n",
               ";   Dynamics Model : Yes, MEDIUM dynamics\n",
               ";   Cycle slip checking:\n",
               ";     Doppler      : Yes, using 2.5 cycle tolerance\n",
               ";     Locktime     : Yes\n",
               ";     Static tol.  : 0.30 cycles\n",
               ";     Save ambig.  : Yes, (on satellite drop-out)\n",
               ";   Bad data control:\n",
               ";     Filter Reset : Yes\n",
               ";     Write Bad    : No, (Yes if epochs containing bad data to be written)\n",
               ";     Skip Bad     : Yes, (Quality tol is 3 and StdDev tol is 0.50 m)\n",
               ";   Output Format  : Extended\n",
               ";   Write Sat Resid: No\n",
               ";   Print Slip Warn: Yes\n",
               ";\n; Standard Deviation Options:\n",
               ";   C/A StdDev     : 2.50 m\n",
               ";   C/A Rej Tol    : 8.00 m\n",
               ";   Carrier StdDev : 0.0300 m\n",
               ";   Carrier Rej Tol: 0.1200 m\n",
               ";   Doppler StdDev : 0.500 m/s\n",
               ";   Doppler Rej Tol: 3.000 m/s\n",
               ";   P-Code StdDev  : 1.50 m\n",
               ";   P-Code Rej Tol : 9.00 m\n",
               ";   Additive PPM   : 2.5 ppm\n",
               ";\n; Dual Frequency Options:\n",
               ";   Use P-Code     : Yes\n",
               ";   Use L2 for Amb : Yes\n",
               ";   Iono Correction: Yes, using Relative model with engage distance is 12.0 km\n",
               ";   Small L2 Slip  : 0.25 (tolerance)\n",
               ";   Use L2 Locktime: Yes\n",
               ";   Corr. Code Iono: Yes, using smoother\n",
               ";\n; General KAR Options:\n",
               ";   Minimum Time   : 3.00 minutes\n",
               ";   Additive Time  : 1.50 minutes/10-km\n",
               ";   Search Region  : Adaptive, using StdDev scale factor of 2.50\n",
               ";   Maximum Time   : 20.00 minutes\n",
               ";   Max. distance  : 30.00 km\n",
               ";   Use More Data  : Yes, (if Yes, use all < max. distance)\n",
               ";   Start in Static: Yes\n",
               ";   Engage on Time : Yes, (every 5.00 minutes)\n",
               ";\n; Advanced KAR Options:\n",
               ";   Strict Rel. Tol: Yes\n",
               ";   Strict RMS Tol : No\n",
               ";   Distance Weight: Yes\n",
               ";   Fast KAR       : No\n",
               ";   Fast KAR (5SV) : No\n",
               ";   Refine L1/L2   : Yes\n",
               ";   Maximum DOP    : 7.50 \n",
               ";   Engage Bad DOP : Yes, (if DD_DOP is greater than 4.00)\n",
               ";   Data Filter    : 2.0 s\n",
               ";   Exact Interval : Yes\n",
               ";   Search Interval: 10.0 s\n",
               ";   L2 Noise Model : AUTO, (iono. distance tolerance is 25.0 km)\n",
               ";   Manual Engage  : at 3600.0 sec in REVERSE direction(s) with RESET\n",
               ";   Manual Engage  : at 7200.0 sec in FORWARD direction(s)\n",
               ";\n; GLONASS Options:\n",
               ";   Solve for Time : Yes\n",
               ";   Initial Value  : 5.0 m\n",
               ";   Initial StdDev : 1000.000 m\n",
               ";   Initial Density: 7.000 m^2/s\n"}));
  // The closing line ends the report.
  EXPECT_TRUE(report.ends_with("Initial Density: 7.000 m^2/s\n;\n")) << report;
}

// Code-only GPS processing without KAR: the carrier, Doppler, P-code,
// dual-frequency, KAR and GLONASS lines are left out.
TEST_F(SettingsReport, DetailedCodeOnlyLeavesOutTheCarrierBlocks) {
  HostWords words;
  words.processing = 0;
  ASSERT_EQ(
      Apply(std::string("TIMERANGE=ALL 0 0 0\nTROPO_MODEL=OFF\nDYNAMICS=OFF LOW\n") + kStations,
            words),
      0)
      << GetLastErrorText();
  const std::string report = Report();
  // The deviation, tolerance and ppm values are not in the .cfg text above, so these lines pin the
  // defaults. The troposphere line still names its model when the switch is off.
  EXPECT_TRUE(ContainsInOrder(
      report,
      {";   Time Range     : (use entire range)\n", ";   Datum          : WGS84 using conversion '",
       ";   Split Static   : No\n", ";   Model Tropo.   : No, using Saastamoinen model\n",
       ";   Use Doppler    : No\n", ";   Dynamics Model : No\n", ";   C/A StdDev     : 3.00 m\n",
       ";   C/A Rej Tol    : 10.00 m\n", ";   Additive PPM   : 0.5 ppm\n;\n"}));
  // An ordered search cannot notice surplus lines, so the blocks that must be left out are looked
  // for by name. The search is case-sensitive, and "KAR Options" matches both KAR headings without
  // touching the "Use KAR" line.
  for (const char* absent : {"Omit Satellite", "Carrier", "Doppler StdDev", "P-Code",
                             "Dual Frequency Options", "KAR Options", "GLONASS Options"})
    EXPECT_EQ(report.find(absent), std::string::npos) << absent;
  // The report ends with the PPM line and the closing line.
  EXPECT_TRUE(report.ends_with(";   Additive PPM   : 0.5 ppm\n;\n")) << report;
  // Output mode 0, the old formats.
  Context().settings.outputMode = 0;
  EXPECT_NE(Report().find(";   Output Format  : Old Versions\n"), std::string::npos);
}

// The first part walks the edges of the base satellite range: 1 and 32 are printed as given, while
// 0, 33 and no key at all print as "(auto)".
TEST_F(SettingsReport, BaseSatelliteAndPartialBlocks) {
  // BASE_SAT 0 stores "none given"; 33 is a GLONASS PRN: both are chosen
  // automatically.
  const struct {
    const char* cfg;
    const char* line;
  } bases[] = {
      {"BASE_SAT=33\n", ";   Base Satellite : (auto)\n"},
      {"BASE_SAT=0\n", ";   Base Satellite : (auto)\n"},
      {"", ";   Base Satellite : (auto)\n"},
      {"BASE_SAT=32\n", ";   Base Satellite : 32 \n"},
      {"BASE_SAT=1\n", ";   Base Satellite : 1 \n"},
  };
  // The default host words are enough here, since the base satellite line does not depend on the
  // processing mode. Each pass applies afresh, so no row sees the BASE_SAT of the one before.
  for (const auto& b : bases) {
    SCOPED_TRACE(b.cfg);
    ASSERT_EQ(Apply(std::string(kStations) + b.cfg), 0) << GetLastErrorText();
    EXPECT_NE(Report().find(b.line), std::string::npos);
  }

  // KAR on L1 alone: the L1 values, a fixed search cube, a named noise
  // model; no distance line without a distance; GLONASS without the offset
  // state has only its switch; dual frequency with the ionosphere-free model
  // and without P code.
  HostWords words;
  words.processing = 2;
  words.kar = 1;
  words.glonass = 1;
  // Both halves of each pair differ, so the report shows which one was used. KAR_CUBE=1.5 0.6 must
  // give 1.50 m, the first number, and KAR_COV_L2=ON must not turn the search region adaptive
  // while L2 is off for the ambiguities.
  ASSERT_EQ(Apply(std::string(kStations) +
                      "DUAL_FREQUENCY=OFF OFF FREE\nKAR_MIN_TIME=8 3\nKAR_CUBE=1.5 0.6\n"
                      "KAR_COV_L2=ON 2.5 0.2\nKAR_DISTANCE=0 30\nKAR_EPOCH_SIZE=30 10\n"
                      "KAR_FAST=ON ON\nKAR_L2_NOISE=MEDIUM\nDYNAMICS=ON HIGH\n",
                  words),
            0)
      << GetLastErrorText();
  const std::string report = Report();
  EXPECT_TRUE(ContainsInOrder(
      report,
      {";   Dynamics Model : Yes, HIGH dynamics\n", ";   Use P-Code     : No\n",
       ";   Use L2 for Amb : No\n", ";   Iono Correction: Yes, using Iono-free model\n",
       ";   Corr. Code Iono: No\n", ";   Minimum Time   : 2.00 minutes\n",
       ";   Search Region  : Fixed, using size of 1.50 m\n", ";   Maximum Time   : 8.00 minutes\n",
       ";   Use More Data  : No, (if Yes", ";   Engage on Time : No\n",
       ";   Fast KAR       : Yes\n", ";   Fast KAR (5SV) : Yes\n", ";   Engage Bad DOP : No\n",
       ";   Search Interval: 15.0 s\n", ";   L2 Noise Model : MEDIUM\n",
       ";   Solve for Time : No\n;\n"}));
  // These lines depend on settings switched off above: P code is OFF, the first KAR_DISTANCE
  // number is 0 and GLN_TOFF is not given. The 30 km given as the second distance must not bring
  // the distance line back.
  EXPECT_EQ(report.find("P-Code StdDev"), std::string::npos);
  EXPECT_EQ(report.find("Max. distance"), std::string::npos);
  EXPECT_EQ(report.find("Initial Value"), std::string::npos);
}

}  // namespace
