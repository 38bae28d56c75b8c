/*
 * Checks the antenna profile database against small MANUFACT.ADF and USER.ADF files written into a
 * temporary folder. The fixture writes the file texts, points a database at the folder and forces
 * a load; the tests then look profiles up by name or by position. Later tests save the user's
 * profiles and compare the written text, or load it into a second database. Files have to be
 * written before the load, since a loaded database does not notice later changes until it is
 * forced to read again.
 */
#include "gnss/antenna/antenna_profiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "gnss/core/last_error.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Three of these blocks become profiles: Zephyr Geodetic, Short Rows and Alpha. With the built-in
// generic profile that makes the count of 4 the tests expect. The Datum block, the block without a
// name and the one with the overlong name are there to be passed over without disturbing their
// neighbours.
constexpr char kMakerFile[] =
    "$NEWANTPROF version 2 of the maker's list\n"
    "; comment line\n"
    "Ant {\n"
    "\tAntID:    \"Zephyr Geodetic\"\n"
    "\tDesc:     \"Maker's description, with comma\"\n"
    "\tSource:   \"Maker\"\n"
    "\tNumtests: 4\n"
    "\tDate:     \"2026-01-05\"\n"
    "\tRefPoint: \"ARP\"\n"
    "\tHzDist:   12.5\n"
    "\tL1Offset: 0.1 0.2 65.3\n"
    "\tL2Offset: 0.1 0.2\n"  // fewer than three: all zero
    "\tNumCorr:  3\n"
    "\tCorr01:   0.0 0.0 0.0\n"
    "\tCorr02:   10.0 5.0 10.0\n"
    "\tCorr03:   20.0 15.0 30.0\n"
    "}\n"
    "Datum {\n"
    "\tAntID: \"Not an antenna\"\n"
    "}\n"
    "Ant {\n"
    "\tDesc: \"no AntID: skipped\"\n"
    "}\n"
    "Ant {\n"
    "\tAntID: \"Short Rows\"\n"
    "\tNumCorr: 3\n"
    "\tCorr01: 0 1 1\n"
    "\tCorr02: 10 2 2\n"
    "\tCorr03: 20 3\n"  // two values: no corrections at all
    "}\n"
    "Ant {\n"
    "\tAntID: Alpha\n"
    "}\n"
    "Ant {\n"
    "\tAntID: \"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456\"\n"  // 33 characters: skipped
    "}\n";

// The first name differs from the maker's in case alone, so it must replace that profile rather
// than stand beside it. Beta is new, and its single row is kept when read and written, although
// one row is too few to interpolate.
constexpr char kUserFile[] =
    "$NEWANTPROF\n"
    "Ant {\n"
    "\tAntID: \"zephyr GEODETIC\"\n"
    "\tDesc: \"User's own\"\n"
    "\tNumCorr: 2\n"
    "\tCorr01: 0 0 0\n"
    "\tCorr02: 90 0 9\n"
    "}\n"
    "Ant {\n"
    "\tAntID: \"Beta\"\n"
    "\tNumCorr: 1\n"
    "\tCorr01: 5.0 1.5 -2.5\n"
    "}\n";

// Gives each test its own folder, so that files left by one test cannot be loaded by another.
class AntennaProfilesTest : public testing::Test {
 protected:
  // Binary mode keeps line ends as given, which the byte-for-byte comparisons of saved files need.
  // The temporary stream is closed at the end of the statement, so the text is on disk before a
  // load starts.
  void Write(const char* name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  std::string Read(const char* name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // A set makes the comparison independent of the order in which the directory is listed.
  // Comparing the whole set also shows whether a save left an extra file behind.
  std::set<std::string> Entries() {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_))
      names.insert(e.path().filename().string());
    return names;
  }
  // The suffix lets a test hand over the folder with a trailing separator. The argument 1 forces
  // the read even if profiles are already loaded.
  void Load(CAntennaProfiles* db, const std::string& suffix = "") {
    db->SetDirectory((dir_.string() + suffix).c_str());
    db->Load(1);
  }

  // Has to be declared before dir_, which is initialised from its path.
  test_support::TempDir folder_{"antenna_profiles_test"};
  const fs::path dir_{folder_.Path()};
};

TEST_F(AntennaProfilesTest, MakerProfileFieldsAndDefaults) {
  Write("MANUFACT.ADF", kMakerFile);
  CAntennaProfiles db;
  Load(&db);
  // Generic, Alpha, Short Rows, Zephyr Geodetic.
  ASSERT_EQ(db.Count(), 4);

  // The lookup ignores case, while the profile keeps the spelling of its file.
  const AntennaProfile* z = db.Find("ZEPHYR geodetic");
  ASSERT_NE(z, nullptr);
  EXPECT_STREQ(z->AntID, "Zephyr Geodetic");
  EXPECT_STREQ(z->Desc, "Maker's description, with comma");
  EXPECT_STREQ(z->Source, "Maker");
  EXPECT_EQ(z->Numtests, 4);
  EXPECT_STREQ(z->Date, "2026-01-05");
  EXPECT_STREQ(z->RefPoint, "ARP");
  EXPECT_EQ(z->HzDist, 12.5);
  EXPECT_EQ(z->L1Offset[0], 0.1);
  EXPECT_EQ(z->L1Offset[1], 0.2);
  EXPECT_EQ(z->L1Offset[2], 65.3);
  EXPECT_EQ(z->L2Offset[0], 0.0);
  EXPECT_EQ(z->L2Offset[1], 0.0);
  EXPECT_EQ(z->L2Offset[2], 0.0);
  ASSERT_EQ(z->NumCorr, 3);
  EXPECT_EQ(z->Corr[2][0], 20.0);
  EXPECT_EQ(z->Corr[2][1], 15.0);
  EXPECT_EQ(z->Corr[2][2], 30.0);
  EXPECT_EQ(z->origin, kAntennaOriginMaker);
  EXPECT_EQ(z->modified, 0);
  double l1 = 0.0, l2 = 0.0;
  // 15 degrees lies halfway between the rows at 10 and 20 degrees, so L1 is the mean of 10 and 30
  // mm: 20 mm, or 0.020 m.
  GetAntennaElevCorrection(z, 15.0, &l1, &l2);
  EXPECT_NEAR(l1, 0.020, 1e-12);

  const AntennaProfile* a = db.Find("alpha");
  ASSERT_NE(a, nullptr);
  // A missing description stays empty, whereas a missing source, date or reference point reads
  // "Unknown".
  EXPECT_STREQ(a->Desc, "");
  EXPECT_STREQ(a->Source, "Unknown");
  EXPECT_STREQ(a->Date, "Unknown");
  EXPECT_STREQ(a->RefPoint, "Unknown");
  EXPECT_EQ(a->NumCorr, 0);

  const AntennaProfile* s = db.Find("Short Rows");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->NumCorr, 0);
  EXPECT_EQ(db.Find("Not an antenna"), nullptr);
  // These are the first 31 characters of the 33-character name. Finding nothing shows that the
  // block was dropped, not stored under a shortened name.
  EXPECT_EQ(db.Find("ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"), nullptr);
  EXPECT_EQ(db.Find(nullptr), nullptr);
}

TEST_F(AntennaProfilesTest, UserProfileReplacesMakerProfileAndGenericStaysFirst) {
  Write("MANUFACT.ADF", kMakerFile);
  Write("USER.ADF", kUserFile);
  CAntennaProfiles db;
  Load(&db);
  ASSERT_EQ(db.Count(), 5);  // the user's Zephyr took the maker's place
  // The generic profile holds position 0 and the others follow in name order, whichever file they
  // came from.
  const char* order[] = {"Generic", "Alpha", "Beta", "Short Rows", "zephyr GEODETIC"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(db.ProfileAt(i)->AntID, order[i]) << i;

  const AntennaProfile* g = db.ProfileAt(0);
  EXPECT_STREQ(g->Desc, "Generic antenna, no corrections");
  EXPECT_STREQ(g->Date, "N/A");
  EXPECT_STREQ(g->Source, "N/A");
  EXPECT_STREQ(g->RefPoint, "L1 Phase Centre");
  EXPECT_EQ(g->origin, kAntennaOriginGeneric);
  // Comparing pointers shows that the lookup returns the stored profile itself, not a copy. The
  // round-trip test relies on this when it marks a profile as modified.
  EXPECT_EQ(db.Find("GENERIC"), g);

  const AntennaProfile* z = db.Find("Zephyr Geodetic");
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->origin, kAntennaOriginUser);
  EXPECT_STREQ(z->Desc, "User's own");
  EXPECT_STREQ(z->Source, "Unknown");  // the whole record was replaced
  EXPECT_EQ(z->NumCorr, 2);
  // Coming from the user's file does not make a profile modified; that flag stands for changes
  // since the load.
  EXPECT_EQ(db.CountModified(), 0);
}

TEST_F(AntennaProfilesTest, FileTagAndMissingFiles) {
  struct Case {
    const char* first_line;
    std::int32_t count;
  };
  // A count of 2 is the generic profile plus "One"; a count of 1 means the file was refused for
  // its first line and the generic profile stands alone.
  const Case cases[] = {
      {"$NEWANTPROFILES and more\n", 2},  // only the 11 characters are compared
      {"$newantprof\n", 1},               // case matters
      {"; $NEWANTPROF\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_line);
    Write("MANUFACT.ADF", std::string(c.first_line) + "Ant {\n\tAntID: \"One\"\n}\n");
    CAntennaProfiles db;
    Load(&db);
    EXPECT_EQ(db.Count(), c.count);
  }
  fs::remove(dir_ / "MANUFACT.ADF");
  CAntennaProfiles none;
  Load(&none);
  EXPECT_EQ(none.Count(), 1);  // the generic profile only
  // No directory was set here, and the load still has to supply the generic profile.
  CAntennaProfiles no_directory;
  no_directory.Load(1);
  EXPECT_EQ(no_directory.Count(), 1);
}

TEST_F(AntennaProfilesTest, FileNamesInOtherCaseAndWindowsDirectory) {
  Write("manufact.adf", kMakerFile);
  Write("User.Adf", kUserFile);
  CAntennaProfiles db;
  // The folder is passed with a trailing backslash, which must be accepted on other platforms too.
  Load(&db, "\\");
  EXPECT_EQ(db.Count(), 5);
  // The path carries the name as found on disk, so a save goes to the existing file and not to a
  // second one spelled USER.ADF.
  EXPECT_EQ(fs::path(db.UserPath()).filename(), "User.Adf");
}

TEST_F(AntennaProfilesTest, FortyRowsKeepThirtyTwoAndLongTextsAreCut) {
  std::string text = "$NEWANTPROF\nAnt {\n\tAntID: \"Many Rows\"\n\tDesc: \"" +
                     std::string(100, 'd') +
                     "\"\n\tSource: \"s\"\n\tNumtests: 1\n\tDate: \"d\"\n\tRefPoint: \"r\"\n"
                     "\tHzDist: 1\n\tL1Offset: 1 2 3\n\tL2Offset: 4 5 6\n\tNumCorr: 40\n";
  // Row i holds 2i degrees and the corrections i + 0.5 and -(i + 0.5). The last row kept, number
  // 32, is therefore 64.0, 32.5 and -32.5, which shows that the first 32 rows survive and not the
  // last.
  for (int i = 1; i <= 40; ++i) {
    char row[64];
    std::snprintf(row, sizeof row, "\tCorr%02d: %d.0 %d.5 -%d.5\n", i, 2 * i, i, i);
    text += row;
  }
  text += "}\nAnt {\n\tAntID: \"After\"\n}\n";
  Write("MANUFACT.ADF", text);
  CAntennaProfiles db;
  Load(&db);
  const AntennaProfile* p = db.Find("Many Rows");
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->NumCorr, 32);
  EXPECT_EQ(p->Corr[31][0], 64.0);
  EXPECT_EQ(p->Corr[31][1], 32.5);
  EXPECT_EQ(p->Corr[31][2], -32.5);
  EXPECT_EQ(p->L2Offset[2], 6.0);
  EXPECT_EQ(std::string(p->Desc), std::string(79, 'd'));
  EXPECT_NE(db.Find("After"), nullptr);  // the rest of the long block does not hide it
}

TEST_F(AntennaProfilesTest, SavedUserFileText) {
  Write("MANUFACT.ADF", kMakerFile);
  Write("USER.ADF", kUserFile);
  CAntennaProfiles db;
  Load(&db);
  // Without this call the save would leave the file as it is, because no profile is marked as
  // modified.
  db.AddChanged();  // a change outside the records: the user's profiles are written
  ASSERT_EQ(db.SaveUserProfiles(), 0) << GetLastErrorText();
  // The user's two profiles appear in name order, with defaults written out and numbers given one
  // decimal. The generic profile and the maker's are left out, so loading this file again does not
  // turn them into the user's.
  EXPECT_EQ(Read("USER.ADF"),
            "$NEWANTPROF      ; user modified or created records\n"
            "Ant {\n\tAntID:    \"Beta\"\n\tDesc:     \"\"\n\tSource:   \"Unknown\"\n"
            "\tNumtests: 0\n\tDate:     \"Unknown\"\n\tRefPoint: \"Unknown\"\n\tHzDist:   0.0\n"
            "\tL1Offset: 0.0 0.0 0.0\n\tL2Offset: 0.0 0.0 0.0\n\tNumCorr:  1\n"
            "\tCorr01:   5.0 1.5 -2.5\n}\n"
            "Ant {\n\tAntID:    \"zephyr GEODETIC\"\n\tDesc:     \"User's own\"\n"
            "\tSource:   \"Unknown\"\n\tNumtests: 0\n\tDate:     \"Unknown\"\n"
            "\tRefPoint: \"Unknown\"\n\tHzDist:   0.0\n\tL1Offset: 0.0 0.0 0.0\n"
            "\tL2Offset: 0.0 0.0 0.0\n\tNumCorr:  2\n\tCorr01:   0.0 0.0 0.0\n"
            "\tCorr02:   90.0 0.0 9.0\n}\n"
            "; end-of-file\n");
  EXPECT_EQ(Entries(), (std::set<std::string>{"MANUFACT.ADF", "USER.ADF"}));
}

TEST_F(AntennaProfilesTest, UnchangedDatabaseLeavesUserFileAlone) {
  Write("USER.ADF", kUserFile);
  {
    CAntennaProfiles db;
    Load(&db);
    EXPECT_EQ(db.SaveUserProfiles(), 0);
  }  // the destructor saves only changed databases
  // A rewrite would show at once: a saved file has a remark after the tag on its first line, which
  // this text lacks.
  EXPECT_EQ(Read("USER.ADF"), kUserFile);
}

// Takes a maker's profile, marks it as modified, saves it and loads it again, so it has to come
// back from USER.ADF as the user's own.
TEST_F(AntennaProfilesTest, ModifiedProfileRoundTripsWithTwentyFiveRows) {
  std::string text =
      "$NEWANTPROF\nAnt {\n\tAntID: \"Round Trip 25\"\n\tDesc: \"Choke ring, radome\"\n"
      "\tSource: \"Lab\"\n\tNumtests: 7\n\tDate: \"2026-12-01\"\n\tRefPoint: \"BPA\"\n"
      "\tHzDist: 3.5\n\tL1Offset: 0.5 -0.7 64.2\n\tL2Offset: -0.2 0.9 71.8\n\tNumCorr: 25\n";
  for (int i = 1; i <= 25; ++i) {
    char row[64];
    // The elevations run from 0 to 90 degrees in steps of 3.75. The corrections run from -2.5 to
    // 9.5 and from 3.3 to -23.1, so both signs pass through the writer.
    std::snprintf(row, sizeof row, "\tCorr%02d: %.2f %.1f %.1f\n", i, (i - 1) * 3.75, 0.5 * i - 3.0,
                  -1.1 * i + 4.4);
    text += row;
  }
  text += "}\n";
  Write("MANUFACT.ADF", text);

  // Declared outside the block because p points into a database that is destroyed at its end; the
  // copy is what the reloaded profile is compared with.
  AntennaProfile original{};
  {
    CAntennaProfiles db;
    Load(&db);
    AntennaProfile* p = db.Find("round trip 25");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->NumCorr, 25);
    // The mark is set on the stored profile, which is what makes the save write this maker's
    // profile to the user's file.
    p->modified = 1;
    original = *p;
    ASSERT_EQ(db.SaveUserProfiles(), 0) << GetLastErrorText();
  }
  CAntennaProfiles again;
  Load(&again);
  ASSERT_EQ(again.Count(), 2);  // the user's copy replaced the maker's
  const AntennaProfile* q = again.Find("Round Trip 25");
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->origin, kAntennaOriginUser);
  EXPECT_EQ(q->modified, 0);
  EXPECT_STREQ(q->Desc, original.Desc);
  EXPECT_STREQ(q->Source, original.Source);
  EXPECT_EQ(q->Numtests, original.Numtests);
  EXPECT_STREQ(q->Date, original.Date);
  EXPECT_STREQ(q->RefPoint, original.RefPoint);
  EXPECT_EQ(q->HzDist, original.HzDist);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(q->L1Offset[k], original.L1Offset[k]);
    EXPECT_EQ(q->L2Offset[k], original.L2Offset[k]);
  }
  ASSERT_EQ(q->NumCorr, 25);
  // Rows are written with one decimal: the elevations of 3.75-degree steps
  // come back rounded to 0.1 degree, the corrections (one decimal) exactly.
  for (int i = 0; i < 25; ++i) {
    SCOPED_TRACE(i);
    // An elevation such as 3.75 lies midway between two one-decimal values, so it may come back
    // 0.05 away; the extra 1e-9 covers floating-point rounding.
    EXPECT_NEAR(q->Corr[i][0], original.Corr[i][0], 0.05 + 1e-9);
    EXPECT_NEAR(q->Corr[i][1], original.Corr[i][1], 1e-9);
    EXPECT_NEAR(q->Corr[i][2], original.Corr[i][2], 1e-9);
  }
  EXPECT_EQ(Entries(), (std::set<std::string>{"MANUFACT.ADF", "USER.ADF"}));
}

TEST_F(AntennaProfilesTest, LoadWithoutForceKeepsLoadedProfiles) {
  Write("MANUFACT.ADF", kMakerFile);
  CAntennaProfiles db;
  Load(&db);
  ASSERT_EQ(db.Count(), 4);
  Write("USER.ADF", kUserFile);
  // Profiles are already loaded, so the new USER.ADF is ignored until the forced load below, which
  // adds Beta and replaces Zephyr: 4 becomes 5.
  db.Load(0);
  EXPECT_EQ(db.Count(), 4);
  db.Load(1);
  EXPECT_EQ(db.Count(), 5);
  // Clearing removes the generic profile as well and gives the storage back, so a lookup finds
  // nothing until the next load.
  db.Clear();
  EXPECT_EQ(db.Count(), 0);
  EXPECT_EQ(db.Capacity(), 0);
  EXPECT_EQ(db.Find("Generic"), nullptr);
}

TEST_F(AntennaProfilesTest, FailedSaveReportsAndLeavesNoFile) {
  Write("USER.ADF", kUserFile);
  CAntennaProfiles db;
  Load(&db);
  db.AddChanged();
  fs::remove_all(dir_);  // the folder is gone: nothing can be written
  // Empties the error text, so that the message checked below can only come from this save.
  ClearLastError();
  EXPECT_EQ(db.SaveUserProfiles(), 1);
  EXPECT_EQ(std::string(GetLastErrorText()),
            "Unable to write antenna profiles to " + (dir_ / "USER.ADF").string());
  EXPECT_FALSE(fs::exists(dir_));
}

}  // namespace
