/*
 * Parsing and formatting share one process-wide "C" locale object, made on first use and never
 * freed. The strtod_l and strtol_l wrappers take it as an argument; FormatText and ScanText switch
 * the calling thread to it through CLocaleScope.
 */
#include "platform/number_text.h"

#include <locale.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace platform {

namespace {
locale_t CLocale() {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c_locale;
}
}  // namespace

double StrToDouble(const char* text, char** end) { return strtod_l(text, end, CLocale()); }

long StrToLong(const char* text, char** end, int base) {
  return strtol_l(text, end, base, CLocale());
}

bool ParseDouble(std::string_view text, double* value) {
  if (text.empty() || text.front() == ' ' || text.front() == '\t') return false;
  // A string_view need not end in a zero, which strtod requires, hence the copy.
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const double v = StrToDouble(copy.c_str(), &end);
  // The number must reach the end of the copy: "1.5x" stops at 'x' and is refused. errno was
  // cleared first because strtod leaves it alone on success; a refusal leaves *value untouched.
  if (end != copy.c_str() + copy.size() || errno == ERANGE) return false;
  *value = v;
  return true;
}

bool ParseLong(std::string_view text, long* value) {
  if (text.empty() || text.front() == ' ' || text.front() == '\t') return false;
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const long v = StrToLong(copy.c_str(), &end, 10);
  if (end != copy.c_str() + copy.size() || errno == ERANGE) return false;
  *value = v;
  return true;
}

int FormatText(char* buf, std::size_t size, const char* fmt, ...) {
  CLocaleScope scope;
  va_list args;
  va_start(args, fmt);
  const int n = std::vsnprintf(buf, size, fmt, args);
  va_end(args);
  return n;
}

int ScanText(const char* text, const char* fmt, ...) {
  CLocaleScope scope;
  va_list args;
  va_start(args, fmt);
  const int n = std::vsscanf(text, fmt, args);
  va_end(args);
  return n;
}

CLocaleScope::CLocaleScope() : previous_(uselocale(CLocale())) {}

// Puts back whatever locale the thread had, so nested scopes unwind correctly; destroy it on the
// thread that made it.
CLocaleScope::~CLocaleScope() { uselocale(static_cast<locale_t>(previous_)); }

}  // namespace platform
