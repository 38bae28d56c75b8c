// The keyword table of the legacy .cfg dialect: one descriptor per keyword
// (its reading, the field it fills, the values it needs and the message of
// a line that fails), 161 in all: 116 that set options and 45 accepted
// without effect. The descriptor and the readings by type are the keyword
// kit's (gnss/text/cfg_keyword_kit.h); the readings of this dialect's own
// fields are in cfg_readers.cpp, and the keywords with rules of their own
// have a reader each (cfg_command_readers.cpp, cfg_filter_readers.cpp).
#pragma once

#include <cstdint>

#include "gnss/text/cfg_keyword_kit.h"
#include "legacy/config/cfg_options.h"

constexpr int kLegacyKeywordCount = 161;

// What the reader remembers between the lines of one text: the last
// accepted TIMERANGE line and how many KAR_USE_DIST lines were accepted.
struct cfg_parse_memory {
  std::int32_t time_range_kind;  // 0 none, 1 ALL, 2 RANGE
  double time_range[2];          // s of week: first and second time
  std::int32_t kar_use_dist_lines;
};

// The values of one line and what the reader remembers between lines.
struct cfg_line : CfgArgs {
  cfg_parse_memory* memory;
};

// The kinds of field only this dialect has.
union cfg_own_field {
  char (cfg_options::*file)[kLegacyFileNameSize];
  switch_value cfg_options::*switch_number;
  station_position cfg_options::*station;
};

using cfg_field = CfgFieldOf<cfg_options, cfg_own_field>;
using cfg_keyword = CfgKeywordOf<cfg_options, cfg_own_field, cfg_line>;
using cfg_reader = cfg_keyword::Reader;

extern const cfg_keyword kLegacyKeywords[kLegacyKeywordCount];

// The descriptor of an upper-cased key, compared exactly; null for none.
const cfg_keyword* find_keyword(const char* key);
