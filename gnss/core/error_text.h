// Bounded error texts.
//
// Objects that keep their own failure text in a fixed buffer (the readers,
// the datum library, the solver's caller) format it through these, so that a
// long file name or value cuts the text instead of overrunning the buffer.
// The text is always zero-terminated; a null buffer or a size of 0 is left
// alone.
#pragma once

#include <cstdarg>
#include <cstddef>

// Formats printf-style into `buffer` of `size` bytes: at most size - 1
// characters and the terminating zero.
void FormatErrorText(char* buffer, std::size_t size, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
void VFormatErrorText(char* buffer, std::size_t size, const char* fmt, std::va_list args)
    __attribute__((format(printf, 3, 0)));

// The same into a character array of its own size.
template <std::size_t N>
__attribute__((format(printf, 2, 3))) void FormatErrorText(char (&buffer)[N], const char* fmt,
                                                           ...) {
  std::va_list args;
  va_start(args, fmt);
  VFormatErrorText(buffer, N, fmt, args);
  va_end(args);
}
