// The keyword table of the .cfg language: one descriptor per keyword (its
// reader, the field it fills, the values it needs and its error text), 161
// in all. The readers are shared: most keywords differ only in their field
// and their words.
#pragma once

#include <cstdint>

#include "engine/settings/cfg_options.h"
#include "engine/settings/cfg_tuning.h"

constexpr int kCfgKeywordCount = 161;

// The values of one line.
struct CfgArgs {
  const char* key;     // upper-cased, as collected
  std::int32_t count;  // at least 1
  char** values;
};

// The error texts of the keywords; each names the key.
enum class CfgError : std::uint8_t {
  kE1,            // "Error: Invalid usage of %s command"
  kE2,            // "Error: Invalid use of %s command"
  kE3,            // "Invalid usage of '%s' command"
  kE4,            // "Error: Invalid entry on %s"
  kNoLonger,      // "Error: Command %s is no longer supported"
  kNotSupported,  // "Error: Command %s is currently not supported"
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

// Where a keyword stores its values; the reader knows which member is meant.
union CfgField {
  std::nullptr_t none;
  double CfgOptions::*f64;
  float CfgOptions::*f32;
  std::int32_t CfgOptions::*i32;
  double (CfgOptions::*f64x2)[2];
  float (CfgOptions::*f32x2)[2];
  std::int32_t (CfgOptions::*i32x2)[2];
  SwitchReal CfgOptions::*switchReal;
  StationCfg (CfgOptions::*stations)[kCfgMaxMasters];
  double FixOptions::*fixF64;
  std::uint32_t FixOptions::*fixU32;
};

struct CfgKeyword;
// Converts the values into the keyword's field. 0, or -1 with the message in
// the last-error text (the parse ends).
using CfgReader = int (*)(const CfgKeyword& keyword, const CfgArgs& args, CfgOptions& options);

struct CfgKeyword {
  const char* keyword;
  CfgReader reader;
  CfgField field;
  std::int32_t minValues;   // fewer values: `error`
  CfgError error;           // also for a number missing or beyond its type
  const CfgWordSet* words;  // word-valued keywords
};

extern const CfgKeyword kCfgKeywords[kCfgKeywordCount];

// The descriptor of an upper-cased key; null for none.
const CfgKeyword* FindCfgKeyword(const char* key);
