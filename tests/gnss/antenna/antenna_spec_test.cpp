/*
 * Checks how an antenna's values are read from a configuration line and written back to one. The
 * number of values decides their meaning, so the parser tests vary the count, and the writer tests
 * pass their output through the configuration line splitter and the parser again. Heights and
 * offsets are written with three decimals, which sets the tolerance of that comparison.
 */
#include "gnss/antenna/antenna_spec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gnss/text/cfg_line.h"
#include "tests/support/decimal_comma_locale.h"

namespace {

// Takes the texts by value because the parser wants writable strings. The pointers are valid until
// this function returns, so the specification must hold its own copy of the name.
AntennaSpec Parse(std::vector<std::string> texts) {
  std::vector<char*> values;
  for (std::string& t : texts) values.push_back(t.data());
  AntennaSpec spec;
  ParseAntennaSpec(static_cast<std::int32_t>(values.size()), values.data(), &spec);
  return spec;
}

// A written line read back as the configuration parser reads it.
AntennaSpec ReadBack(const char* line) {
  char buffer[kCfgLineBufferSize];
  char key[kCfgKeySize];
  char* values[kCfgMaxValues];
  const int n = SplitCfgLine(line, buffer, key, values);
  AntennaSpec spec;
  ParseAntennaSpec(n, values, &spec);
  return spec;
}

TEST(ParseAntennaSpec, ValueCounts) {
  struct Case {
    std::vector<std::string> values;
    double height;
    std::uint32_t flag;
    double second;
    const char* name;
    std::uint32_t requested;
  };
  // Two values set the flag and the second value; five or more also bring a profile name. In the
  // name, '*' and '`' both become blanks. The last case ends in "0" and the profile still counts
  // as requested.
  const Case cases[] = {
      {{}, 0.0, 0, 0.0, "", 0},
      {{"1.5"}, 1.5, 0, 0.0, "", 0},
      {{"1.5", "0.25"}, 1.5, 1, 0.25, "", 0},
      {{"1.5", "0.25", "7"}, 1.5, 0, 0.0, "", 0},       // 3 values: height only
      {{"1.5", "0.25", "7", "8"}, 1.5, 0, 0.0, "", 0},  // 4 values: height only
      {{"1.5", "0.0", "0", "0", "Zephyr*Geodetic`2"}, 1.5, 1, 0.0, "Zephyr Geodetic 2", 1},
      {{"2", "0.1", "0", "0", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "0"},
       2.0,
       1,
       0.1,
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234",
       1},  // 31 characters kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values.size());
    const AntennaSpec s = Parse(c.values);
    EXPECT_EQ(s.antenna_height, c.height);
    EXPECT_EQ(s.second_flag, c.flag);
    EXPECT_EQ(s.second_value, c.second);
    // The third and fourth values stay zero in these cases, even where "7" and "8" were given in
    // their places.
    EXPECT_EQ(s.third_value, 0.0);
    EXPECT_EQ(s.fourth_value, 0u);
    EXPECT_STREQ(s.profile_name, c.name);
    EXPECT_EQ(s.profile_requested, c.requested);
    EXPECT_EQ(s.profile, nullptr);
  }
}

TEST(WriteAntennaSpec, FormsAndReadBack) {
  struct Case {
    std::vector<std::string> values;
    const char* keyword;
    const char* line;
  };
  const Case cases[] = {
      {{"1.5"}, "MASTER_ANT", "MASTER_ANT = 1.500\n"},
      {{"1.5", "0.0", "0", "0", "Zephyr*Geodetic"},
       "MASTER_ANT",
       "MASTER_ANT = 1.500 0.000 0.000 0 Zephyr*Geodetic 1\n"},
      // The flag without a name: two values, never a profile named "0".
      {{"1.25", "-0.0124"}, "REMOTE_ANT", "REMOTE_ANT = 1.250 -0.012\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const AntennaSpec spec = Parse(c.values);
    char out[128];
    ASSERT_EQ(WriteAntennaSpec(out, sizeof out, c.keyword, spec), 0);
    EXPECT_STREQ(out, c.line);
    const AntennaSpec back = ReadBack(out);
    // Three decimals put the written value at most 0.0005 from the original: -0.0124 comes back as
    // -0.012, which is 0.0004 off.
    EXPECT_NEAR(back.antenna_height, spec.antenna_height, 0.0005);
    EXPECT_EQ(back.second_flag, spec.second_flag);
    EXPECT_NEAR(back.second_value, spec.second_value, 0.0005);
    EXPECT_STREQ(back.profile_name, spec.profile_name);
  }
}

// The full line has 51 characters and needs 52 bytes with its terminator. In a buffer of 20 the
// result must be an empty text, not a shortened line that would read back as something else.
TEST(WriteAntennaSpec, RefusesALineThatDoesNotFit) {
  const AntennaSpec spec = Parse({"1.5", "0.0", "0", "0", "Zephyr*Geodetic"});
  char out[20];
  EXPECT_EQ(WriteAntennaSpec(out, sizeof out, "MASTER_ANT", spec), 1);
  EXPECT_STREQ(out, "");
}

// Under such a locale the C library would stop reading "1.5" at the point and would write 1,500,
// so both directions are run while it is active.
TEST(AntennaSpec, NumbersIndependentOfTheLocale) {
  test_support::DecimalCommaLocale comma;
  if (!comma.Active()) GTEST_SKIP() << "no locale with a decimal comma installed";
  const AntennaSpec spec = Parse({"1.5", "0.25"});
  char out[64];
  const std::int32_t result = WriteAntennaSpec(out, sizeof out, "MASTER_ANT", spec);
  // The locale is put back before the checks, so a failing check is reported under the usual one.
  comma.Restore();
  EXPECT_EQ(spec.antenna_height, 1.5);
  EXPECT_EQ(spec.second_value, 0.25);
  EXPECT_EQ(result, 0);
  EXPECT_STREQ(out, "MASTER_ANT = 1.500 0.250\n");
}

}  // namespace
