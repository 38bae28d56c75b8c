// The formatter of the records written every epoch: snprintf's bytes in the
// "C" locale for the conversions those records use, with the numbers made by
// std::to_chars (which is locale-free and gives printf's digits for a given
// precision), so that no line passes through the general printf machinery
// nor switches the thread's locale per value.
#pragma once

#include <cstddef>

namespace platform {

// snprintf(buf, size, fmt, ...) as the "C" locale gives it, for the
// conversions
//   d i  (int; "l" long, "ll" long long)    u  (unsigned; "l", "ll" as above)
//   f e  (double; "l" allowed, no effect)   c  s  %%
// with the flags '-', '0', '+' and ' ', a width and a precision (digits or
// '*'). A precision above 100 counts as 100. Any other conversion ends the
// text where it stands (the callers' formats are constants). The text is cut
// to fit and always zero-terminated when size > 0; the result is the length
// the whole text would have, as snprintf's.
int FormatNumbers(char* buf, std::size_t size, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace platform
