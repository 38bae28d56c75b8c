/*
 * Checks a scanf-like reader that cuts text into fields and stores them through the pointers its
 * format asks for. For each table row, Conversions takes the conversion letters from the format,
 * PointerFor picks the matching member of a Slot, and Render prints what was stored for comparison
 * with one string. The remaining tests cover the cuts made in the text, the limit on string
 * length, the locale and reading from a file. A result of -1 means an unsupported conversion or,
 * when reading a file, its end.
 */
#include "gnss/text/scan_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/gnss/text/text_fixture.h"
#include "tests/support/decimal_comma_locale.h"

namespace {

// One storage slot per conversion; the test passes the pointer that the
// conversion letter asks for and prints what was stored.
struct Slot {
  // The starting values stand out in the rendered text if a field is counted but wasn't stored.
  char c = '?';
  std::int32_t i = -999;
  float f = -999.0f;
  double d = -999.0;
  char s[kScanFieldSize] = "?";
};

// The scanner learns the type of a target from the format alone, so the pointer has to match the
// letter. A bare "l" is a 32-bit integer like "d". Strings and unsupported letters fall through to
// the text buffer.
void* PointerFor(const std::string& conv, Slot& slot) {
  if (conv == "c") return &slot.c;
  if (conv == "d" || conv == "ld" || conv == "l") return &slot.i;
  if (conv == "e" || conv == "f") return &slot.f;
  if (conv == "le" || conv == "lf") return &slot.d;
  return slot.s;
}

// Doubles are printed with 17 significant digits, enough to tell neighbouring values apart; that
// is why 0.1 appears as 0.10000000000000001 in the table.
std::string Render(const std::string& conv, const Slot& slot) {
  char out[kScanFieldSize + 8];
  if (conv == "c")
    std::snprintf(out, sizeof out, "c:%c", slot.c);
  else if (conv == "d" || conv == "ld" || conv == "l")
    std::snprintf(out, sizeof out, "i:%d", slot.i);
  else if (conv == "e" || conv == "f")
    std::snprintf(out, sizeof out, "f:%g", static_cast<double>(slot.f));
  else if (conv == "le" || conv == "lf")
    std::snprintf(out, sizeof out, "d:%.17g", slot.d);
  else
    std::snprintf(out, sizeof out, "s:[%s]", slot.s);
  return out;
}

// The conversions of a format of this test ("%d %lf" -> d, lf).
std::vector<std::string> Conversions(const char* format) {
  std::vector<std::string> out;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    std::string conv;
    ++p;
    if (*p == 'l') {
      conv += *p;
      // A '%' after the 'l' begins the next conversion, so "%l%c" gives "l" and "c".
      if (p[1] != '\0' && p[1] != '%') conv += *++p;
    } else if (*p != '\0') {
      conv += *p;
    }
    out.push_back(conv);
  }
  return out;
}

// A row with count -1 has nothing stored to compare, even where an earlier field was converted, as
// in "%d %5d".
struct ScanCase {
  const char* text;
  const char* format;
  int count;
  const char* stored;  // the converted fields, rendered
};

// Numbers out of range don't end the scan: 2147483648 is stored as 2147483647 and 1e39 as
// infinity, and the next field is still read. Running out of text does end it, with the count so
// far.
const ScanCase kScanCases[] = {
    {"12,3.5 x", "%d %lf %s", 3, "i:12 d:3.5 s:[x]"},
    {"7 rest of  line, too", "%d %S", 2, "i:7 s:[rest of  line, too]"},
    {"7", "%d %S", 1, "i:7"},                // field at the text end ends the scan
    {"1 .5 9", "%d %d %d", 1, "i:1"},        // '.' ends an integer scan
    {"1 .5", "%d %lf", 2, "i:1 d:0.5"},      // but not a real one
    {"a,, \tb", "%s %s", 2, "s:[a] s:[b]"},  // runs of separators
    {"5 ", "%d %d", 1, "i:5"},               // only separators left
    {"", "%d", 0, ""},
    {"5", "%q", -1, ""},
    {"5 6", "%d %5d", -1, ""},  // widths are not supported
    {"5", "%lx", -1, ""},
    {"", "%q", 0, ""},  // exhausted before the letter is read
    {"-42 2147483648 x", "%ld %l%c", 3, "i:-42 i:2147483647 c:x"},
    {"1.5e3 -2.25E-1", "%e %le", 2, "f:1500 d:-0.22500000000000001"},
    {"0.1 12abc", "%lf %d", 2, "d:0.10000000000000001 i:12"},
    {"3 4", "x:%d, %d", 2, "i:3 i:4"},      // format literals match nothing
    {"1e39 x", "%f %s", 2, "f:inf s:[x]"},  // beyond the float range
};

TEST(ScanBlockFields, ConvertsTheTable) {
  for (const ScanCase& c : kScanCases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.format);
    // The scan writes into the text it reads, so it gets a copy of the constant.
    char text[512];
    std::snprintf(text, sizeof text, "%s", c.text);
    const auto convs = Conversions(c.format);
    ASSERT_LE(convs.size(), 3u);
    Slot slots[3];
    void* p[3] = {};
    // Pointers beyond the conversions of the format stay null.
    for (std::size_t k = 0; k < convs.size(); ++k) p[k] = PointerFor(convs[k], slots[k]);
    const int n = ScanBlockFields(text, c.format, p[0], p[1], p[2]);
    ASSERT_EQ(n, c.count);
    std::string stored;
    // With n at -1 the loop doesn't run and stored stays empty.
    for (int k = 0; k < n; ++k) {
      if (k > 0) stored += ' ';
      stored += Render(convs[static_cast<std::size_t>(k)], slots[k]);
    }
    EXPECT_EQ(stored, c.stored);
  }
}

TEST(ScanBlockFields, CutsInPlaceAndBoundsStringCopies) {
  char text[] = "ab cd";
  char s[kScanFieldSize];
  ASSERT_EQ(ScanBlockFields(text, "%s", s), 1);
  // The separator after the field was overwritten by a terminator; "cd" keeps its place at offset
  // 3.
  EXPECT_STREQ(text, "ab");
  EXPECT_STREQ(text + 3, "cd");

  std::string longText(400, 'z');
  longText += " 5";
  std::int32_t i = 0;
  ASSERT_EQ(ScanBlockFields(longText.data(), "%s %d", s, &i), 2);
  // The string is cut to 255 characters, but the scan still passes over all 400, so the 5 is
  // found.
  EXPECT_EQ(std::strlen(s), 255u);
  EXPECT_EQ(i, 5);

  std::string rest = "1 " + std::string(400, 'r');
  ASSERT_EQ(ScanBlockFields(rest.data(), "%d %S", &i, s), 2);
  // The rest of a line taken by %S has the same limit.
  EXPECT_EQ(std::strlen(s), 255u);
}

TEST(ScanBlockFields, IgnoresTheHostLocale) {
  test_support::DecimalCommaLocale locale;
  if (!locale.Active()) GTEST_SKIP() << "no decimal-comma locale installed";
  char text[] = "3.25 0.5";
  double d = 0.0;
  float f = 0.0f;
  ASSERT_EQ(ScanBlockFields(text, "%lf %f", &d, &f), 2);
  // Reading by the locale would end the first number at the point and give 3.
  EXPECT_EQ(d, 3.25);
  EXPECT_EQ(f, 0.5f);
}

TEST(ScanFileLine, ReadsLineByLine) {
  auto file = text_test::MemoryFile("5 2.5\r\n\nlast word");
  std::int32_t i = 0;
  double d = 0.0;
  char s[kScanFieldSize];
  ASSERT_EQ(ScanFileLine(file.get(), "%d %lf", &i, &d), 2);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(ScanFileLine(file.get(), "%d", &i), 0);  // an empty line
  ASSERT_EQ(ScanFileLine(file.get(), "%S", s), 1);
  EXPECT_STREQ(s, "last word");
  // The end of the file gives -1, unlike the empty line above, which gives 0.
  EXPECT_EQ(ScanFileLine(file.get(), "%d", &i), -1);
}

}  // namespace
