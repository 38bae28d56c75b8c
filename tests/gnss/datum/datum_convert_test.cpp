// Converting along conversions of a loaded library: parameter sets in both
// directions, combined conversions and NADCON grids with a known shift field.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gnss/core/constants.h"
#include "gnss/datum/datum_geodetic.h"
#include "gnss/datum/datum_library.h"
#include "gnss/datum/nadcon_grid.h"
#include "tests/gnss/datum/datum_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using datum_test::GridSpec;
using datum_test::MakeGrid;
using test_support::TempDir;

// Three datums on the WGS84 ellipse, two on published ellipses for NADCON:
// Clarke 1866 (a 6378206.4 m, b 6356583.8 m) and GRS80.
const std::string kDatums =
    "Ellipse {\n Name: WGS84\n a: 6378137.0\n f: 298.257223563\n}\n"
    "Ellipse {\n Name: CLARKE1866\n a: 6378206.4\n b: 6356583.8\n}\n"
    "Ellipse {\n Name: GRS80\n a: 6378137.0\n f: 298.257222101\n}\n"
    "Datum {\n Name: WGS84\n EllName: WGS84\n}\n"
    "Datum {\n Name: A\n EllName: WGS84\n}\n"
    "Datum {\n Name: B\n EllName: WGS84\n}\n"
    "Datum {\n Name: C\n EllName: WGS84\n}\n"
    "Datum {\n Name: NAD27\n EllName: CLARKE1866\n}\n"
    "Datum {\n Name: NAD83\n EllName: GRS80\n}\n";

// A record without Info is looked up by its type, as in "A to B (3PARAM)", and one with Info by
// that text, as in "A to C (chain)". The zero offsets and angles of the second record leave a pure
// scaling by 1.001, which makes the order of the legs measurable. The loop record has a leg that
// is itself combined, for the refusal test.
const std::string kConversions =
    "Convert {\n From: A\n To: B\n Type: 3PARAM\n Offset: 1000 0 0\n}\n"
    "Convert {\n From: B\n To: C\n Type: 7PARAM\n Offset: 0 0 0\n Angle: 0 0 0\n"
    " Scale: 1000\n}\n"
    "Convert {\n From: A\n To: C\n Info: chain\n Type: COMB\n CombFrom: \"A to B (3PARAM)\"\n"
    " CombTo: \"B to C (7PARAM)\"\n}\n"
    "Convert {\n From: A\n To: C\n Info: loop\n Type: COMB\n"
    " CombFrom: \"A to C (chain)\"\n CombTo: \"B to C (7PARAM)\"\n}\n"
    "Convert {\n From: A\n To: WGS84\n Type: 3PARAM\n Offset: 1.5 -2.5 3.0\n}\n";

// Gives each test its own directory and library. A test calls Load first and then Find, since the
// records it works with belong to lib_ and exist only after loading.
class DatumConvert : public ::testing::Test {
 protected:
  // The extra records are appended to the fixed ones, so a test can refer to the datums and
  // conversions above by name in its own text.
  void Load(const std::string& extra = "") {
    dir_.Write("Manufact.dtm", kDatums + kConversions + extra);
    lib_.SetDirectory(dir_.Path().c_str());
    ASSERT_EQ(lib_.Load(), 0) << lib_.ErrorText();
  }
  // Accepts a forward or a reverse name. The record that comes back carries the direction in its
  // direction field, 0 for forward and 1 for reverse, and ConvertEcef and ConvertGeodetic take it
  // from there, as they have no argument for it.
  ConvertRecord* Find(const char* name) {
    ConvertRecord* c = lib_.FindConversionByName(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  TempDir dir_;
  CDatumLibrary lib_;
};

TEST_F(DatumConvert, ThreeParametersForwardAndReverse) {
  Load();
  const double in[3] = {4000000.0, 300000.0, 5000000.0};
  double out[3];
  ASSERT_EQ(lib_.ConvertEcef(in, out, 2400, Find("A to WGS84 (3PARAM)")), 0);
  // The offsets 1.5, -2.5 and 3.0 and the sums are exact in binary, so the comparison needs no
  // tolerance.
  EXPECT_EQ(out[0], 4000001.5);
  EXPECT_EQ(out[1], 299997.5);
  EXPECT_EQ(out[2], 5000003.0);
  ASSERT_EQ(lib_.ConvertEcef(in, out, 2400, Find("WGS84 to A (3PARAM)")), 0);
  EXPECT_EQ(out[0], 3999998.5);
  EXPECT_EQ(out[1], 300002.5);
  EXPECT_EQ(out[2], 4999997.0);
}

TEST_F(DatumConvert, GeodeticShiftIsTheEarthCentredMove) {
  Load();
  const GeodeticPoint in{45.0, 10.0, 100.0f};
  GeodeticPoint out{};
  double shift[3];
  // The shift is output minus input in earth-centred metres, not in degrees, so it must equal the
  // Offset line of the record.
  ASSERT_EQ(lib_.ConvertGeodetic(in, &out, 2400, Find("A to WGS84 (3PARAM)"), shift), 0);
  EXPECT_NEAR(shift[0], 1.5, 1e-8);
  EXPECT_NEAR(shift[1], -2.5, 1e-8);
  EXPECT_NEAR(shift[2], 3.0, 1e-8);
  // Same ellipse on both sides: moving back by the shift returns the point.
  double x, y, z;
  DatumGeodeticToEcef(out, &x, &y, &z, lib_.FindDatum("WGS84"));
  GeodeticPoint back{};
  DatumEcefToGeodetic(x - 1.5, y + 2.5, z - 3.0, &back, lib_.FindDatum("A"));
  EXPECT_NEAR(back.latitude, 45.0, 1e-10);
  EXPECT_NEAR(back.longitude, 10.0, 1e-10);
  EXPECT_NEAR(back.height, 100.0f, 1e-3f);
}

TEST_F(DatumConvert, MissingDatumGivesZeroPoint) {
  // No datum called GONE is defined, yet loading succeeds. The gap shows only when a point is
  // converted.
  Load("Convert {\n From: A\n To: GONE\n Type: 3PARAM\n Offset: 1 1 1\n}\n");
  // Starting from nonzero values makes the zeros below prove that the failed call wrote to the
  // point.
  GeodeticPoint out{1.0, 2.0, 3.0f};
  EXPECT_EQ(
      lib_.ConvertGeodetic({45.0, 10.0, 0.0f}, &out, 2400, Find("A to GONE (3PARAM)"), nullptr), 1);
  EXPECT_EQ(out.latitude, 0.0);
  EXPECT_EQ(out.height, 0.0f);
  EXPECT_EQ(lib_.ConvertGeodeticByName({45.0, 10.0, 0.0f}, &out, 2400, "no such", nullptr), 1);
}

TEST_F(DatumConvert, CombinedConversionChainsItsLegsInOrder) {
  Load();
  const double in[3] = {4000000.0, 300000.0, 5000000.0};
  double out[3];
  // Forward: shift by 1000 m in x, then scale by 1 + 1000 ppm.
  ASSERT_EQ(lib_.ConvertEcef(in, out, 2400, Find("A to C (chain)")), 0);
  // (4000000 + 1000) x 1.001 = 4005001 m. Scaling first would give 4004000 + 1000 = 4005000 m, so
  // the tolerance separates the two orders.
  EXPECT_NEAR(out[0], 4001000.0 * 1.001, 1e-6);
  EXPECT_NEAR(out[1], 300000.0 * 1.001, 1e-6);
  // Reverse: the second leg's reverse (scale 1 - 1000 ppm) first, then -1000 m.
  // The other order would give 1 m more in x.
  ConvertRecord* reverse = Find("C to A (chain)");
  ASSERT_EQ(reverse->direction, 1);
  // Both directions start from the same input and not from each other's result, because the
  // reverse scale is only a first-order inverse: 1.001 x 0.999 = 0.999999, which would leave about
  // 4 m over 4000 km.
  ASSERT_EQ(lib_.ConvertEcef(in, out, 2400, reverse), 0);
  EXPECT_NEAR(out[0], 4000000.0 * 0.999 - 1000.0, 1e-6);
  EXPECT_NEAR(out[2], 5000000.0 * 0.999, 1e-6);
  // The library's leg records keep the direction their lookup gave them.
  EXPECT_EQ(Find("A to B (3PARAM)")->direction, 0);
  // Running the same record again shows that neither the first conversion nor the lookup of its
  // leg changed what it does.
  ASSERT_EQ(lib_.ConvertEcef(in, out, 2400, reverse), 0);
  EXPECT_NEAR(out[0], 4000000.0 * 0.999 - 1000.0, 1e-6);
}

TEST_F(DatumConvert, CombinedLegsNamedInReverseLeaveSharedRecords) {
  // There and back along the same record, the second time by its reverse name.
  Load(
      "Convert {\n From: A\n To: A\n Info: round\n Type: COMB\n"
      " CombFrom: \"A to B (3PARAM)\"\n CombTo: \"B to A (3PARAM)\"\n}\n");
  ConvertRecord* leg = Find("A to B (3PARAM)");
  ASSERT_EQ(leg->direction, 0);
  const double in[3] = {4000000.0, 300000.0, 5000000.0};
  double out[3];
  // The legs add and then subtract 1000 m, so the point returns exactly. If both legs took the
  // direction of the last lookup, x would end at 3998000 m instead.
  ASSERT_EQ(lib_.ConvertEcef(in, out, 2400, Find("A to A (round)")), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], in[i]);
  // A caller holding the leg as its conversion still has it forward.
  EXPECT_EQ(leg->direction, 0);
  GeodeticPoint p{};
  // A conversion by reverse name must work without turning the record that the caller still holds
  // in leg.
  ASSERT_EQ(lib_.ConvertGeodeticByName({45.0, 10.0, 0.0f}, &p, 2400, "B to A (3PARAM)", nullptr),
            0);
  EXPECT_EQ(leg->direction, 0);
}

TEST_F(DatumConvert, CombinedConversionRefusesChainedLegs) {
  // One record names itself for both legs, the other names a first leg that does not exist. Both
  // load without error, so the refusal has to come at conversion time. Following the
  // self-reference would never end.
  Load(
      "Convert {\n From: A\n To: B\n Info: self\n Type: COMB\n"
      " CombFrom: \"A to B (self)\"\n CombTo: \"A to B (self)\"\n}\n"
      "Convert {\n From: A\n To: B\n Info: lost\n Type: COMB\n"
      " CombFrom: \"A to B (nothing)\"\n CombTo: \"B to C (7PARAM)\"\n}\n");
  const double in[3] = {1.0, 2.0, 3.0};
  double out[3];
  // The first leg of this record is the combined chain record. That chain would end, but a
  // combined leg is refused whether or not it leads back to itself.
  EXPECT_EQ(lib_.ConvertEcef(in, out, 2400, Find("A to C (loop)")), 1);
  EXPECT_EQ(lib_.ConvertEcef(in, out, 2400, Find("A to B (self)")), 1);
  EXPECT_EQ(lib_.ConvertEcef(in, out, 2400, Find("A to B (lost)")), 1);
}

TEST(DatumGeodetic, PublishedPointOnAiry1830) {
  // Ordnance Survey, "A guide to coordinate systems in Great Britain",
  // worked example: 52 39' 27.2531" N, 1 43' 4.5177" E, h 24.700 m on the
  // Airy 1830 ellipsoid (a 6377563.396 m, b 6356256.909 m) is
  // X 3874938.849 m, Y 116218.624 m, Z 5047168.208 m.
  EllipseRecord airy{};
  std::snprintf(airy.Name, sizeof airy.Name, "%s", "AIRY1830");
  // Only the two axes are given, so the shape of the ellipse has to be worked out from a and b,
  // with no flattening to fall back on.
  airy.a = 6377563.396;
  airy.b = 6356256.909;
  DatumRecord osgb{};
  std::snprintf(osgb.Name, sizeof osgb.Name, "%s", "OSGB36");
  osgb.ellipse = &airy;
  // Degrees, minutes and seconds become decimal degrees: 52 + 0.65 + 0.0075703 = 52.6575703 north
  // and 1 + 0.7166667 + 0.0012549 = 1.7179216 east.
  const GeodeticPoint point{52.0 + 39.0 / 60.0 + 27.2531 / 3600.0,
                            1.0 + 43.0 / 60.0 + 4.5177 / 3600.0, 24.7f};
  double x = 0.0, y = 0.0, z = 0.0;
  DatumGeodeticToEcef(point, &x, &y, &z, &osgb);
  EXPECT_NEAR(x, 3874938.849, 0.002);
  EXPECT_NEAR(y, 116218.624, 0.002);
  EXPECT_NEAR(z, 5047168.208, 0.002);
  GeodeticPoint back{};
  // The way back starts from the published coordinates and not from x, y and z, so that errors of
  // the two directions cannot cancel. The 1e-8 degree tolerance is about 1 mm on the ground, in
  // line with the rounding of the source.
  DatumEcefToGeodetic(3874938.849, 116218.624, 5047168.208, &back, &osgb);
  EXPECT_NEAR(back.latitude, point.latitude, 1e-8);
  EXPECT_NEAR(back.longitude, point.longitude, 1e-8);
  EXPECT_NEAR(back.height, 24.7f, 0.002f);
  // Without an ellipse nothing is written.
  DatumRecord bare{};
  // The pointer to the ellipse is null here. x still holds the result of the first call, which is
  // how the next check sees that nothing was written.
  DatumGeodeticToEcef(point, &x, &y, &z, &bare);
  EXPECT_NEAR(x, 3874938.849, 0.002);
}

// --- NADCON grids -------------------------------------------------------

// A grid of 30 columns from -100 degrees and 9 rows from 30 degrees, both
// spaced 0.25 degrees, with linear shift fields (values exact in f32):
//   latitude shift  =  0.5  + row / 64 + column / 32   arc-seconds
//   longitude shift = -1.25 + row / 16 - column / 128  arc-seconds (west)
// Bilinear interpolation of a linear field is exact, so the shift at any
// point is the field at its fractional row and column.
constexpr GridSpec kGrid{30, 9, -100.0f, 0.25f, 30.0f, 0.25f};
// Worked value for the point 31.3, -95.05 used in several tests: row 1.3 / 0.25 = 5.2 and column
// 4.95 / 0.25 = 19.8, so the latitude shift is 0.5 + 0.08125 + 0.61875 = 1.2" and the longitude
// shift is -1.25 + 0.325 - 0.1546875 = -1.0796875", which is eastward.
double LatShift(double frow, double fcol) { return 0.5 + frow / 64.0 + fcol / 32.0; }
double LonShift(double frow, double fcol) { return -1.25 + frow / 16.0 - fcol / 128.0; }

// MakeGrid takes the field as a function of whole row and column. These two sample the same
// formulas that the tests evaluate at fractional positions, so file and expectation cannot drift
// apart.
float LatValue(int r, int c) { return static_cast<float>(LatShift(r, c)); }
float LonValue(int r, int c) { return static_cast<float>(LonShift(r, c)); }

class Nadcon : public ::testing::Test {
 protected:
  // The two specs are separate parameters because a grid pair is valid only if both headers agree.
  void WriteGrids(const GridSpec& lat = kGrid, const GridSpec& lon = kGrid) {
    dir_.WriteBytes("shift.las", MakeGrid(lat, LatValue));
    dir_.WriteBytes("shift.los", MakeGrid(lon, LonValue));
  }
  // Starts from an empty grid_ each time. Files of an earlier successful Open must be closed
  // before calling this again, as the reset drops their handles.
  std::int32_t Open() {
    grid_ = NadconGrid{};
    std::snprintf(grid_.lat_name, sizeof grid_.lat_name, "%s", dir_.File("shift.las").c_str());
    std::snprintf(grid_.lon_name, sizeof grid_.lon_name, "%s", dir_.File("shift.los").c_str());
    return lib_.OpenGridFiles(&grid_);
  }
  void TearDown() override {
    // A failed open leaves both handles null, and a test may have closed the grid itself, so
    // closing is done only when a handle is still set.
    if (grid_.lat_file != nullptr || grid_.lon_file != nullptr) lib_.CloseGridFiles(&grid_);
  }
  TempDir dir_;
  CDatumLibrary lib_;
  NadconGrid grid_{};
};

TEST_F(Nadcon, ForwardShiftIsTheInterpolatedField) {
  WriteGrids();
  ASSERT_EQ(Open(), 0) << lib_.ErrorText();
  // The upper limits are the last nodes: 30 + 8 x 0.25 = 32 and -100 + 29 x 0.25 = -92.75, one
  // step fewer than the row and column counts.
  EXPECT_FLOAT_EQ(grid_.lat.max_lat, 32.0f);
  EXPECT_FLOAT_EQ(grid_.lat.max_lon, -92.75f);
  // The third point lies in the last cell, at row 7.996 and column 28.996, where reading one node
  // too far would show. The fourth is exactly on the node of row 1 and column 10.
  const double points[][2] = {{30.1, -99.9}, {31.3, -95.05}, {31.999, -92.751}, {30.25, -97.5}};
  for (const auto& p : points) {
    const double frow = (p[0] - 30.0) / 0.25;
    const double fcol = (p[1] + 100.0) / 0.25;
    double lat, lon, dlon, dlat;
    ASSERT_EQ(lib_.NadconForward(grid_, p[0], p[1], &lat, &lon, &dlon, &dlat), 0);
    EXPECT_NEAR(dlat, LatShift(frow, fcol), 1e-9);
    EXPECT_NEAR(dlon, LonShift(frow, fcol), 1e-9);
    EXPECT_NEAR(lat, p[0] + LatShift(frow, fcol) / 3600.0, 1e-12);
    // The grid counts longitude shift positive to the west while longitudes are positive to the
    // east, hence the minus sign here against the plus for latitude.
    EXPECT_NEAR(lon, p[1] - LonShift(frow, fcol) / 3600.0, 1e-12);
  }
}

TEST_F(Nadcon, InverseClosesOnTheForwardResult) {
  WriteGrids();
  ASSERT_EQ(Open(), 0) << lib_.ErrorText();
  const double start[2] = {31.3, -95.05};
  double lat83, lon83;
  ASSERT_EQ(lib_.NadconForward(grid_, start[0], start[1], &lat83, &lon83, nullptr, nullptr), 0);
  double lat27, lon27, dlon, dlat;
  ASSERT_EQ(lib_.NadconInverse(grid_, lat83, lon83, &lat27, &lon27, &dlon, &dlat), 0);
  EXPECT_NEAR(lat27, start[0], 1e-9);
  EXPECT_NEAR(lon27, start[1], 1e-9);
  // Shift outputs: (output - given) x 3600.
  EXPECT_NEAR(dlat, (lat27 - lat83) * 3600.0, 1e-9);
  // Here the outputs are plain differences, east and north positive, about -1.08" and -1.2" for
  // this point. The forward call reports a latitude shift of +1.2", so the sign of dlat turns
  // between the two calls, while dlon keeps its sign.
  EXPECT_NEAR(dlon, (lon27 - lon83) * 3600.0, 1e-9);
  double lat, lon;
  ASSERT_EQ(lib_.NadconForward(grid_, lat27, lon27, &lat, &lon, nullptr, nullptr), 0);
  EXPECT_NEAR(lat, lat83, 1e-9);
  EXPECT_NEAR(lon, lon83, 1e-9);
}

TEST_F(Nadcon, InverseWaitsForBothCoordinates) {
  // No longitude shift anywhere: the longitude residual is 0 from the
  // start, yet the latitude still has to be iterated.
  dir_.WriteBytes("shift.las", MakeGrid(kGrid, LatValue));
  dir_.WriteBytes("shift.los", MakeGrid(kGrid, [](int, int) { return 0.0f; }));
  ASSERT_EQ(Open(), 0) << lib_.ErrorText();
  double lat83, lon83, lat27, lon27;
  ASSERT_EQ(lib_.NadconForward(grid_, 31.3, -95.05, &lat83, &lon83, nullptr, nullptr), 0);
  EXPECT_EQ(lon83, -95.05);
  // An iteration that stopped once either residual was small would end at once on the longitude
  // and return a wrong latitude.
  ASSERT_EQ(lib_.NadconInverse(grid_, lat83, lon83, &lat27, &lon27, nullptr, nullptr), 0);
  EXPECT_NEAR(lat27, 31.3, 1e-9);
  EXPECT_EQ(lon27, -95.05);
}

TEST_F(Nadcon, PointsOnOrBeyondTheBorderAreRefused) {
  WriteGrids();
  ASSERT_EQ(Open(), 0);
  // The first four points lie exactly on the south, north, west and east edges, the last two well
  // outside. Only points strictly inside the limits are converted.
  const double points[][2] = {{30.0, -95.0},  {32.0, -95.0}, {31.0, -100.0},
                              {31.0, -92.75}, {45.0, -95.0}, {31.0, -80.0}};
  for (const auto& p : points) {
    double lat, lon;
    EXPECT_EQ(lib_.NadconForward(grid_, p[0], p[1], &lat, &lon, nullptr, nullptr), -1);
    EXPECT_EQ(lib_.NadconInverse(grid_, p[0], p[1], &lat, &lon, nullptr, nullptr), -1);
  }
  // The message lists the limits of the grid and not the point, so one check after the loop
  // serves. Latitudes run from low to high, longitudes from the east limit to the west limit.
  EXPECT_STREQ(lib_.ErrorText(),
               "The point selected is not within the region of the input file 30.000000  "
               "32.000000    -92.750000  -100.000000");
}

TEST_F(Nadcon, NarrowGridKeepsItsHeaderInWholeRecords) {
  // Five columns: a record of 24 bytes, so the 96-byte header takes four.
  const GridSpec narrow{5, 4, -100.0f, 0.5f, 30.0f, 0.5f};
  WriteGrids(narrow, narrow);
  ASSERT_EQ(Open(), 0) << lib_.ErrorText();
  double lat, lon, dlon, dlat;
  // Half-degree spacing puts this point at row 1.5 and column 1.5, the centre of a cell. The
  // expected latitude shift is 0.5 + 1.5 / 64 + 1.5 / 32 = 0.5703125". Skipping a single record as
  // the header, which is enough for the 124-byte records of kGrid, would read the wrong rows.
  ASSERT_EQ(lib_.NadconForward(grid_, 30.75, -99.25, &lat, &lon, &dlon, &dlat), 0);
  EXPECT_NEAR(dlat, LatShift(1.5, 1.5), 1e-9);
  EXPECT_NEAR(dlon, LonShift(1.5, 1.5), 1e-9);
}

TEST_F(Nadcon, BadGridFilesAreRefusedAtOpen) {
  const std::string las = dir_.File("shift.las");
  const std::string los = dir_.File("shift.los");
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing. They get the
    // directory as an argument.
    void (*damage)(const TempDir&);
    std::string message;
  };
  const Case cases[] = {
      {"missing latitude grid", [](const TempDir& d) { std::remove(d.File("shift.las").c_str()); },
       "Error opening file " + las},
      {"missing longitude grid", [](const TempDir& d) { std::remove(d.File("shift.los").c_str()); },
       "Error opeing file " + los},
      {"truncated latitude grid",
       [](const TempDir& d) {
         std::vector<unsigned char> bytes = MakeGrid(kGrid, LatValue);
         bytes.resize(bytes.size() - 4);
         d.WriteBytes("shift.las", bytes);
       },
       "Error opening file " + las},
      {"header only",
       [](const TempDir& d) {
         std::vector<unsigned char> bytes = MakeGrid(kGrid, LatValue);
         // 80 bytes end inside the 96-byte header, so not even all header fields can be read.
         bytes.resize(80);
         d.WriteBytes("shift.las", bytes);
       },
       "Error opening file " + las},
      {"zero spacing",
       [](const TempDir& d) {
         // The fourth value is the column spacing. The column of a point is its distance from the
         // west edge divided by this, so zero cannot be used.
         d.WriteBytes("shift.los", MakeGrid({30, 9, -100.0f, 0.0f, 30.0f, 0.25f}, LonValue));
       },
       "Error opeing file " + los},
      {"hostile counts",
       [](const TempDir& d) {
         // A negative column count (0xfffffff9) in an otherwise whole file.
         std::vector<unsigned char> bytes = MakeGrid(kGrid, LatValue);
         // Bytes 64 to 67 hold the column count with the lowest byte first. f9 ff ff ff reads as
         // -7 when signed and as more than four billion when unsigned.
         bytes[64] = 0xf9;
         bytes[65] = bytes[66] = bytes[67] = 0xff;
         d.WriteBytes("shift.las", bytes);
       },
       "Error opening file " + las},
      {"different ranges",
       [](const TempDir& d) {
         // Eight rows put the north edge at 31.75 instead of 32. Each file is valid alone, so only
         // a comparison of the two headers can find this.
         d.WriteBytes("shift.los", MakeGrid({30, 8, -100.0f, 0.25f, 30.0f, 0.25f}, LonValue));
       },
       "Error the latitude and longitude input files have different ranges within the header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both files are written anew for each case, so damage from one case does not carry over to
    // the next.
    WriteGrids();
    c.damage(dir_);
    EXPECT_EQ(Open(), -1);
    EXPECT_EQ(lib_.ErrorText(), c.message);
    // Both handles must be null even when the latitude file opened well and the longitude file was
    // refused, since Open and TearDown rely on that.
    EXPECT_EQ(grid_.lat_file, nullptr);
    EXPECT_EQ(grid_.lon_file, nullptr);
  }
}

TEST_F(Nadcon, NonFiniteShiftIsRefused) {
  // A damaged grid value must not come out as a converted point (nor, in
  // the inverse, as a residual that never exceeds the tolerance).
  for (const char* file : {"shift.las", "shift.los"}) {
    SCOPED_TRACE(file);
    WriteGrids();
    // Index 7 is the letter after "shift.l", 'a' for the latitude file and 'o' for the longitude
    // file.
    const bool lat = file[7] == 'a';
    dir_.WriteBytes(file, MakeGrid(kGrid, [lat](int r, int c) {
                      // Node 5, 19 is a corner of the cell holding 31.3, -95.05 (row 5.2, column
                      // 19.8). Its weight is 0.8 x 0.2 = 0.16, and a NaN with any weight makes the
                      // whole sum NaN.
                      if (r == 5 && c == 19) return std::nanf("");
                      return lat ? LatValue(r, c) : LonValue(r, c);
                    }));
    // Opening succeeds, because the damaged value is noticed only when a point needs it.
    ASSERT_EQ(Open(), 0) << lib_.ErrorText();
    double out_lat = 0.0, out_lon = 0.0;
    EXPECT_EQ(lib_.NadconForward(grid_, 31.3, -95.05, &out_lat, &out_lon, nullptr, nullptr), -1);
    EXPECT_EQ(lib_.NadconInverse(grid_, 31.3, -95.05, &out_lat, &out_lon, nullptr, nullptr), -1);
    EXPECT_EQ(lib_.ErrorText(),
              std::string(lat ? "Error opening file " : "Error opeing file ") + dir_.File(file));
    // Cells away from the damaged value still convert.
    EXPECT_EQ(lib_.NadconForward(grid_, 30.1, -99.9, &out_lat, &out_lon, nullptr, nullptr), 0);
    // The next pass opens again and resets grid_, so these files have to be closed here and not
    // left to TearDown.
    lib_.CloseGridFiles(&grid_);
  }
}

// NADCON conversions of the library: NAD27 to NAD83 through the grid pair.
class NadconConversion : public DatumConvert {
 protected:
  // Writes one grid pair and loads NADCON records that share it and differ in where the height
  // comes from: none named, a 3PARAM record, a combined record, or the record itself. The nogrid
  // record points to files that do not exist. Loading still succeeds, as grids are not needed
  // until a conversion uses them.
  void LoadNadcon() {
    dir_.WriteBytes("shift.las", MakeGrid(kGrid, LatValue));
    dir_.WriteBytes("shift.los", MakeGrid(kGrid, LonValue));
    const std::string base = dir_.File("SHIFT");  // the files are found without regard to case
    Load("Convert {\n From: NAD27\n To: NAD83\n Type: NADCON\n NadconFile: " + base +
         "\n}\n"
         "Convert {\n From: NAD27\n To: NAD83\n Info: hgt\n Type: 3PARAM\n Offset: 0 0 50\n}\n"
         "Convert {\n From: NAD27\n To: NAD83\n Info: withheight\n Type: NADCON\n NadconFile: " +
         base +
         "\n NadconFlag: 1\n NadconConvert: \"NAD27 to NAD83 (hgt)\"\n}\n"
         "Convert {\n From: NAD27\n To: NAD83\n Info: selfheight\n Type: NADCON\n NadconFile: " +
         base +
         "\n NadconFlag: 1\n NadconConvert: \"NAD27 to NAD83 (selfheight)\"\n}\n"
         "Convert {\n From: NAD27\n To: NAD83\n Info: nogrid\n Type: NADCON\n NadconFile: " +
         dir_.File("absent") +
         "\n}\n"
         // Height along a chain: 3PARAM up 50 m, then scaled by 1 + 1000 ppm.
         "Convert {\n From: NAD27\n To: A\n Type: 3PARAM\n Offset: 0 0 50\n}\n"
         "Convert {\n From: A\n To: NAD83\n Type: 7PARAM\n Offset: 0 0 0\n Angle: 0 0 0\n"
         " Scale: 1000\n}\n"
         "Convert {\n From: NAD27\n To: NAD83\n Info: chain\n Type: COMB\n"
         " CombFrom: \"NAD27 to A (3PARAM)\"\n CombTo: \"A to NAD83 (7PARAM)\"\n}\n"
         "Convert {\n From: NAD27\n To: NAD83\n Info: chainheight\n Type: NADCON\n"
         " NadconFile: " +
         base + "\n NadconFlag: 1\n NadconConvert: \"NAD27 to NAD83 (chain)\"\n}\n");
  }
};

TEST_F(NadconConversion, GeodeticForwardAndReverse) {
  LoadNadcon();
  const GeodeticPoint nad27{31.3, -95.05, 120.0f};
  const double frow = (31.3 - 30.0) / 0.25, fcol = (-95.05 + 100.0) / 0.25;
  GeodeticPoint nad83{};
  double shift[3];
  ASSERT_EQ(lib_.ConvertGeodetic(nad27, &nad83, 2400, Find("NAD27 to NAD83 (NADCON)"), shift), 0)
      << lib_.ErrorText();
  EXPECT_NEAR(nad83.latitude, 31.3 + LatShift(frow, fcol) / 3600.0, 1e-12);
  EXPECT_NEAR(nad83.longitude, -95.05 - LonShift(frow, fcol) / 3600.0, 1e-12);
  // This record names no height conversion, so the height passes through unchanged.
  EXPECT_EQ(nad83.height, 120.0f);
  // The shift is the move on the source ellipse: about 0.6" north (19 m).
  const double move = std::sqrt(shift[0] * shift[0] + shift[1] * shift[1] + shift[2] * shift[2]);
  // One arc-second on the ground is about 30.9 m, and the eastward part shrinks with the cosine of
  // the latitude. With 1.2" north and 1.08" x 0.854 = 0.92" east the move is about 1.51", or 47 m.
  EXPECT_NEAR(
      move,
      30.9 * std::hypot(LatShift(frow, fcol), LonShift(frow, fcol) * std::cos(31.3 * kPi / 180.0)),
      0.3);

  GeodeticPoint back{};
  ASSERT_EQ(lib_.ConvertGeodetic(nad83, &back, 2400, Find("NAD83 to NAD27 (NADCON)"), nullptr), 0);
  EXPECT_NEAR(back.latitude, 31.3, 1e-9);
  EXPECT_NEAR(back.longitude, -95.05, 1e-9);
}

TEST_F(NadconConversion, EarthCentredThroughTheGrid) {
  LoadNadcon();
  const GeodeticPoint nad27{30.6, -98.2, 10.0f};
  double in[3], expect[3], out[3];
  // The expected value is built by hand along the path the library has to take: geodetic on the
  // NAD27 ellipse, shifted by the grid, then earth-centred on the NAD83 ellipse. Using one ellipse
  // for both ends would miss by far more than the 1 mm allowed.
  DatumGeodeticToEcef(nad27, &in[0], &in[1], &in[2], lib_.FindDatum("NAD27"));
  const double frow = (30.6 - 30.0) / 0.25, fcol = (-98.2 + 100.0) / 0.25;
  const GeodeticPoint nad83{30.6 + LatShift(frow, fcol) / 3600.0,
                            -98.2 - LonShift(frow, fcol) / 3600.0, 10.0f};
  DatumGeodeticToEcef(nad83, &expect[0], &expect[1], &expect[2], lib_.FindDatum("NAD83"));
  ASSERT_EQ(lib_.ConvertEcef(in, out, 2400, Find("NAD27 to NAD83 (NADCON)")), 0);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], expect[i], 1e-3);
}

TEST_F(NadconConversion, HeightComesFromTheNamedConversion) {
  LoadNadcon();
  const GeodeticPoint nad27{31.0, -96.0, 0.0f};
  GeodeticPoint by_grid{};
  ASSERT_EQ(lib_.ConvertGeodetic(nad27, &by_grid, 2400, Find("NAD27 to NAD83 (NADCON)"), nullptr),
            0);
  // The grid gives latitude and longitude, the named conversion the height;
  // that may also be a combined one (its legs call no further conversions).
  const struct {
    const char* nadcon;
    const char* height;
  } cases[] = {{"NAD27 to NAD83 (withheight)", "NAD27 to NAD83 (hgt)"},
               {"NAD27 to NAD83 (chainheight)", "NAD27 to NAD83 (chain)"}};
  float heights[2] = {0.0f, 0.0f};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(cases[i].nadcon);
    GeodeticPoint shifted{}, by_height{};
    ASSERT_EQ(lib_.ConvertGeodetic(nad27, &shifted, 2400, Find(cases[i].nadcon), nullptr), 0)
        << lib_.ErrorText();
    ASSERT_EQ(lib_.ConvertGeodeticByName(nad27, &by_height, 2400, cases[i].height, nullptr), 0);
    EXPECT_EQ(shifted.latitude, by_grid.latitude);
    EXPECT_EQ(shifted.longitude, by_grid.longitude);
    // Equality is exact because the height is expected to be the named conversion's own result for
    // the same unshifted NAD27 point.
    EXPECT_EQ(shifted.height, by_height.height);
    EXPECT_NE(shifted.height, nad27.height);
    heights[i] = shifted.height;
  }
  // Different heights show that each record followed its own named conversion.
  EXPECT_NE(heights[0], heights[1]);
  // A height conversion that names itself is refused.
  GeodeticPoint out{};
  // Without this refusal the height lookup would call the same conversion again without end.
  EXPECT_EQ(lib_.ConvertGeodetic(nad27, &out, 2400, Find("NAD27 to NAD83 (selfheight)"), nullptr),
            1);
}

TEST_F(NadconConversion, MissingGridGivesZeroPoint) {
  LoadNadcon();
  GeodeticPoint out{1.0, 1.0, 1.0f};
  EXPECT_EQ(lib_.ConvertGeodetic({31.0, -96.0, 0.0f}, &out, 2400, Find("NAD27 to NAD83 (nogrid)"),
                                 nullptr),
            1);
  EXPECT_EQ(out.latitude, 0.0);
  // The record holds only the base name, and the library adds the extensions. The message names
  // the latitude file, which is tried first.
  EXPECT_EQ(lib_.ErrorText(), "Error opening file " + dir_.File("absent.las"));
  // Outside the grid: refused as well.
  EXPECT_EQ(lib_.ConvertGeodetic({45.0, -96.0, 0.0f}, &out, 2400, Find("NAD27 to NAD83 (NADCON)"),
                                 nullptr),
            1);
  EXPECT_EQ(out.longitude, 0.0);
}

}  // namespace
