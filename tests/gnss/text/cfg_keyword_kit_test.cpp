// The .cfg keyword kit with a small dialect of its own: a record with a
// number, a switch pair, a word and a text field that only this dialect
// has, and a line type that counts the commands it was handed. Both real
// dialects are tested through their parsers; these cases show that the kit
// serves any record and that the loop's rules do not depend on a dialect.
#include "gnss/text/cfg_keyword_kit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gnss/core/last_error.h"
#include "gnss/text/cfg_parse_loop.h"

namespace {

struct ToyOptions {
  double mask = 10.0;
  std::int32_t pair[2] = {1, 1};
  std::int32_t mode = 0;
  char name[8] = "";
  std::int32_t list[3] = {9, 9, 9};
};

struct ToyMemory {
  int commands = 0;
};

struct ToyLine : CfgArgs {
  ToyMemory* memory;
};

union ToyOwnField {
  char (ToyOptions::*name)[8];
};

using ToyKeyword = CfgKeywordOf<ToyOptions, ToyOwnField, ToyLine>;

// The dialect's own reader: the first value, cut to the field.
int ReadToyName(const ToyKeyword& k, const ToyLine& l, ToyOptions& o) {
  char(&field)[8] = o.*k.field.own.name;
  std::strncpy(field, l.values[0], sizeof field - 1);
  field[sizeof field - 1] = '\0';
  return 0;
}

// A list of whole numbers: all or nothing, at most three.
int ReadToyList(const ToyKeyword& k, const ToyLine& l, ToyOptions& o) {
  return StoreCfgList(l.values, l.count, o.list, CfgInt) ? 0 : RefuseLine(k, l);
}

constexpr CfgWord kModes[] = {{"LOW", 1}, {"HIGH", 2}};
constexpr CfgWordSet kModeSet = MakeCfgWordSet(kModes, CfgOther::kError);

const ToyKeyword kToyKeywords[] = {
    {"MASK", ReadReal, {.f64 = &ToyOptions::mask}, 1, CfgError::kInvalidEntry, nullptr, ""},
    {"PAIR",
     ReadSwitchPairOff,
     {.i32x2 = &ToyOptions::pair},
     1,
     CfgError::kInvalidUse,
     nullptr,
     ""},
    {"MODE", ReadWord, {.i32 = &ToyOptions::mode}, 1, CfgError::kInvalidUsage, &kModeSet, ""},
    {"NAME",
     ReadToyName,
     {.own = {.name = &ToyOptions::name}},
     2,
     CfgError::kInvalidUsageQuoted,
     nullptr,
     ""},
    {"OLD", ReadRefused, {}, 1, CfgError::kNoLonger, nullptr, ""},
    {"QUIET", ReadNoEffect, {}, 1, CfgError::kInvalidEntry, nullptr, ""},
    {"LIST", ReadToyList, {}, 1, CfgError::kInvalidEntry, nullptr, ""},
};

struct Parsed {
  int result;
  ToyOptions options;
  int commands;
  std::string error;
};

Parsed ParseToy(const char* text) {
  Parsed p{};
  ToyMemory memory;
  ClearLastError();
  CfgSource source;
  p.result = source.Open(nullptr, text);
  if (p.result == 0) {
    CfgLineReader lines = source.Lines();
    p.result = ReadCfgCommands(lines, source.name(), kToyKeywords,
                               [&](const ToyKeyword& k, const CfgArgs& args) {
                                 ++memory.commands;
                                 return k.reader(k, ToyLine{args, &memory}, p.options);
                               });
  }
  p.commands = memory.commands;
  p.error = GetLastErrorText();
  return p;
}

TEST(CfgKeywordKit, ReadsAToyDialectsRecord) {
  // Blank, comment and GPS/INS lines are skipped; keys are upper-cased.
  const Parsed p = ParseToy(
      "; a comment\n"
      "\n"
      "mask = 15.5\n"
      "PAIR = ON\n"
      "MODE = high ; trailing comment\n"
      "NAME = abcdefghij, second\n"
      "QUIET = anything\n"
      "ins_type = 1\n");
  ASSERT_EQ(p.result, 0) << p.error;
  EXPECT_EQ(p.options.mask, 15.5);
  EXPECT_EQ(p.options.pair[0], 1);
  EXPECT_EQ(p.options.pair[1], 0);  // cleared: no second value
  EXPECT_EQ(p.options.mode, 2);
  EXPECT_STREQ(p.options.name, "abcdefg");
  EXPECT_EQ(p.commands, 5);  // the INS line reaches no reader
  EXPECT_TRUE(IsCfgNoEffect(kToyKeywords[5]));
  EXPECT_FALSE(IsCfgNoEffect(kToyKeywords[0]));
}

TEST(CfgKeywordKit, FailingLinesEndTheParseWithTheirText) {
  struct Case {
    const char* text;
    const char* error;
    double mask;  // what the lines before the failing one set
  };
  const Case cases[] = {
      {"", "Error: No data in configuration string or file", 10.0},
      {"MASK = 5\nMASK = abc\n", "Error: Invalid entry on MASK", 5.0},
      {"MASK = 1e999\n", "Error: Invalid entry on MASK", 10.0},
      {"MODE = MIDDLE\n", "Error: Invalid usage of MODE command", 10.0},
      {"NAME = one\n", "Invalid usage of 'NAME' command", 10.0},
      {"OLD = 1\n", "Error: Command OLD is no longer supported", 10.0},
      {"MASK = 3\nMASK =\n", "Error: Not enough arguments for MASK in (configuration text)", 3.0},
      {"mask 3\n", "Error: Not enough arguments for MASK3 in (configuration text)", 10.0},
      {"MASKS = 3\n", "Error: Command type MASKS unknown in config file (configuration text)",
       10.0},
  };
  for (const Case& c : cases) {
    const Parsed p = ParseToy(c.text);
    EXPECT_EQ(p.result, -1) << c.text;
    EXPECT_EQ(p.error, c.error) << c.text;
    EXPECT_EQ(p.options.mask, c.mask) << c.text;
  }
}

TEST(CfgKeywordKit, ListsAreReadWholeOrNotAtAll) {
  const struct {
    const char* text;
    int result;
    std::int32_t list[3];
  } cases[] = {
      {"LIST = 1 2\n", 0, {1, 2, 9}},              // the entries behind keep theirs
      {"LIST = 1 2 3 4\n", 0, {1, 2, 3}},          // values beyond the list are not read
      {"LIST = 1 2 x\n", -1, {9, 9, 9}},           // a bad value stores none
      {"LIST = 4\nLIST = 5 6.5\n", 0, {5, 6, 9}},  // whole numbers: digits read
  };
  for (const auto& c : cases) {
    const Parsed p = ParseToy(c.text);
    EXPECT_EQ(p.result, c.result) << c.text;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.options.list[i], c.list[i]) << c.text << " " << i;
  }
}

TEST(CfgKeywordKit, ErrorTextsNameTheKey) {
  const struct {
    CfgError error;
    const char* text;
  } cases[] = {
      {CfgError::kInvalidUsage, "Error: Invalid usage of KEY command"},
      {CfgError::kInvalidUse, "Error: Invalid use of KEY command"},
      {CfgError::kInvalidUsageQuoted, "Invalid usage of 'KEY' command"},
      {CfgError::kInvalidEntry, "Error: Invalid entry on KEY"},
      {CfgError::kNoLonger, "Error: Command KEY is no longer supported"},
      {CfgError::kNotSupported, "Error: Command KEY is currently not supported"},
  };
  for (const auto& c : cases) {
    ClearLastError();
    EXPECT_EQ(RefuseCfg(c.error, "KEY"), -1);
    EXPECT_STREQ(GetLastErrorText(), c.text);
  }
}

TEST(CfgKeywordKit, AFileThatDoesNotOpenIsNamed) {
  ClearLastError();
  CfgSource source;
  EXPECT_EQ(source.Open("/nonexistent-folder/none.cfg", "MASK = 1\n"), -1);
  EXPECT_STREQ(GetLastErrorText(), "Error: Unable to open /nonexistent-folder/none.cfg");
}

}  // namespace
