// The hex block: 8 + 2n hexadecimal characters, either case:
//   4 characters  data length n (16 bits, high byte first)
//   4 characters  checksum = sum of the n data bytes modulo 65536
//   2n characters the data bytes
#pragma once

#include <cstdint>

// Decodes the block into `bytes` (n bytes, written only on success).
// Result: 0 success; 1 the text is not 8 + 2n characters long; 2 the length
// field is not n, or any character of the block is not a hex digit; 3 the
// checksum differs.
int DecodeHexBlock(const char* text, std::uint8_t* bytes, int n);

// The value 0..255 of the two hex characters at `position`, -1 when either is
// not a hex digit (the text's end included).
int HexByteAt(const char* text, int position);

// 1 for '0'-'9', 'A'-'F' and 'a'-'f', else 0.
int IsHexDigit(char c);
