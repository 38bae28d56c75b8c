#include "platform/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>

namespace platform {

namespace {

constexpr int kMaxPrecision = 100;
// The widest number text: a sign, a double's 309 integer digits, the point
// and kMaxPrecision decimals, or an exponent form of as many decimals.
constexpr std::size_t kNumberRoom = 512;

// The text being formed: bytes beyond the buffer are counted, not written.
class Out {
 public:
  Out(char* buf, std::size_t size) : buf_(buf), size_(size) {}
  void Put(char c) {
    if (used_ + 1 < size_) buf_[used_] = c;
    ++used_;
  }
  void Put(const char* text, std::size_t n) {
    if (used_ + 1 < size_) {
      const std::size_t room = size_ - 1 - used_;
      std::memcpy(buf_ + used_, text, n < room ? n : room);
    }
    used_ += n;
  }
  void Fill(char c, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) Put(c);
  }
  // Zero-terminates what fitted; the length of the whole text.
  int End() {
    if (size_ > 0) buf_[used_ < size_ ? used_ : size_ - 1] = '\0';
    return static_cast<int>(used_);
  }

 private:
  char* buf_;
  std::size_t size_;
  std::size_t used_ = 0;
};

struct Spec {
  bool left = false;   // '-': pad on the right
  bool zero = false;   // '0': pad numbers with zeros behind the sign
  bool plus = false;   // '+': sign also for positive numbers
  bool space = false;  // ' ': a blank in place of a positive number's sign
  int width = 0;
  int precision = -1;  // -1: none given
  int longs = 0;       // number of 'l' modifiers
};

// The sign (or its stand-in) and the body, padded to the width; zeros go
// between sign and body when `zeroPad`.
void PutPadded(Out& out, const Spec& spec, const char* sign, std::size_t signLength,
               const char* body, std::size_t bodyLength, bool zeroPad) {
  const std::size_t length = signLength + bodyLength;
  const std::size_t width = spec.width > 0 ? static_cast<std::size_t>(spec.width) : 0;
  const std::size_t pad = width > length ? width - length : 0;
  if (spec.left) {
    out.Put(sign, signLength);
    out.Put(body, bodyLength);
    out.Fill(' ', pad);
  } else if (zeroPad) {
    out.Put(sign, signLength);
    out.Fill('0', pad);
    out.Put(body, bodyLength);
  } else {
    out.Fill(' ', pad);
    out.Put(sign, signLength);
    out.Put(body, bodyLength);
  }
}

// The sign text of a number that is `negative`, by the flags.
const char* SignText(const Spec& spec, bool negative) {
  if (negative) return "-";
  if (spec.plus) return "+";
  if (spec.space) return " ";
  return "";
}

void PutInteger(Out& out, const Spec& spec, bool negative, unsigned long long magnitude) {
  char digits[32];
  std::size_t n = 0;
  if (!(spec.precision == 0 && magnitude == 0)) {
    n = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, magnitude).ptr -
                                 digits);
  }
  // A precision is the least number of digits; with it the '0' flag is ignored.
  char body[160];
  std::size_t lead = 0;
  if (spec.precision > 0 && static_cast<std::size_t>(spec.precision) > n)
    lead = static_cast<std::size_t>(spec.precision) - n;
  if (lead > sizeof body - sizeof digits) lead = sizeof body - sizeof digits;
  std::memset(body, '0', lead);
  std::memcpy(body + lead, digits, n);
  const char* sign = SignText(spec, negative);
  PutPadded(out, spec, sign, std::strlen(sign), body, lead + n,
            spec.zero && spec.precision < 0 && !spec.left);
}

void PutDouble(Out& out, const Spec& spec, double value, bool exponent) {
  int precision = spec.precision < 0 ? 6 : spec.precision;
  if (precision > kMaxPrecision) precision = kMaxPrecision;
  char text[kNumberRoom];
  const std::to_chars_result r =
      std::to_chars(text, text + sizeof text, value,
                    exponent ? std::chars_format::scientific : std::chars_format::fixed, precision);
  std::size_t n = r.ec == std::errc() ? static_cast<std::size_t>(r.ptr - text) : 0;
  const char* body = text;
  // to_chars writes the '-' of every negative value, -0.0 and -nan included,
  // as printf does.
  const bool negative = n > 0 && text[0] == '-';
  if (negative) {
    ++body;
    --n;
  }
  const char* sign = SignText(spec, negative);
  // printf pads infinities and NaNs with blanks even under '0'.
  PutPadded(out, spec, sign, std::strlen(sign), body, n,
            spec.zero && !spec.left && std::isfinite(value));
}

void PutString(Out& out, const Spec& spec, const char* text) {
  if (text == nullptr) text = "(null)";
  const std::size_t n = spec.precision >= 0
                            ? strnlen(text, static_cast<std::size_t>(spec.precision))
                            : std::strlen(text);
  PutPadded(out, spec, "", 0, text, n, false);
}

// Reads the flags, width, precision and length of a conversion at *p (behind
// its '%'); *p is left on the conversion letter.
Spec ReadSpec(const char** p, std::va_list& args) {
  Spec spec;
  const char* f = *p;
  for (;; ++f) {
    if (*f == '-')
      spec.left = true;
    else if (*f == '0')
      spec.zero = true;
    else if (*f == '+')
      spec.plus = true;
    else if (*f == ' ')
      spec.space = true;
    else
      break;
  }
  if (*f == '*') {
    spec.width = va_arg(args, int);
    if (spec.width < 0) {
      spec.left = true;
      spec.width = spec.width == std::numeric_limits<int>::min() ? 0 : -spec.width;
    }
    ++f;
  } else {
    for (; *f >= '0' && *f <= '9'; ++f)
      if (spec.width < 100000) spec.width = spec.width * 10 + (*f - '0');
  }
  if (*f == '.') {
    ++f;
    spec.precision = 0;
    if (*f == '*') {
      spec.precision = va_arg(args, int);
      if (spec.precision < 0) spec.precision = -1;
      ++f;
    } else {
      for (; *f >= '0' && *f <= '9'; ++f)
        if (spec.precision < 100000) spec.precision = spec.precision * 10 + (*f - '0');
    }
  }
  for (; *f == 'l' && spec.longs < 2; ++f) ++spec.longs;
  *p = f;
  return spec;
}

// One conversion; false for a conversion letter this formatter does not know.
bool PutConversion(Out& out, char conversion, const Spec& spec, std::va_list& args) {
  switch (conversion) {
    case 'd':
    case 'i': {
      long long v = 0;
      if (spec.longs == 2)
        v = va_arg(args, long long);
      else if (spec.longs == 1)
        v = va_arg(args, long);
      else
        v = va_arg(args, int);
      // The magnitude of the most negative value, without overflow.
      const unsigned long long m =
          v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
      PutInteger(out, spec, v < 0, m);
      return true;
    }
    case 'u': {
      unsigned long long v = 0;
      if (spec.longs == 2)
        v = va_arg(args, unsigned long long);
      else if (spec.longs == 1)
        v = va_arg(args, unsigned long);
      else
        v = va_arg(args, unsigned int);
      Spec unsignedSpec = spec;
      unsignedSpec.plus = false;
      unsignedSpec.space = false;
      PutInteger(out, unsignedSpec, false, v);
      return true;
    }
    case 'f':
    case 'e':
      PutDouble(out, spec, va_arg(args, double), conversion == 'e');
      return true;
    case 'c': {
      const char c = static_cast<char>(va_arg(args, int));
      PutPadded(out, spec, "", 0, &c, 1, false);
      return true;
    }
    case 's':
      PutString(out, spec, va_arg(args, const char*));
      return true;
    case '%':
      out.Put('%');
      return true;
    default:
      return false;
  }
}

}  // namespace

int FormatNumbers(char* buf, std::size_t size, const char* fmt, ...) {
  Out out(buf, size);
  std::va_list args;
  va_start(args, fmt);
  for (const char* p = fmt; p != nullptr && *p != '\0'; ++p) {
    if (*p != '%') {
      // Plain text up to the next conversion in one piece.
      const char* next = std::strchr(p, '%');
      const std::size_t n = next != nullptr ? static_cast<std::size_t>(next - p) : std::strlen(p);
      out.Put(p, n);
      p += n - 1;
      continue;
    }
    ++p;
    const Spec spec = ReadSpec(&p, args);
    if (!PutConversion(out, *p, spec, args)) break;
  }
  va_end(args);
  return out.End();
}

}  // namespace platform
