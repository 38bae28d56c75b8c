#include "gnss/datum/datum_records.h"

#include <cstdio>

namespace {

constexpr char kDisplayNameFormat[] = "%s to %s (%s)";

// Letters compare without case; a backquote (a blank of a quoted name as
// the datum files store it) compares equal to a blank, so that names given
// with blanks (configuration text, CombFrom:) find the stored names.
char FoldNameChar(char c) {
  if (c == '`') return ' ';
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool DatumNamesEqual(const char* a, const char* b) { return CompareDatumNames(a, b) == 0; }

int CompareDatumNames(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const int ca = static_cast<unsigned char>(FoldNameChar(*a));
    const int cb = static_cast<unsigned char>(FoldNameChar(*b));
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
}

const char* GetConversionTypeName(std::int32_t type) {
  switch (type) {
    case kConvertNadcon:
      return "NADCON";
    case kConvertComb:
      return "COMBINED";
    case kConvert3Param:
      return "3PARAM";
    case kConvert7Param:
      return "7PARAM";
    case kConvert10Param:
      return "7PRM+ROTVEL";
    default:
      return "UNKNOWN";
  }
}

void GetConversionTypeName(std::int32_t type, char* text, std::size_t size) {
  if (text == nullptr || size == 0) return;
  std::snprintf(text, size, "%s", GetConversionTypeName(type));
}

std::int32_t MakeConversionNames(ConvertRecord* conversion) {
  ConvertRecord& c = *conversion;
  const int forward = std::snprintf(c.forward_name, sizeof c.forward_name, kDisplayNameFormat,
                                    c.From, c.To, c.Info);
  const int reverse = std::snprintf(c.reverse_name, sizeof c.reverse_name, kDisplayNameFormat, c.To,
                                    c.From, c.Info);
  if (forward < 0 || reverse < 0 || static_cast<std::size_t>(forward) >= sizeof c.forward_name ||
      static_cast<std::size_t>(reverse) >= sizeof c.reverse_name) {
    // A cut name could match another conversion's name: keep none.
    c.forward_name[0] = '\0';
    c.reverse_name[0] = '\0';
    return 1;
  }
  return 0;
}

std::int32_t MatchConversion(const ConvertRecord* conversion, const char* name1,
                             const char* name2) {
  const auto matches = [](const char* name, const char* field) {
    return name == nullptr || DatumNamesEqual(name, field);
  };
  if (matches(name1, conversion->From) && matches(name2, conversion->To)) return 1;
  if (matches(name1, conversion->To) && matches(name2, conversion->From)) return 2;
  return 0;
}
