#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gnss/corr/precise_clock.h"
#include "gnss/corr/report_counts.h"
#include "gnss/ionex/ionex.h"
#include "tests/support/data_skip.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<std::string>& Messages() {
  static std::vector<std::string> messages;
  return messages;
}
void Collect(double, const char* text) { Messages().push_back(text); }

// Full GPS seconds of a calendar time, by the standard library's calendar.
double GpsTime(int y, unsigned m, unsigned d, int hour, int minute, double second) {
  using namespace std::chrono;
  const auto days = sys_days{year{y} / month{m} / day{d}} - sys_days{year{1980} / January / 6};
  return static_cast<double>(days.count()) * 86400.0 + hour * 3600.0 + minute * 60.0 + second;
}

std::string Label(const std::string& content, const char* label, int column) {
  std::string line = content;
  line.resize(static_cast<std::size_t>(column), ' ');
  return line + label + "\n";
}

// A clock file of `version` ("2.00", "3.00" or "3.04") with the given epochs
// (minutes after 2026-03-10 00:00 of day `day`) of G01 and G02, one R05 line
// and one G33 line per epoch.
std::string ClockText(const char* version, int day, const std::vector<int>& minutes,
                      const char* types = "     2    AS    AR") {
  const bool wide = std::string(version) >= "3.04";
  const int column = wide ? 65 : 60;
  char first[32];
  std::snprintf(first, sizeof first, "%9s           C", version);
  std::string t = Label(first, "RINEX VERSION / TYPE", column);
  t += Label("TEST", "PGM / RUN BY / DATE", column);
  t += Label(types, "# / TYPES OF DATA", column);
  t += Label("", "END OF HEADER", column);
  for (int m : minutes) {
    for (const char* sat : {"G01", "G02", "R05", "G33"}) {
      char line[128];
      const double clock = 1.0e-4 * (sat[2] - '0') + 1.0e-9 * m;
      if (wide)
        std::snprintf(line, sizeof line, "AS %-9s %4d %02d %02d %02d %02d %9.6f  1   %19.12E", sat,
                      2026, 3, day, m / 60, m % 60, 0.0, clock);
      else
        std::snprintf(line, sizeof line, "AS %-4s %4d %2d %2d %2d %2d %9.6f  1   %19.12E", sat,
                      2026, 3, day, m / 60, m % 60, 0.0, clock);
      t += line;
      t += "\n";
    }
  }
  return t;
}

class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Messages().clear();
    ResetClockHeaderFailures();
  }
  test_support::TempDir dir_{"talvo_clock"};
};

TEST_F(ClockTest, RealFileEpochsAndSatellites) {
  const std::string path = std::string(TALVO_DATA_DIR) + "/esa15253.clk";
  if (std::FILE* f = std::fopen(path.c_str(), "r")) {
    std::fclose(f);
  } else {
    GTEST_SKIP() << test_support::MissingDataText(path);
  }
  cPreciseClock store;
  ASSERT_EQ(store.iAddFile(path.c_str()), 0) << store.MessageText();
  std::int32_t count = 0;
  double start = 0.0, end = 0.0;
  ASSERT_EQ(store.iGetTimeRange(path.c_str(), &count, &start, &end), 0);
  // 2009-04-01 00:00 to 23:55 in 5-minute epochs.
  EXPECT_EQ(count, 288);
  EXPECT_EQ(start, 922579200.0);
  EXPECT_EQ(start, GpsTime(2009, 4, 1, 0, 0, 0.0));
  EXPECT_EQ(end, 922665300.0);
  ASSERT_EQ(store.iLoadData(), 0);
  ASSERT_EQ(store.RecordTotal(), 288);
  std::set<int> satellites;
  for (int i = 0; i < store.RecordTotal(); ++i)
    for (int prn = 1; prn <= 32; ++prn)
      if (store.Records()[i].present[prn] != 0) satellites.insert(prn);
  EXPECT_EQ(satellites.size(), 30u);
  // The first line of the file: G32 at 00:00, 0.280381686059E-03 s.
  EXPECT_EQ(store.Records()[0].clock[32], 0.280381686059E-03);
  EXPECT_EQ(store.Records()[287].time, 922665300.0);
}

TEST_F(ClockTest, WideNamesReadLikeTheirTwinAndFilesLoadByStart) {
  // Three files added in the order of their second, first and third start.
  const int days[] = {11, 10, 12};
  std::vector<std::string> names;
  for (int d : days) {
    names.push_back(dir_.File("v300_" + std::to_string(d) + ".clk"));
    dir_.Write("v300_" + std::to_string(d) + ".clk", ClockText("3.00", d, {0, 5, 10}));
    dir_.Write("v304_" + std::to_string(d) + ".clk", ClockText("3.04", d, {0, 5, 10}));
  }
  cPreciseClock v300, v304;
  for (int d : days) {
    ASSERT_EQ(v300.iAddFile(dir_.File("v300_" + std::to_string(d) + ".clk").c_str()), 0)
        << v300.MessageText();
    ASSERT_EQ(v304.iAddFile(dir_.File("v304_" + std::to_string(d) + ".clk").c_str()), 0)
        << v304.MessageText();
  }
  ASSERT_EQ(v300.iLoadData(), 0);
  ASSERT_EQ(v304.iLoadData(), 0);
  EXPECT_STREQ(v300.MessageText(), "Number of clk epochs loaded = 9");
  ASSERT_EQ(v300.RecordTotal(), 9);
  ASSERT_EQ(v304.RecordTotal(), 9);
  for (int i = 0; i < 9; ++i) {
    const ClockEpochRecord& a = v300.Records()[i];
    const ClockEpochRecord& b = v304.Records()[i];
    // Days 10, 11, 12 in turn, three epochs each.
    const double expected = GpsTime(2026, 3, 10 + static_cast<unsigned>(i / 3), 0, 5 * (i % 3), 0);
    EXPECT_EQ(a.time, expected) << i;
    EXPECT_EQ(b.time, expected) << i;
    EXPECT_EQ(a.day, 10 + i / 3);
    EXPECT_EQ(a.present[1] + a.present[2], 2);
    EXPECT_EQ(a.clock[2], b.clock[2]);
    EXPECT_NEAR(a.clock[2], 2.0e-4 + 1.0e-9 * 5 * (i % 3), 1e-15);
    // GLONASS and PRN 33 lines are not stored.
    EXPECT_EQ(a.present[5], 0);
  }
  std::int32_t count = 0;
  double start = 0.0, end = 0.0;
  ASSERT_EQ(v300.iGetTimeRange(names[0].c_str(), &count, &start, &end), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(start, GpsTime(2026, 3, 11, 0, 0, 0));
  EXPECT_EQ(end, GpsTime(2026, 3, 11, 0, 10, 0));
  EXPECT_EQ(v300.iGetTimeRange("other.clk", &count, &start, &end), -1);
  EXPECT_STREQ(v300.MessageText(), "Not able to find file other.clk.  File may not be loaded");
}

TEST_F(ClockTest, RefusedFiles) {
  dir_.Write("ar.clk", ClockText("2.00", 10, {0}, "     1    AR"));
  // The header without its last line.
  const std::string whole = ClockText("2.00", 10, {0});
  dir_.Write("no_end.clk", whole.substr(0, whole.rfind('\n', whole.find("END OF HEADER")) + 1));
  dir_.Write("good.clk", ClockText("2.00", 10, {0, 5}));
  const std::string ar = dir_.File("ar.clk");
  const std::string missing = dir_.File("missing.clk");
  const std::string cut = dir_.File("no_end.clk");
  const std::string good = dir_.File("good.clk");
  const struct {
    std::string path;
    std::string text;
  } cases[] = {
      {ar, ar + " missing clock data type AS (Analysis Satellite)."},
      {missing, "Error opening file " + missing},
      {cut, "Error reading CLK header " + cut + " missing records"},
  };
  for (const auto& c : cases) {
    cPreciseClock store;
    store.SetMessageFunc(Collect);
    Messages().clear();
    EXPECT_EQ(store.iAddFile(c.path.c_str()), -1);
    EXPECT_EQ(std::string(store.MessageText()), c.text);
    EXPECT_EQ(store.FileCount(), 0);
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages().back(), c.text);
  }
  // The header check sends its missing-records failure itself too, for the
  // first 10 failures of the library (until a start resets the count).
  ResetClockHeaderFailures();
  cPreciseClock store;
  store.SetMessageFunc(Collect);
  Messages().clear();
  for (int i = 0; i < 11; ++i) EXPECT_EQ(store.iAddFile(cut.c_str()), -1);
  EXPECT_EQ(Messages().size(), 21u);

  // The twelfth file is accepted, the thirteenth refused.
  cPreciseClock full;
  for (int i = 0; i < 12; ++i) ASSERT_EQ(full.iAddFile(good.c_str()), 0);
  EXPECT_EQ(full.iAddFile(good.c_str()), -1);
  EXPECT_STREQ(full.MessageText(), "Error Maximum number of files that can be used is 12");
  EXPECT_EQ(full.FileCount(), 12);
  // A store without epochs has nothing to load.
  dir_.Write("empty.clk", ClockText("2.00", 10, {}));
  cPreciseClock empty;
  ASSERT_EQ(empty.iAddFile(dir_.File("empty.clk").c_str()), 0);
  EXPECT_EQ(empty.iLoadData(), -1);
}

// The start's reset clears both library-wide report counts: after 10 clock
// header failures and 20 slant-delay failures (an IONEX model without files
// covers no time) neither reader sends more, after the reset each sends its
// next failure again.
TEST_F(ClockTest, ReaderReportCountsResetTogether) {
  const std::string whole = ClockText("2.00", 10, {0});
  dir_.Write("no_end.clk", whole.substr(0, whole.rfind('\n', whole.find("END OF HEADER")) + 1));
  const std::string cut = dir_.File("no_end.clk");
  cPreciseClock store;
  store.SetMessageFunc(Collect);
  cIonex model;
  model.SetMessageFunc(Collect);
  const double receiver[3] = {6371000.0, 0.0, 0.0}, satellite[3] = {26000000.0, 0.0, 0.0};  // m
  const auto failuresSent = [&] {
    Messages().clear();
    EXPECT_EQ(store.iAddFile(cut.c_str()), -1);
    const std::size_t clock = Messages().size();  // 2 within the limit, else 1
    Messages().clear();
    EXPECT_EQ(model.GetSlantDelay(1.0e9, 0.0, receiver, satellite), 0.0);
    return std::make_pair(clock, Messages().size());
  };
  for (int i = 0; i < 10; ++i) store.iAddFile(cut.c_str());
  for (int i = 0; i < 20; ++i) model.GetSlantDelay(1.0e9, 0.0, receiver, satellite);
  EXPECT_EQ(failuresSent(), std::make_pair(std::size_t{1}, std::size_t{0}));
  ResetReaderReportCounts();
  EXPECT_EQ(failuresSent(), std::make_pair(std::size_t{2}, std::size_t{1}));
}

}  // namespace
