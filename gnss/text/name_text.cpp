/*
 * Compares, copies and re-quotes names held in zero-terminated texts. CopyBounded cuts what is too
 * long and reports it, while CopyIdentifier and EncodeSpaces refuse it, empty the destination and
 * set the last-error text.
 */
#include "gnss/text/name_text.h"

#include <cstring>

#include "gnss/core/last_error.h"

namespace {
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

int EqualNoCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (LowerAscii(*a) != LowerAscii(*b)) return 0;
  // The loop stops at the end of the shorter text, so the texts are equal only if both end here:
  // "AMB" against "AMB1" compares the zero with '1'.
  return *a == *b ? 1 : 0;
}

int CopyBounded(char* destination, const char* source, std::size_t max) {
  std::size_t n = 0;
  while (n < max && source[n] != '\0') {
    destination[n] = source[n];
    ++n;
  }
  destination[n] = '\0';
  // source[n] is the first character not copied: with max 3, "ABC" leaves the zero (whole) and
  // "ABCD" leaves 'D' (cut).
  return source[n] != '\0' ? 1 : 0;
}

int CopyIdentifier(char* destination, std::size_t size, const char* source, const char* what) {
  if (size == 0) return 1;
  const std::size_t n = std::strlen(source);
  if (n >= size) {
    destination[0] = '\0';
    SetLastError("%s %s is longer than %zu characters", what, source, size - 1);
    return 1;
  }
  std::memcpy(destination, source, n + 1);
  return 0;
}

int EncodeSpaces(const char* name, char* out, std::size_t size) {
  const std::size_t n = std::strlen(name);
  if (size == 0 || n >= size) {
    if (size > 0) out[0] = '\0';
    SetLastError("Name %s is longer than %zu characters", name, size > 0 ? size - 1 : 0);
    return 1;
  }
  for (std::size_t i = 0; i < n; ++i) out[i] = name[i] == ' ' ? '*' : name[i];
  out[n] = '\0';
  return 0;
}

void DecodeSpaces(char* text) {
  for (; *text != '\0'; ++text)
    if (*text == '*' || *text == '`') *text = ' ';
}

void ReplaceBackquotes(char* text, char character) {
  for (; *text != '\0'; ++text)
    if (*text == '`') *text = character;
}

void BackquotesToSpaces(char* text) { ReplaceBackquotes(text, ' '); }
