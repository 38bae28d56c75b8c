#include "gnss/core/error_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The text is cut to size - 1 characters, zero-terminated, and nothing past
// the given size is touched.
TEST(ErrorText, CutToTheGivenSize) {
  struct Case {
    std::size_t size;
    const char* text;
    const char* expected;  // null: the buffer is left as it was
  };
  const Case cases[] = {
      {4, "abc", "abc"},   // exact fit
      {4, "abcd", "abc"},  // one over
      {4, "a", "a"},      {4, "", ""}, {1, "abc", ""}, {0, "abc", nullptr},
  };
  for (const Case& c : cases) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    FormatErrorText(buffer, c.size, "%s", c.text);
    const std::string all(buffer, sizeof buffer);
    if (c.expected == nullptr) {
      EXPECT_EQ(all, std::string(sizeof buffer, '#')) << c.size;
      continue;
    }
    EXPECT_STREQ(buffer, c.expected) << c.size << " " << c.text;
    const std::size_t written = std::strlen(c.expected) + 1;
    EXPECT_EQ(all.substr(written), std::string(sizeof buffer - written, '#'))
        << c.size << " " << c.text;
  }
}

TEST(ErrorText, NullBufferIsLeftAlone) {
  FormatErrorText(nullptr, 16, "Cannot open %s", "x.rvx");
  FormatErrorText(nullptr, 0, "Cannot open %s", "x.rvx");
}

TEST(ErrorText, ArrayFormUsesTheArraySize) {
  char text[8];
  FormatErrorText(text, "File %s (%d)", "a.trp", 12);
  EXPECT_STREQ(text, "File a.");
  FormatErrorText(text, "%d", 7);
  EXPECT_STREQ(text, "7");
}

}  // namespace
