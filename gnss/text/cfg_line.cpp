/*
 * Splits a KEY = value line in one walk over a copy, writing zeros over the separators so that the
 * values need no storage of their own. Only the first '=' switches from key to values; a later one
 * is part of a value. The key is upper-cased on both ways out, refused or not.
 */
#include "gnss/text/cfg_line.h"

namespace {
bool IsValueSeparator(char c) { return c == ' ' || c == ',' || c == '\t'; }
}  // namespace

int SplitCfgLine(const char* line, char (&buffer)[kCfgLineBufferSize], char* key, char** values) {
  int n = 0;
  while (n < kCfgLineChars && line[n] != '\0') {
    buffer[n] = line[n];
    ++n;
  }
  buffer[n] = '\0';
  key[0] = '\0';

  int key_length = 0;
  int count = 0;
  bool after_equals = false;
  bool in_value = false;
  char* p = buffer;
  for (; *p != '\0' && *p != '\r' && *p != '\n' && *p != ';'; ++p) {
    if (!after_equals) {
      if (*p == '=') {
        after_equals = true;
      } else if (*p != ' ' && *p != '\t') {
        if (key_length == kCfgKeySize - 1) {
          UpperCase(key);  // the 31 characters collected, for the caller's message
          return -1;
        }
        key[key_length++] = *p;
        key[key_length] = '\0';
      }
      continue;
    }
    if (IsValueSeparator(*p)) {
      *p = '\0';
      // A run of separators counts as one: "1,,2" gives two values, with no empty one between.
      in_value = false;
    } else if (!in_value) {
      if (count == kCfgMaxValues) break;  // a 51st value ends the walk
      values[count++] = p;
      in_value = true;
    }
  }
  *p = '\0';
  UpperCase(key);
  return after_equals ? count : -1;
}

void UpperCase(char* text) {
  for (int i = 0; i < 40 && text[i] != '\0'; ++i)
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
}
