#include "gnss/text/cfg_line.h"

namespace {
// The line being split; the value pointers point into it.
char g_cfg_line[kCfgLineChars + 1];

bool IsValueSeparator(char c) { return c == ' ' || c == ',' || c == '\t'; }
}  // namespace

int SplitCfgLine(const char* line, char* key, char** values) {
  int n = 0;
  while (n < kCfgLineChars && line[n] != '\0') {
    g_cfg_line[n] = line[n];
    ++n;
  }
  g_cfg_line[n] = '\0';
  key[0] = '\0';

  int key_length = 0;
  int count = 0;
  bool after_equals = false;
  bool in_value = false;
  char* p = g_cfg_line;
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
