/*
 * Writes small station files, reads them back with ReadTropoFile and checks the records, the
 * reported messages and the last error text. The fixture owns a temporary directory and a message
 * list; a hook fills that list through a global pointer while a test runs. Accepted files are
 * judged by their record values, refused ones by a null array, a zero count and the reason.
 */
#include "gnss/tropo/tropo_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gnss/core/last_error.h"
#include "gnss/tropo/tropo_model.h"
#include "tests/support/decimal_comma_locale.h"
#include "tests/support/temp_dir.h"

namespace {

// The hook is a plain function with no argument for the fixture, so this pointer leads it to the
// running test's list. It is null between tests.
std::vector<std::string>* g_messages = nullptr;

void CollectMessage(double /*time*/, const char* text) {
  if (g_messages != nullptr) g_messages->push_back(text);
}

// GoogleTest builds a new fixture for each test, so the message list starts empty.
class TropoFileTest : public testing::Test {
 protected:
  // The list is connected before the hook is installed, and the old error text is cleared so that
  // it cannot pass for a new one.
  void SetUp() override {
    g_messages = &messages_;
    SetMessageHook(CollectMessage);
    ClearLastError();
  }
  // This also runs after a failed ASSERT. The hook goes first, then the pointer, before the list
  // it points to is destroyed.
  void TearDown() override {
    SetMessageHook(nullptr);
    g_messages = nullptr;
  }
  // Each call uses the same file name, so a test that writes several texts gets the same path
  // every time.
  std::string Write(const std::string& text) {
    dir_.Write("station.trp", text);
    return dir_.File("station.trp");
  }
  // Reads the file; the array is owned by the returned pointer.
  std::unique_ptr<TropoRecord[]> Read(const std::string& path, std::int32_t* count) {
    // The array form of unique_ptr releases the records with delete[].
    return std::unique_ptr<TropoRecord[]>(ReadTropoFile(path.c_str(), count));
  }

  test_support::TempDir dir_{"tropo_file_test"};
  std::vector<std::string> messages_;
};

// A RECORD line closes the record before it once values have been given, whatever its number says.
// So RECORD = 1 here moves on to the second record, and two such lines make a count of 2.
TEST_F(TropoFileTest, ValuesBeforeFirstRecordLineGoToFirstRecord) {
  const std::string path = Write(
      "$TROPO station file\n"
      "PRESSURE = 1001.5  ; measured\n"
      "TEMP = 12.5\n"
      "RECORD = 1\n"
      "pressure = 990.0\n"
      "HUMIDITY = 80\n"
      "HEIGHT = 35.5\n"
      "GPSTIME = 345600\n"
      "RECORD = 2\n"  // the last record: no move
      "TEMP = 11.0\n");
  std::int32_t count = -1;
  auto recs = Read(path, &count);
  // The checks below index the array, so a failed read or a wrong count must end the test here.
  ASSERT_NE(recs, nullptr) << GetLastErrorText();
  ASSERT_EQ(count, 2);
  EXPECT_EQ(recs[0].pressure, 1001.5);
  EXPECT_EQ(recs[0].temperature, 12.5);
  EXPECT_EQ(recs[0].humidity, 60.0);  // default
  EXPECT_EQ(recs[0].gps_time, -1.0);
  EXPECT_EQ(recs[0].flag, 0);
  EXPECT_EQ(recs[1].pressure, 990.0);
  EXPECT_EQ(recs[1].temperature, 11.0);
  EXPECT_EQ(recs[1].humidity, 80.0);
  EXPECT_EQ(recs[1].height, 35.5);
  EXPECT_EQ(recs[1].gps_time, 345600.0);

  // One heading and one line per record are expected, in file order, with the pressure to two
  // decimals and the defaults filled in.
  const std::vector<std::string> expected = {
      "Tropospheric record for " + path + ":", "rec: 1, p=1001.50, t=12.5, rh=60.0, h=0.0, gt=-1",
      "rec: 2, p=990.00, t=11.0, rh=80.0, h=35.5, gt=345600"};
  EXPECT_EQ(messages_, expected);

  // Two records of flag 0: the first one is used.
  double p = 0.0, t = 0.0, e = 0.0;
  EXPECT_EQ(MeteoAtHeight(0.0, &p, &t, &e, count, recs.get()), 0);
  EXPECT_DOUBLE_EQ(p, 1001.5);
  // The model adds 273.0 to Celsius: 12.5 becomes 285.5 K.
  EXPECT_DOUBLE_EQ(t, 285.5);
}

TEST_F(TropoFileTest, RecordLinesMoveOnlyAfterValuesAndOnlyWithAValue) {
  const std::string path = Write(
      "$TROPO\r\n"
      "RECORD = 1\r\n"  // nothing given yet: stays on the first record
      "RECORD =\r\n"    // no value: neither counted nor obeyed
      "PRESSURE = 1000\r\n"
      "GRADIENT = 5.0\r\n"  // this record and every later one
      "RECORD = 2\r\n"
      "PRESSURE = 900\r\n"
      "RECORD = 3\r\n"
      "GRADIENT = 7.0\r\n"
      "PRESSURE = 800\r\n");
  std::int32_t count = 0;
  auto recs = Read(path, &count);
  ASSERT_NE(recs, nullptr) << GetLastErrorText();
  ASSERT_EQ(count, 3);
  EXPECT_EQ(recs[0].pressure, 1000.0);
  EXPECT_EQ(recs[1].pressure, 900.0);
  EXPECT_EQ(recs[2].pressure, 800.0);
  EXPECT_EQ(recs[0].gradient, 5.0);
  EXPECT_EQ(recs[1].gradient, 5.0);
  EXPECT_EQ(recs[2].gradient, 7.0);
}

TEST_F(TropoFileTest, UnknownKeyIsReportedAndSkipped) {
  const std::string path = Write("$TROPO\nWIND = 3\nAUTOEST = 0\nTEMP = 5\n");
  std::int32_t count = 0;
  auto recs = Read(path, &count);
  ASSERT_NE(recs, nullptr);
  // Without any RECORD line the file still gives one record.
  EXPECT_EQ(count, 1);
  EXPECT_EQ(recs[0].temperature, 5.0);
  ASSERT_FALSE(messages_.empty());
  EXPECT_EQ(messages_[0], "Error: Unable decode WIND in " + path);
}

TEST_F(TropoFileTest, DecimalPointReadUnderACommaLocale) {
  test_support::DecimalCommaLocale comma;
  if (!comma.Active()) GTEST_SKIP() << "no locale with a decimal comma installed";
  const std::string path = Write("$TROPO\nPRESSURE = 1001.75\n");
  std::int32_t count = 0;
  auto recs = Read(path, &count);
  // The locale is restored before the assertions, since a failed ASSERT would leave the test at
  // once.
  comma.Restore();
  ASSERT_NE(recs, nullptr);
  EXPECT_EQ(recs[0].pressure, 1001.75);
}

TEST_F(TropoFileTest, RefusedFilesGiveNoArrayAndTheReason) {
  struct Case {
    const char* text;  // null: no file at all
    const char* message;
  };
  // The header must open the file in capitals, although keys may be in lower case. Text that is
  // not a number, nan, inf and impossible values such as 150 % humidity refuse the whole file
  // instead of falling back to a default for that key. AUTOEST = 1 has its own message, even
  // beside a usable pressure.
  const Case cases[] = {
      {nullptr, "No tropospheric file %s, using default values"},
      {"", "File %s is not a proper tropospheric file"},
      {"$tropo\nPRESSURE = 1000\n", "File %s is not a proper tropospheric file"},
      {"PRESSURE = 1000\n$TROPO\n", "File %s is not a proper tropospheric file"},
      {"$TROPO\nAUTOEST = 1\nPRESSURE = 1000\n",
       "Tropospheric file %s has auto-estimation flag set, using default values"},
      {"$TROPO\nPRESSURE = -5\n", "File %s is not a proper tropospheric file"},
      {"$TROPO\nPRESSURE = abc\n", "File %s is not a proper tropospheric file"},
      {"$TROPO\nTEMP = nan\n", "File %s is not a proper tropospheric file"},
      {"$TROPO\nTEMP = -300\n", "File %s is not a proper tropospheric file"},
      {"$TROPO\nHUMIDITY = 150\n", "File %s is not a proper tropospheric file"},
      {"$TROPO\nHEIGHT = inf\n", "File %s is not a proper tropospheric file"},
      {"$TROPO\nGRADIENT = x\n", "File %s is not a proper tropospheric file"},
      {"$TROPO\nAUTOEST = yes\n", "File %s is not a proper tropospheric file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(missing)");
    // No case writes absent.trp, so the missing-file case cannot pick up a file left by another.
    const std::string path = c.text != nullptr ? Write(c.text) : dir_.File("absent.trp");
    // Starting from 7 shows that a refused read sets the count to 0 itself.
    std::int32_t count = 7;
    EXPECT_EQ(Read(path, &count), nullptr);
    EXPECT_EQ(count, 0);
    std::string expected = c.message;
    expected.replace(expected.find("%s"), 2, path);
    EXPECT_EQ(GetLastErrorText(), expected);
  }
}

}  // namespace
