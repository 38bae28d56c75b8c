// Degrees, minutes and seconds, hand-computed.
#include "gnss/math/dms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/decimal_comma_locale.h"

namespace {

// Checks splitting an angle into whole degrees, minutes and seconds, writing it as text, and
// reading that text back. The split carries the sign on the degrees alone, so -0.5 loses it, while
// the text form keeps it as "-0". The last test joins writer and reader, so an error in either
// breaks the round trip.
TEST(DegreesToDms, SplitsModuloAndSign) {
  struct Case {
    double deg;
    int d, m;
    double s;
  };
  const Case cases[] = {
      {-0.5, 0, 30, 0.0},     // the sign is lost between -1 and 0
      {370.25, 10, 15, 0.0},  // modulo 360
      {-12.5, -12, 30, 0.0},
      {12.3456789, 12, 20, 44.44404},  // 0.3456789 x 60 = 20.740734'; 0.740734 x 60 = 44.44404"
      {std::numeric_limits<double>::quiet_NaN(), 0, 0, 0.0},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.deg);
    // The -99 sentinels match no expected value, so an output left unwritten fails, even in the
    // not-a-number case, which expects zeros.
    int d = -99, m = -99;
    double s = -99;
    DegreesToDms(tc.deg, &d, &m, &s);
    EXPECT_EQ(d, tc.d);
    EXPECT_EQ(m, tc.m);
    EXPECT_NEAR(s, tc.s, 1e-8);
  }
  int d = -1, m = -1;
  double s = -1;
  DegreesToDms(1e300, &d, &m, &s);  // huge: the degrees still land in 0 .. 359
  EXPECT_GE(d, 0);
  EXPECT_LT(d, 360);
}

TEST(FormatDms, RoundsBeforeSplittingAndKeepsTheSign) {
  struct Case {
    double deg;
    const char* text;
  };
  const Case cases[] = {
      {-0.5, "-0 30 00.00000"},
      {10.1, "10 06 00.00000"},  // 10.1 is 10 05 59.99999999998 in doubles
      {12.3456789, "12 20 44.44404"},
      {-45.25, "-45 15 00.00000"},
      {370.25, "10 15 00.00000"},
      {29.999999999999, "30 00 00.00000"},  // carried into the degrees
      {0.0, "0 00 00.00000"},
  };
  for (const Case& tc : cases) {
    char text[32];
    FormatDms(tc.deg, text, sizeof text);
    EXPECT_STREQ(text, tc.text) << tc.deg;
  }
  // Five bytes hold four characters and the terminator, so "-0 30 00.00000" is cut to "-0 3".
  char small[5];
  FormatDms(-0.5, small, sizeof small);
  EXPECT_STREQ(small, "-0 3");
}

TEST(ParseDms, ReadsSignAndThreeNumbers) {
  struct Case {
    const char* text;
    double deg;
  };
  const Case cases[] = {
      {" -12 30 0", -12.5},
      {"12 30", 0.0},  // two numbers only
      {"12 30 36.5", 12.0 + 30.0 / 60 + 36.5 / 3600},
      {"+-1 30 0", -1.5},
      {"-0 30 00.00000", -0.5},
      {"", 0.0},
      {"abc", 0.0},
      {"99999999999 0 0", 0.0},  // beyond an i32
  };
  for (const Case& tc : cases) EXPECT_NEAR(ParseDms(tc.text), tc.deg, 1e-12) << tc.text;
  EXPECT_EQ(ParseDms(nullptr), 0.0);
}

TEST(FormatDms, IgnoresADecimalCommaLocale) {
  test_support::DecimalCommaLocale comma;
  if (!comma.Active()) GTEST_SKIP() << "no de_DE locale";
  char text[32];
  FormatDms(12.3456789, text, sizeof text);
  const double back = ParseDms("12 20 44.44404");
  // Both conversions run before the locale is restored; called later, they would not meet the
  // decimal comma.
  comma.Restore();
  EXPECT_STREQ(text, "12 20 44.44404");
  EXPECT_NEAR(back, 12.3456789, 1e-9);
}

TEST(ParseDms, RoundTripsFormatDms) {
  // The range crosses zero, so both signs are covered. Rounding to five decimals costs up to
  // 0.5e-5 seconds; 0.6e-5 leaves room for floating-point error.
  for (double deg = -179.987654321; deg < 180.0; deg += 7.3210987) {
    char text[32];
    FormatDms(deg, text, sizeof text);
    EXPECT_NEAR(ParseDms(text), deg, 0.6e-5 / 3600.0) << text;  // half the last printed digit
  }
}

}  // namespace
