/*
 * Checks the number readers for configuration values: what text counts as a number, where reading
 * stops, and how missing and too large numbers are told apart. Each table row calls a reader and
 * compares both its CfgNumber result and the stored value. Digits followed by other text are still
 * read, so "12abc" gives 12, while a text that doesn't begin with a decimal number gives kNone.
 * The last test repeats a read under a locale with a decimal comma.
 */
#include "gnss/text/cfg_number.h"

#include <gtest/gtest.h>

#include "tests/support/decimal_comma_locale.h"

namespace {

TEST(ReadCfgReal, DecimalsFromTheStartOnly) {
  const struct {
    const char* text;
    CfgNumber result;
    double value;
  } cases[] = {
      {"12.5", CfgNumber::kRead, 12.5},   {"12abc", CfgNumber::kRead, 12},
      {".5", CfgNumber::kRead, 0.5},      {"-.5e1", CfgNumber::kRead, -5},
      {"+3", CfgNumber::kRead, 3},        {"1e", CfgNumber::kRead, 1},
      {"2E-3", CfgNumber::kRead, 0.002},  {"0x10", CfgNumber::kRead, 0},
      {"nan", CfgNumber::kNone, 0},       {"inf", CfgNumber::kNone, 0},
      {"", CfgNumber::kNone, 0},          {"-", CfgNumber::kNone, 0},
      {".", CfgNumber::kNone, 0},         {"e5", CfgNumber::kNone, 0},
      {"1e999", CfgNumber::kOverflow, 0}, {"-1e400", CfgNumber::kOverflow, 0},
  };
  for (const auto& c : cases) {
    // Starting from -1 proves that the reader stores 0 for kNone and kOverflow, and doesn't leave
    // the old value in place.
    double v = -1.0;
    EXPECT_EQ(ReadCfgReal(c.text, &v), c.result) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  float f = 0.0f;
  EXPECT_EQ(ReadCfgFloat("3.4e38", &f), CfgNumber::kRead);
  EXPECT_EQ(ReadCfgFloat("-3.5e38", &f), CfgNumber::kOverflow);  // beyond FLT_MAX 3.40282e38
}

// Whether a value holds a number at all: the decimal forms ReadCfgReal reads,
// whatever follows them.
TEST(BeginsWithCfgNumber, DecimalsAfterBlanksOnly) {
  const struct {
    const char* text;
    bool begins;
  } cases[] = {
      {"10abc", true}, {" 5", true},   {"\t-2", true}, {"+.5", true},  {"1e3", true},
      {".5", true},    {"0x10", true}, {"abc", false}, {"", false},    {"-", false},
      {".", false},    {"+", false},   {"e5", false},  {"nan", false}, {"- 5", false},
  };
  for (const auto& c : cases) EXPECT_EQ(BeginsWithCfgNumber(c.text), c.begins) << c.text;
  // A null text is allowed here and counts as holding no number.
  EXPECT_FALSE(BeginsWithCfgNumber(nullptr));
}

TEST(ReadCfgInt, IntegersAndIntegerPartsInsideI32) {
  const struct {
    const char* text;
    CfgNumber result;
    std::int32_t value;
  } ints[] = {
      {"2147483647", CfgNumber::kRead, 2147483647},
      {"-2147483648", CfgNumber::kRead, -2147483647 - 1},
      {"2147483648", CfgNumber::kOverflow, 0},
      {"-2147483649", CfgNumber::kOverflow, 0},
      {"99999999999999999999", CfgNumber::kOverflow, 0},
      {"12.9", CfgNumber::kRead, 12},
      {"x1", CfgNumber::kNone, 0},
  };
  for (const auto& c : ints) {
    // As with the reals, a refused text must replace this -1 by 0.
    std::int32_t v = -1;
    EXPECT_EQ(ReadCfgInt(c.text, &v), c.result) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  // ReadCfgIntPart drops the fraction towards zero, so "-12.9" gives -12. The range applies to
  // what is left: 2147483647.9 still fits, 2147483648 doesn't. It also takes exponents, which is
  // why "3e9" overflows and isn't read as 3.
  const struct {
    const char* text;
    CfgNumber result;
    std::int32_t value;
  } parts[] = {
      {"-12.9", CfgNumber::kRead, -12},
      {"2147483647.9", CfgNumber::kRead, 2147483647},
      {"2147483648", CfgNumber::kOverflow, 0},
      {"3e9", CfgNumber::kOverflow, 0},
      {"nan", CfgNumber::kNone, 0},
  };
  for (const auto& c : parts) {
    std::int32_t v = -1;
    EXPECT_EQ(ReadCfgIntPart(c.text, &v), c.result) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

TEST(ReadCfgReal, IgnoresTheHostLocale) {
  test_support::DecimalCommaLocale locale;
  if (!locale.Active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
  double v = 0.0;
  // A reader that followed the locale would stop at the point and store 12.
  const CfgNumber r = ReadCfgReal("12.25", &v);
  // Restored before the checks, so that the read alone runs under the comma locale.
  locale.Restore();
  EXPECT_EQ(r, CfgNumber::kRead);
  EXPECT_EQ(v, 12.25);
}

}  // namespace
