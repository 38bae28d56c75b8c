// The legacy summary file on hand-made state: the banner, date and station
// blocks, the float summing's timing and statistics, the final coordinates
// against the stations' true positions, the static blocks, the range lines,
// the KAR rows and the return status.
#include "legacy/filter/summary_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gnss/core/last_error.h"
#include "gnss/math/geodesy.h"
#include "legacy/context/legacy_alloc.h"
#include "legacy/filter/kar_readouts.h"
#include "platform/wall_clock.h"
#include "tests/legacy/filter/message_capture.h"
#include "tests/legacy/session/legacy_session_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"

namespace {

// WGS84 (NIMA TR8350.2).
constexpr double kA = 6378137.0;
constexpr double kF = 1.0 / 298.257223563;
constexpr double kDeg = 3.14159265358979323846 / 180.0;

// The stations: latitude, longitude (degrees), antenna ellipsoidal height
// and antenna height (m). About 2.6 km apart.
constexpr double kMasterLat = 47.25, kMasterLon = 8.5, kMasterH = 420.0, kMasterAnt = 1.5;
constexpr double kRemoteLat = 47.0 + 16.0 / 60.0, kRemoteLon = 8.5 + 1.5 / 60.0;
constexpr double kRemoteH = 421.0, kRemoteAnt = 1.8;

// 2026-01-01 13:05:09 UTC, a Thursday.
std::time_t NewYear2026() { return 1767272709; }

struct Ecef {
  double x[3];
};
Ecef ToEcef(double lat_deg, double lon_deg, double h) {
  Ecef e{};
  GeodeticToEcef(kA, kA * (1.0 - kF), lat_deg * kDeg, lon_deg * kDeg, h, &e.x[0], &e.x[1], &e.x[2]);
  return e;
}

// East, north, up of v at (lat, lon), written out here on its own.
void Enu(const double v[3], double lat, double lon, double out[3]) {
  const double sl = std::sin(lat), cl = std::cos(lat), so = std::sin(lon), co = std::cos(lon);
  out[0] = -so * v[0] + co * v[1];
  out[1] = -sl * co * v[0] - sl * so * v[1] + cl * v[2];
  out[2] = cl * co * v[0] + cl * so * v[1] + sl * v[2];
}

// Degrees of a "d mm ss.sssss" text.
double DmsDegrees(const std::string& text) {
  int d = 0, m = 0;
  double s = 0.0;
  EXPECT_EQ(std::sscanf(text.c_str(), "%d %d %lf", &d, &m, &s), 3) << text;
  return d + m / 60.0 + s / 3600.0;
}

// The text that follows `head` up to the line end.
std::string After(const std::string& text, const std::string& head) {
  const std::size_t at = text.find(head);
  if (at == std::string::npos) return "";
  const std::size_t from = at + head.size();
  return text.substr(from, text.find('\n', from) - from);
}

int Count(const std::string& text, const std::string& piece) {
  int n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos;
       at = text.find(piece, at + piece.size()))
    ++n;
  return n;
}

class SummaryFile : public testing::Test {
 protected:
  SummaryFile() : c_(legacy_test::NewContext()), log_(*c_) {
    setenv("TZ", "UTC", 1);
    tzset();
    platform::SetWallClock(NewYear2026);
    LegacyContext& c = *c_;
    c.lists.ellipsoid_a = kA;
    c.lists.ellipsoid_b = kA * (1.0 - kF);
    EXPECT_TRUE(take_matrix(c, c.matrices.P, kMaxStates, kMaxStates));
    EXPECT_TRUE(take_matrix(c, c.matrices.P_post, kMaxStates, kMaxStates));
    SetPositionCovariance({0.0004, 0.0009, 0.0016}, 0.0001);
    c.options.phase_sd = 0.01f;
    SetStation(c.master, kMasterLat, kMasterLon, kMasterH, kMasterAnt, "BASE");
    SetStation(c.remote, kRemoteLat, kRemoteLon, kRemoteH, kRemoteAnt, "ROVER");
    // The master's geodetic position and mark, as the start-up leaves them.
    c.lists.master_geo[0] = kMasterLat * kDeg;
    c.lists.master_geo[1] = kMasterLon * kDeg;
    c.lists.master_geo[2] = kMasterH;
    const Ecef mark = ToEcef(kMasterLat, kMasterLon, kMasterH - kMasterAnt);
    for (int i = 0; i < 3; ++i) c.lists.master_mark[i] = mark.x[i];
  }
  ~SummaryFile() override {
    platform::SetWallClock(nullptr);
    close_summary(*c_);
    free_summary(*c_);
  }

  static void SetStation(pos_rec& station, double lat, double lon, double h, double antenna,
                         const char* name) {
    const Ecef e = ToEcef(lat, lon, h);
    for (int i = 0; i < 3; ++i) station.pos[i] = e.x[i];
    station.antenna_height = static_cast<float>(antenna);
    std::snprintf(station.antenna_name, sizeof station.antenna_name, "%s", name);
  }
  // P and P+ position blocks: the diagonal and one covariance everywhere else.
  void SetPositionCovariance(const std::vector<double>& diagonal, double off) {
    for (const row_matrix* m : {&c_->matrices.P, &c_->matrices.P_post})
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) (*m)[i][j] = i == j ? diagonal[static_cast<size_t>(i)] : off;
  }

  // Opens the summary; the text written after the opening is Text().
  void Open() {
    ASSERT_EQ(open_summary(*c_, dir_.File("run.fss").c_str(), 1.0f, 180.0f), 0)
        << GetLastErrorText();
    std::fflush(get_summary_file(*c_));
    opened_ = static_cast<std::size_t>(std::ftell(get_summary_file(*c_)));
  }
  std::string Whole() {
    std::fflush(get_summary_file(*c_));
    return test_support::ReadTextFile(dir_.File("run.fss"));
  }
  std::string Text() { return Whole().substr(opened_); }

  // One epoch of the solution writer at time t, the remote antenna at
  // (lat, lon in degrees, h).
  void Epoch(double t, bool kinematic, double lat = kRemoteLat, double lon = kRemoteLon,
             double h = kRemoteH) {
    c_->lists.epoch_time = t;
    c_->lists.kinematic = kinematic ? 1 : 0;
    sum_float(*c_, lat * kDeg, lon * kDeg, h, 0);
  }
  // The float lines written: time and epoch count of each.
  std::vector<std::pair<double, int>> Lines() {
    std::vector<std::pair<double, int>> lines;
    const std::string text = Text();
    const std::string columns = "STDEV NUM\n";
    std::size_t at = text.find(columns);
    if (at == std::string::npos) return lines;
    at += columns.size();
    while (at < text.size()) {
      const std::size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end - at);
      double t = 0.0;
      char lat[3][32], lon[3][32];
      double h, rn, re, rh, sd;
      int num = 0;
      if (std::sscanf(line.c_str(), "%lf %s %s %s %s %s %s %lf %lf %lf %lf %lf %d", &t, lat[0],
                      lat[1], lat[2], lon[0], lon[1], lon[2], &h, &rn, &re, &rh, &sd, &num) == 13)
        lines.emplace_back(t, num);
      at = end + 1;
    }
    return lines;
  }

  std::unique_ptr<LegacyContext> c_;
  legacy_test::MessageCapture log_;
  test_support::TempDir dir_{"legacy_summary"};
  std::size_t opened_ = 0;
};

TEST_F(SummaryFile, BannerDateAndStations) {
  c_->settings.fixed_static = 1;
  Open();
  const std::string stars(72, '*');
  // Mean of the roots of P+'s position diagonal: (0.02 + 0.03 + 0.04) / 3.
  EXPECT_EQ(Whole(), stars + "\n                        talvo32-605 version 700\n" + stars +
                         "\n"
                         "DATE(m/d/y): Thur.   1/01/26   TIME: 13:05:09\n\n\n"
                         "MASTER STATION INFORMATION: (BASE)\n"
                         "  Latitude:    47 15 00.00000  (fixed)\n"
                         "  Longitude:   8 30 00.00000\n"
                         "  Height:         418.500 m\n"
                         "  Antenna ht:   1.500 m (to phase L1 centre)\n\n"
                         "REMOTE STATION INFORMATION: (ROVER)\n"
                         "  Latitude:    47 16 00.00000  (estimated)\n"
                         "  Longitude:   8 31 30.00000\n"
                         "  Height:         419.200 m\n"
                         "  Antenna ht:   1.800 m (to phase L1 centre)\n"
                         "  Avg. Stdev.:     0.0300 m\n\n" +
                         stars + "\n                       FIXED SOLUTION TIME RANGES\n" + stars +
                         "\n");
  EXPECT_EQ(c_->summary.slot_count, 230);
}

TEST_F(SummaryFile, OpeningFailures) {
  // No slot: nothing is opened.
  EXPECT_EQ(open_summary(*c_, dir_.File("none.fss").c_str(), 1.0f, -50.0f), 0);
  EXPECT_EQ(get_summary_file(*c_), nullptr);
  sum_return_status(*c_, 2, "x");  // every writer does nothing
  Epoch(1000.0, false);
  sum_kar_record(*c_, 1.0, 2.0, 3.0, 4.0, 0.01, 3.0, 0.1, 1, "");
  EXPECT_FALSE(std::ifstream(dir_.File("none.fss")).good());

  EXPECT_EQ(open_summary(*c_, dir_.File("no/such/dir.fss").c_str(), 1.0f, 180.0f), 1);
  EXPECT_EQ(std::string(GetLastErrorText()),
            "Error: Unable to open " + dir_.File("no/such/dir.fss"));
  free_summary(*c_);

  c_->seams.grant_allocation = [] { return false; };
  EXPECT_EQ(open_summary(*c_, dir_.File("run.fss").c_str(), 1.0f, 180.0f), 1);
  EXPECT_STREQ(GetLastErrorText(), "Error: Not enough memory for summing");
}

// Lines fall on whole seconds that are multiples of 10, 180 s apart; the
// first sets the time of the next unless more than 10 epochs are summed.
TEST_F(SummaryFile, LineTimes) {
  const struct {
    double first, step, last;
    int kar_state;
    std::vector<std::pair<double, int>> lines;
  } cases[] = {
      // 1010 sets 1190 with 6 epochs summed; then every 180 s.
      {1005.0, 1.0, 1400.0, 0, {{1190.0, 186}, {1370.0, 180}}},
      // 12 epochs summed at 1010: a line at once.
      {1004.5, 0.5, 1100.0, 0, {{1010.0, 12}}},
      // 7 s steps: 1190 falls between epochs; the first multiple of 10
      // after it is 1220, the 32nd epoch.
      {1003.0, 7.0, 1230.0, 0, {{1220.0, 32}}},
      // KAR engaged: no line.
      {1005.0, 1.0, 1400.0, 1, {}},
      // Reverse: 1400 sets 1220, then 180 s earlier each time.
      {1400.0, -1.0, 1005.0, 0, {{1220.0, 181}, {1040.0, 180}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.first);
    close_summary(*c_);
    free_summary(*c_);
    Open();
    c_->kar.state = k.kar_state;
    c_->settings.reverse = k.step < 0.0 ? 1 : 0;
    for (double t = k.first; k.step > 0.0 ? t <= k.last : t >= k.last; t += k.step) Epoch(t, false);
    EXPECT_EQ(Lines(), k.lines);
  }
}

// Ranges over the summed positions and STDEV: the trace of the scaled
// covariance, which the rotation to local level keeps.
TEST_F(SummaryFile, RangesAndStdev) {
  Open();
  // Latitude +-1e-7 rad, longitude +-2e-7 rad, height +-0.01 m about the
  // remote, alternating.
  for (int i = 0; i < 20; ++i) {
    const double sign = i % 2 == 0 ? 1.0 : -1.0;
    Epoch(1001.0 + i, false, kRemoteLat + sign * 1e-7 / kDeg, kRemoteLon + sign * 2e-7 / kDeg,
          kRemoteH + sign * 0.01);
  }
  // The next-line time is set at 1010; a kinematic epoch closes the period.
  for (double t = 1021.0; t <= 1190.0; t += 1.0) Epoch(t, false);
  const std::string line = Text().substr(Text().find("  1190 "));
  double t, h, rn, re, rh, sd;
  char f[6][32];
  int num = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "%lf %s %s %s %s %s %s %lf %lf %lf %lf %lf %d", &t, f[0],
                        f[1], f[2], f[3], f[4], f[5], &h, &rn, &re, &rh, &sd, &num),
            13);
  const double mean_lat = kRemoteLat * kDeg;  // 190 epochs, 10 above and 10 below
  EXPECT_NEAR(rn, 2e-7 * 6371000.0, 1e-3);
  EXPECT_NEAR(re, 4e-7 * std::cos(mean_lat) * 6371000.0, 2e-3);
  EXPECT_NEAR(rh, 0.02, 1e-3);
  EXPECT_NEAR(h, kRemoteH - kRemoteAnt, 1e-3);  // the last position
  // Baseline of the marks, from the stations' definition.
  const Ecef m = ToEcef(kMasterLat, kMasterLon, kMasterH - kMasterAnt);
  const Ecef r = ToEcef(kRemoteLat, kRemoteLon, kRemoteH - kRemoteAnt);
  const double length = std::hypot(r.x[0] - m.x[0], r.x[1] - m.x[1], r.x[2] - m.x[2]);
  const double scale = std::pow(1.5 * length * 1e-6 / 0.01 + 1.0, 2);
  EXPECT_NEAR(sd, std::sqrt(scale * 0.0029), 1e-3);
  EXPECT_EQ(num, 190);
}

// PHASE_SD 0 leaves the covariance scale without a value: every field
// derived from it (STDEV of the float lines; the standard deviations and
// the covariance block of the final coordinates) reads N/A in its width,
// the fields that do not depend on it keep their numbers.
TEST_F(SummaryFile, ZeroPhaseSdPrintsNotAvailable) {
  c_->options.phase_sd = 0.0f;
  Open();
  // A line at 1190 of 190 epochs; 60 more, closed by a kinematic epoch.
  for (double t = 1001.0; t <= 1250.0; t += 1.0) Epoch(t, false);
  Epoch(1251.0, true);
  const std::string text = Text();
  for (const char* bad : {"inf", "nan"})
    EXPECT_EQ(text.find(bad), std::string::npos) << bad << " in\n" << text;
  const std::string na7 = "    N/A", na15 = "            N/A";
  EXPECT_TRUE(test_support::ContainsInOrder(
      text,
      {("0.000 " + na7 + " 190\n").c_str(),  // height range, STDEV, NUM
       ("  0.0000  " + na7 + "\n         LONG: ").c_str(),
       ("  0.0000  " + na7 + "\n         HT:   ").c_str(),
       ("      0.0000  " + na7 + "\n         NUM:    60").c_str(),
       ("VAR/COVARIANCE:     " + na15 + " (N/A)\n").c_str(),
       ("(ECEF FRAME)       " + na15 + " " + na15 + " (N/A)\n").c_str(),
       ("                             " + na15 + " " + na15 + " " + na15 + " (N/A)\n").c_str(),
       "SOLUTION TYPE:      L1-Float"}));
}

// A kinematic epoch closes the static period with its final coordinates:
// baseline and vector against the stations' definition, the distances and
// azimuths against the normal section through the surface points (within
// 1e-10 rad and 3e-5 m of the geodesic over 3 km).
TEST_F(SummaryFile, FinalCoordinatesAgainstTheTruth) {
  Open();
  for (double t = 1000.0; t <= 1100.0; t += 1.0) Epoch(t, false);
  Epoch(1101.0, true);
  const std::string text = Text();
  const std::string block = text.substr(text.find("FINAL COORDINATES: FLOAT SOLUTION"));

  EXPECT_EQ(After(block, "  1101.0 LAT:  ").substr(0, 16), "  47 16 00.00000");
  EXPECT_NEAR(DmsDegrees(After(block, "LONG: ")), kRemoteLon, 1e-9);
  double h = 0.0, rh = 0.0, sd = 0.0;
  ASSERT_EQ(std::sscanf(After(block, "HT:").c_str(), "%lf %lf %lf", &h, &rh, &sd), 3);
  EXPECT_NEAR(h, kRemoteH - kRemoteAnt, 5e-4);
  EXPECT_EQ(rh, 0.0);

  const Ecef m = ToEcef(kMasterLat, kMasterLon, kMasterH - kMasterAnt);
  const Ecef r = ToEcef(kRemoteLat, kRemoteLon, kRemoteH - kRemoteAnt);
  const double v[3] = {r.x[0] - m.x[0], r.x[1] - m.x[1], r.x[2] - m.x[2]};
  double enu[3];
  Enu(v, kMasterLat * kDeg, kMasterLon * kDeg, enu);
  int num = 0;
  double de, dn, dz, vx, vy, vz;
  ASSERT_EQ(
      std::sscanf(After(block, "NUM:").c_str(), "%d DE/DN/DZ: %lf %lf %lf", &num, &de, &dn, &dz),
      4);
  EXPECT_EQ(num, 101);
  EXPECT_NEAR(de, enu[0], 5e-4);
  EXPECT_NEAR(dn, enu[1], 5e-4);
  EXPECT_NEAR(dz, enu[2], 5e-4);
  ASSERT_EQ(std::sscanf(After(block, "VECTOR  :").c_str(), "%lf %lf %lf", &vx, &vy, &vz), 3);
  EXPECT_NEAR(vx, v[0], 5e-4);
  EXPECT_NEAR(vy, v[1], 5e-4);
  EXPECT_NEAR(vz, v[2], 5e-4);

  // The covariance block: P x the ppm scale, each row with its root.
  const double length = std::hypot(v[0], v[1], v[2]);
  const double scale = std::pow(1.5 * length * 1e-6 / 0.01 + 1.0, 2);
  double c00 = 0.0, root00 = 0.0;
  ASSERT_EQ(std::sscanf(After(block, "VAR/COVARIANCE:").c_str(), "%le (%lf)", &c00, &root00), 2);
  EXPECT_NEAR(c00, 0.0004 * scale, 1e-9);
  EXPECT_NEAR(root00, std::sqrt(0.0004 * scale), 1e-4);
  EXPECT_EQ(After(block, "SOLUTION TYPE:      "), "L1-Float");

  // Surface points of both stations; the normal section from each.
  const Ecef ms = ToEcef(kMasterLat, kMasterLon, 0.0);
  const Ecef rs = ToEcef(kRemoteLat, kRemoteLon, 0.0);
  const double chord12[3] = {rs.x[0] - ms.x[0], rs.x[1] - ms.x[1], rs.x[2] - ms.x[2]};
  const double chord21[3] = {-chord12[0], -chord12[1], -chord12[2]};
  double l12[3], l21[3];
  Enu(chord12, kMasterLat * kDeg, kMasterLon * kDeg, l12);
  Enu(chord21, kRemoteLat * kDeg, kRemoteLon * kDeg, l21);
  const double horizontal = std::hypot(chord12[0], chord12[1], chord12[2]);
  double az12 = std::atan2(l12[0], l12[1]) / kDeg;
  double az21 = std::atan2(l21[0], l21[1]) / kDeg;
  if (az21 < 0.0) az21 += 360.0;
  if (az12 < 0.0) az12 += 360.0;
  const double surface = horizontal * (6371000.0 + 0.5 * (418.5 + 419.2)) / 6371000.0;
  EXPECT_NEAR(std::stod(After(block, "Horiz   dist: ")), horizontal, 6e-4);
  EXPECT_NEAR(std::stod(After(block, "Surface dist: ")), surface, 6e-4);
  EXPECT_NEAR(std::stod(After(block, "Spatial dist: ")), length, 6e-4);
  EXPECT_NEAR(DmsDegrees(After(block, "Azimuth1->2:  ")) * 3600.0, az12 * 3600.0, 1e-3);
  EXPECT_NEAR(DmsDegrees(After(block, "Azimuth2->1:  ")) * 3600.0, az21 * 3600.0, 1e-3);

  // The closing line, the kinematic notice; further kinematic epochs add
  // nothing; a static epoch re-enters.
  EXPECT_TRUE(test_support::ContainsInOrder(
      block, {"Azimuth2->1:", ("\n\n" + std::string(72, '*') + "\n").c_str(),
              "\nENTERING KINEMATIC MODE -- NO SUMMARY\n\n"}));
  EXPECT_EQ(log_.Count("Entering kinematic mode"), 1);
  const std::size_t before = Text().size();
  Epoch(1102.0, true);
  EXPECT_EQ(Text().size(), before);
  Epoch(1103.0, false);
  EXPECT_EQ(Text().substr(before),
            "\n\nRE-ENTERING STATIC MODE -- SUMMARY AVAILABLE\n\n"
            "GPSTIME -- LATITUDE -- -- LONGITUDE --    HEIGHT    RANGE (DN,DE,DH) [M]   STDEV "
            "NUM\n");
  EXPECT_EQ(log_.Count("Entering static mode"), 1);

  // One static epoch: neither the kinematic epoch that closes it nor the
  // final call writes coordinates; the final call writes its line.
  Epoch(1104.0, true);
  EXPECT_EQ(Count(Text(), "\nENTERING KINEMATIC MODE -- NO SUMMARY\n\n"), 2);
  Epoch(1105.0, false);
  c_->lists.epoch_time = 1106.0;
  sum_final_float(*c_);
  EXPECT_EQ(Text().substr(before).find("FINAL COORDINATES"), std::string::npos);
  const std::string last = "\nFINAL SUMMARY -- USER QUIT OF END OF DATA\n\n";
  EXPECT_EQ(Text().substr(Text().size() - last.size()), last);
}

// A static block stops the float lines until the final call; a KAR row
// after it repeats the KAR heading.
TEST_F(SummaryFile, StaticBlockAndKarHeading) {
  Open();
  c_->settings.kar_max_time = 30;
  for (double t = 1000.0; t <= 1200.0; t += 1.0) Epoch(t, false);
  ASSERT_EQ(Lines().size(), 1u);
  sum_kar_record(*c_, 1000.0, 1200.0, 200.0, 0.0, 0.0, 0.0, 0.0, 0, "");
  c_->tables.qs_count = 1;
  sum_quick_static(*c_, 0);
  for (double t = 1201.0; t <= 1600.0; t += 1.0) Epoch(t, false);
  sum_kar_record(*c_, 1300.0, 1600.0, 300.0, 0.0, 0.0, 0.0, 0.0, 0, "");
  c_->lists.epoch_time = 1601.0;
  sum_final_float(*c_);
  const std::string text = Text();
  EXPECT_EQ(Lines().size(), 1u);
  EXPECT_EQ(Count(text, "KINEMATIC MODE - KAR SUMMARY RECORDS"), 2);
  EXPECT_TRUE(test_support::ContainsInOrder(
      text, {"  1180 ", "KINEMATIC MODE - KAR SUMMARY RECORDS",
             "  1200.0   1000.0    200.0 No KAR solution after 30 min, restarting\n",
             "FINAL COORDINATES:  QUICK STATIC SOLUTION",
             "VAR/COVARIANCE:", "KINEMATIC MODE - KAR SUMMARY RECORDS",
             "  1600.0   1300.0    300.0 No KAR solution after 30 min, restarting\n",
             "FINAL COORDINATES: FLOAT SOLUTION",
             // The epochs after the line at 1180, up to the static block.
             "NUM:    20", "\nFINAL SUMMARY -- USER QUIT OF END OF DATA\n\n"}));

  // Without intersections the quick-static block writes its warning and
  // nothing more: the float lines go on.
  close_summary(*c_);
  free_summary(*c_);
  Open();
  c_->tables.qs_count = 0;
  sum_quick_static(*c_, 0);
  EXPECT_EQ(Text(),
            std::string(72, '*') +
                "\n               FINAL COORDINATES:  QUICK STATIC "
                "SOLUTION\n" +
                std::string(72, '*') +
                "\n\n\nWARNING: No quick static "
                "intersections found\n         You may want to change input parameters\n\n");
  EXPECT_FALSE(c_->summary.static_written);
}

TEST_F(SummaryFile, QuickAndFixedStaticBlocks) {
  Open();
  c_->lists.epoch_time = 2000.0;
  c_->tables.qs_count = 3;
  c_->settings.use_l2 = 1;
  c_->qs_tests = {0.012f, 0.95f, 0.0f, 3.25f, 1, 1, 1, 0};
  sum_quick_static(*c_, 1);
  std::string text = Text();
  EXPECT_TRUE(test_support::ContainsInOrder(
      text, {"FINAL COORDINATES:  QUICK STATIC SOLUTION\n", "  2000.0 LAT:  47 16 00.00000\n",
             "         LONG: 8 31 30.00000\n         HT:      419.200\n",
             "         RMS:  0.012      PASSED\n         SUM:  0.950      PASSED\n"
             "         RMS RELIABILITY:   N/A   PASSED\n         SUM RELIABILITY:  3.25   "
             "FAILED\n         SOLUTION TYPE:      L1L2-QuickStatic\n\n         Horiz   dist: "}));
  EXPECT_EQ(text.find("VAR/COVARIANCE"), std::string::npos);  // flag 1
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
  EXPECT_EQ(c_->summary.quick_static_count, 1);
  EXPECT_TRUE(c_->summary.static_written);

  // The fixed-static solution types.
  const struct {
    std::int32_t dual, l2_main, l2_noise, new_fixed;
    const char* type;
  } types[] = {
      {0, 0, 0, 0, "L1-Fixed"},       {0, 1, 0, 0, "L2-Fixed"},
      {0, 0, 0, 1, "L1-NewFixed"},    {0, 1, 3, 1, "L2-NewFixed"},
      {1, 0, 2, 0, "L1L2-Fixed"},     {1, 0, 2, 1, "L1L2-NewFixed"},
      {1, 0, 3, 0, "L1L2-IonoFixed"}, {1, 0, 3, 1, "L1L2-IonoNewFixed"},
  };
  for (const auto& k : types) {
    SCOPED_TRACE(k.type);
    c_->settings.l2_main = k.l2_main;
    c_->settings.l2_noise = k.l2_noise;
    c_->fixed_tests = {0.004f, 2.5f, 1, 1, k.new_fixed};
    const std::size_t before = Text().size();
    sum_fixed_static(*c_, k.dual);
    const std::string block = Text().substr(before);
    EXPECT_EQ(After(block, "SOLUTION TYPE:      "), k.type);
    EXPECT_NE(block.find("         RMS:  0.004      PASSED\n         RMS RELIABILITY:  2.50   "
                         "PASSED\n\n         VAR/COVARIANCE:     "),
              std::string::npos);
    EXPECT_EQ(block.substr(block.size() - 76), "\n" + std::string(72, '*') + "\n\n\n");
  }
  // No intersections; a zero diagonal.
  c_->tables.qs_count = 0;
  std::size_t before = Text().size();
  sum_fixed_static(*c_, 0);
  EXPECT_NE(Text().find("\n\nWARNING: No fixed static intersections found\n         You may want "
                        "to change input parameters\n\n",
                        before),
            std::string::npos);
  c_->tables.qs_count = 1;
  SetPositionCovariance({0.0, 0.0, 0.0}, 0.0);
  before = Text().size();
  sum_fixed_static(*c_, 0);
  sum_quick_static(*c_, 0);
  EXPECT_TRUE(test_support::ContainsInOrder(
      Text().substr(before), {"\n\nWARNING: No solution calculated for fixed static solution\n\n",
                              "FINAL COORDINATES:  QUICK STATIC SOLUTION\n",
                              "Warning: Cannot compute quick static solution\n"}));
}

TEST_F(SummaryFile, RangeLines) {
  Open();
  static_data_set range{};
  range.has_data = 1;
  range.sat_count = 5;
  range.start = 345600.0;
  range.end = 346000.0;
  range.span = 400.0;
  const std::uint32_t prns[] = {12, 3, 7, 21, 30};
  for (int i = 0; i < 5; ++i) range.prns[i] = prns[i];
  sum_range_line(*c_, &range);
  sum_best_range(*c_, &range);
  range.span = 399.9;
  sum_range_line(*c_, &range);
  sum_best_range(*c_, &range);
  range.span = 1200.0;
  range.has_data = 0;
  sum_range_line(*c_, &range);
  sum_best_range(*c_, &range);
  // A full list: the base and 23 more.
  range.has_data = 1;
  range.sat_count = 24;
  for (int i = 0; i < kListEntries; ++i) range.prns[i] = static_cast<std::uint32_t>(i + 1);
  sum_range_line(*c_, &range);
  std::string full = "24   1200.0  345600.0 346000.0  1  ";
  for (int prn = 2; prn <= 24; ++prn)
    full.append(prn < 10 ? "  " : " ").append(std::to_string(prn));
  EXPECT_EQ(Text(),
            " 5    400.0  345600.0 346000.0 12    3  7 21 30\n"
            "\nBEST:\n5     400.0  345600.0 346000.0 12    3  7 21 30\n"
            "\nWarning: No best range\n"
            "\nWarning: No best range\n" +
                full + "\n");
}

TEST_F(SummaryFile, KarRows) {
  Open();
  c_->settings.kar_max_time = 20;
  c_->kar_buffer.distance_km = 2.64;
  const std::string columns =
      "Restored  Engaged TimeUsed AvgSats  RMS Reliab. F/F/Sep Dist L2Noise Status\n   (sec)    "
      "(sec)    (sec)          (m)             (m) (km) \n";
  c_->settings.l2_noise = 2;
  sum_kar_record(*c_, 1000.0, 1360.5, 360.5, 7.4, 0.0123, 4.567, 0.034, 1, "unused");
  c_->settings.l2_noise = 3;
  sum_kar_record(*c_, 1000.0, 1360.5, 360.5, 6.0, 0.08, 0.0, 2.5, 2, "FAILED RMS test");
  c_->settings.l2_noise = 9;
  sum_kar_record(*c_, 2000.0, 3200.0, 1200.0, 0.0, 0.0, 0.0, 0.0, 0, "");
  const std::string stars(72, '*');
  EXPECT_EQ(Text(),
            stars + "\n                  KINEMATIC MODE - KAR SUMMARY RECORDS\n" + stars + "\n" +
                columns +
                "  1360.5   1000.0    360.5    7.4 0.012    4.57   0.034    3 HIGH    PASSED all "
                "tests\n"
                "  1360.5   1000.0    360.5    6.0 0.080     N/A   2.500    3 IONO    FAILED RMS "
                "test\n"
                "  3200.0   2000.0   1200.0 No KAR solution after 20 min, restarting\n");
  // The L2 noise names.
  const struct {
    std::int32_t model;
    const char* name;
  } names[] = {{0, "LOW"},  {1, "MEDIUM"},  {2, "HIGH"},
               {3, "IONO"}, {4, "UNKNOWN"}, {-1, "UNKNOWN"}};
  for (const auto& k : names) {
    c_->settings.l2_noise = k.model;
    EXPECT_STREQ(l2_noise_name(*c_), k.name);
  }
}

TEST_F(SummaryFile, ReturnStatus) {
  const struct {
    std::int32_t status;
    const char* text;
  } cases[] = {
      {0, "SUCCESS\nMESSAGE:  Program Successful"}, {1, "NON FATAL ERROR\nMESSAGE:  the text"},
      {2, "FATAL ERROR\nMESSAGE:  the text"},       {3, "USER QUIT\nMESSAGE:  the text"},
      {4, "UNKNOWN\nMESSAGE:  the text"},           {-1, "UNKNOWN\nMESSAGE:  the text"}};
  const std::string stars(72, '*');
  for (const auto& k : cases) {
    SCOPED_TRACE(k.status);
    close_summary(*c_);
    free_summary(*c_);
    Open();
    SetLastErrorText("the text");
    sum_return_status(*c_, k.status, "the text");
    EXPECT_EQ(Text(), stars + "\n                             RETURN STATUS\n" + stars +
                          "\nSTATUS:   " + k.text + "\n\n");
  }
  EXPECT_STREQ(GetLastErrorText(), "the text");
  sum_return_status(*c_, 0, GetLastErrorText());
  EXPECT_STREQ(GetLastErrorText(), "Program Successful");
}

}  // namespace
