// The keyword kit of both .cfg dialects: the descriptor of a keyword (its
// reader, the field of the options record it fills, the values it needs and
// the error text of a line that fails), the error texts, the word sets, the
// readings of numbers, switches and words, and the readers that convert a
// line's values by type into the descriptor's field. Each dialect keeps its
// keyword table, its options record and the readers with rules of its own;
// the parse loop over the lines is in cfg_parse_loop.h.
//
// The descriptor is a template over the dialect's options record, the
// union of the field kinds only that dialect has (`own`) and the values of
// a line as its readers take them (CfgArgs, or a type derived from it that
// carries what the dialect remembers between lines).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gnss/core/constants.h"

// The values of one line.
struct CfgArgs {
  const char* key;     // upper-cased, as collected
  std::int32_t count;  // at least 1
  char** values;       // into the line's split copy, which readers may change
};

// The error texts of a failing line; each names the key.
enum class CfgError : std::uint8_t {
  kInvalidUsage,        // "Error: Invalid usage of %s command"
  kInvalidUse,          // "Error: Invalid use of %s command"
  kInvalidUsageQuoted,  // "Invalid usage of '%s' command"
  kInvalidEntry,        // "Error: Invalid entry on %s"
  kNoLonger,            // "Error: Command %s is no longer supported"
  kNotSupported,        // "Error: Command %s is currently not supported"
};

// Puts the error text with the key into the last-error text. Result -1.
int RefuseCfg(CfgError error, const char* key);

// A word of a word-valued keyword and the code it stores; words are
// compared without regard to case.
struct CfgWord {
  const char* word;
  std::int32_t code;
};

enum class CfgOther : std::uint8_t {
  kError,  // any other word is refused with the keyword's error text
  kCode,   // any other word stores `otherCode`
  kKeep,   // any other word leaves the field as it was
};

struct CfgWordSet {
  const CfgWord* words;
  int count;
  CfgOther other;
  std::int32_t otherCode;
};

template <std::size_t N>
constexpr CfgWordSet MakeCfgWordSet(const CfgWord (&words)[N], CfgOther other,
                                    std::int32_t other_code = 0) {
  return CfgWordSet{words, static_cast<int>(N), other, other_code};
}

enum class CfgMatch { kStore, kKeep, kRefuse };
// The code of `word` in the set, or the set's rule for another word.
CfgMatch MatchCfgWord(const CfgWordSet& set, const char* word, std::int32_t* code);

// The value as a number into *out (read from its start, so "10abc" is 10);
// false when it does not begin with a number or lies beyond the type. A
// value without any number is refused like one beyond its type: read as 0
// it would run the session on a setting nobody wrote.
bool CfgReal(const char* value, double* out);
bool CfgFloat(const char* value, float* out);
bool CfgInt(const char* value, std::int32_t* out);      // its digits (whole number)
bool CfgIntPart(const char* value, std::int32_t* out);  // a real, towards zero
// 1 for ON in any case, else 0.
std::int32_t CfgSwitch(const char* value);
// A name value with '*' and '`' read as blanks into `out` (`size` bytes);
// false when it does not fit (refused rather than cut; `out` unchanged).
bool CfgDecodedName(const char* value, char* out, std::size_t size);

// For a command that a called function refused with its own text in the
// last-error text: that text followed by the key,
//   "%s--error on command %s"                              (text, key)
// Result -1.
int RefuseCfgCommand(const char* key);

// A list: the first `count` values (at most N; values beyond are not read)
// read by `read` into field[0..count-1], all read before any is stored, so
// that a bad value leaves the whole list as it was (false); the entries
// behind the last value keep theirs.
template <typename T, std::size_t N>
bool StoreCfgList(char* const* values, int count, T (&field)[N], bool (*read)(const char*, T*)) {
  const int n = count < static_cast<int>(N) ? count : static_cast<int>(N);
  T v[N] = {};
  for (int i = 0; i < n; ++i)
    if (!read(values[i], &v[i])) return false;
  for (int i = 0; i < n; ++i) field[i] = v[i];
  return true;
}

// Where a keyword stores its values; the reader knows which member is meant.
template <typename Options, typename Own>
union CfgFieldOf {
  std::nullptr_t none;
  double Options::*f64;
  float Options::*f32;
  std::int32_t Options::*i32;
  double (Options::*f64x2)[2];
  float (Options::*f32x2)[2];
  std::int32_t (Options::*i32x2)[2];
  Own own;  // the kinds of field only the dialect has
};

template <typename Options, typename Own, typename Line = CfgArgs>
struct CfgKeywordOf {
  // Converts the values into the keyword's field. 0, or -1 with the message
  // in the last-error text (the parse ends).
  using Reader = int (*)(const CfgKeywordOf& keyword, const Line& line, Options& options);

  const char* keyword;
  Reader reader;
  CfgFieldOf<Options, Own> field;
  std::int32_t minValues;   // fewer values: `error`
  CfgError error;           // also for a number missing or beyond its type
  const CfgWordSet* words;  // word-valued keywords
  const char* extension;    // file names: the default extension ("" none)
};

// The descriptor of an upper-cased key in a table, compared exactly; null
// for none.
template <typename Keyword, std::size_t N>
const Keyword* FindCfgKeywordIn(const Keyword (&table)[N], const char* key) {
  for (const Keyword& k : table)
    if (std::strcmp(k.keyword, key) == 0) return &k;
  return nullptr;
}

// The readers follow their helpers. Each takes the descriptor, the line and
// the options record; the CfgFieldOf member each one uses is named in its
// comment.

// The keyword's error text with the key; -1.
template <typename O, typename F, typename L>
int RefuseLine(const CfgKeywordOf<O, F, L>& k, const L& l) {
  return RefuseCfg(k.error, l.key);
}

// The first value read by `read` into `field`; a refused value leaves the
// field as it was.
template <typename O, typename F, typename L, typename T>
int StoreCfgValue(const CfgKeywordOf<O, F, L>& k, const L& l, T& field,
                  bool (*read)(const char*, T*)) {
  T v{};
  if (!read(l.values[0], &v)) return RefuseLine(k, l);
  field = v;
  return 0;
}

// Accepted, nothing stored.
template <typename O, typename F, typename L>
int ReadNoEffect(const CfgKeywordOf<O, F, L>&, const L&, O&) {
  return 0;
}

// True for a keyword that its table accepts without effect.
template <typename O, typename F, typename L>
bool IsCfgNoEffect(const CfgKeywordOf<O, F, L>& k) {
  return k.reader == static_cast<typename CfgKeywordOf<O, F, L>::Reader>(ReadNoEffect);
}

// Always the keyword's error.
template <typename O, typename F, typename L>
int ReadRefused(const CfgKeywordOf<O, F, L>& k, const L& l, O&) {
  return RefuseLine(k, l);
}

// f64.
template <typename O, typename F, typename L>
int ReadReal(const CfgKeywordOf<O, F, L>& k, const L& l, O& o) {
  return StoreCfgValue(k, l, o.*k.field.f64, CfgReal);
}

// f64: kilometres stored in metres.
template <typename O, typename F, typename L>
int ReadKilometres(const CfgKeywordOf<O, F, L>& k, const L& l, O& o) {
  double km = 0.0;
  if (!CfgReal(l.values[0], &km) || !std::isfinite(km * kMetresPerKilometre))
    return RefuseLine(k, l);
  o.*k.field.f64 = km * kMetresPerKilometre;
  return 0;
}

// f32.
template <typename O, typename F, typename L>
int ReadFloat(const CfgKeywordOf<O, F, L>& k, const L& l, O& o) {
  return StoreCfgValue(k, l, o.*k.field.f32, CfgFloat);
}

// i32 from its digits.
template <typename O, typename F, typename L>
int ReadInt(const CfgKeywordOf<O, F, L>& k, const L& l, O& o) {
  return StoreCfgValue(k, l, o.*k.field.i32, CfgInt);
}

// i32: the integer part of a real.
template <typename O, typename F, typename L>
int ReadIntPart(const CfgKeywordOf<O, F, L>& k, const L& l, O& o) {
  return StoreCfgValue(k, l, o.*k.field.i32, CfgIntPart);
}

// i32: ON in any case 1, else 0.
template <typename O, typename F, typename L>
int ReadSwitch(const CfgKeywordOf<O, F, L>& k, const L& l, O& o) {
  o.*k.field.i32 = CfgSwitch(l.values[0]);
  return 0;
}

// i32: only "ON" 1, else 0.
template <typename O, typename F, typename L>
int ReadSwitchExact(const CfgKeywordOf<O, F, L>& k, const L& l, O& o) {
  o.*k.field.i32 = std::strcmp(l.values[0], "ON") == 0 ? 1 : 0;
  return 0;
}

// i32: ON 1, else unchanged.
template <typename O, typename F, typename L>
int ReadOnOnly(const CfgKeywordOf<O, F, L>& k, const L& l, O& o) {
  if (CfgSwitch(l.values[0]) != 0) o.*k.field.i32 = 1;
  return 0;
}

// The code of the first value in the descriptor's word set into `field`
// (converted to its type), or the set's rule for another word.
template <typename O, typename F, typename L, typename T>
int StoreCfgWord(const CfgKeywordOf<O, F, L>& k, const L& l, T& field) {
  std::int32_t code = 0;
  switch (MatchCfgWord(*k.words, l.values[0], &code)) {
    case CfgMatch::kStore:
      field = static_cast<T>(code);
      return 0;
    case CfgMatch::kKeep:
      return 0;
    case CfgMatch::kRefuse:
      break;
  }
  return RefuseLine(k, l);
}

// i32 from the descriptor's word set.
template <typename O, typename F, typename L>
int ReadWord(const CfgKeywordOf<O, F, L>& k, const L& l, O& o) {
  return StoreCfgWord(k, l, o.*k.field.i32);
}

// One or two numbers into a pair field, both read before either is stored.
// Without a second value the second field keeps its value, or takes the
// first with `fill`.
template <typename O, typename F, typename L, typename T>
int ReadCfgNumberPair(const CfgKeywordOf<O, F, L>& k, const L& l, T (&field)[2],
                      bool (*read)(const char*, T*), bool fill) {
  T v[2] = {};
  if (!read(l.values[0], &v[0])) return RefuseLine(k, l);
  v[1] = fill ? v[0] : field[1];
  if (l.count >= 2 && !read(l.values[1], &v[1])) return RefuseLine(k, l);
  field[0] = v[0];
  field[1] = v[1];
  return 0;
}

// f32x2, second := first when absent.
template <typename O, typename F, typename L>
int ReadFloatPairFilled(const CfgKeywordOf<O, F, L>& k, const L& l, O& o) {
  return ReadCfgNumberPair(k, l, o.*k.field.f32x2, CfgFloat, true);
}

// f32x2, second only when given.
template <typename O, typename F, typename L>
int ReadFloatPair(const CfgKeywordOf<O, F, L>& k, const L& l, O& o) {
  return ReadCfgNumberPair(k, l, o.*k.field.f32x2, CfgFloat, false);
}

// i32x2 integer parts, second only when given.
template <typename O, typename F, typename L>
int ReadIntPartPair(const CfgKeywordOf<O, F, L>& k, const L& l, O& o) {
  return ReadCfgNumberPair(k, l, o.*k.field.i32x2, CfgIntPart, false);
}

// f64x2, second only when given.
template <typename O, typename F, typename L>
int ReadRealPair(const CfgKeywordOf<O, F, L>& k, const L& l, O& o) {
  return ReadCfgNumberPair(k, l, o.*k.field.f64x2, CfgReal, false);
}

// i32x2 switches; without a second value the second keeps its value, or is
// cleared with `clear`.
template <typename O, typename F, typename L>
int ReadCfgSwitchPair(const CfgKeywordOf<O, F, L>& k, const L& l, O& o, bool clear) {
  std::int32_t(&field)[2] = o.*k.field.i32x2;
  field[0] = CfgSwitch(l.values[0]);
  if (l.count >= 2)
    field[1] = CfgSwitch(l.values[1]);
  else if (clear)
    field[1] = 0;
  return 0;
}

// i32x2 switches, second only when given.
template <typename O, typename F, typename L>
int ReadSwitchPair(const CfgKeywordOf<O, F, L>& k, const L& l, O& o) {
  return ReadCfgSwitchPair(k, l, o, false);
}

// i32x2 switches, second cleared when absent.
template <typename O, typename F, typename L>
int ReadSwitchPairOff(const CfgKeywordOf<O, F, L>& k, const L& l, O& o) {
  return ReadCfgSwitchPair(k, l, o, true);
}
