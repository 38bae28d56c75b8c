// Numbers of configuration values, read the way the .cfg language reads them:
// decimal only, from the start of the value, independent of the host's
// locale. A value that does not begin with a decimal number reads as 0, so
// "nan", "inf" and hexadecimal texts ("0x10" reads its leading 0) are not
// numbers here. A number beyond the range of its type is refused rather than
// stored as an infinity or a wrapped integer.
#pragma once

#include <cstdint>

enum class CfgNumber {
  kNone,     // the value does not begin with a number; 0 stored
  kRead,     // a number was read
  kOverflow  // the number lies beyond the type's range; nothing stored
};

// True when the text, after blanks and tabs, begins with a decimal number:
// [+|-](digits[.digits] | .digits). What follows the number is not looked
// at, so "10abc" begins with one and "abc", "-", "." and "" do not. The
// readers of both configuration dialects refuse a number-valued entry
// without one instead of reading it as 0.
bool BeginsWithCfgNumber(const char* text);

// [blanks][+|-](digits[.digits] | .digits)[(e|E)[+|-]digits], as an f64.
CfgNumber ReadCfgReal(const char* text, double* value);
// The same, then kept only when it lies inside the f32 range.
CfgNumber ReadCfgFloat(const char* text, float* value);
// [blanks][+|-]digits as an i32 (what follows the digits is not read).
CfgNumber ReadCfgInt(const char* text, std::int32_t* value);
// A real read as ReadCfgReal whose integer part (towards zero) is kept; a
// value whose integer part lies beyond i32 is refused.
CfgNumber ReadCfgIntPart(const char* text, std::int32_t* value);
