#include "gnss/ionex/ionex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/gnss/ionex/ionex_fixture.h"
#include "tests/support/data_skip.h"
#include "tests/support/temp_dir.h"

namespace {

using ionex_test::IonexSpec;
using ionex_test::IonexText;

constexpr double kPiValue = 3.14159265358979323846;
constexpr double kDeg = kPiValue / 180.0;
constexpr double kL1 = 1575.42e6;  // Hz, IS-GPS-200

std::vector<std::string>& Messages() {
  static std::vector<std::string> messages;
  return messages;
}
void Collect(double, const char* text) { Messages().push_back(text); }

// Full GPS seconds of a calendar day at 00:00, counted by the standard
// library's calendar from the GPS epoch 1980-01-06.
double GpsDay(int y, unsigned m, unsigned d) {
  using namespace std::chrono;
  const auto days = sys_days{year{y} / month{m} / day{d}} - sys_days{year{1980} / January / 6};
  return static_cast<double>(days.count()) * 86400.0;
}

// A point at geocentric latitude and longitude (degrees) and radius (m).
void Spherical(double lat, double lon, double radius, double p[3]) {
  p[0] = radius * std::cos(lat * kDeg) * std::cos(lon * kDeg);
  p[1] = radius * std::cos(lat * kDeg) * std::sin(lon * kDeg);
  p[2] = radius * std::sin(lat * kDeg);
}

// The satellite `range` metres from the receiver at elevation and azimuth
// (degrees) in the receiver's geocentric local frame.
void SatelliteAt(const double rx[3], double elevation, double azimuth, double range,
                 double sat[3]) {
  const double lat = std::atan2(rx[2], std::hypot(rx[0], rx[1]));
  const double lon = std::atan2(rx[1], rx[0]);
  const double e = std::cos(elevation * kDeg) * std::sin(azimuth * kDeg);
  const double n = std::cos(elevation * kDeg) * std::cos(azimuth * kDeg);
  const double u = std::sin(elevation * kDeg);
  const double d[3] = {
      -std::sin(lon) * e - std::sin(lat) * std::cos(lon) * n + std::cos(lat) * std::cos(lon) * u,
      std::cos(lon) * e - std::sin(lat) * std::sin(lon) * n + std::cos(lat) * std::sin(lon) * u,
      std::cos(lat) * n + std::sin(lat) * u};
  for (int i = 0; i < 3; ++i) sat[i] = rx[i] + range * d[i];
}

// The delay the test expects for TEC = a + b lat (TECU, geocentric latitude
// of the pierce point): the pierce point as the intersection of the ray with
// the sphere of radius S (quadratic in the distance), cos z' = P.u / S.
double ExpectedDelay(const double rx[3], const double sat[3], double shell, double a, double b) {
  double u[3] = {sat[0] - rx[0], sat[1] - rx[1], sat[2] - rx[2]};
  const double len = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  for (double& x : u) x /= len;
  const double ru = rx[0] * u[0] + rx[1] * u[1] + rx[2] * u[2];
  const double r2 = rx[0] * rx[0] + rx[1] * rx[1] + rx[2] * rx[2];
  const double s = -ru + std::sqrt(ru * ru - r2 + shell * shell);
  double p[3];
  for (int i = 0; i < 3; ++i) p[i] = rx[i] + s * u[i];
  const double cos_z = (p[0] * u[0] + p[1] * u[1] + p[2] * u[2]) / shell;
  const double lat = std::atan2(p[2], std::hypot(p[0], p[1])) / kDeg;
  return 40.3e16 * (a + b * lat) / (kL1 * kL1 * cos_z);
}

class IonexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Messages().clear();
    ResetSlantDelayFailures();
  }
  std::string Write(const std::string& name, const IonexSpec& spec) {
    dir_.Write(name, IonexText(spec));
    return dir_.File(name);
  }
  test_support::TempDir dir_{"talvo_ionex"};
  const double t0_ = GpsDay(2026, 3, 10);
};

TEST_F(IonexTest, RealFileHeaderIndexAndFirstValue) {
  const std::string path = std::string(TALVO_DATA_DIR) + "/igrg3390.10i";
  if (std::FILE* f = std::fopen(path.c_str(), "r")) {
    std::fclose(f);
  } else {
    GTEST_SKIP() << test_support::MissingDataText(path);
  }
  cIonexFile file;
  ASSERT_EQ(file.SetFileName(path.c_str()), 0);
  ASSERT_EQ(file.iOpen(), 0) << file.MessageText();
  // The file's header: 13 two-hourly maps over 2010-12-05, 71 x 73 grid.
  EXPECT_EQ(file.MapCount(), 13);
  EXPECT_EQ(file.IndexedMaps(), 13);
  EXPECT_EQ(file.FirstMapTime(), 975542400.0);
  EXPECT_EQ(GpsDay(2010, 12, 5), 975542400.0);
  EXPECT_EQ(file.LastMapTime(), 975628800.0);
  EXPECT_EQ(file.Rows(), 71);
  EXPECT_EQ(file.Columns(), 73);
  EXPECT_EQ(file.Exponent(), -1);
  EXPECT_EQ(file.BaseRadius(), 6371000.0);
  EXPECT_EQ(file.Hgt1(), 450000.0);
  IonexMapEntry first{}, second{};
  ASSERT_EQ(file.iGetMaps(975542400.0, &first, &second), 0);
  EXPECT_EQ(first.hour, 0);
  EXPECT_EQ(second.hour, 2);
  // First value of the first map's row at 87.5 N: 51 x 0.1 TECU.
  EXPECT_NEAR(file.GetGridValue(first, 87.5, -180.0), 5.1, 1e-12);

  // A slant delay through the model is finite and of the size of a
  // December night (TEC of a few to tens of TECU: 0.1 .. 30 m).
  cIonex model;
  ASSERT_EQ(model.iAddFile(path.c_str()), 0);
  double rx[3], sat[3];
  Spherical(50.0, 10.0, 6371000.0, rx);
  SatelliteAt(rx, 40.0, 120.0, 2.2e7, sat);
  const double delay = model.GetSlantDelay(975542400.0 + 5000.0, 0.0, rx, sat);
  EXPECT_GT(delay, 0.1);
  EXPECT_LT(delay, 30.0);
}

TEST_F(IonexTest, SlantDelayAgainstHandComputedPiercePoint) {
  IonexSpec spec;
  // TEC linear in latitude, constant in longitude: 20 + 0.2 lat TECU.
  spec.tec = [](int, double lat, double) { return 20.0 + 0.2 * lat; };
  cIonex model;
  ASSERT_EQ(model.iAddFile(Write("linear.ion", spec).c_str()), 0) << model.MessageText();
  const double shell = (6371.0 + 450.0) * 1000.0;
  struct Case {
    double lat, elevation, azimuth;
  } cases[] = {{40.0, 45.0, 30.0}, {-33.0, 15.0, 200.0}, {10.0, 85.0, 300.0}};
  for (const Case& c : cases) {
    double rx[3], sat[3];
    Spherical(c.lat, 0.0, 6371100.0, rx);
    SatelliteAt(rx, c.elevation, c.azimuth, 2.1e7, sat);
    const double expected = ExpectedDelay(rx, sat, shell, 20.0, 0.2);
    // Between two maps, at a map epoch and at the last one.
    for (double dt : {3600.0, 7200.0, 14400.0})
      EXPECT_NEAR(model.GetSlantDelay(t0_ + dt, 0.0, rx, sat), expected, 1e-9)
          << "lat " << c.lat << " dt " << dt;
  }
}

TEST_F(IonexTest, GridStepsThatAreNotBinaryFractions) {
  // A regional grid of 0.1 x 0.2 degrees: grid lines such as 9.7 come back a
  // hair off a whole number of steps from the edge, and must still find
  // their rows and columns. TEC 20 + lat TECU is exact in 0.1 TECU.
  IonexSpec spec;
  spec.lat1 = 10.0;
  spec.lat2 = -10.0;
  spec.dlat = -0.1;
  spec.lon1 = 0.0;
  spec.lon2 = 40.0;
  spec.dlon = 0.2;
  spec.tec = [](int, double lat, double) { return 20.0 + lat; };
  cIonex model;
  model.SetMessageFunc(Collect);
  ASSERT_EQ(model.iAddFile(Write("fine.ion", spec).c_str()), 0) << model.MessageText();
  const double shell = (6371.0 + 450.0) * 1000.0;
  double rx[3], sat[3];
  Spherical(1.0, 20.0, 6371100.0, rx);
  SatelliteAt(rx, 75.0, 20.0, 2.1e7, sat);
  // One hour after the first map: the point turns to 35 E and 5 E.
  EXPECT_NEAR(model.GetSlantDelay(t0_ + 3600.0, 0.0, rx, sat),
              ExpectedDelay(rx, sat, shell, 20.0, 1.0), 1e-9);
  EXPECT_TRUE(Messages().empty()) << Messages().front();
}

TEST_F(IonexTest, DateLineKeepsTheCorrectionOnAGlobalGrid) {
  IonexSpec spec;
  spec.tec = [](int, double lat, double) { return 20.0 + 0.2 * lat; };
  cIonex model;
  ASSERT_EQ(model.iAddFile(Write("global.ion", spec).c_str()), 0);
  // One hour after a map the point turns 15 degrees: at 179 E past 180.
  double rx0[3], sat0[3], rx[3], sat[3];
  Spherical(45.0, 0.0, 6371100.0, rx0);
  SatelliteAt(rx0, 50.0, 80.0, 2.1e7, sat0);
  const double turn = 179.0 * kDeg;
  rx[0] = rx0[0] * std::cos(turn) - rx0[1] * std::sin(turn);
  rx[1] = rx0[0] * std::sin(turn) + rx0[1] * std::cos(turn);
  rx[2] = rx0[2];
  sat[0] = sat0[0] * std::cos(turn) - sat0[1] * std::sin(turn);
  sat[1] = sat0[0] * std::sin(turn) + sat0[1] * std::cos(turn);
  sat[2] = sat0[2];
  const double at_zero = model.GetSlantDelay(t0_ + 3600.0, 0.0, rx0, sat0);
  const double at_179 = model.GetSlantDelay(t0_ + 3600.0, 0.0, rx, sat);
  EXPECT_GT(at_zero, 1.0);
  EXPECT_NEAR(at_179, at_zero, 1e-9);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(IonexTest, MapEpochsPickTheirPair) {
  IonexSpec spec;
  // Map m holds 10 (m + 1) TECU everywhere.
  spec.tec = [](int m, double, double) { return 10.0 * (m + 1); };
  cIonex model;
  ASSERT_EQ(model.iAddFile(Write("steps.ion", spec).c_str()), 0);
  double rx[3], sat[3];
  Spherical(20.0, 30.0, 6371100.0, rx);
  SatelliteAt(rx, 60.0, 10.0, 2.1e7, sat);
  const double d0 = model.GetSlantDelay(t0_, 0.0, rx, sat);
  ASSERT_GT(d0, 0.0);
  // The delay is proportional to TEC: the inner epoch gives map 1 alone,
  // the last epoch the last map, the middle of a pair the mean.
  EXPECT_NEAR(model.GetSlantDelay(t0_ + 7200.0, 0.0, rx, sat) / d0, 2.0, 1e-12);
  EXPECT_NEAR(model.GetSlantDelay(t0_ + 3600.0, 0.0, rx, sat) / d0, 1.5, 1e-12);
  EXPECT_NEAR(model.GetSlantDelay(t0_ + 14400.0, 0.0, rx, sat) / d0, 3.0, 1e-12);
  EXPECT_TRUE(Messages().empty());

  // Before the first and after the last map: no file covers the time.
  model.SetMessageFunc(Collect);
  EXPECT_EQ(model.GetSlantDelay(t0_ - 1.0, 0.0, rx, sat), 0.0);
  EXPECT_EQ(model.GetSlantDelay(t0_ + 14401.0, 0.0, rx, sat), 0.0);
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages()[0], "Time not covered in any Ionex Files");
  EXPECT_STREQ(model.MessageText(), "Time not covered in any Ionex Files");

  // The reader's own request outside its span.
  cIonexFile* file = model.Reader(0);
  IonexMapEntry a{}, b{};
  EXPECT_EQ(file->iGetMaps(t0_ + 20000.0, &a, &b), -1);
  EXPECT_STREQ(file->MessageText(), "IONEX Epoch out of file time range");
}

TEST_F(IonexTest, RefusedLookupsGiveZeroAndTheirText) {
  double rx[3], sat[3];
  Spherical(20.0, 30.0, 6371100.0, rx);
  SatelliteAt(rx, 60.0, 10.0, 2.1e7, sat);
  const char* no_value = "Not able to locate value in IONEX map.";
  struct Case {
    const char* name;
    void (*edit)(IonexSpec*);
    double dt;
    const char* text;  // null: the file's empty text
  } cases[] = {
      {"no measurement",
       [](IonexSpec* s) { s->tec = [](int m, double, double) { return m == 1 ? 9999.0 : 10.0; }; },
       3600.0, "No measurement available \"9999\" IONEX map."},
      {"short map", [](IonexSpec* s) { s->short_map = 1; }, 3600.0, no_value},
      {"one map", [](IonexSpec* s) { s->maps = 1; }, 0.0, ""},
      // The pierce point (22.1 N) lies less than a step north of the grid's
      // first latitude: the cell's bounds coincide.
      {"north of grid",
       [](IonexSpec* s) {
         s->lat1 = 20.0;
         s->lat2 = -20.0;
       },
       3600.0, no_value},
      // More than a step north: the cell's corners lie outside the grid.
      {"far north of grid",
       [](IonexSpec* s) {
         s->lat1 = 10.0;
         s->lat2 = -10.0;
       },
       3600.0, no_value},
      // A grid that is not global ends at 60 E: the turned point lies east of it.
      {"east of grid",
       [](IonexSpec* s) {
         s->lon1 = -60.0;
         s->lon2 = 40.0;
       },
       3600.0, no_value},
  };
  for (const Case& c : cases) {
    IonexSpec spec;
    c.edit(&spec);
    cIonex model;
    model.SetMessageFunc(Collect);
    Messages().clear();
    ASSERT_EQ(model.iAddFile(Write("refused.ion", spec).c_str()), 0) << c.name;
    EXPECT_EQ(model.GetSlantDelay(t0_ + c.dt, 0.0, rx, sat), 0.0) << c.name;
    ASSERT_EQ(Messages().size(), 1u) << c.name;
    EXPECT_EQ(Messages()[0], c.text) << c.name;
  }
  // Positions that give no line of sight through the shell.
  IonexSpec spec;
  cIonex model;
  ASSERT_EQ(model.iAddFile(Write("plain.ion", spec).c_str()), 0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double zero[3] = {0.0, 0.0, 0.0};
  const double bad[3] = {nan, 1.0, 1.0};
  double high[3], sideways[3];
  Spherical(0.0, 0.0, 7.5e6, high);  // above the 6821 km shell
  SatelliteAt(high, 0.0, 90.0, 2.0e7, sideways);
  EXPECT_EQ(model.GetSlantDelay(t0_, 0.0, zero, sat), 0.0);
  EXPECT_EQ(model.GetSlantDelay(t0_, 0.0, rx, zero), 0.0);
  EXPECT_EQ(model.GetSlantDelay(t0_, 0.0, bad, sat), 0.0);
  EXPECT_EQ(model.GetSlantDelay(t0_, 0.0, rx, rx), 0.0);
  EXPECT_EQ(model.GetSlantDelay(t0_, 0.0, high, sideways), 0.0);
  EXPECT_STREQ(model.MessageText(), no_value);
}

TEST_F(IonexTest, MapsOfOneEpochUseTheFirst) {
  IonexSpec spec;
  spec.maps = 2;
  spec.same_epoch = 1;
  spec.tec = [](int m, double, double) { return m == 0 ? 10.0 : 40.0; };
  IonexSpec reference;
  reference.tec = [](int, double, double) { return 10.0; };
  cIonex model, plain;
  ASSERT_EQ(model.iAddFile(Write("same.ion", spec).c_str()), 0);
  ASSERT_EQ(plain.iAddFile(Write("ten.ion", reference).c_str()), 0);
  double rx[3], sat[3];
  Spherical(20.0, 30.0, 6371100.0, rx);
  SatelliteAt(rx, 60.0, 10.0, 2.1e7, sat);
  const double d = model.GetSlantDelay(t0_, 0.0, rx, sat);
  EXPECT_NEAR(d, plain.GetSlantDelay(t0_, 0.0, rx, sat), 1e-12);
  EXPECT_GT(d, 0.0);
}

TEST_F(IonexTest, TwentyFailuresAreReported) {
  IonexSpec spec;
  spec.tec = [](int m, double, double) { return m == 1 ? 9999.0 : 10.0; };
  cIonex model;
  ASSERT_EQ(model.iAddFile(Write("limit.ion", spec).c_str()), 0);
  model.SetMessageFunc(Collect);
  double rx[3], sat[3];
  Spherical(20.0, 30.0, 6371100.0, rx);
  SatelliteAt(rx, 60.0, 10.0, 2.1e7, sat);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(model.GetSlantDelay(t0_ - 10.0, 0.0, rx, sat), 0.0);
  EXPECT_EQ(Messages().size(), 20u);
  // The 21st: a failure of another kind, neither sent nor copied.
  EXPECT_EQ(model.GetSlantDelay(t0_ + 3600.0, 0.0, rx, sat), 0.0);
  EXPECT_EQ(Messages().size(), 20u);
  EXPECT_STREQ(model.MessageText(), "Time not covered in any Ionex Files");
  // A start of an engine resets the count.
  ResetSlantDelayFailures();
  EXPECT_EQ(model.GetSlantDelay(t0_ + 3600.0, 0.0, rx, sat), 0.0);
  EXPECT_EQ(Messages().size(), 21u);
  EXPECT_STREQ(model.MessageText(), "No measurement available \"9999\" IONEX map.");
}

TEST_F(IonexTest, HeaderChecks) {
  struct Case {
    const char* name;
    void (*edit)(IonexSpec*);
    const char* text;  // null: accepted
  } cases[] = {
      {"no map dimension", [](IonexSpec* s) { s->dimension = 0; }, nullptr},
      {"three dimensions", [](IonexSpec* s) { s->dimension = 3; },
       "Error 3 dimension IONEX files are not supported."},
      {"no interval", [](IonexSpec* s) { s->interval_record = false; },
       "Error reading IONEX header missing records"},
      {"zero latitude step",
       [](IonexSpec* s) {
         s->dlat = 0.0;
         s->maps = 0;
         s->header_maps = 1;
       },
       "Error reading IONEX header record LAT1 / LAT2 / DLAT"},
      {"latitude step against the grid",
       [](IonexSpec* s) {
         s->dlat = 2.5;
         s->maps = 0;
         s->header_maps = 1;
       },
       "Error reading IONEX header record LAT1 / LAT2 / DLAT"},
      {"longitude step against the grid",
       [](IonexSpec* s) {
         s->dlon = -5.0;
         s->maps = 0;
         s->header_maps = 1;
       },
       "Error reading IONEX header record LON1 / LON2 / DLON"},
      {"too many grid points",
       [](IonexSpec* s) {
         s->dlon = 0.1;
         s->dlat = -0.1;
         s->maps = 0;
         s->header_maps = 1;
       },
       "Error reading IONEX header record LON1 / LON2 / DLON"},
      {"no maps",
       [](IonexSpec* s) {
         s->maps = 1;
         s->header_maps = 0;
       },
       "Error reading IONEX header record # OF MAPS IN FILE"},
      {"exponent",
       [](IonexSpec* s) {
         s->exponent = 10;
         s->maps = 0;
         s->header_maps = 1;
       },
       "Error reading IONEX header record EXPONENT"},
  };
  for (const Case& c : cases) {
    IonexSpec spec;
    c.edit(&spec);
    cIonexFile file;
    file.SetMessageFunc(Collect);
    Messages().clear();
    ASSERT_EQ(file.SetFileName(Write("header.ion", spec).c_str()), 0);
    if (c.text == nullptr) {
      EXPECT_EQ(file.iOpen(), 0) << c.name << ": " << file.MessageText();
      continue;
    }
    EXPECT_EQ(file.iOpen(), -1) << c.name;
    EXPECT_STREQ(file.MessageText(), c.text) << c.name;
    ASSERT_EQ(Messages().size(), 1u) << c.name;
    EXPECT_EQ(Messages()[0], c.text);
  }
  // A blank epoch field, an empty file and a missing file.
  dir_.Write("bad_epoch.ion", "  2026          10     0     0     0" + std::string(24, ' ') +
                                  "EPOCH OF FIRST MAP\n");
  dir_.Write("empty.ion", "");
  const struct {
    std::string path;
    std::string text;
  } files[] = {
      {dir_.File("bad_epoch.ion"), "Error reading IONEX header record EPOCH OF FIRST MAP"},
      {dir_.File("empty.ion"), "Error reading IONEX header missing records"},
      {dir_.File("missing.ion"), "Error opening file " + dir_.File("missing.ion")},
  };
  for (const auto& f : files) {
    cIonexFile file;
    ASSERT_EQ(file.SetFileName(f.path.c_str()), 0);
    EXPECT_EQ(file.iOpen(), -1);
    EXPECT_EQ(std::string(file.MessageText()), f.text);
  }
}

TEST_F(IonexTest, TwentyFourFilesAtMost) {
  IonexSpec spec;
  const std::string good = Write("good.ion", spec);
  const std::string missing = dir_.File("missing.ion");
  cIonex model;
  // A file that fails leaves the reader fresh for the next one.
  EXPECT_EQ(model.iAddFile(missing.c_str()), -1);
  EXPECT_EQ(std::string(model.MessageText()), "Error opening file " + missing);
  for (int i = 0; i < 24; ++i) ASSERT_EQ(model.iAddFile(good.c_str()), 0) << i;
  EXPECT_EQ(model.FileCount(), 24);
  EXPECT_EQ(model.iAddFile(good.c_str()), -1);
  EXPECT_STREQ(model.MessageText(), "Error maximum number of IONEX Files is 24");
  // An over-long name is refused, not cut to another file's name.
  EXPECT_EQ(cIonex().iAddFile(std::string(300, 'a').c_str()), -1);
}

TEST_F(IonexTest, GridCellsAndBilinear) {
  IonexSpec spec;
  cIonexFile file;
  ASSERT_EQ(file.SetFileName(Write("grid.ion", spec).c_str()), 0);
  ASSERT_EQ(file.iOpen(), 0);
  struct Case {
    double lat, lon, north, south, west, east;
  } cases[] = {
      {40.0, 10.0, 40.0, 37.5, 10.0, 15.0},  // on grid lines: north and west bounds
      {41.2, 12.3, 42.5, 40.0, 10.0, 15.0},  // inside a cell
      {-86.0, -179.0, -85.0, -87.5, -180.0, -175.0},
  };
  for (const Case& c : cases) {
    IonexGridCell cell{};
    EXPECT_EQ(file.GetGridCell(c.lat, c.lon, &cell), 0);
    EXPECT_EQ(cell.north, c.north);
    EXPECT_EQ(cell.south, c.south);
    EXPECT_EQ(cell.west, c.west);
    EXPECT_EQ(cell.east, c.east);
  }
  EXPECT_EQ(file.LatIndex(87.5), 0);
  EXPECT_EQ(file.LatIndex(-87.5), 70);
  EXPECT_EQ(file.LonIndex(180.0), 72);
  EXPECT_LT(file.LonIndex(-190.0), 0);
  // An index entry that no map request has linked to a cache slot.
  ASSERT_NE(file.IndexEntry(0), nullptr);
  EXPECT_EQ(file.iReadTecMap(*file.IndexEntry(0)), -1);
  // Corners 1, 2, 3, 4 (sw, se, nw, ne) at the cell's centre average 2.5;
  // at the south-east corner the value is 2.
  const IonexGridCell cell{1.0, 0.0, 0.0, 1.0};
  EXPECT_DOUBLE_EQ(IonexBilinear(0.5, 0.5, 1.0, 2.0, 3.0, 4.0, cell), 2.5);
  EXPECT_DOUBLE_EQ(IonexBilinear(0.0, 1.0, 1.0, 2.0, 3.0, 4.0, cell), 2.0);
}

}  // namespace
