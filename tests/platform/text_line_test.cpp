/*
 * Checks line reading into a fixed buffer and into a string, over temporary files that hold the
 * exact bytes of each case.
 */
#include "platform/text_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The rewind is needed because writing leaves the position at the end, where the first read would
// find nothing. The caller closes the file.
std::FILE* MemoryFile(const char* text) {
  std::FILE* f = std::tmpfile();
  std::fputs(text, f);
  std::rewind(f);
  return f;
}

TEST(TextLine, DropsLineEndsOfBothKinds) {
  std::FILE* f = MemoryFile("first\r\nsecond\nlast-without-newline");
  char buf[64];
  ASSERT_TRUE(platform::ReadTextLine(f, buf, sizeof buf));
  EXPECT_STREQ(buf, "first");
  ASSERT_TRUE(platform::ReadTextLine(f, buf, sizeof buf));
  EXPECT_STREQ(buf, "second");
  ASSERT_TRUE(platform::ReadTextLine(f, buf, sizeof buf));
  EXPECT_STREQ(buf, "last-without-newline");
  EXPECT_FALSE(platform::ReadTextLine(f, buf, sizeof buf));
  std::fclose(f);
}

TEST(TextLine, LongLinesAreCutAndTheirRestDiscarded) {
  std::FILE* f = MemoryFile("0123456789ABCDEF\r\nnext\n\r\n");
  // Eight bytes hold seven characters and the zero, so the first line gives "0123456". The rest,
  // "789ABCDEF" and its line end, must be consumed too, or the next read would return it instead
  // of "next".
  char buf[8];
  bool truncated = false;
  ASSERT_TRUE(platform::ReadTextLine(f, buf, sizeof buf, &truncated));
  EXPECT_STREQ(buf, "0123456");
  EXPECT_TRUE(truncated);
  ASSERT_TRUE(platform::ReadTextLine(f, buf, sizeof buf, &truncated));
  EXPECT_STREQ(buf, "next");
  // The flag was true from the line before, so the read must also clear it.
  EXPECT_FALSE(truncated);
  ASSERT_TRUE(platform::ReadTextLine(f, buf, sizeof buf, &truncated));
  EXPECT_STREQ(buf, "");  // an empty CR LF line is a line
  std::fclose(f);
}

TEST(TextLine, StringFormAndInPlaceStrip) {
  std::FILE* f = MemoryFile("a b c\r\n");
  std::string line;
  ASSERT_TRUE(platform::ReadTextLine(f, line));
  EXPECT_EQ(line, "a b c");
  EXPECT_FALSE(platform::ReadTextLine(f, line));
  std::fclose(f);
  char text[] = "value\r\n";
  // The result is the length left after the strip, 5 for "value".
  EXPECT_EQ(platform::StripLineEnd(text), 5u);
  EXPECT_STREQ(text, "value");
}

}  // namespace
