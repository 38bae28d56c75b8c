// Choosing the processing datum: its refusals with their texts, the
// conversion AUTO picks and the line that names the datum in use.
#include "gnss/datum/processing_datum.h"

#include <gtest/gtest.h>

#include <string>

#include "gnss/core/last_error.h"
#include "gnss/datum/datum_library.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::TempDir;

// WGS84, a local datum on GRS80 reached by a 7-parameter conversion written
// from the local side, a datum without ellipse, a datum without conversion
// and one reached only through a NADCON grid.
const std::string kDatums =
    "Ellipse {\n Name: WGS84\n a: 6378137.0\n f: 298.257223563\n}\n"
    "Datum {\n Name: WGS84\n EllName: WGS84\n}\n"
    "Ellipse {\n Name: GRS80\n a: 6378137.0\n f: 298.257222101\n}\n"
    "Datum {\n Name: LOCAL\n EllName: GRS80\n}\n"
    "Convert {\n From: LOCAL\n To: WGS84\n Type: 7PARAM\n Offset: 1 2 3\n Angle: 0 0 0.1\n"
    " Scale: 0.2\n}\n"
    "Datum {\n Name: LOST\n EllName: NOSUCH\n}\n"
    "Datum {\n Name: ALONE\n EllName: GRS80\n}\n"
    "Datum {\n Name: NAD83\n EllName: GRS80\n}\n"
    "Convert {\n From: WGS84\n To: NAD83\n Type: NADCON\n NadconFile: conus\n}\n";

class ProcessingDatumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("Manufact.dtm", kDatums);
    library_.SetDirectory(dir_.Path().c_str());
    ASSERT_EQ(library_.Load(), 0) << library_.ErrorText();
  }
  TempDir dir_;
  CDatumLibrary library_;
};

TEST_F(ProcessingDatumTest, RefusalsNameTheDatum) {
  const struct {
    const char *datum, *conversion;
    DatumSetup result;
    const char* text;
  } cases[] = {
      {"NOWHERE", "AUTO", DatumSetup::kNoDatum,
       "Unable to locate processing datum 'NOWHERE' in datum files"},
      {"LOST", "AUTO", DatumSetup::kNoEllipse,
       "Missing ellipse parameters for processing datum 'LOST'"},
      {"ALONE", "auto", DatumSetup::kNoConversion,
       "Unable to locate datum conversion between 'WGS84' and 'ALONE'"},
      {"LOCAL", "LOCAL to WGS84 (none)", DatumSetup::kNoConversion,
       "Unable to locate datum conversion between 'WGS84' and 'LOCAL'"},
      {"NAD83", "AUTO", DatumSetup::kNadcon,
       "Cannot use NADCON datum conversions to convert satellite coordinates"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.datum);
    SetLastErrorText("");
    DatumChoice chosen{};
    EXPECT_EQ(SetUpProcessingDatum(library_, c.datum, c.conversion, &chosen), c.result);
    EXPECT_STREQ(GetLastErrorText(), c.text);
    EXPECT_EQ(chosen.datum != nullptr, c.result != DatumSetup::kNoDatum);
  }
}

TEST_F(ProcessingDatumTest, AutoTakesTheConversionInReverse) {
  DatumChoice chosen{};
  ASSERT_EQ(SetUpProcessingDatum(library_, "local", "AUTO", &chosen), DatumSetup::kOk);
  ASSERT_NE(chosen.conversion, nullptr);
  EXPECT_EQ(chosen.conversion->direction, 1);
  EXPECT_EQ(chosen.not_wgs84, 1);
  // GRS80 (Moritz, Geodetic Reference System 1980): b = 6356752.31414 m.
  EXPECT_EQ(chosen.ellipsoid.a, 6378137.0);
  EXPECT_NEAR(chosen.ellipsoid.b, 6356752.31414, 1e-5);
  char text[128];
  FormatDatumInUse(text, sizeof text, chosen.datum->Name, *chosen.conversion);
  EXPECT_STREQ(text,
               "Processing in datum 'LOCAL' using 7PARAM conversion 'WGS84 to LOCAL (7PARAM)'");

  // A conversion named by the host, and WGS84 in any case.
  ASSERT_EQ(SetUpProcessingDatum(library_, "wgs84", "WGS84 to WGS84 (Same)", &chosen),
            DatumSetup::kOk);
  EXPECT_EQ(chosen.not_wgs84, 0);
  FormatDatumInUse(text, sizeof text, "wgs84", *chosen.conversion);
  EXPECT_STREQ(text, "Processing in datum 'wgs84' using 3PARAM conversion 'WGS84 to WGS84 (Same)'");
}

}  // namespace
