/*
 * Vets a run-time format before it reaches fprintf, which would read arguments that were never
 * passed if the text asked for more than one double. PrintDouble falls back to a fixed format when
 * the check fails.
 */
#include "gnss/math/print_format.h"

#include <cstring>

bool IsDoubleFormat(const char* fmt) {
  if (fmt == nullptr) return false;
  int conversions = 0;
  for (const char* p = fmt; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) ++p;
    // Width and precision of at most two digits each.
    int digits = 0;
    while (*p >= '0' && *p <= '9' && digits < 3) ++p, ++digits;
    // The scan takes a third digit only to reject it: "%100f" counts 3 and fails, "%14.6f" passes.
    if (digits > 2) return false;
    if (*p == '.') {
      ++p;
      digits = 0;
      while (*p >= '0' && *p <= '9' && digits < 3) ++p, ++digits;
      if (digits > 2) return false;
    }
    if (*p == 'l') ++p;
    if (*p == '\0' || std::strchr("fFeEgGaA", *p) == nullptr) return false;
    ++conversions;
  }
  return conversions == 1;
}

void PrintDouble(std::FILE* out, const char* fmt, double value) {
  if (!IsDoubleFormat(fmt)) {
    std::fprintf(out, "%14.6lf", value);
    return;
  }
  // The format has been checked to convert exactly one double.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::fprintf(out, fmt, value);
#pragma GCC diagnostic pop
}
