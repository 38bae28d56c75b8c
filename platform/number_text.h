// Numbers read and written independent of the host's locale: a host may have
// set a decimal comma, but every file the engines read or write uses '.'.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// strtod / strtol in the "C" locale, with the C library's rules (leading
// blanks, sign, exponent; *end behind the number).
double StrToDouble(const char* text, char** end);
long StrToLong(const char* text, char** end, int base);

// The whole of `text` (no blanks around it) as a number; false otherwise.
bool ParseDouble(std::string_view text, double* value);
bool ParseLong(std::string_view text, long* value);

// vsnprintf / sscanf in the "C" locale.
int FormatText(char* buf, std::size_t size, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
int ScanText(const char* text, const char* fmt, ...) __attribute__((format(scanf, 2, 3)));

// While one lives, this thread formats and parses with the "C" locale (the
// engines' exports hold one for the length of each call).
class CLocaleScope {
 public:
  CLocaleScope();
  ~CLocaleScope();
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  void* previous_;
};

}  // namespace platform
