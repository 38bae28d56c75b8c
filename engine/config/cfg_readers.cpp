#include <cmath>
#include <cstring>
#include <iterator>

#include "engine/config/cfg_readers.h"
#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/text/cfg_number.h"
#include "gnss/text/name_text.h"

namespace {

// The texts of CfgError in its order; each names the key once, at its "%s".
constexpr const char* kErrorTexts[] = {
    "Error: Invalid usage of %s command",
    "Error: Invalid use of %s command",
    "Invalid usage of '%s' command",
    "Error: Invalid entry on %s",
    "Error: Command %s is no longer supported",
    "Error: Command %s is currently not supported",
};
static_assert(std::size(kErrorTexts) == static_cast<std::size_t>(CfgError::kNotSupported) + 1);

}  // namespace

int RefuseCfg(CfgError error, const char* key) {
  // The key goes in at the text's "%s"; the texts themselves are no formats.
  const char* text = kErrorTexts[static_cast<int>(error)];
  const char* at = std::strstr(text, "%s");
  SetLastError("%.*s%s%s", static_cast<int>(at - text), text, key, at + 2);
  return -1;
}

int RefuseLine(const CfgKeyword& k, const CfgArgs& a) { return RefuseCfg(k.error, a.key); }

// A value without any number is refused like one beyond its type: read as
// 0 it would run the session on a setting nobody wrote.
bool CfgReal(const char* value, double* out) {
  return BeginsWithCfgNumber(value) && ReadCfgReal(value, out) != CfgNumber::kOverflow;
}
bool CfgFloat(const char* value, float* out) {
  return BeginsWithCfgNumber(value) && ReadCfgFloat(value, out) != CfgNumber::kOverflow;
}
bool CfgInt(const char* value, std::int32_t* out) {
  return BeginsWithCfgNumber(value) && ReadCfgInt(value, out) != CfgNumber::kOverflow;
}
bool CfgIntPart(const char* value, std::int32_t* out) {
  return BeginsWithCfgNumber(value) && ReadCfgIntPart(value, out) != CfgNumber::kOverflow;
}

std::int32_t CfgSwitch(const char* value) { return EqualNoCase(value, "ON") != 0 ? 1 : 0; }

CfgMatch MatchCfgWord(const CfgWordSet& set, const char* word, std::int32_t* code) {
  for (int i = 0; i < set.count; ++i)
    if (EqualNoCase(word, set.words[i].word) != 0) {
      *code = set.words[i].code;
      return CfgMatch::kStore;
    }
  switch (set.other) {
    case CfgOther::kCode:
      *code = set.otherCode;
      return CfgMatch::kStore;
    case CfgOther::kKeep:
      return CfgMatch::kKeep;
    case CfgOther::kError:
      break;
  }
  return CfgMatch::kRefuse;
}

int ReadNoEffect(const CfgKeyword&, const CfgArgs&, CfgOptions&) { return 0; }

int ReadRefused(const CfgKeyword& k, const CfgArgs& a, CfgOptions&) { return RefuseLine(k, a); }

int ReadReal(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  double v = 0.0;
  if (!CfgReal(a.values[0], &v)) return RefuseLine(k, a);
  o.*k.field.f64 = v;
  return 0;
}

int ReadKilometres(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  double v = 0.0;
  if (!CfgReal(a.values[0], &v) || !std::isfinite(v * kMetresPerKilometre)) return RefuseLine(k, a);
  o.*k.field.f64 = v * kMetresPerKilometre;
  return 0;
}

int ReadIntPartReal(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  std::int32_t v = 0;
  if (!CfgIntPart(a.values[0], &v)) return RefuseLine(k, a);
  o.*k.field.f64 = static_cast<double>(v);
  return 0;
}

int ReadFloat(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  float v = 0.0f;
  if (!CfgFloat(a.values[0], &v)) return RefuseLine(k, a);
  o.*k.field.f32 = v;
  return 0;
}

int ReadInt(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  std::int32_t v = 0;
  if (!CfgInt(a.values[0], &v)) return RefuseLine(k, a);
  o.*k.field.i32 = v;
  return 0;
}

int ReadSwitch(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  o.*k.field.i32 = CfgSwitch(a.values[0]);
  return 0;
}

int ReadSwitchExact(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  o.*k.field.i32 = std::strcmp(a.values[0], "ON") == 0 ? 1 : 0;
  return 0;
}

int ReadOnOnly(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  if (CfgSwitch(a.values[0]) != 0) o.*k.field.i32 = 1;
  return 0;
}

int ReadWord(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  std::int32_t code = 0;
  switch (MatchCfgWord(*k.words, a.values[0], &code)) {
    case CfgMatch::kStore:
      o.*k.field.i32 = code;
      return 0;
    case CfgMatch::kKeep:
      return 0;
    case CfgMatch::kRefuse:
      break;
  }
  return RefuseLine(k, a);
}

namespace {

// One or two numbers into a pair field, both read before either is stored.
// Without a second value the second field keeps its value, or takes the
// first with `fill`.
template <typename T>
int ReadNumberPair(const CfgKeyword& k, const CfgArgs& a, T (&field)[2],
                   bool (*read)(const char*, T*), bool fill) {
  T v[2] = {};
  if (!read(a.values[0], &v[0])) return RefuseLine(k, a);
  v[1] = fill ? v[0] : field[1];
  if (a.count >= 2 && !read(a.values[1], &v[1])) return RefuseLine(k, a);
  field[0] = v[0];
  field[1] = v[1];
  return 0;
}

}  // namespace

int ReadFloatPairFilled(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  return ReadNumberPair(k, a, o.*k.field.f32x2, CfgFloat, true);
}

int ReadFloatPair(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  return ReadNumberPair(k, a, o.*k.field.f32x2, CfgFloat, false);
}

int ReadIntPartPair(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  return ReadNumberPair(k, a, o.*k.field.i32x2, CfgIntPart, false);
}

int ReadRealPair(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  return ReadNumberPair(k, a, o.*k.field.f64x2, CfgReal, false);
}

int ReadSwitchPair(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  (o.*k.field.i32x2)[0] = CfgSwitch(a.values[0]);
  if (a.count >= 2) (o.*k.field.i32x2)[1] = CfgSwitch(a.values[1]);
  return 0;
}

int ReadSwitchReal(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  double v = 0.0;
  if (a.count >= 2 && !CfgReal(a.values[1], &v)) return RefuseLine(k, a);
  SwitchReal& field = o.*k.field.switchReal;
  field.on = CfgSwitch(a.values[0]);
  if (a.count >= 2) field.value = v;
  return 0;
}

int ReadFixReal(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  double v = 0.0;
  if (!CfgReal(a.values[0], &v)) return RefuseLine(k, a);
  o.fixOptions.*k.field.fixF64 = v;
  return 0;
}

int ReadFixSwitch(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  o.fixOptions.*k.field.fixU32 = static_cast<std::uint32_t>(CfgSwitch(a.values[0]));
  return 0;
}

int ReadFixWord(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  std::int32_t code = 0;
  switch (MatchCfgWord(*k.words, a.values[0], &code)) {
    case CfgMatch::kStore:
      o.fixOptions.*k.field.fixU32 = static_cast<std::uint32_t>(code);
      return 0;
    case CfgMatch::kKeep:
      return 0;
    case CfgMatch::kRefuse:
      break;
  }
  return RefuseLine(k, a);
}
