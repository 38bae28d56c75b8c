/*
 * Checks two line readers that treat long lines differently. ReadBufferLine walks a cursor through
 * text in memory and hands out a long line in pieces, keeping the line feed. ReadFileLine reads
 * from a file, strips the line end, returns the length and drops what doesn't fit. Both return -1
 * at the end.
 */
#include "gnss/text/line_read.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/gnss/text/text_fixture.h"

namespace {

// Every piece ReadBufferLine returns for the text, until it returns -1.
std::vector<std::string> Pieces(const char* text, int size) {
  std::vector<std::string> out;
  std::vector<char> buffer(static_cast<std::size_t>(size));
  const char* cursor = text;
  while (ReadBufferLine(&cursor, buffer.data(), size) == 0) out.emplace_back(buffer.data());
  // The call that returns -1 must also empty the buffer.
  EXPECT_STREQ(buffer.data(), "");
  return out;
}

TEST(ReadBufferLine, ReturnsLinesWithTheirLineFeed) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Pieces("one\r\ntwo\n\nlast", 64), (V{"one\n", "two\n", "\n", "last"}));
  EXPECT_EQ(Pieces("a\nb\n", 64), (V{"a\n", "b\n"}));  // no empty line after the last LF
  EXPECT_EQ(Pieces("", 64), V{});
  EXPECT_EQ(Pieces("end\r", 64), V{"end"});
  // size 5: a line of more than 3 characters comes in pieces of 4.
  EXPECT_EQ(Pieces("abc\nabcdefgh\nxy", 5), (V{"abc\n", "abcd", "efgh", "\n", "xy"}));
  // The CR takes the fourth place of the piece though it isn't returned, so the line feed comes
  // alone.
  EXPECT_EQ(Pieces("abc\r\n", 5), (V{"abc", "\n"}));
}

TEST(ReadFileLine, ReturnsLengthsAndDiscardsTheRestOfLongLines) {
  auto file = text_test::MemoryFile("a\r\n\nbb\n" + std::string(300, 'x') + "\nend");
  char line[kFileLineSize];
  EXPECT_EQ(ReadFileLine(file.get(), line), 1);
  EXPECT_STREQ(line, "a");
  // An empty line has length 0, which keeps it apart from the end of the file.
  EXPECT_EQ(ReadFileLine(file.get(), line), 0);
  EXPECT_EQ(ReadFileLine(file.get(), line), 2);
  EXPECT_EQ(ReadFileLine(file.get(), line), 255);
  EXPECT_EQ(ReadFileLine(file.get(), line), 3);
  EXPECT_STREQ(line, "end");
  EXPECT_EQ(ReadFileLine(file.get(), line), -1);
}

}  // namespace
