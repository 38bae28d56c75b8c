#include "gnss/text/cfg_number.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "platform/number_text.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

const char* SkipBlanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// Length of the decimal number at p (sign included), 0 when there is none.
std::size_t DecimalLength(const char* p) {
  std::size_t n = 0;
  if (p[n] == '+' || p[n] == '-') ++n;
  std::size_t digits = 0;
  while (IsDigit(p[n])) ++n, ++digits;
  if (p[n] == '.') {
    ++n;
    while (IsDigit(p[n])) ++n, ++digits;
  }
  if (digits == 0) return 0;
  if (p[n] == 'e' || p[n] == 'E') {
    std::size_t e = n + 1;
    if (p[e] == '+' || p[e] == '-') ++e;
    if (IsDigit(p[e])) {
      while (IsDigit(p[e])) ++e;
      n = e;
    }
  }
  return n;
}

}  // namespace

bool BeginsWithCfgNumber(const char* text) {
  return text != nullptr && DecimalLength(SkipBlanks(text)) != 0;
}

CfgNumber ReadCfgReal(const char* text, double* value) {
  *value = 0.0;
  if (text == nullptr) return CfgNumber::kNone;
  const char* p = SkipBlanks(text);
  const std::size_t n = DecimalLength(p);
  if (n == 0) return CfgNumber::kNone;
  // Converted from a copy of the decimal span alone, so that strtod cannot
  // take a hexadecimal or "inf" reading of its own.
  // Split values hold at most 255 characters; a longer span is no number
  // of any f64 this language writes.
  constexpr std::size_t kMaxDigits = 400;
  char number[kMaxDigits + 1];
  if (n > kMaxDigits) return CfgNumber::kOverflow;
  for (std::size_t i = 0; i < n; ++i) number[i] = p[i];
  number[n] = '\0';
  const double v = platform::StrToDouble(number, nullptr);
  if (!std::isfinite(v)) return CfgNumber::kOverflow;
  *value = v;
  return CfgNumber::kRead;
}

CfgNumber ReadCfgFloat(const char* text, float* value) {
  *value = 0.0f;
  double v = 0.0;
  const CfgNumber r = ReadCfgReal(text, &v);
  if (r != CfgNumber::kRead) return r;
  if (std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max()))
    return CfgNumber::kOverflow;
  *value = static_cast<float>(v);
  return CfgNumber::kRead;
}

CfgNumber ReadCfgInt(const char* text, std::int32_t* value) {
  *value = 0;
  if (text == nullptr) return CfgNumber::kNone;
  const char* p = SkipBlanks(text);
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  if (!IsDigit(*p)) return CfgNumber::kNone;
  // Accumulated towards the sign, so that the lowest i32 is still read.
  std::int64_t v = 0;
  for (; IsDigit(*p); ++p) {
    v = v * 10 + (*p - '0');
    if (v > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1)
      return CfgNumber::kOverflow;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<std::int32_t>::max()) return CfgNumber::kOverflow;
  *value = static_cast<std::int32_t>(v);
  return CfgNumber::kRead;
}

CfgNumber ReadCfgIntPart(const char* text, std::int32_t* value) {
  *value = 0;
  double v = 0.0;
  const CfgNumber r = ReadCfgReal(text, &v);
  if (r != CfgNumber::kRead) return r;
  const double whole = std::trunc(v);
  if (whole < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
      whole > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return CfgNumber::kOverflow;
  *value = static_cast<std::int32_t>(whole);
  return CfgNumber::kRead;
}
