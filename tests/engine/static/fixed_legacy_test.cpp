// Fixed-static sessions end to end through the legacy library built beside
// the tests: the example set (two masters, a remote static for 10 minutes,
// then moving) against the simulator's truth, and the real DELF-ZEGV pair
// against its published positions (skipped without the shared data).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/math/dms.h"
#include "gnss/math/geodesy.h"
#include "gnss/text/name_text.h"
#include "platform/dynlib.h"
#include "session_common/export_calls.h"
#include "tests/engine/static/fixed_session_run.h"
#include "tests/support/data_skip.h"
#include "tests/support/real_config.h"
#include "tests/support/text_file.h"

namespace fixed_test {
namespace {

using test_support::ContainsInOrder;

constexpr double kPi = 3.14159265358979323846;
constexpr double kMetresPerDegree = kWgs84A * kPi / 180.0;  // along a meridian, near enough

struct Mark {
  double latitude;  // degrees
  double longitude;
  double height;  // m
  std::string type;
};

// The marks of the summary's "Static {" records, in order.
std::vector<Mark> StaticMarks(const std::string& summary) {
  std::vector<Mark> marks;
  std::istringstream in(summary);
  Mark m{};
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Static {", 0) == 0) {
      inside = true;
      m = Mark{};
    } else if (inside && line.rfind("}", 0) == 0) {
      marks.push_back(m);
      inside = false;
    } else if (inside) {
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      const std::string key = line.substr(line.find_first_not_of("\t "), colon);
      const std::string value = line.substr(colon + 1);
      if (key.find("Latitude") == 0) m.latitude = ParseDms(value.c_str());
      if (key.find("Longitude") == 0) m.longitude = ParseDms(value.c_str());
      if (key.find("EllHeight") == 0) m.height = std::atof(value.c_str());
      if (key.find("SolType") == 0) m.type = value.substr(value.find_first_not_of(' '));
    }
  }
  return marks;
}

// Horizontal and vertical distance (m) of a mark from the truth.
double Horizontal(const Mark& m, double latitude, double longitude) {
  const double north = (m.latitude - latitude) * kMetresPerDegree;
  const double east =
      (m.longitude - longitude) * kMetresPerDegree * std::cos(latitude * kPi / 180.0);
  return std::hypot(north, east);
}

class FixedLegacy : public FixedRun {
 protected:
  FixedLegacy() { UseLibrary(std::string(TALVO_OUTPUT_DIR) + "/" + platform::kLegacyEngineFile); }
};

TEST_F(FixedLegacy, TheExampleSetsTwoSessionsThenTheMarkConstrainsTheFloat) {
  ASSERT_EQ(Start("", 0), 0) << GetLastErrorText();
  ASSERT_EQ(Context().fixed.sessionCount, 2);
  // Every epoch of the static span after the mark's update, against the
  // truth's mark.
  double worst = 0.0;
  int inSpan = 0;
  std::int32_t code = 0;
  while ((code = Next()) >= 0) {
    if (code != 0 || solution_.epochTime > 209400.0) continue;
    ++inSpan;
    const Mark m{solution_.latitude, solution_.longitude, solution_.height, ""};
    worst = std::fmax(
        worst, std::hypot(Horizontal(m, kRoverLatitude, kRoverLongitude), m.height - kRoverHeight));
  }
  EXPECT_EQ(code, -100) << GetLastErrorText();
  EXPECT_GT(inSpan, 500);
  EXPECT_LT(worst, 0.01);  // m
  const std::string log = Messages();
  EXPECT_TRUE(ContainsInOrder(
      log, {"+   Fixed solution for rover_1, enabled", "+   Completed rover_1, PASSED all tests",
            "+   Fixed solution for rover_1, enabled", "+   Completed rover_1, PASSED all tests",
            "@@@ Updating station rover_1"}))
      << log;
  EXPECT_EQ(Count("@@@ Updating station"), 1);
  // The legacy engine's own messages carry the mark too.
  EXPECT_GE(Count("+   Continuous fixed solution reliability: "), 2) << log;
  for (const std::string& m : Host().messages) {
    if (m.find("Continuous fixed solution reliability") != std::string::npos) {
      EXPECT_EQ(m.rfind("+ ", 0), 0u) << m;
    }
  }
  EXPECT_EQ(Host().fixedResults, 2);
  Close();
  const std::string summary = Output(".fss");
  const std::vector<Mark> marks = StaticMarks(summary);
  ASSERT_GE(marks.size(), 2u) << summary;
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_LT(Horizontal(marks[i], kRoverLatitude, kRoverLongitude), 0.005);
    EXPECT_LT(std::fabs(marks[i].height - kRoverHeight), 0.005);
  }
  const int newFixed = (marks[0].type.find("NewFixed") != std::string::npos ? 1 : 0) +
                       (marks[1].type.find("NewFixed") != std::string::npos ? 1 : 0);
  EXPECT_EQ(CountOf(summary, "Satelites used/rejected"), newFixed);
}

// A processing datum whose name holds a blank, on the WGS84 ellipse and
// reached by a zero shift (so the truth stays the example's). The datum file
// quotes the name; the engine's record is given the blank itself, as a name
// held with blanks would be. The session text must hand the name on with
// '*' for the blank, or the legacy library reads "Test" as the datum and
// "Datum" as its conversion and every session fails.
TEST_F(FixedLegacy, ADatumNamedWithABlankReachesTheLegacyLibrary) {
  dir_.Write("User.dtm",
             "Datum {\n Name: \"Test Datum\"\n EllName: WGS84\n Enable: 1\n}\n"
             "Convert {\n From: WGS84\n To: \"Test Datum\"\n Info: zero\n Type: 3PARAM\n"
             " Offset: 0 0 0\n Default: 1\n}\n");
  ASSERT_EQ(Start("DATUM = Test`Datum AUTO\n", 0), 0) << GetLastErrorText();
  DatumRecord* datum = Context().dataSet.datums.FindDatum("Test Datum");
  ASSERT_NE(datum, nullptr);
  BackquotesToSpaces(datum->Name);
  ASSERT_STREQ(Context().settings.datum->Name, "Test Datum");
  ASSERT_EQ(Context().fixed.sessionCount, 2);
  EXPECT_EQ(RunAll(), -100) << GetLastErrorText();
  EXPECT_EQ(Count("PASSED all tests"), 2) << Messages();
  EXPECT_EQ(Host().fixedResults, 2);
  Close();
  const std::vector<Mark> marks = StaticMarks(Output(".fss"));
  ASSERT_GE(marks.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_LT(Horizontal(marks[i], kRoverLatitude, kRoverLongitude), 0.005);  // m
    EXPECT_LT(std::fabs(marks[i].height - kRoverHeight), 0.005);              // m
  }
}

// DELF-ZEGV, 35 km, three hours at 30 s, dual frequency with FIX_L2_NOISE
// AUTO: one session, which passes, at the published position; the remote
// never moves, so the run ends after it.
TEST_F(FixedLegacy, RealPairOneSessionAtItsPublishedPosition) {
  const std::string folder = real_test::RealFolder();
  if (!std::filesystem::exists(folder + "/nl_zegv.rvx"))
    GTEST_SKIP() << test_support::MissingDataText(folder + "/nl_zegv.rvx");
  // The first three hours of the day, as full GPS seconds of week 2138.
  // The remote's position is left to the engines (its start from code).
  std::string pair = real_test::DelfZegvCfg();
  const std::size_t at = pair.find("REMOTE_POS");
  ASSERT_NE(at, std::string::npos);
  pair.erase(at, pair.find('\n', at) + 1 - at);
  cfg_ = pair + "TIMERANGE = RANGE 1293494400 1293505200 2\nFIX_L2_NOISE = AUTO\n";
  talvo_config_struct config{};
  real_test::FillHostConfig(config, cfg_.c_str(), dir_.File("run"));
  config.staticMode = TALVO_STATIC_FIXED;
  std::snprintf(config.programDir, sizeof config.programDir, "%s", dir_.Path().c_str());
  config.MessageFunc = [](double, const char* text) { Host().messages.emplace_back(text); };
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(ExportInitialize(LibraryExportWorkers(), &config), 0) << GetLastErrorText();
  ASSERT_EQ(Context().fixed.sessionCount, 1);
  EXPECT_EQ(Next(), -101) << GetLastErrorText();
  const double span = Context().fixed.sessions[0].length;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  EXPECT_EQ(Count("PASSED all tests"), 1) << Messages();
  Close();
  const std::vector<Mark> marks = StaticMarks(Output(".fss"));
  ASSERT_GE(marks.size(), 1u);
  double lat = 0.0, lon = 0.0, h = 0.0;
  EcefToGeodetic(real_test::kZegv[0], real_test::kZegv[1], real_test::kZegv[2], kWgs84A,
                 kWgs84A * (1.0 - 1.0 / kWgs84InvF), &lat, &lon, &h);
  const double horizontal = Horizontal(marks[0], lat * 180.0 / kPi, lon * 180.0 / kPi);
  const double vertical = marks[0].height - h;
  EXPECT_LT(horizontal, 0.02);
  EXPECT_LT(std::fabs(vertical), 0.08);
  std::printf("closing note: %s, horizontal %.3f m, vertical %.3f m, span %.0f s, %.1f s run\n",
              marks[0].type.c_str(), horizontal, vertical, span, seconds);
}

}  // namespace
}  // namespace fixed_test
