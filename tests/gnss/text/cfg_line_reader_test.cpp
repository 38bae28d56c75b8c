#include "gnss/text/cfg_line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/gnss/text/text_fixture.h"

namespace {

using Lines = std::vector<std::string>;

Lines Read(CfgLineReader reader) {
  Lines out;
  char line[kCfgReadChars + 1];
  while (reader.Next(line)) out.emplace_back(line);
  return out;
}

// A file and the same text in memory give the same lines: 254 characters at
// a time, CR LF read as LF, the last line without its line feed, and the
// tail of a long comment (or of a line cut by a CR) skipped.
TEST(CfgLineReader, FileAndTextGiveTheSameLines) {
  const std::string command = "A = " + std::string(250, 'b');  // 254 characters
  const std::string comment = "X = 1 ;" + std::string(300, 'c');
  const std::string text = "ONE = 1\r\n" + command + "TAIL = 2\n" + comment + "\nCUT = 3\r" +
                           std::string(260, 'd') + "\nLAST = 4";
  const Lines expected = {"ONE = 1\n",
                          command,
                          "TAIL = 2\n",
                          comment.substr(0, kCfgReadChars),
                          "CUT = 3\r" + std::string(kCfgReadChars - 8, 'd'),
                          "LAST = 4"};
  EXPECT_EQ(Read(CfgLineReader(text.c_str())), expected);
  auto file = text_test::MemoryFile(text);
  ASSERT_TRUE(file);
  EXPECT_EQ(Read(CfgLineReader(file.get())), expected);
}

TEST(CfgLineReader, EmptySourcesGiveNoLine) {
  EXPECT_TRUE(Read(CfgLineReader("")).empty());
  EXPECT_TRUE(Read(CfgLineReader(static_cast<const char*>(nullptr))).empty());
  auto file = text_test::MemoryFile("");
  ASSERT_TRUE(file);
  EXPECT_TRUE(Read(CfgLineReader(file.get())).empty());
}

}  // namespace
