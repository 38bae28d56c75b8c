// Loading the datum files: replacement, block messages, identity
// conversions, default settlement, lookups and list order.
#include "gnss/datum/datum_library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/gnss/datum/datum_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using datum_test::HasMessage;
using datum_test::Messages;
using test_support::TempDir;

// The WGS84 ellipse and datum every fixture starts with.
const std::string kWgs84Blocks =
    "Ellipse {\n Name: WGS84\n a: 6378137.0\n f: 298.257223563\n}\n"
    "Datum {\n Name: WGS84\n EllName: WGS84\n Enable: 1\n}\n";

// A generic second datum on the GRS80 ellipse.
const std::string kLocalBlocks =
    "Ellipse {\n Name: GRS80\n a: 6378137.0\n f: 298.257222101\n}\n"
    "Datum {\n Name: LOCAL\n EllName: GRS80\n}\n";

// Wraps the field lines of one Convert block. The closing brace follows the body directly, so the
// body must end with a newline or the brace would land on the last field's line.
std::string Convert(const std::string& body) { return "Convert {\n" + body + "}\n"; }

// Each test gets a fresh directory and library, but the message list is a static shared by the
// whole program. Files are written only when a test asks for them, so a test that writes none sees
// an empty directory.
class DatumLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without this, HasMessage could find a line left by an earlier test and pass wrongly.
    Messages().clear();
    lib_.SetDirectory(dir_.Path().c_str());
    lib_.SetMessageFunc(datum_test::CollectMessage);
  }
  // Writes the given texts and loads them, returning Load's own result. An empty string means the
  // file is not written. It does not remove one, so a second call in the same test replaces
  // Manufact.dtm but keeps a User.dtm written earlier.
  std::int32_t LoadFiles(const std::string& manufact, const std::string& user = "") {
    if (!manufact.empty()) dir_.Write("Manufact.dtm", manufact);
    if (!user.empty()) dir_.Write("User.dtm", user);
    return lib_.Load();
  }
  // Declared before the library, so it is destroyed after it and the directory outlives the
  // library that points at it.
  TempDir dir_;
  CDatumLibrary lib_;
};

// Uses no fixture and never calls Load, so whatever is found here comes from the constructor
// alone.
TEST(DatumDefaults, NewLibraryHoldsBuiltInWgs84) {
  CDatumLibrary lib;
  ASSERT_EQ(lib.DatumCount(), 1);
  const DatumRecord* wgs = lib.FindDatum("wgs84");
  ASSERT_NE(wgs, nullptr);
  ASSERT_NE(wgs->ellipse, nullptr);
  EXPECT_EQ(wgs->ellipse->a, 6378137.0);
  // The built-in axis is a rounded constant. Deriving it from f = 298.257223563 would give
  // 6356752.314245 and fail this exact comparison.
  EXPECT_EQ(wgs->ellipse->b, 6356752.3141);
  EXPECT_EQ(wgs->Enable, 1);
  const ConvertRecord* same = lib.FindConversionByName("WGS84 to WGS84 (Same)");
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->Default, 1);
  EXPECT_EQ(lib.DefaultChangeCount(), 0);
}

TEST_F(DatumLoad, UserRecordsReplaceManufactRecordsByName) {
  // The user names differ from the Manufact names only in case, so replacement must ignore case.
  // If it did not, the counts below would be 3 and 3 instead of 2 and 2.
  const std::string user =
      "Datum {\n Name: local\n EllName: WGS84\n Enable: 1\n}\n"
      "Ellipse {\n Name: grs80\n a: 6378137.0\n b: 6356752.3141\n}\n";
  ASSERT_EQ(LoadFiles(kWgs84Blocks + kLocalBlocks, user), 0) << lib_.ErrorText();
  EXPECT_TRUE(HasMessage("Loading datum information from Manufact.dtm and User.dtm..."));
  EXPECT_EQ(lib_.EllipseCount(), 2);
  EXPECT_EQ(lib_.DatumCount(), 2);
  const DatumRecord* local = lib_.FindDatum("LOCAL");
  ASSERT_NE(local, nullptr);
  // The lookup ignores case but this comparison does not, so it proves that the stored name is the
  // user file's spelling.
  EXPECT_STREQ(local->Name, "local");
  EXPECT_EQ(local->user_flag, 1);
  EXPECT_EQ(local->Enable, 1);
  ASSERT_NE(local->ellipse, nullptr);
  EXPECT_STREQ(local->ellipse->Name, "WGS84");
  const EllipseRecord* grs = lib_.FindEllipse("GRS80");
  ASSERT_NE(grs, nullptr);
  EXPECT_EQ(grs->user_count, 1);
  // The user block gives b itself, so the value comes back exactly as written. The f of the
  // replaced block would have given about 6356752.314140.
  EXPECT_EQ(grs->b, 6356752.3141);
  // Two identity conversions and nothing else.
  EXPECT_STREQ(lib_.ErrorText(), "  Loaded 2 ellipses, 2 datums and 2 conversions\n");
}

TEST_F(DatumLoad, InverseFlatteningGivesSemiMinorAxis) {
  ASSERT_EQ(LoadFiles(kWgs84Blocks + kLocalBlocks), 0) << lib_.ErrorText();
  // b = a (1 - 1/f): WGS84 6356752.314245 m (NIMA TR8350.2), GRS80
  // 6356752.314140 m (Moritz, Geodetic Reference System 1980).
  EXPECT_NEAR(lib_.FindEllipse("WGS84")->b, 6356752.314245, 1e-6);
  // The two ellipses share a, and their b values differ by only 0.000105 m, so the tolerance of
  // 1e-6 m is tight enough to tell them apart.
  EXPECT_NEAR(lib_.FindEllipse("GRS80")->b, 6356752.314140, 1e-6);
  // The field keeps the inverse flattening as written in the file, not 1/298.257223563.
  EXPECT_EQ(lib_.FindEllipse("WGS84")->f, 298.257223563);
}

TEST_F(DatumLoad, FaultyBlocksAreReportedAndSkipped) {
  struct Case {
    const char* block;
    const char* message;
  };
  // Each case has one fault. For ellipses and datums the index counts from 0: the valid WGS84
  // block is 0 and the faulty one 1. An f of 200 is treated as if neither b nor f had been given.
  // The 32-character datum name is refused, while the 31-character names in the last case pass and
  // get as far as the display name check.
  const Case cases[] = {
      {"Ellipse {\n a: 6378137\n f: 298.25\n}\n", "Missing Name: for Ellipse index 1"},
      {"Ellipse {\n Name: E2\n f: 298.25\n}\n", "Missing a: for Ellipse index 1"},
      {"Ellipse {\n Name: E2\n a: 6378137\n f: 200\n}\n", "Missing b: or f: for Ellipse index 1"},
      {"Datum {\n EllName: WGS84\n}\n", "Missing Name: for Datum index 1"},
      {"Datum {\n Name: D2\n}\n", "Missing EllName: for Datum index 1"},
      {"Datum {\n Name: D234567890123456789012345678901x\n EllName: WGS84\n}\n",
       "Value of Name: too long for Datum index 1"},
      {"Convert {\n To: WGS84\n Type: 3PARAM\n Offset: 1 2 3\n}\n",
       "Missing From: for Datum index 1"},
      {"Convert {\n From: WGS84\n Type: 3PARAM\n Offset: 1 2 3\n}\n",
       "Missing To: for Datum index 1"},
      {"Convert {\n From: WGS84\n To: WGS84\n Info: x\n Offset: 1 2 3\n}\n",
       "Missing Type: for Datum index 1"},
      {"Convert {\n From: WGS84\n To: WGS84\n Info: x\n Type: 5PARAM\n}\n",
       "Invalid Type: for Datum index 1"},
      {"Convert {\n From: WGS84\n To: WGS84\n Info: x\n"
       " Type: PARAM90123456789012345678901234567890\n}\n",
       "Invalid Type: for Datum index 1"},
      {"Convert {\n From: WGS84\n To: WGS84\n Type: 7PARAM\n Offset: 1 2 3\n Angle: 0 0 1\n}\n",
       "Missing Components for Type 7PARAM for Datum index 1"},
      {"Convert {\n From: WGS84\n To: WGS84\n Type: 10PARAM\n Offset: 1 2 3\n Angle: 0 0 1\n"
       " Scale: 0.1\n RotVel: 1 2 3\n}\n",
       "Missing Components for Type 10PARAM for Datum index 1"},
      {"Convert {\n From: WGS84\n To: WGS84\n Type: NADCON\n}\n",
       "Missing NadconFile: for Datum index 1"},
      {"Convert {\n From: WGS84\n To: WGS84\n Type: COMB\n CombTo: a\n}\n",
       "Missing CombFrom: for Datum index 1"},
      {"Convert {\n From: WGS84\n To: WGS84\n Type: COMB\n CombFrom: a\n}\n",
       "Missing CombTo: for Datum index 1"},
      // 31 + 31 + 6 characters of names make a display name of 78.
      {"Convert {\n From: F234567890123456789012345678901\n To: T234567890123456789012345678901\n"
       " Type: 3PARAM\n Offset: 1 2 3\n}\n",
       "Conversion name too long for Datum index 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // SetUp runs once per test, not once per case. Two cases expect the same Invalid Type text, so
    // the second could pass on the first one's message if the list were kept.
    Messages().clear();
    // A faulty block does not fail the load, because the WGS84 ellipse, datum and identity
    // conversion still remain.
    ASSERT_EQ(LoadFiles(kWgs84Blocks + c.block), 0) << lib_.ErrorText();
    EXPECT_TRUE(HasMessage(c.message));
    EXPECT_EQ(lib_.EllipseCount(), 1);
    EXPECT_EQ(lib_.DatumCount(), 1);
    EXPECT_EQ(lib_.ConversionCount(), 1);  // the identity conversion only
  }
}

TEST_F(DatumLoad, ConversionToUnknownDatumIsReported) {
  ASSERT_EQ(LoadFiles(kWgs84Blocks +
                      Convert(" From: WGS84\n To: NOWHERE\n Type: 3PARAM\n Offset: 1 2 3\n")),
            0);
  // With no Info field the display name ends in the type, here (3PARAM). With one, it ends in the
  // Info text.
  EXPECT_TRUE(HasMessage("Missing Datum 'NOWHERE' for Conversion 'WGS84 to NOWHERE (3PARAM)'"));
  // The conversion stays in the list with a null to_datum, so finding a record by name does not
  // guarantee that both its datums exist.
  EXPECT_EQ(lib_.FindConversionByName("WGS84 to NOWHERE (3PARAM)")->to_datum, nullptr);
}

TEST_F(DatumLoad, DatumWithoutEllipseStaysWithoutOne) {
  ASSERT_EQ(LoadFiles(kWgs84Blocks + "Datum {\n Name: LOST\n EllName: NONE\n}\n"), 0);
  const DatumRecord* lost = lib_.FindDatum("LOST");
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(lost->ellipse, nullptr);
  EllipsoidParams p{};
  // A known datum without an ellipse and an unknown datum both return 1, so the result alone does
  // not tell the two apart.
  EXPECT_EQ(lib_.GetEllipsoid("LOST", &p), 1);
  EXPECT_EQ(lib_.GetEllipsoid("ABSENT", &p), 1);
}

TEST_F(DatumLoad, EveryDatumGetsItsIdentityConversion) {
  ASSERT_EQ(LoadFiles(kWgs84Blocks + kLocalBlocks), 0);
  // Neither name appears in a Convert block. The library adds these records itself, one for each
  // datum.
  for (const char* name : {"LOCAL to LOCAL (Same)", "WGS84 to WGS84 (Same)"}) {
    const ConvertRecord* same = lib_.FindConversionByName(name);
    ASSERT_NE(same, nullptr) << name;
    EXPECT_EQ(same->Default, 1);
    EXPECT_EQ(same->type, kConvert3Param);
    EXPECT_EQ(same->params.flags, kParamOffsets);
    const double in[3] = {1.0, 2.0, 3.0};
    double out[3];
    // The results are compared exactly, so the identity must return the coordinates without any
    // rounding.
    ASSERT_EQ(lib_.ConvertEcef(in, out, 2400, same), 0);
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[2], 3.0);
  }
  EXPECT_EQ(lib_.ConversionCount(), 2);
}

TEST_F(DatumLoad, OnlyTheBestDefaultOfAPairStays) {
  const std::string convs =
      Convert(" From: WGS84\n To: LOCAL\n Type: 3PARAM\n Default: 1\n Offset: 1 2 3\n") +
      Convert(
          " From: LOCAL\n To: WGS84\n Type: 7PARAM\n Default: 1\n Offset: 1 2 3\n"
          " Angle: 0 0 0.1\n Scale: 0.2\n");
  ASSERT_EQ(LoadFiles(kWgs84Blocks + kLocalBlocks + convs), 0) << lib_.ErrorText();
  // The two blocks run in opposite directions but count as one pair, so only one default may stay.
  // The 7PARAM conversion outranks the 3PARAM one even though it comes later in the file.
  EXPECT_EQ(lib_.FindConversionByName("WGS84 to LOCAL (3PARAM)")->Default, 0);
  EXPECT_EQ(lib_.FindConversionByName("LOCAL to WGS84 (7PARAM)")->Default, 1);
  EXPECT_GT(lib_.DefaultChangeCount(), 0);

  const ConvertRecord* best = lib_.FindBestConversion("LOCAL", "WGS84", 0x77);
  ASSERT_NE(best, nullptr);
  EXPECT_STREQ(best->forward_name, "LOCAL to WGS84 (7PARAM)");
  // Direction 0 means the record is used as stored, from LOCAL to WGS84.
  EXPECT_EQ(best->direction, 0);
  best = lib_.FindBestConversion("wgs84", "local", 0x77);
  ASSERT_NE(best, nullptr);
  EXPECT_STREQ(best->forward_name, "LOCAL to WGS84 (7PARAM)");
  // The reversed request finds the same conversion, and direction 1 says that it has to be applied
  // backwards.
  EXPECT_EQ(best->direction, 1);
  // The mask selects by rank bits: the NADCON bit alone matches neither.
  EXPECT_EQ(lib_.FindBestConversion("WGS84", "LOCAL", kConvertNadcon), nullptr);
  EXPECT_EQ(lib_.FindBestConversion("WGS84", "ABSENT", 0x77), nullptr);
}

TEST_F(DatumLoad, ListOrdersByRankThenName) {
  // Fields shared by the 7PARAM and 10PARAM blocks. Type is appended after them, so the parser
  // must accept the fields before it knows the type.
  const std::string common =
      " From: WGS84\n To: LOCAL\n Offset: 1 2 3\n Angle: 0 0 0.1\n"
      " Scale: 0.2\n";
  const std::string convs =
      Convert(common + " Type: 7PARAM\n") + Convert(common + " Type: 7PARAM\n Info: MEAN\n") +
      Convert(common + " Type: 10PARAM\n RotVel: 1 2 3\n RefYear: 2010.0\n") +
      Convert(" From: LOCAL\n To: WGS84\n Type: 3PARAM\n Info: b\n Offset: 1 2 3\n") +
      Convert(" From: LOCAL\n To: WGS84\n Type: 3PARAM\n Info: a\n Offset: 1 2 3\n");
  ASSERT_EQ(LoadFiles(kWgs84Blocks + kLocalBlocks + convs), 0) << lib_.ErrorText();

  ConvertRecord list[8];
  // Passing -2 asks for all matches in sorted order. Conversions stored in either direction count:
  // three from WGS84 to LOCAL and two the other way.
  ASSERT_EQ(lib_.ListConversions(-2, "WGS84", "LOCAL", 0x77, list, 8), 5);
  EXPECT_STREQ(list[0].forward_name, "WGS84 to LOCAL (10PARAM)");
  EXPECT_STREQ(list[1].forward_name, "WGS84 to LOCAL (MEAN)");
  // Info MEAN adds kRankMean to the type's rank. That lifts the record above the plain 7PARAM
  // conversion but not above 10PARAM.
  EXPECT_EQ(list[1].rank, kConvert7Param + kRankMean);
  EXPECT_STREQ(list[2].forward_name, "WGS84 to LOCAL (7PARAM)");
  // Both 3PARAM records have the same rank, so the name decides: a comes before b although b was
  // loaded first.
  EXPECT_STREQ(list[3].forward_name, "LOCAL to WGS84 (a)");
  EXPECT_EQ(list[3].direction, 1);
  EXPECT_STREQ(list[4].forward_name, "LOCAL to WGS84 (b)");

  // Counting only; the n-th match in array order; a full list cut by capacity.
  EXPECT_EQ(lib_.ListConversions(-2, "WGS84", "LOCAL", 0x77, nullptr, 0), 5);
  // The index counts from 0 over the matches, so 1 picks the second Convert block, the one with
  // Info MEAN. Index 9 lies beyond the five matches and gives 0.
  EXPECT_EQ(lib_.ListConversions(1, "WGS84", "LOCAL", 0x77, list, 1), 1);
  EXPECT_STREQ(list[0].forward_name, "WGS84 to LOCAL (MEAN)");
  EXPECT_EQ(lib_.ListConversions(9, "WGS84", "LOCAL", 0x77, list, 1), 0);
  // With a buffer the result is the number of records stored, here 2 of 5. To learn the full
  // number, call with a null list first.
  EXPECT_EQ(lib_.ListConversions(-2, "WGS84", "LOCAL", 0x77, list, 2), 2);
  // A null name matches any datum: the identities join in.
  EXPECT_EQ(lib_.ListConversions(-2, nullptr, nullptr, 0x77, nullptr, 0), 7);
}

TEST_F(DatumLoad, DefaultBitIsClearedInCopiesWhenAsked) {
  const std::string convs =
      Convert(" From: WGS84\n To: LOCAL\n Type: 3PARAM\n Default: 1\n Offset: 1 2 3\n") +
      Convert(
          " From: WGS84\n To: LOCAL\n Type: 7PARAM\n Offset: 1 2 3\n Angle: 0 0 0.1\n"
          " Scale: 0.2\n");
  ASSERT_EQ(LoadFiles(kWgs84Blocks + kLocalBlocks + convs), 0);
  ConvertRecord list[4];
  ASSERT_EQ(lib_.ListConversions(-2, "WGS84", "LOCAL", 0x77, list, 4), 2);
  EXPECT_EQ(list[0].type, kConvert3Param);  // the user's default outranks the type
  // Passing -3 lists the same matches but leaves the default bit out of the ranks before sorting.
  // The type alone then decides, so 7PARAM moves to the front and the 3PARAM copy's rank equals
  // its bare type.
  ASSERT_EQ(lib_.ListConversions(-3, "WGS84", "LOCAL", 0x77, list, 4), 2);
  EXPECT_EQ(list[0].type, kConvert7Param);
  EXPECT_EQ(list[1].rank, kConvert3Param);
}

TEST_F(DatumLoad, ConversionFoundByEitherDisplayName) {
  ASSERT_EQ(LoadFiles(kWgs84Blocks + kLocalBlocks +
                      Convert(" From: WGS84\n To: LOCAL\n Info: \"Grid fit\"\n Type: 3PARAM\n"
                              " Offset: 1 2 3\n")),
            0);
  // Blanks of a quoted Info stay backquotes in the record and match blanks.
  const ConvertRecord* c = lib_.FindConversionByName("local to wgs84 (grid fit)");
  ASSERT_NE(c, nullptr);
  // The name given matches the reverse display name, so the record is reported with direction 1.
  // The forward name further down gives 0.
  EXPECT_EQ(c->direction, 1);
  EXPECT_STREQ(c->forward_name, "WGS84 to LOCAL (Grid`fit)");
  c = lib_.FindConversionByName("WGS84 to LOCAL (Grid`fit)");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->direction, 0);
  // An empty name matches nothing, unlike a null datum name in ListConversions, which matches
  // every datum.
  EXPECT_EQ(lib_.FindConversionByName(""), nullptr);
  EXPECT_EQ(lib_.FindConversionByName("WGS84 to LOCAL (none)"), nullptr);
}

TEST_F(DatumLoad, UserFileAloneLoads) {
  // Manufact.dtm is not written here. Either file is enough by itself, and Load reports a missing
  // file only when it finds neither.
  ASSERT_EQ(LoadFiles("", kWgs84Blocks), 0) << lib_.ErrorText();
  EXPECT_EQ(lib_.FindDatum("WGS84")->user_flag, 1);
}

TEST_F(DatumLoad, WindowsLineEndsAndDirectoryBackslash) {
  std::string crlf;
  for (char c : kWgs84Blocks + kLocalBlocks) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  dir_.Write("Manufact.dtm", crlf);
  // The fixture sets the directory without a trailing separator, so this covers the other form,
  // where the path already ends in one.
  lib_.SetDirectory((dir_.Path() + "\\").c_str());
  ASSERT_EQ(lib_.Load(), 0) << lib_.ErrorText();
  EXPECT_NE(lib_.FindDatum("LOCAL"), nullptr);
  ASSERT_NE(lib_.FindDatum("LOCAL")->ellipse, nullptr);
  // A carriage return left at the end of the value would make this comparison fail.
  EXPECT_STREQ(lib_.FindDatum("LOCAL")->EllName, "GRS80");
}

TEST_F(DatumLoad, ParameterValuesAreReadWithTheirUnits) {
  ASSERT_EQ(LoadFiles(kWgs84Blocks + kLocalBlocks +
                      Convert(" From: WGS84\n To: LOCAL\n Type: 10PARAM\n Offset: 0.1 -0.2 0.3\n"
                              " Angle: 0.01 0.02 0.03 1\n Scale: -0.5\n RotVel: 1000 -20 3\n"
                              " RefYear: 2010.5\n Default: 1\n")),
            0);
  const ConvertRecord* c = lib_.FindConversionByName("WGS84 to LOCAL (10PARAM)");
  ASSERT_NE(c, nullptr);
  // The flags record which groups of parameters the block supplied, here all four.
  EXPECT_EQ(c->params.flags, kParamOffsets | kParamAngles | kParamScale | kParamRates);
  EXPECT_EQ(c->params.dy, -0.2);
  EXPECT_EQ(c->params.rz, 0.03);
  // This is the optional fourth number on the Angle line, not an angle.
  EXPECT_EQ(c->params.rotation_sign, 1);
  EXPECT_EQ(c->params.scale, -0.5);
  // RotVel: milliarc-seconds per year, kept in arc-seconds per year.
  EXPECT_DOUBLE_EQ(c->params.rate_x, 1.0);
  // -20 / 1000 = -0.02. The division may round, so the rates are compared with a small tolerance,
  // while values stored as read are compared exactly.
  EXPECT_DOUBLE_EQ(c->params.rate_y, -0.02);
  EXPECT_EQ(c->params.ref_year, 2010.5);
  EXPECT_EQ(c->Default, 1);
  // The default bit is added on top of the type's rank. It survives settlement because no other
  // conversion of this pair claims to be the default.
  EXPECT_EQ(c->rank, kConvert10Param + kRankDefault);
}

TEST_F(DatumLoad, FileNamesAreFoundWithoutRegardToCase) {
  // On a file system that distinguishes case, opening one fixed spelling would miss these files. A
  // count of two datums shows that both were read, since each file supplies one.
  dir_.Write("MANUFACT.DTM", kWgs84Blocks);
  dir_.Write("user.DTM", kLocalBlocks);
  ASSERT_EQ(lib_.Load(), 0) << lib_.ErrorText();
  EXPECT_EQ(lib_.DatumCount(), 2);
}

TEST_F(DatumLoad, LoadFailuresLeaveNoRecords) {
  EXPECT_EQ(lib_.Load(), 1);
  EXPECT_STREQ(lib_.ErrorText(), "Missing datum file MANUFACT.DTM.  Cannot load datums");
  // A failed load also removes the WGS84 datum that a new library starts with, so the count drops
  // from 1 to 0.
  EXPECT_EQ(lib_.DatumCount(), 0);
  EXPECT_EQ(lib_.FindDatum("WGS84"), nullptr);
  // The built-in WGS84 record stays available.
  const DatumRecord* wgs = lib_.GetWgs84Datum();
  ASSERT_NE(wgs, nullptr);
  ASSERT_NE(wgs->ellipse, nullptr);
  EXPECT_EQ(wgs->ellipse->a, 6378137.0);

  // An ellipse without any datum is not a usable set. The load fails, and the ellipse already read
  // is dropped too.
  EXPECT_EQ(LoadFiles("Ellipse {\n Name: WGS84\n a: 6378137\n f: 298.257223563\n}\n"), 1);
  EXPECT_STREQ(lib_.ErrorText(),
               "Missing Ellipses, Datums or Conversions in datum (.dtm) file.  Cannot load "
               "datums");
  EXPECT_EQ(lib_.EllipseCount(), 0);
}

TEST_F(DatumLoad, Wgs84ComesFromTheFilesWhenThere) {
  ASSERT_EQ(LoadFiles(kWgs84Blocks), 0);
  // Compares addresses: the record from the file itself is returned, not a copy or the built-in
  // one.
  EXPECT_EQ(lib_.GetWgs84Datum(), lib_.FindDatum("WGS84"));
  ASSERT_EQ(LoadFiles(kLocalBlocks), 0);
  const DatumRecord* wgs = lib_.GetWgs84Datum();
  ASSERT_NE(wgs, nullptr);
  EXPECT_STREQ(wgs->Name, "WGS84");
  // The rounded b marks the built-in record, because a WGS84 block read with f would give
  // 6356752.314245.
  EXPECT_EQ(wgs->ellipse->b, 6356752.3141);
}

TEST_F(DatumLoad, LogFileReceivesEveryReportedLine) {
  std::FILE* log = std::tmpfile();
  ASSERT_NE(log, nullptr);
  // The library takes over the stream, so the test must not close it.
  lib_.SetLogFile(log);
  ASSERT_EQ(LoadFiles(kWgs84Blocks + "Datum {\n Name: D2\n}\n"), 0);
  // Moves back to the start and also makes the switch from writing to reading valid on the same
  // stream.
  std::rewind(log);
  char text[256] = {};
  const std::size_t n = std::fread(text, 1, sizeof text - 1, log);
  // The log holds the bare text in order, without the time that the message function receives. The
  // summary of loaded records goes to ErrorText and does not appear here.
  EXPECT_EQ(std::string(text, n),
            "Loading datum information from Manufact.dtm and User.dtm...\n"
            "Missing EllName: for Datum index 1\n");
  // Free closes it.
}

TEST_F(DatumLoad, EllipsoidConstantsOfTheDatum) {
  ASSERT_EQ(LoadFiles(kWgs84Blocks), 0);
  EllipsoidParams p{};
  ASSERT_EQ(lib_.GetEllipsoid("wgs84", &p), 0);
  // WGS84 (NIMA TR8350.2): f = 1/298.257223563, e^2 = 6.69437999014e-3,
  // e'^2 = 6.73949674228e-3.
  EXPECT_NEAR(p.flattening, 1.0 / 298.257223563, 1e-15);
  // e^2 = f (2 - f), and e'^2 = e^2 / (1 - e^2), or 0.00669438 / 0.99330562 = 0.00673950. The
  // tolerance of 1e-14 matches the last digit of the quoted constants.
  EXPECT_NEAR(p.e2, 6.69437999014e-3, 1e-14);
  EXPECT_NEAR(p.ep2, 6.73949674228e-3, 1e-14);
  // The square, 40680631590769, is below 2^53, so a double holds it exactly and no tolerance is
  // needed.
  EXPECT_EQ(p.a2, 6378137.0 * 6378137.0);
}

}  // namespace
