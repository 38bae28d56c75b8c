// The keyword table of the .cfg language: one descriptor per keyword (its
// reader, the field it fills, the values it needs and its error text), 161
// in all. The descriptor and the readers by type are the keyword kit's
// (gnss/text/cfg_keyword_kit.h): most keywords differ only in their field
// and their words.
#pragma once

#include <cstdint>

#include "engine/settings/cfg_options.h"
#include "engine/settings/cfg_tuning.h"
#include "gnss/text/cfg_keyword_kit.h"

constexpr int kCfgKeywordCount = 161;

// The kinds of field only this dialect has.
union CfgOwnField {
  SwitchReal CfgOptions::*switchReal;
  StationCfg (CfgOptions::*stations)[kCfgMaxMasters];
  double FixOptions::*fixF64;
  std::uint32_t FixOptions::*fixU32;
};

using CfgField = CfgFieldOf<CfgOptions, CfgOwnField>;
using CfgKeyword = CfgKeywordOf<CfgOptions, CfgOwnField>;
using CfgReader = CfgKeyword::Reader;

extern const CfgKeyword kCfgKeywords[kCfgKeywordCount];

// The descriptor of an upper-cased key; null for none.
const CfgKeyword* FindCfgKeyword(const char* key);
