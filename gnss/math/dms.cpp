#include "gnss/math/dms.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>

#include "gnss/core/constants.h"
#include "platform/number_format.h"
#include "platform/number_text.h"

namespace {

// Format strings of this file.
constexpr const char* kDmsFormat = "%s%d %02d %08.5lf";

// Seconds are printed with five decimals.
constexpr double kSecondSteps = 1e5;
constexpr long long kStepsPerMinute = 6000000;  // 60 s in 1e-5 s

// Reads one integer after optional white space, as "%d" would; false when
// there is none or it does not fit an i32.
bool ReadInt(const char** cursor, long* value) {
  char* end = nullptr;
  errno = 0;
  const long v = platform::StrToLong(*cursor, &end, 10);
  if (end == *cursor || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  *cursor = end;
  *value = v;
  return true;
}

}  // namespace

void DegreesToDms(double degrees, std::int32_t* d, std::int32_t* minutes, double* seconds) {
  if (!std::isfinite(degrees)) {
    *d = 0;
    *minutes = 0;
    *seconds = 0.0;
    return;
  }
  const double v = std::fabs(degrees);
  const double whole = std::trunc(v);
  const double m = std::trunc((v - whole) * 60.0);
  *minutes = static_cast<std::int32_t>(m);
  *seconds = ((v - whole) * 60.0 - m) * 60.0;
  // The modulo in doubles keeps huge inputs inside the range of an i32.
  std::int32_t deg = static_cast<std::int32_t>(std::fmod(whole, 360.0));
  if (degrees < 0.0) deg = -deg;
  *d = deg;
}

double ParseDms(const char* text) {
  if (text == nullptr) return 0.0;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '+') ++p;
  double sign = 1.0;
  if (*p == '-') {
    sign = -1.0;
    ++p;
  }
  long deg = 0;
  long min = 0;
  if (!ReadInt(&p, &deg) || !ReadInt(&p, &min)) return 0.0;
  char* end = nullptr;
  const double sec = platform::StrToDouble(p, &end);
  if (end == p) return 0.0;
  return (std::fabs(static_cast<double>(deg)) + static_cast<double>(min) * kArcMinutesToDegrees +
          sec * kArcSecondsToDegrees) *
         sign;
}

void FormatDms(double degrees, char* text, std::size_t size) {
  if (text == nullptr || size == 0) return;
  std::int32_t d = 0;
  std::int32_t m = 0;
  double s = 0.0;
  DegreesToDms(degrees, &d, &m, &s);
  // Round to the printed 1e-5 s first and carry, so that 59.999996 s never
  // prints as "60.00000".
  long long steps = std::llround(s * kSecondSteps);
  if (steps >= kStepsPerMinute) {
    steps -= kStepsPerMinute;
    if (++m >= 60) {
      m -= 60;
      d = d < 0 ? d - 1 : d + 1;
      d %= 360;
    }
  }
  const int absDeg = d < 0 ? -d : d;
  platform::FormatNumbers(text, size, kDmsFormat, degrees < 0.0 ? "-" : "", absDeg, m,
                          static_cast<double>(steps) / kSecondSteps);
}
