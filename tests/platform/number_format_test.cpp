// The record formatter against the C library's own snprintf in the "C"
// locale: every case must give the same bytes and the same length, on hard
// values (rounding ties, negative zero, the largest and smallest doubles,
// infinities and NaNs), widths and padding, and cut buffers.
#include "platform/number_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "platform/number_text.h"
#include "tests/support/decimal_comma_locale.h"

namespace {

// The formats are the cases' data, so they cannot be literals here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

// snprintf's text and length in the "C" locale, into a buffer of `size`.
template <typename... Args>
std::string Reference(std::size_t size, int* length, const char* fmt, Args... args) {
  platform::CLocaleScope scope;
  char buf[1024];
  *length = std::snprintf(buf, size, fmt, args...);
  return std::string(buf, size > 0 ? std::strlen(buf) : 0);
}

template <typename... Args>
std::string Ours(std::size_t size, int* length, const char* fmt, Args... args) {
  char buf[1024];
  *length = platform::FormatNumbers(buf, size, fmt, args...);
  return std::string(buf, size > 0 ? std::strlen(buf) : 0);
}

template <typename... Args>
void ExpectSame(const char* fmt, Args... args) {
  for (std::size_t size : {std::size_t{1024}, std::size_t{6}, std::size_t{1}}) {
    int expected = 0;
    int got = 0;
    const std::string want = Reference(size, &expected, fmt, args...);
    const std::string have = Ours(size, &got, fmt, args...);
    ASSERT_EQ(have, want) << "format \"" << fmt << "\", buffer " << size;
    ASSERT_EQ(got, expected) << "format \"" << fmt << "\"";
  }
}

#pragma GCC diagnostic pop

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

// Values whose digits are easy to get wrong: exact binary ties at the
// printed precision (0.125 to two decimals rounds to even, "0.12"), values
// just below a tie (1.005 is 1.00499999...), carries into a new digit
// (9.9999999995, 99.995), negative zero and tiny negatives that print as
// "-0.000", the extremes of the format, and the values of the records
// (seconds of week, ambiguities, covariances).
const double kHardValues[] = {0.0,
                              -0.0,
                              0.5,
                              1.5,
                              2.5,
                              -2.5,
                              0.125,
                              0.375,
                              0.625,
                              1.0625,
                              1.005,
                              2.675,
                              99.995,
                              9.9999999995,
                              0.05,
                              5e-5,
                              -5e-5,
                              -1e-10,
                              1e-300,
                              5e-324,
                              -5e-324,
                              1e15 + 0.5,
                              4503599627370497.0,
                              1e22,
                              1e23,
                              std::numeric_limits<double>::max(),
                              -std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::min(),
                              432030.0,
                              518369.999999999,
                              -1234.567,
                              1.65008e-01,
                              -3.48355e-02,
                              8.73068e-300,
                              kInf,
                              -kInf,
                              kNan,
                              -kNan};

const char* const kDoubleFormats[] = {
    "%.1lf",   "%.2lf",   "%.3lf",  "%.4lf",    "%.5lf", "%.6lf",      "%.9lf",   "%.10lf",
    "%.0f",    "%f",      "%.5le",  "%e",       "%.0e",  "%.1e",       "%.9e",    "%08.1lf",
    "%09.2lf", "%08.5lf", "%12.3f", "%-12.3f|", "%+.2f", "% .2f",      "%+08.2f", "%-+9.1e|",
    "%020.4e", "%.17f",   "%.40f",  "%.100f",   "%3.0f", "x%.3fy%.3fz"};

TEST(FormatNumbers, DoublesAsSnprintfGivesThem) {
  for (const char* fmt : kDoubleFormats)
    for (double v : kHardValues) {
      SCOPED_TRACE(testing::Message() << fmt << " of " << v);
      if (std::string(fmt).find("%.3fy") != std::string::npos)
        ExpectSame(fmt, v, -v);
      else
        ExpectSame(fmt, v);
    }
}

TEST(FormatNumbers, StarWidthAndPrecision) {
  for (double v : {3.14159, -2.5, 0.0, -0.0, kInf, kNan}) {
    for (int width : {0, 1, 9, 15, -9}) {
      for (int precision : {0, 3, 7, -1}) {
        SCOPED_TRACE(testing::Message() << width << " " << precision << " " << v);
        ExpectSame("%*.*f|", width, precision, v);
        ExpectSame("%0*.*e|", width, precision, v);
        ExpectSame("%.*f", precision, v);
      }
    }
  }
}

// Bit patterns of every kind (normal, subnormal, NaN payloads, both signs)
// from a fixed seed, in each of the records' forms.
TEST(FormatNumbers, RandomBitPatterns) {
  std::mt19937_64 random(20261224);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = random();
    const double v = std::bit_cast<double>(bits);
    // Also the record-sized values that the files hold.
    const double small = std::ldexp(static_cast<double>(bits >> 11), -53) * 1.0e6 - 5.0e5;
    SCOPED_TRACE(testing::Message() << "bits " << bits);
    for (const char* fmt : {"%.3lf", "%.9lf", "%.5le", "%08.5lf", "%.4lf"}) {
      ExpectSame(fmt, v);
      ExpectSame(fmt, small);
    }
  }
}

TEST(FormatNumbers, IntegersCharactersAndTexts) {
  for (int v : {0, 7, -7, 42, 2138, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(v);
    for (const char* fmt :
         {"%d", "%02d", "%5d|", "%-5d|", "%+d", "% d", "%.3d", "%.0d", "%08.3d", "%i", "%05d"})
      ExpectSame(fmt, v);
  }
  for (long v : {0L, -1L, LONG_MAX, LONG_MIN}) ExpectSame("%ld %12ld|", v, v);
  for (long long v : {0LL, LLONG_MIN, LLONG_MAX}) ExpectSame("%lld", v);
  for (unsigned v : {0U, 1U, UINT_MAX}) ExpectSame("%u %5u|", v, v);
  ExpectSame("%lu", ULONG_MAX);
  ExpectSame("%c%c %3c|%-3c|", 'K', 'F', 'S', 'R');
  ExpectSame("\t%-12s %s %.3s|%8s|%.0s", "Start", "", "abcdef", "ab", "xyz");
  ExpectSame("100%% of %d", 5);
  // A whole record line as the solution file holds it.
  ExpectSame("Out {\tTim: %.3lf %.9lf %d\n\tGeo: %s %s %.4lf %.3lf\n", 432030.0, 432030.0, 2138,
             "52 08 16.06484", "4 50 21.07627", 43.7274, 0.0);
}

TEST(FormatNumbers, UnknownConversionEndsTheText) {
  char buf[32];
  EXPECT_EQ(platform::FormatNumbers(buf, sizeof buf, "a%db%xc", 1, 2U), 3);
  EXPECT_STREQ(buf, "a1b");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
  EXPECT_EQ(platform::FormatNumbers(buf, sizeof buf, "end%"), 3);
#pragma GCC diagnostic pop
  EXPECT_STREQ(buf, "end");
  // A null text reads as glibc's printf has it, never dereferenced.
  const char* volatile none = nullptr;  // not known to the compiler as null
  EXPECT_EQ(platform::FormatNumbers(buf, sizeof buf, "%s|", none), 7);
  EXPECT_STREQ(buf, "(null)|");
  // A null or empty buffer is never written.
  EXPECT_EQ(platform::FormatNumbers(nullptr, 0, "%.3f", 1.0), 5);
}

// A host with a decimal comma must not change what the records hold; the
// formatter never switches the locale to get there.
TEST(FormatNumbers, IndependentOfTheHostsLocale) {
  test_support::DecimalCommaLocale comma;
  if (!comma.Active()) GTEST_SKIP() << "no decimal-comma locale installed on this machine";
  char buf[32];
  platform::FormatNumbers(buf, sizeof buf, "%.2f %.1e", 1.5, 2.25);
  EXPECT_STREQ(buf, "1.50 2.2e+00");
}

}  // namespace
