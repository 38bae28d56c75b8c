// The keyword table of the legacy .cfg dialect: one descriptor per keyword
// (its reading, the field it fills, the values it needs and the message of
// a line that fails), 161 in all: 116 that set options and 45 accepted
// without effect. The readings are shared (cfg_readers.cpp); the keywords
// with rules of their own have a reader each (cfg_command_readers.cpp).
#pragma once

#include <cstdint>

#include "legacy/config/cfg_options.h"

constexpr int kLegacyKeywordCount = 161;

// What the reader remembers between the lines of one text: the last
// accepted TIMERANGE line and how many KAR_USE_DIST lines were accepted.
struct cfg_parse_memory {
  std::int32_t time_range_kind;  // 0 none, 1 ALL, 2 RANGE
  double time_range[2];          // s of week: first and second time
  std::int32_t kar_use_dist_lines;
};

// The values of one line.
struct cfg_line {
  const char* key;     // upper-cased, as collected
  std::int32_t count;  // at least 1
  char** values;       // into the line's split copy, which readers may change
  cfg_parse_memory* memory;
};

// The messages of a failing line that name the key.
enum class cfg_message : std::uint8_t {
  invalid_entry,  // "Error: Invalid entry on %s"
  invalid_usage,  // "Error: Invalid usage of %s command"
  invalid_use,    // "Error: Invalid use of %s command"
};

// Puts the message with the key into the last-error text. Result -1.
int refuse_line(cfg_message message, const char* key);

// A word of a word-valued keyword and the code it stores (compared without
// regard to case: every word is upper case and at most 40 characters, so an
// upper-cased value matches it exactly when the value matches it in any case).
struct cfg_word {
  const char* word;
  std::int32_t code;
};

enum class cfg_other_word : std::uint8_t {
  refuse,  // any other word fails the line with the keyword's message
  code,    // any other word stores `other_code`
  keep,    // any other word leaves the field as it was
};

struct cfg_word_set {
  const cfg_word* words;
  int count;
  cfg_other_word other;
  std::int32_t other_code;
};

// Where a keyword stores its values; its reading knows which member is meant.
union cfg_field {
  std::nullptr_t none;
  double cfg_options::*f64;
  float cfg_options::*f32;
  std::int32_t cfg_options::*i32;
  double (cfg_options::*f64x2)[2];
  float (cfg_options::*f32x2)[2];
  std::int32_t (cfg_options::*i32x2)[2];
  char (cfg_options::*file)[kLegacyFileNameSize];
  switch_value cfg_options::*switch_number;
  station_position cfg_options::*station;
};

struct cfg_keyword;
// Reads the values of a line into the keyword's field. 0, or -1 with the
// message in the last-error text (the parse ends).
using cfg_reader = int (*)(const cfg_keyword& keyword, const cfg_line& line, cfg_options& options);

struct cfg_keyword {
  const char* keyword;
  cfg_reader reader;
  cfg_field field;
  std::int32_t min_values;    // fewer values fail with `message`
  cfg_message message;        // also for a number missing or beyond its field
  const cfg_word_set* words;  // word-valued keywords
  const char* extension;      // file names: the default extension ("" none)
};

extern const cfg_keyword kLegacyKeywords[kLegacyKeywordCount];

// The descriptor of an upper-cased key, compared exactly; null for none.
const cfg_keyword* find_keyword(const char* key);
