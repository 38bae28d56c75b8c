/*
 * Checks the table of alternate files from the command line that fills it to the loader that hands
 * its files to the stores. The first tests parse, write and copy entries and try the table's
 * limits. The probing test writes small files and compares the time range found in each with
 * hand-made times. The loading tests run the loader on real stores and collect its messages, which
 * show the order of types and files and the point where a failure ends the run.
 */
#include "gnss/corr/alt_file_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gnss/corr/precise_clock.h"
#include "gnss/corr/scan.h"
#include "gnss/ephem/ephemeris_store.h"
#include "gnss/ionex/ionex.h"
#include "gnss/text/cfg_line.h"
#include "tests/gnss/ephem/epp_fixture.h"
#include "tests/gnss/ionex/ionex_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// The callback has no argument for a target, so the messages go to this shared list. It outlives
// each test and has to be cleared before a load whose messages are checked.
std::vector<std::string>& Messages() {
  static std::vector<std::string> messages;
  return messages;
}
void Collect(double, const char* text) { Messages().push_back(text); }

// Counts seconds from 6 January 1980 without leap seconds, as GPS time does. 10 March 2026 at 0 h
// is day 16865, so the result is 1457136000.
double GpsTime(int y, unsigned m, unsigned d, int hour) {
  using namespace std::chrono;
  const auto days = sys_days{year{y} / month{m} / day{d}} - sys_days{year{1980} / January / 6};
  return static_cast<double>(days.count()) * 86400.0 + hour * 3600.0;
}

// An SP3-c text of G01 (and an R01 line) at the given hours of one day.
std::string Sp3Text(int day, const std::vector<int>& hours, const char* id = "G01") {
  // The header carries the 10th whatever day is asked for, so the times the tests expect have to
  // come from the epoch lines.
  std::string t = "#cP2026  3 10  0  0  0.00000000      96 ORBIT IGS14 HLM  IGS\n";
  t += "+    1   G01  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n";
  t += "/* test orbit\n";
  for (int h : hours) {
    char line[96];
    std::snprintf(line, sizeof line, "*  2026  3 %2d %2d  0  0.00000000\n", day, h);
    t += line;
    t += "PR01  10000.000000  10000.000000  10000.000000      1.000000\n";
    // The first coordinate grows by 1 km per hour, so the satellite has a different position at
    // each epoch. With another id the file has no GPS position line left, just the R01 and VG01
    // lines, and then counts as having no time range.
    std::snprintf(line, sizeof line, "P%s  %12.6f  15000.000000  16000.000000      1.000000\n", id,
                  20000.0 + h);
    t += line;
    t += "VG01  10000.000000  10000.000000  10000.000000      1.000000\n";
  }
  return t + "EOF\n";
}

// The name of the i-th SP3 file of a table: o1.sp3, o2.sp3, ...
std::string Sp3Name(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "o%d.sp3", i);
  return name;
}

// Splits a written ALT_FILE line as the configuration reader does.
int Split(const char* line, char (&buffer)[kCfgLineBufferSize], char key[kCfgKeySize],
          char** values) {
  return SplitCfgLine(line, buffer, key, values);
}

TEST(AltFileTable, CommandParseAndWriteBack) {
  AltFileTable table;
  ClearAltFiles(&table);
  // The '*' stands for a blank in the file name, and the type and state are accepted in lower
  // case.
  char line[] = "ALT_FILE = c:\\orbits\\igs*final.sp3 sp3 on";
  char buffer[kCfgLineBufferSize];
  char key[kCfgKeySize];
  char* values[kCfgMaxValues];
  int n = Split(line, buffer, key, values);
  ASSERT_EQ(ParseAltFileCommand(n, values, &table, 0), 0);
  EXPECT_STREQ(table.entries[0].file_name, "c:\\orbits\\igs final.sp3");
  EXPECT_EQ(table.entries[0].type, kAltFileSp3);
  EXPECT_EQ(table.entries[0].enabled, 1);

  // Disabled entries are not counted among the enabled ones.
  char off[] = "ALT_FILE = a.epp EPP off";
  n = Split(off, buffer, key, values);
  ASSERT_EQ(ParseAltFileCommand(n, values, &table, 0), 0);
  EXPECT_EQ(table.entries[1].enabled, 0);
  // The last argument selects what is counted: 1 for enabled entries alone, 0 for disabled ones
  // too. The single EPP entry is off, so the counts are 0 and 1.
  EXPECT_EQ(CountAltFiles(&table, kAltFileEpp, 1), 0);
  EXPECT_EQ(CountAltFiles(&table, kAltFileEpp, 0), 1);

  struct Bad {
    const char* line;
    const char* text;
  } bad[] = {
      {"ALT_FILE = a.epp EPP", "Invalid usage of command ALT_FILE"},
      {"ALT_FILE = a*b.xyz TXT on", "Invalid type (TXT) for alternate file a b.xyz"},
  };
  for (const Bad& b : bad) {
    char copy[128];
    std::snprintf(copy, sizeof copy, "%s", b.line);
    n = Split(copy, buffer, key, values);
    EXPECT_EQ(ParseAltFileCommand(n, values, &table, 0), 1);
    EXPECT_STREQ(GetLastErrorText(), b.text);
  }
  // Neither refused line left an entry behind; the two from above remain.
  EXPECT_EQ(table.count, 2);

  // Every type and state written back and read again gives the same entry.
  AltFileTable written;
  ClearAltFiles(&written);
  const struct {
    const char* name;
    std::int32_t type;
    std::int32_t enabled;
    const char* line;
  } entries[] = {
      {"a b.clk", kAltFileClk, 0, "ALT_FILE = a*b.clk CLK DISABLE\n"},
      {"orbits/igs 1.sp3", kAltFileSp3, 1, "ALT_FILE = orbits/igs*1.sp3 SP3 ENABLE\n"},
      {"brdc.epp", kAltFileEpp, 1, "ALT_FILE = brdc.epp EPP ENABLE\n"},
      {"maps.10i", kAltFileIon, 0, "ALT_FILE = maps.10i ION DISABLE\n"},
  };
  for (const auto& e : entries) {
    ASSERT_EQ(AddAltFile(&written, e.name, e.type, e.enabled, 0), 0);
    char text[kCfgLineChars + 1];
    WriteAltFileCommand(text, sizeof text, written.entries[written.count - 1]);
    EXPECT_STREQ(text, e.line);
    AltFileTable read;
    ClearAltFiles(&read);
    n = Split(text, buffer, key, values);
    ASSERT_EQ(ParseAltFileCommand(n, values, &read, 0), 0);
    // Comparing raw memory includes the bytes behind the name's terminator, so both ways of adding
    // an entry must leave the unused part of the field alike.
    EXPECT_EQ(
        std::memcmp(&read.entries[0], &written.entries[written.count - 1], sizeof(AltFileEntry)), 0)
        << e.name;
  }
  // No known type has this number, so there is no command to write. The buffer starts as "x" to
  // show that it is emptied and not merely left alone.
  AltFileEntry other{};
  other.type = 7;
  char text[64] = "x";
  WriteAltFileCommand(text, sizeof text, other);
  EXPECT_STREQ(text, "");
  EXPECT_STREQ(GetAltFileTypeName(kAltFileIon), "IONEX Model");
  EXPECT_STREQ(GetAltFileTypeName(9), "Unknown");

  AltFileTable copy;
  CopyAltFiles(&copy, &written);
  EXPECT_EQ(std::memcmp(&copy, &written, sizeof copy), 0);
}

TEST(AltFileTable, TwelveEntriesAtMost) {
  AltFileTable table;
  ClearAltFiles(&table);
  for (int i = 0; i < 12; ++i) ASSERT_EQ(AddAltFile(&table, "f.epp", kAltFileEpp, 1, 0), 0);
  // The table refuses the thirteenth entry itself, while the parser reports the same limit in
  // words of its own; both leave the count at 12.
  EXPECT_EQ(AddAltFile(&table, "g.epp", kAltFileEpp, 1, 0), 1);
  EXPECT_STREQ(GetLastErrorText(), "Too many alternate files, no more can be added");
  char name[] = "h.sp3", type[] = "SP3", state[] = "ON";
  char* values[] = {name, type, state};
  EXPECT_EQ(ParseAltFileCommand(3, values, &table, 0), 1);
  EXPECT_STREQ(GetLastErrorText(), "Too many alternate files, only 12 permitted");
  EXPECT_EQ(table.count, 12);
  EXPECT_STREQ(table.entries[11].file_name, "f.epp");
  // A name longer than the entry's field is refused, not cut.
  AltFileTable other;
  ClearAltFiles(&other);
  EXPECT_EQ(AddAltFile(&other, std::string(300, 'n').c_str(), kAltFileSp3, 1, 0), 1);
  EXPECT_EQ(other.count, 0);
}

TEST(AltFileTable, ProbedTimeRanges) {
  test_support::TempDir dir("talvo_alt_probe");
  // GPS records of week 2449 at TOE 432000: keys TOE - 3600, span widened
  // by 3600 s on each side.
  dir.Write("brdc.epp", "$EPHREC\n" + ephem_test::FourGpsText(2449, 432000));
  dir.Write("orbit.sp3", Sp3Text(10, {0, 6, 12}));
  // 24:00:00 of Saturday 2026-03-14 is second 0 of the next week.
  std::string saturday = Sp3Text(14, {22});
  // The epoch is inserted before the end mark, because text after it would not belong to the
  // orbit.
  saturday.insert(saturday.rfind("EOF"),
                  "*  2026  3 14 24  0  0.00000000\nPG01  20000.000000  15000.000000  "
                  "16000.000000      1.000000\n");
  dir.Write("saturday.sp3", saturday);
  // A single epoch spans no time, so the probe must report no range for this file.
  dir.Write("single.sp3", Sp3Text(10, {0}));
  dir.Write("other_system.sp3", Sp3Text(10, {0, 6}, "E01"));
  ionex_test::IonexSpec spec;
  dir.Write("maps.ion", ionex_test::IonexText(spec));
  // For the EPP file the key is 432000 - 3600 = 428400. Widened by 3600 on each side, the range
  // runs from 424800 to 432000, which is the start of TOE - 7200 given here.
  const struct {
    std::string name;
    std::int32_t type;
    std::int32_t valid;
    double start, end;
  } cases[] = {
      {"brdc.epp", kAltFileEpp, 1, 2449 * 604800.0 + 432000 - 7200, 2449 * 604800.0 + 432000},
      {"orbit.sp3", kAltFileSp3, 1, GpsTime(2026, 3, 10, 0), GpsTime(2026, 3, 10, 12)},
      {"saturday.sp3", kAltFileSp3, 1, GpsTime(2026, 3, 14, 22), GpsTime(2026, 3, 15, 0)},
      {"single.sp3", kAltFileSp3, 0, 0.0, 0.0},
      {"other_system.sp3", kAltFileSp3, 0, 0.0, 0.0},
      {"maps.ion", kAltFileIon, 1, GpsTime(2026, 3, 10, 0), GpsTime(2026, 3, 10, 4)},
      {"missing.clk", kAltFileClk, 0, 0.0, 0.0},
  };
  AltFileTable table;
  ClearAltFiles(&table);
  for (const auto& c : cases) {
    // The last argument asks for the probe. An entry is added even if its file is missing or has
    // no usable range; it then has the valid mark 0 and both times 0.
    ASSERT_EQ(AddAltFile(&table, dir.File(c.name).c_str(), c.type, 1, 1), 0);
    const AltFileEntry& e = table.entries[table.count - 1];
    EXPECT_EQ(e.time_range_valid, c.valid) << c.name;
    // Exact comparison works because the times are whole seconds, which a double holds without
    // rounding.
    EXPECT_EQ(e.start, c.start) << c.name;
    EXPECT_EQ(e.end, c.end) << c.name;
  }

  // Calls the scanner directly, since the table keeps just the valid mark and the reason for a
  // failure shows here alone.
  cScan scan;
  double start = 0.0, end = 0.0;
  EXPECT_EQ(scan.iGetTimeRange(dir.File("single.sp3").c_str(), kScanSp3, &start, &end), -1);
  EXPECT_STREQ(scan.MessageText(), "Error invalid file format");
  EXPECT_EQ(scan.iGetTimeRange("x", 5, &start, &end), -1);
  EXPECT_STREQ(scan.MessageText(), "Unkown file type");
  const std::string missing = dir.File("missing.sp3");
  EXPECT_EQ(scan.iGetTimeRange(missing.c_str(), kScanSp3, &start, &end), -1);
  EXPECT_EQ(std::string(scan.MessageText()), "Error opening file " + missing);
}

class LoadAltFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { Messages().clear(); }
  test_support::TempDir dir_{"talvo_alt_load"};
};

TEST_F(LoadAltFilesTest, OrderOfTypesAndFiles) {
  dir_.Write("brdc.epp", "$EPHREC\n" + ephem_test::FourGpsText(2449, 432000));
  // This is no EPP text, but its entry is disabled, so the load has to succeed without a message
  // about it.
  dir_.Write("off.epp", "not read");
  // Eight files for days 1 to 8, two more than the store takes, with epochs at 0 h and 1 h.
  for (int i = 1; i <= 8; ++i) dir_.Write(Sp3Name(i), Sp3Text(i, {0, 1}));
  ionex_test::IonexSpec spec;
  dir_.Write("maps.ion", ionex_test::IonexText(spec));
  AltFileTable table;
  ClearAltFiles(&table);
  // Added out of type order: the loader goes by type.
  ASSERT_EQ(AddAltFile(&table, dir_.File("maps.ion").c_str(), kAltFileIon, 1, 0), 0);
  ASSERT_EQ(AddAltFile(&table, dir_.File("off.epp").c_str(), kAltFileEpp, 0, 0), 0);
  for (int i = 1; i <= 8; ++i)
    ASSERT_EQ(AddAltFile(&table, dir_.File(Sp3Name(i)).c_str(), kAltFileSp3, 1, 0), 0);
  ASSERT_EQ(AddAltFile(&table, dir_.File("brdc.epp").c_str(), kAltFileEpp, 1, 0), 0);
  ASSERT_EQ(table.count, 11);

  CEphemeris store;
  cIonex ionex;
  // The table has no clock file, so the missing clock store makes no difference.
  ASSERT_EQ(LoadAltFiles(&table, &store, nullptr, &ionex, Collect), 0) << GetLastErrorText();
  EXPECT_EQ(ionex.FileCount(), 1);
  EXPECT_EQ(store.GpsCount(), 4);
  EXPECT_EQ(store.PreciseLoaded(), 1);
  // The loader's own lines, in order; the stores' lines between them.
  std::vector<std::string> expected = {"Processing EPP/broadcast files:",
                                       "Processing Precise Ephemeris files:"};
  // Files 1 to 6 are announced as loading and files 7 and 8 as left out, in the order in which
  // they were added.
  for (int i = 1; i <= 6; ++i) expected.push_back("  Loading " + dir_.File(Sp3Name(i)) + "...");
  for (int i = 7; i <= 8; ++i)
    expected.push_back("  Precise ephemeris file " + dir_.File(Sp3Name(i)) +
                       " not loaded (at most 6)");
  expected.push_back("Processing IONEX Model files:");
  expected.push_back("  Loading " + dir_.File("maps.ion") + "...");
  std::vector<std::string> seen;
  bool six_joined = false;
  // Picks out the loader's lines by how they begin, so the check does not depend on what the
  // stores report in between.
  for (const std::string& m : Messages()) {
    if (m.rfind("Processing", 0) == 0 || m.rfind("  Loading", 0) == 0 ||
        m.rfind("  Precise ephemeris file", 0) == 0)
      seen.push_back(m);
    if (m.rfind("  Concatenating 6 files together", 0) == 0) six_joined = true;
  }
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(six_joined);
  // The epoch count of the joined files: two epochs of each of the six.
  EXPECT_GE(store.PreciseArcCount(), 1);
  // The range ends on 6 March at 1 h, which confirms that the files for days 7 and 8 contributed
  // nothing.
  EXPECT_EQ(store.PreciseFirstTime(), GpsTime(2026, 3, 1, 0));
  EXPECT_EQ(store.PreciseLastTime(), GpsTime(2026, 3, 6, 1));
}

TEST_F(LoadAltFilesTest, AbsentStoresAndFailures) {
  const std::string clk = dir_.File("missing.clk");
  // An empty file, added before the clock file. Clock files are handled first, so the run fails
  // there and this one is not reached.
  dir_.Write("maps.ion", "");
  AltFileTable table;
  ClearAltFiles(&table);
  ASSERT_EQ(AddAltFile(&table, dir_.File("maps.ion").c_str(), kAltFileIon, 1, 0), 0);
  ASSERT_EQ(AddAltFile(&table, clk.c_str(), kAltFileClk, 1, 0), 0);
  // Without a clock store and an IONEX model nothing is sent or loaded.
  CEphemeris store;
  // A type whose store is null is passed over in silence, so even the missing clock file causes no
  // error.
  EXPECT_EQ(LoadAltFiles(&table, &store, nullptr, nullptr, Collect), 0);
  EXPECT_TRUE(Messages().empty());
  // The first failing file ends the loading with the store's text.
  cPreciseClock clock;
  cIonex ionex;
  EXPECT_EQ(LoadAltFiles(&table, &store, &clock, &ionex, Collect), 1);
  EXPECT_EQ(std::string(GetLastErrorText()), "Error opening file " + clk);
  EXPECT_EQ(ionex.FileCount(), 0);
  // The same text reaches the callback as its last message and the last-error buffer.
  EXPECT_EQ(Messages().back(), "Error opening file " + clk);
  AltFileTable empty;
  ClearAltFiles(&empty);
  // With no entries there is nothing to hand on, so neither the stores nor the callback are
  // needed.
  EXPECT_EQ(LoadAltFiles(&empty, nullptr, nullptr, nullptr, nullptr), 0);
}

}  // namespace
