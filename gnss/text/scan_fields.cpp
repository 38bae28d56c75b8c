/*
 * Walks a format and a text side by side and stores each converted field through the next variadic
 * pointer. ScanBlockFields and ScanFileLine only open the argument list and pass it to
 * VScanBlockFields, which cuts the text in place; the file variant works on a local line buffer. A
 * pointer is taken only when its field is stored, so those beyond the returned count stay
 * untouched. An unsupported conversion gives -1, but the fields before it have already been
 * written.
 */
#include "gnss/text/scan_fields.h"

#include <cfloat>
#include <cstdint>
#include <limits>

#include "gnss/text/line_read.h"
#include "gnss/text/name_text.h"
#include "platform/number_text.h"

namespace {

bool IsFieldSeparator(char c) { return c == ' ' || c == ',' || c == '\t'; }

std::int32_t FieldToInt(const char* field) {
  const long v = platform::StrToLong(field, nullptr, 10);
  // These limits matter where long has 64 bits: 3000000000 becomes 2147483647 instead of wrapping
  // in the cast.
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

// A double outside the float range is not representable: it saturates to
// the infinity of its sign rather than converting with undefined behaviour.
float FieldToFloat(const char* field) {
  const double v = platform::StrToDouble(field, nullptr);
  if (v > FLT_MAX) return std::numeric_limits<float>::infinity();
  if (v < -FLT_MAX) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

enum class Conversion { kChar, kInt, kFloat, kDouble, kString, kRest, kUnsupported };

// Reads the conversion after a '%' and moves *format behind it.
Conversion ParseConversion(const char** format) {
  const char* f = *format;
  Conversion conv = Conversion::kUnsupported;
  switch (*f) {
    case 'c':
      conv = Conversion::kChar;
      ++f;
      break;
    case 'd':
      conv = Conversion::kInt;
      ++f;
      break;
    case 'e':
    case 'f':
      conv = Conversion::kFloat;
      ++f;
      break;
    case 's':
      conv = Conversion::kString;
      ++f;
      break;
    case 'S':
      conv = Conversion::kRest;
      ++f;
      break;
    case 'l':
      ++f;
      if (*f == 'd') {
        conv = Conversion::kInt;
        ++f;
      } else if (*f == 'e' || *f == 'f') {
        conv = Conversion::kDouble;
        ++f;
      } else if (*f == '\0' || *f == '%') {
        // The '%' is not consumed, so the caller's walk finds it as the start of the next
        // conversion.
        conv = Conversion::kInt;  // a bare "%l" reads an integer
      }
      break;
    default:
      break;
  }
  *format = f;
  return conv;
}

}  // namespace

int VScanBlockFields(char* text, const char* format, std::va_list args) {
  int count = 0;
  char* p = text;
  bool ended = false;  // the last field ended at the text end
  const char* f = format;
  while (*f != '\0') {
    if (*f != '%') {
      ++f;
      continue;
    }
    ++f;
    // Tested before the conversion is parsed, so an unsupported one is reported only while text
    // remains; otherwise the count is returned.
    if (ended || *p == '\0') return count;
    const Conversion conv = ParseConversion(&f);
    if (conv == Conversion::kUnsupported) return -1;
    // Handled before separators are skipped: "%d%S" on "5, a b" cuts at the comma and stores " a
    // b", its leading blank kept.
    if (conv == Conversion::kRest) {
      CopyBounded(va_arg(args, char*), p, kScanFieldSize - 1);
      return count + 1;
    }
    while (IsFieldSeparator(*p)) ++p;
    if (*p == '\0') return count;
    char* field = p;
    while (*p != '\0' && !IsFieldSeparator(*p)) ++p;
    if (*p == '\0') {
      ended = true;
    } else {
      *p++ = '\0';
    }
    switch (conv) {
      case Conversion::kChar:
        *va_arg(args, char*) = field[0];
        break;
      case Conversion::kInt:
        // Returns before the pointer is taken, so ".5" stores nothing, whereas "0.5" is read as 0.
        if (field[0] == '.') return count;
        *va_arg(args, std::int32_t*) = FieldToInt(field);
        break;
      case Conversion::kFloat:
        *va_arg(args, float*) = FieldToFloat(field);
        break;
      case Conversion::kDouble:
        *va_arg(args, double*) = platform::StrToDouble(field, nullptr);
        break;
      case Conversion::kString:
        CopyBounded(va_arg(args, char*), field, kScanFieldSize - 1);
        break;
      case Conversion::kRest:
      case Conversion::kUnsupported:
        break;
    }
    ++count;
  }
  return count;
}

int ScanBlockFields(char* text, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const int n = VScanBlockFields(text, format, args);
  va_end(args);
  return n;
}

int ScanFileLine(std::FILE* file, const char* format, ...) {
  char line[kFileLineSize];
  if (ReadFileLine(file, line, sizeof line) < 0) return -1;
  std::va_list args;
  va_start(args, format);
  const int n = VScanBlockFields(line, format, args);
  va_end(args);
  return n;
}
