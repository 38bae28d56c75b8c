/*
 * Lines are read byte by byte up to '\n' or the end of the file, so a last line without '\n' still
 * counts.
 */
#include "platform/text_line.h"

#include <cstring>

namespace platform {

std::size_t StripLineEnd(char* text) {
  std::size_t n = std::strlen(text);
  // '\n' goes first, since it hides the '\r' before it: "ab\r\n" gives length 2.
  if (n > 0 && text[n - 1] == '\n') text[--n] = '\0';
  if (n > 0 && text[n - 1] == '\r') text[--n] = '\0';
  return n;
}

bool ReadTextLine(std::FILE* file, char* buf, std::size_t size, bool* truncated) {
  if (truncated != nullptr) *truncated = false;
  if (buf == nullptr || size == 0) return false;
  buf[0] = '\0';
  std::size_t n = 0;
  // Tells an empty line (true) from the end of the file (false).
  bool any = false;
  bool cut = false;
  int c;
  while ((c = std::fgetc(file)) != EOF) {
    any = true;
    if (c == '\n') break;
    // One byte stays free for the zero: size 4 keeps "abc" of "abcdef".
    if (n + 1 < size)
      buf[n++] = static_cast<char>(c);
    else
      cut = true;
  }
  buf[n] = '\0';
  // A CR that did not fit still ended the line: the kept text is whole.
  if (n > 0 && buf[n - 1] == '\r') buf[--n] = '\0';
  if (truncated != nullptr) *truncated = cut;
  return any;
}

bool ReadTextLine(std::FILE* file, std::string& line) {
  line.clear();
  bool any = false;
  int c;
  while ((c = std::fgetc(file)) != EOF) {
    any = true;
    if (c == '\n') break;
    line += static_cast<char>(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

}  // namespace platform
