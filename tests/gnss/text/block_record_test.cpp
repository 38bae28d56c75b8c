#include "gnss/text/block_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gnss/core/last_error.h"
#include "gnss/text/name_text.h"
#include "gnss/text/scan_fields.h"
#include "tests/gnss/text/text_fixture.h"

namespace {

using text_test::MemoryFile;

// One file with every header and entry rule in it. The brace columns of the
// header candidates: " Abcdefghijklm {" has it at 15 (a header),
// "x              x{" at 16 (not one), "AAAAAAAAAAAAAAA{" at 15 without a
// blank before it (not one), "{ ..." at 0 (not one).
const char kBlockFile[] =
    "$NEWANTPROF      ; file tag\n"
    "; a comment before any block\n"
    "\n"
    "leftover text without a brace\n"
    "{ Brace: first\n"
    "AAAAAAAAAAAAAAA{ NoBlank: 1\n"
    "x              x{ TooFar: 1\n"
    "Ant {\n"
    "\tAntID:    \"Choke Ring Test\"   ; quoted, two blanks\n"
    "\tHzDist:\t0.25\n"
    "\tL1Offset: 0.1,2   -3.5\n"
    "\tCorr01:   0 1 2\n"
    "\n"
    "   ; a comment line\n"
    "\tcorr01:   5 6 7\n"
    "\tMany: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17\n"
    "}\n"
    "  Ant{ Name: inside }\n"
    " Abcdefghijklm { Name: \"WGS 84\"\n"
    "\tEnable: 1\n"
    "}   trailing text is not read\n"
    "Tail {\n"
    "\tLast: 5";

struct BlockRecordTest : ::testing::TestWithParam<bool> {
  std::unique_ptr<BlockRecord> rec = std::make_unique<BlockRecord>();
};

TEST_P(BlockRecordTest, ReadsEveryHeaderAndEntryRule) {
  const std::string text = GetParam() ? text_test::WithCrLf(kBlockFile) : std::string(kBlockFile);
  auto file = MemoryFile(text);
  ASSERT_TRUE(file);

  ASSERT_EQ(ReadBlockRecord(file.get(), rec.get()), 0);
  EXPECT_STREQ(rec->name, "Ant");
  ASSERT_EQ(rec->entry_count, 6);
  EXPECT_STREQ(rec->entries[0].keyword, "AntID:");
  ASSERT_EQ(rec->entries[0].value_count, 1);
  EXPECT_STREQ(rec->entries[0].values[0], "\"Choke`Ring`Test\"");
  EXPECT_STREQ(rec->entries[1].keyword, "HzDist:");
  EXPECT_STREQ(rec->entries[1].values[0], "0.25");  // no CR left on the last token
  EXPECT_EQ(rec->entries[2].value_count, 2);        // "0.1,2" is one token here
  EXPECT_STREQ(rec->entries[3].keyword, "Corr01:");
  EXPECT_STREQ(rec->entries[4].keyword, "corr01:");
  EXPECT_STREQ(rec->entries[5].keyword, "Many:");
  ASSERT_EQ(rec->entries[5].value_count, 15);  // 17 values written, 15 kept
  EXPECT_STREQ(rec->entries[5].values[14], "15");
  for (int i = 0; i < rec->entry_count; ++i) EXPECT_EQ(rec->entries[i].used, 0);

  // Header carrying an entry and its closing brace: a block without entries.
  ASSERT_EQ(ReadBlockRecord(file.get(), rec.get()), 0);
  EXPECT_STREQ(rec->name, "Ant{");
  EXPECT_EQ(rec->entry_count, 0);

  // Brace at column 15; the header's rest is the first entry.
  ASSERT_EQ(ReadBlockRecord(file.get(), rec.get()), 0);
  EXPECT_STREQ(rec->name, "Abcdefghijklm");
  ASSERT_EQ(rec->entry_count, 2);
  EXPECT_STREQ(rec->entries[0].keyword, "Name:");
  EXPECT_STREQ(rec->entries[0].values[0], "\"WGS`84\"");
  EXPECT_STREQ(rec->entries[1].keyword, "Enable:");

  // The last entry line has no line end: not stored.
  ASSERT_EQ(ReadBlockRecord(file.get(), rec.get()), 0);
  EXPECT_STREQ(rec->name, "Tail");
  EXPECT_EQ(rec->entry_count, 0);

  EXPECT_EQ(ReadBlockRecord(file.get(), rec.get()), -1);
}

std::string LineEndName(const ::testing::TestParamInfo<bool>& param) {
  return param.param ? "CrLf" : "Lf";
}

INSTANTIATE_TEST_SUITE_P(LineEnds, BlockRecordTest, ::testing::Values(false, true), LineEndName);

TEST_F(BlockRecordTest, GetBlockValueReturnsEachEntryOnceInOrder) {
  auto file = MemoryFile(kBlockFile);
  ASSERT_EQ(ReadBlockRecord(file.get(), rec.get()), 0);

  char name[kScanFieldSize];
  ASSERT_EQ(GetBlockValue("antid:", rec.get(), "%s", name), 1);  // keyword case ignored
  EXPECT_STREQ(name, "Choke`Ring`Test");                         // quotes gone
  BackquotesToSpaces(name);
  EXPECT_STREQ(name, "Choke Ring Test");
  EXPECT_EQ(rec->entries[0].used, 1);
  EXPECT_EQ(GetBlockValue("AntID:", rec.get(), "%s", name), -1);

  float hz = 0.0f;
  ASSERT_EQ(GetBlockValue("HzDist:", rec.get(), "%f", &hz), 1);
  EXPECT_EQ(hz, 0.25f);

  // Joined as "0.1,2 -3.5 " the comma separates fields again.
  double off[3] = {};
  ASSERT_EQ(GetBlockValue("L1OFFSET:", rec.get(), "%lf %lf %lf", &off[0], &off[1], &off[2]), 3);
  EXPECT_EQ(off[0], 0.1);
  EXPECT_EQ(off[1], 2.0);
  EXPECT_EQ(off[2], -3.5);

  double row[3] = {};
  ASSERT_EQ(GetBlockValue("Corr01:", rec.get(), "%lf %lf %lf", &row[0], &row[1], &row[2]), 3);
  EXPECT_EQ(row[2], 2.0);
  ASSERT_EQ(GetBlockValue("Corr01:", rec.get(), "%lf %lf %lf", &row[0], &row[1], &row[2]), 3);
  EXPECT_EQ(row[2], 7.0);
  EXPECT_EQ(GetBlockValue("Corr01:", rec.get(), "%lf", &row[0]), -1);

  // An unsupported conversion gives 0 and still uses the entry up.
  std::int32_t i = 0;
  EXPECT_EQ(GetBlockValue("Many:", rec.get(), "%x", &i), 0);
  EXPECT_EQ(GetBlockValue("Many:", rec.get(), "%ld", &i), -1);
  EXPECT_EQ(GetBlockValue("Missing:", rec.get(), "%ld", &i), -1);

  ASSERT_EQ(ReadBlockRecord(file.get(), rec.get()), 0);  // the empty block
  EXPECT_EQ(GetBlockValue("Name:", rec.get(), "%s", name), -1);
}

// An antenna profile as it is written back: 10 keyword lines and 32 rows.
std::string ProfileBlock(int rows) {
  std::string b =
      "Ant {\n\tAntID:    \"A\"\n\tDesc:     \"B\"\n\tSource:   \"C\"\n\tNumtests: 0\n"
      "\tDate:     \"D\"\n\tRefPoint: \"E\"\n\tHzDist:   0.0\n\tL1Offset: 0.0 0.0 0.0\n"
      "\tL2Offset: 0.0 0.0 0.0\n\tNumCorr:  " +
      std::to_string(rows) + "\n";
  for (int r = 1; r <= rows; ++r) {
    char line[64];
    std::snprintf(line, sizeof line, "\tCorr%02d:   %d.0 0.0 0.0\n", r, r);
    b += line;
  }
  return b + "}\n";
}

TEST_F(BlockRecordTest, EntryCapHoldsAWrittenProfileAndStopsBeyondIt) {
  auto file = MemoryFile(ProfileBlock(32) + ProfileBlock(45) + "Next {\n\tX: 1\n}\n");
  ASSERT_EQ(ReadBlockRecord(file.get(), rec.get()), 0);
  ASSERT_EQ(rec->entry_count, 42);
  EXPECT_STREQ(rec->entries[41].keyword, "Corr32:");

  ASSERT_EQ(ReadBlockRecord(file.get(), rec.get()), 0);
  ASSERT_EQ(rec->entry_count, kBlockMaxEntries);
  EXPECT_STREQ(rec->entries[kBlockMaxEntries - 1].keyword, "Corr38:");

  // The rest of the capped block is skipped as non-header lines.
  ASSERT_EQ(ReadBlockRecord(file.get(), rec.get()), 0);
  EXPECT_STREQ(rec->name, "Next");
  EXPECT_EQ(rec->entry_count, 1);
}

TEST_F(BlockRecordTest, LongLineRestIsDiscardedNotReadAsALine) {
  const std::string value(300, 'v');
  auto file = MemoryFile("B {\n\tLong: " + value + " Fake: 1\n\tShort: 2\n}\n");
  ASSERT_EQ(ReadBlockRecord(file.get(), rec.get()), 0);
  ASSERT_EQ(rec->entry_count, 2);
  // 254 characters read: a tab, "Long:", a blank and 247 characters of value.
  EXPECT_EQ(std::string(rec->entries[0].values[0]), std::string(247, 'v'));
  EXPECT_STREQ(rec->entries[1].keyword, "Short:");
}

std::vector<std::string> g_messages;
void CollectMessage(double time, const char* text) {
  EXPECT_EQ(time, -1.0);
  g_messages.emplace_back(text);
}

TEST_F(BlockRecordTest, OverLongIdentifiersAreRefusedNotCut) {
  const std::string keyword = "AntIDXXXXXXXXXXXXXXXXXXXXXXXXXXXX:";  // 34 characters
  g_messages.clear();
  SetMessageHook(CollectMessage);
  auto file = MemoryFile("B {\n\t" + keyword +
                         " 1\n\tKeep: 2\n}\n"
                         " Abc{defghijklmnopqrstuvwxyz0123456789 x\n");
  ASSERT_EQ(ReadBlockRecord(file.get(), rec.get()), 0);
  SetMessageHook(nullptr);
  ASSERT_EQ(rec->entry_count, 1);
  EXPECT_STREQ(rec->entries[0].keyword, "Keep:");
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_NE(g_messages[0].find(keyword), std::string::npos) << g_messages[0];

  // A block name of 36 characters: result 1, the name in the last-error text.
  ClearLastError();
  EXPECT_EQ(ReadBlockRecord(file.get(), rec.get()), 1);
  EXPECT_NE(std::string(GetLastErrorText()).find("Abc{defghijklmnopqrstuvwxyz0123456789"),
            std::string::npos);
  EXPECT_EQ(ReadBlockRecord(file.get(), rec.get()), -1);
}

}  // namespace
