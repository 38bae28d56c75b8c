/*
 * The variadic form only packs its arguments into a va_list; the bounding, the null check and the
 * emptying after a failed conversion sit in VFormatErrorText.
 */
#include "gnss/core/error_text.h"

#include <cstdio>

void FormatErrorText(char* buffer, std::size_t size, const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  VFormatErrorText(buffer, size, fmt, args);
  va_end(args);
}

void VFormatErrorText(char* buffer, std::size_t size, const char* fmt, std::va_list args) {
  if (buffer == nullptr || size == 0) return;
  // A failed conversion leaves the buffer's contents unspecified.
  if (std::vsnprintf(buffer, size, fmt, args) < 0) buffer[0] = '\0';
}
