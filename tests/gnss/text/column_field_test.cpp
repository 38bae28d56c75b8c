/*
 * Reads numbers from fixed columns of a text line and checks which column ranges and values are
 * accepted. Both readers take the first and last column, counted from 0 and both included, and
 * return 1 with a stored value or 0 with the output left alone. In the double reader, text that
 * isn't a number counts as 0.0 with result 1, whereas blank columns are refused.
 */
#include "gnss/text/column_field.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/support/decimal_comma_locale.h"

namespace {

TEST(GetColumnDouble, ReadsInclusiveZeroBasedColumns) {
  const struct {
    int first, last;
    const char* line;
    int result;
    double value;
  } cases[] = {
      {3, 6, "abc12.5x", 1, 12.5},
      {3, 9, "abc12.5x", 0, 0.0},   // beyond the line
      {3, 7, "abc12.5x", 1, 12.5},  // the last column itself
      {3, 8, "abc12.5x", 0, 0.0},
      {4, 3, "abc12.5x", 0, 0.0},             // empty range
      {0, 3, "    5", 0, 0.0},                // all blanks
      {0, 2, "abc", 1, 0.0},                  // not a number
      {0, 5, "1e999 ", 0, 0.0},               // out of range
      {1, 12, " -1.23456D+01", 1, -1.23456},  // a Fortran exponent stops the number
      {0, 5, "  -3.5", 1, -3.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // An unlikely value that must survive each refused read.
    double v = -777.0;
    ASSERT_EQ(GetColumnDouble(c.first, c.last, c.line, &v), c.result);
    EXPECT_EQ(v, c.result ? c.value : -777.0);
  }
}

TEST(GetColumnInt, TruncatesAndRefusesWhatDoesNotFit) {
  const struct {
    const char* line;
    int result;
    std::int32_t value;
  } cases[] = {
      {"  -12.9", 1, -12},
      {"   12.9", 1, 12},
      {"-2147483648", 1, INT32_MIN},
      {" 2147483647", 1, INT32_MAX},
      {" 2147483648", 0, 0},
      {"    3e9", 0, 0},
      {"    nan", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::int32_t v = -777;
    // The last column is part of the field, so it is the length less one: "  -12.9" has 7
    // characters and is read as columns 0 to 6.
    const int last = static_cast<int>(std::char_traits<char>::length(c.line)) - 1;
    ASSERT_EQ(GetColumnInt(0, last, c.line, &v), c.result);
    EXPECT_EQ(v, c.result ? c.value : -777);
  }
}

TEST(GetColumnDouble, IgnoresTheHostLocale) {
  test_support::DecimalCommaLocale locale;
  if (!locale.Active()) GTEST_SKIP() << "no decimal-comma locale installed";
  double v = 0.0;
  // A RINEX clock bias column (columns 40-58 of an "AS" record, 0-based).
  const char line[] = "AS G01  2026 12 19  0  0  0.000000  2    1.234567890123E-04  5.0E-12";
  // Column 40 is blank and the number fills 41 to 58. Stopping at the point, as a comma locale
  // would have it, would give 1.
  ASSERT_EQ(GetColumnDouble(40, 58, line, &v), 1);
  EXPECT_EQ(v, 1.234567890123E-04);
}

}  // namespace
