#include "gnss/text/hex_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct HexCase {
  std::string text;
  int n;
  int result;
  std::vector<std::uint8_t> bytes;  // on success
};

TEST(DecodeHexBlock, DecodesAndChecksTheTable) {
  // 258 bytes of 0xFF sum to 65790 = 0x100FE, so the checksum field is 00FE.
  std::string big = "010200FE";
  for (int i = 0; i < 258; ++i) big += "FF";
  const HexCase cases[] = {
      {"000200814140", 2, 0, {0x41, 0x40}},  // 0x41 + 0x40 = 0x81
      {"000200824140", 2, 3, {}},            // checksum differs
      {"00020081414", 2, 1, {}},             // 11 characters
      {"0002008141400", 2, 1, {}},
      {"000300814140", 2, 2, {}},  // length field is 3
      {"0002008141g0", 2, 2, {}},  // a data character that is not hex
      {"00020081+140", 2, 2, {}},
      {"0002zz814140", 2, 2, {}},            // checksum field not hex
      {"000200ec41ab", 2, 0, {0x41, 0xAB}},  // lower case
      {"00000000", 0, 0, {}},
      {big, 258, 0, std::vector<std::uint8_t>(258, 0xFF)},
  };
  for (const HexCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(c.n) + 1, 0xEE);
    ASSERT_EQ(DecodeHexBlock(c.text.c_str(), out.data(), c.n), c.result);
    out.pop_back();
    if (c.result == 0)
      EXPECT_EQ(out, c.bytes);
    else
      EXPECT_EQ(out, std::vector<std::uint8_t>(static_cast<std::size_t>(c.n), 0xEE));
  }
}

TEST(HexByteAt, ReadsEitherCaseAndStopsAtTheEnd) {
  EXPECT_EQ(HexByteAt("4a", 0), 0x4A);
  EXPECT_EQ(HexByteAt("x4Af", 1), 0x4A);
  EXPECT_EQ(HexByteAt("x4Af", 2), 0xAF);
  EXPECT_EQ(HexByteAt("4", 0), -1);
  EXPECT_EQ(HexByteAt("G0", 0), -1);
  for (char c : std::string("0123456789abcdefABCDEF")) EXPECT_EQ(IsHexDigit(c), 1) << c;
  for (char c : std::string("gG/:@`xX \0", 10)) EXPECT_EQ(IsHexDigit(c), 0) << c;
}

}  // namespace
