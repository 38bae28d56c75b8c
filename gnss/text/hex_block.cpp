#include "gnss/text/hex_block.h"

#include <cstring>

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The 16-bit value of four hex characters, -1 when one is not a hex digit.
int HexWordAt(const char* text, int position) {
  const int high = HexByteAt(text, position);
  const int low = HexByteAt(text, position + 2);
  return (high < 0 || low < 0) ? -1 : high * 256 + low;
}
}  // namespace

int IsHexDigit(char c) { return HexValue(c) >= 0 ? 1 : 0; }

int HexByteAt(const char* text, int position) {
  const int high = HexValue(text[position]);
  if (high < 0) return -1;  // also the text's end: the next character is not read
  const int low = HexValue(text[position + 1]);
  return low < 0 ? -1 : high * 16 + low;
}

int DecodeHexBlock(const char* text, std::uint8_t* bytes, int n) {
  if (n < 0 || std::strlen(text) != 8 + 2 * static_cast<std::size_t>(n)) return 1;
  if (HexWordAt(text, 0) != n) return 2;
  const int checksum = HexWordAt(text, 4);
  if (checksum < 0) return 2;
  // Every data character is checked before a byte is written, so a block
  // with a stray character can never pass as data.
  unsigned sum = 0;
  for (int i = 0; i < n; ++i) {
    const int b = HexByteAt(text, 8 + 2 * i);
    if (b < 0) return 2;
    sum += static_cast<unsigned>(b);
  }
  if ((sum & 0xFFFFu) != static_cast<unsigned>(checksum)) return 3;
  for (int i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(HexByteAt(text, 8 + 2 * i));
  return 0;
}
