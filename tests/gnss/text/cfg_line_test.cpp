/*
 * Runs the configuration line splitter, the case folding and the INS keyword lookup over tables of
 * texts with known results. SplitCfgLine gets a line, a work buffer, a key field and an array of
 * value pointers; it returns the number of values, or -1 for a line without a usable key and
 * equals sign. The table test joins the values with '|', so that a row needs a single string for
 * them.
 */
#include "gnss/text/cfg_line.h"

#include <gtest/gtest.h>

#include <string>

#include "gnss/text/ins_keywords.h"

namespace {

struct SplitCase {
  std::string line;
  int count;
  const char* key;
  std::string values;  // joined with '|'
};

// ManyValues(3) gives "LIST = 1 2 3". Asking for 60 tests the limit of 50 values, and asking for
// 50 fills it exactly.
std::string ManyValues(int n) {
  std::string s = "LIST =";
  for (int i = 1; i <= n; ++i) s.append(" ").append(std::to_string(i));
  return s;
}

std::string FirstNumbers(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s.append(i > 1 ? "|" : "").append(std::to_string(i));
  return s;
}

TEST(SplitCfgLine, SplitsTheTable) {
  // A key of 31 characters is accepted. One more makes the line fail with -1, while the first 31
  // stay in the key field.
  const std::string key31(31, 'K');
  const SplitCase cases[] = {
      {"master_ant = 1.5, 0.0 ; antenna height", 2, "MASTER_ANT", "1.5|0.0"},
      {"KEY =", 0, "KEY", ""},
      {"KEY =\r\n", 0, "KEY", ""},
      {ManyValues(60), 50, "LIST", FirstNumbers(50)},
      {ManyValues(50), 50, "LIST", FirstNumbers(50)},
      {"\n", -1, "", ""},
      {"", -1, "", ""},
      {"; a comment = with equals", -1, "", ""},
      {"No_Equals 1 2", -1, "NO_EQUALS12", ""},  // the key collected, for the message
      {"Ma ster\t= a\tb,c,,d", 4, "MASTER", "a|b|c|d"},
      {"KEY = a b\r\n", 2, "KEY", "a|b"},
      {"KEY = a\nOTHER = b", 1, "KEY", "a"},       // the line feed ends the line
      {"KEY = x=y Mixed", 2, "KEY", "x=y|Mixed"},  // values keep their case
      {"ant_name = My*Antenna`2", 1, "ANT_NAME", "My*Antenna`2"},
      {key31 + "=1", 1, key31.c_str(), "1"},
      {key31 + "X=1", -1, key31.c_str(), ""},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.line);
    char buffer[kCfgLineBufferSize];
    // The junk shows that the key is written even when the result is -1, as in the rows that
    // expect an empty key.
    char key[kCfgKeySize] = "junk";
    char* values[kCfgMaxValues] = {};
    const int n = SplitCfgLine(c.line.c_str(), buffer, key, values);
    ASSERT_EQ(n, c.count);
    EXPECT_STREQ(key, c.key);
    if (n < 0) continue;
    std::string joined;
    for (int i = 0; i < n; ++i) joined.append(i ? "|" : "").append(values[i]);
    EXPECT_EQ(joined, c.values);
  }
}

TEST(SplitCfgLine, ReadsAtMost255Characters) {
  const std::string line = "K = " + std::string(300, 'v');
  char buffer[kCfgLineBufferSize];
  char key[kCfgKeySize];
  char* values[kCfgMaxValues];
  ASSERT_EQ(SplitCfgLine(line.c_str(), buffer, key, values), 1);
  // "K = " uses 4 of the 255 characters, which leaves 251 for the value.
  EXPECT_EQ(std::string(values[0]).size(), 251u);
}

TEST(UpperCase, ChangesOnlyLettersOfTheFirst40Characters) {
  std::string text = "abc_xyz-09" + std::string(35, 'q');
  UpperCase(text.data());
  // The first 10 characters and 30 of the 35 q's make up the 40; the last 5 keep their case.
  EXPECT_EQ(text, "ABC_XYZ-09" + std::string(30, 'Q') + std::string(5, 'q'));
}

TEST(IsInsKeyword, MatchesTheWholeTableWithoutCase) {
  EXPECT_STREQ(kInsKeywords[0], "INS_TYPE");
  EXPECT_STREQ(kInsKeywords[kInsKeywordCount - 1], "INS_DATAGAP_TOL");
  for (const char* k : kInsKeywords) EXPECT_EQ(IsInsKeyword(k), 1) << k;
  EXPECT_EQ(IsInsKeyword("zupt_vel_tol"), 1);
  EXPECT_EQ(IsInsKeyword("Gps_Covariance_Scale"), 1);
  // Neither a prefix of a keyword (INS) nor a keyword with something appended (INS_TYPE_) may
  // match.
  for (const char* k : {"", "INS", "INS_TYPE_", "ZUPT", "MASTER_ANT", "ELEV_MASK"})
    EXPECT_EQ(IsInsKeyword(k), 0) << k;
}

}  // namespace
