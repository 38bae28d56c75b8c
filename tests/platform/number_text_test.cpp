/*
 * Checks that number parsing takes a text whole or not at all, and that formatting, scanning and
 * parsing keep the decimal point while the process runs under a decimal-comma locale.
 */
#include "platform/number_text.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/decimal_comma_locale.h"

namespace {

TEST(NumberText, ParsesWholeTextsOnly) {
  double d = 0.0;
  EXPECT_TRUE(platform::ParseDouble("-1234.5e-3", &d));
  EXPECT_DOUBLE_EQ(d, -1.2345);
  EXPECT_FALSE(platform::ParseDouble("12.5m", &d));
  // strtod skips leading blanks by itself, so this refusal needs a check of its own.
  EXPECT_FALSE(platform::ParseDouble(" 12.5", &d));
  EXPECT_FALSE(platform::ParseDouble("", &d));
  // Well formed but beyond the largest double, about 1.8e308, so overflow counts as failure rather
  // than giving infinity.
  EXPECT_FALSE(platform::ParseDouble("1e999", &d));
  long l = 0;
  EXPECT_TRUE(platform::ParseLong("-604800", &l));
  EXPECT_EQ(l, -604800);
  EXPECT_FALSE(platform::ParseLong("3.0", &l));
}

// A host with a decimal comma must not change what files hold.
TEST(NumberText, IndependentOfTheHostsLocale) {
  test_support::DecimalCommaLocale comma;
  if (!comma.Active()) GTEST_SKIP() << "no decimal-comma locale installed on this machine";
  char host[32];
  std::snprintf(host, sizeof host, "%.2f", 1.5);
  EXPECT_STREQ(host, "1,50");  // the host's view
  char buf[32];
  platform::FormatText(buf, sizeof buf, "%.2f", 1.5);
  EXPECT_STREQ(buf, "1.50");
  char* end = nullptr;
  EXPECT_DOUBLE_EQ(platform::StrToDouble("2.25", &end), 2.25);
  double a = 0.0;
  EXPECT_EQ(platform::ScanText("3.75", "%lf", &a), 1);
  EXPECT_DOUBLE_EQ(a, 3.75);
  {
    // While the scope lives, even plain snprintf writes a point, though the comma locale is still
    // set around it.
    platform::CLocaleScope scope;
    std::snprintf(buf, sizeof buf, "%.1f", 0.5);
    EXPECT_STREQ(buf, "0.5");
  }
}

}  // namespace
