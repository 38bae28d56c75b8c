/*
 * Reads numbers out of fixed character columns of a text line. The integer reader goes through the
 * double reader, so both share its checks on columns, blanks and range.
 */
#include "gnss/text/column_field.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/number_text.h"

namespace {
constexpr int kMaxColumnWidth = 255;  // characters of one field
}  // namespace

int GetColumnDouble(int first, int last, const char* line, double* value) {
  if (first < 0 || last < first || last - first + 1 > kMaxColumnWidth) return 0;
  if (static_cast<std::size_t>(last) >= std::strlen(line)) return 0;
  char field[kMaxColumnWidth + 1];
  const int width = last - first + 1;
  // The copy ends the number at its last column: columns 0..2 of "12345" must give 123, while a
  // conversion on the line itself would run on.
  std::memcpy(field, line + first, static_cast<std::size_t>(width));
  field[width] = '\0';
  bool blank = true;
  for (int i = 0; i < width; ++i)
    if (field[i] != ' ') blank = false;
  if (blank) return 0;
  errno = 0;
  const double v = platform::StrToDouble(field, nullptr);
  if (errno == ERANGE) return 0;
  *value = v;
  return 1;
}

int GetColumnInt(int first, int last, const char* line, std::int32_t* value) {
  double v = 0.0;
  if (GetColumnDouble(first, last, line, &v) == 0) return 0;
  const double t = std::trunc(v);
  // The range test is written so that NaN fails it too.
  if (!(t >= -2147483648.0 && t <= 2147483647.0)) return 0;
  *value = static_cast<std::int32_t>(t);
  return 1;
}
