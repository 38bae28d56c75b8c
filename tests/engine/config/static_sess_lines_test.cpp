// STATICSESS lines: the values with and without their packed options, the
// FIX_ lines for the legacy engine and the count before a parse.
#include "engine/config/static_sess_lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/settings/fix_options.h"
#include "tests/engine/config/cfg_test_support.h"

namespace {

// Packed options written by hand: mode 2 (USER), cube 1 0.25f (0x3E800000),
// cube 2 0.75f (0x3F400000), L2 noise 2, ionosphere distance 8.0f
// (0x41000000), extra 1, refine 1, strict 0 and 1, extra 0xFF (-1), each f32
// little-endian. Sum of the 19 bytes: 2 + 0x80 + 0x3E + 0x40 + 0x3F + 2 + 0x41
// + 1 + 1 + 1 + 0xFF = 644 = 0x0284; length 19 = 0x0013.
const char kBlock[] = "00130284020000803E0000403F020000004101010001FF";
const char kBadSum[] = "00130285020000803E0000403F020000004101010001FF";
const char kShort[] = "00120284020000803E0000403F020000004101010001";

// The values of a line, kept alive for the char* array.
struct Values {
  explicit Values(std::vector<std::string> v) : texts(std::move(v)) {
    for (std::string& t : texts) pointers.push_back(t.data());
  }
  std::int32_t Count() const { return static_cast<std::int32_t>(pointers.size()); }
  std::vector<std::string> texts;
  std::vector<char*> pointers;
};

FixOptions InForce() {
  FixOptions f;
  InitFixOptions(&f);
  f.refine = 1;
  return f;
}

TEST(DecodeStaticSess, TakesItsOwnBlockOnlyWhenItIsWhole) {
  const FixOptions in_force = InForce();
  struct Case {
    std::vector<std::string> values;
    bool own;  // the record holds the block's options
  };
  const std::vector<std::string> head = {"Pillar`A", "1.5", "7", "600000", "3000", "0", "2"};
  auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> v = head;
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
  };
  const Case cases[] = {
      {with({"0", kBlock}), true},   {with({"0", "0013028402"}), false},
      {with({"0", kBadSum}), false}, {with({"0", kShort}), false},
      {with({"1", kBlock}), false},  {with({"0"}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values.back());
    Values v(c.values);
    StaticSessRec r;
    ASSERT_EQ(DecodeStaticSess(v.Count(), v.pointers.data(), in_force, &r), 0);
    EXPECT_EQ(r.valid, 1u);
    EXPECT_STREQ(r.name, "Pillar A");
    EXPECT_EQ(r.antennaHeight, 1.5);
    EXPECT_EQ(r.value, 7);
    EXPECT_EQ(r.start, 600000.0);
    EXPECT_EQ(r.end, 3000.0);
    EXPECT_EQ(r.timeKind, 0);
    EXPECT_EQ(r.useMode, 2);
    if (c.own) {
      EXPECT_EQ(r.options.cubeMode, 2u);
      EXPECT_EQ(r.options.cube1, 0.25);
      EXPECT_EQ(r.options.cube2, 0.75);
      EXPECT_EQ(r.options.l2Noise, 2u);
      EXPECT_EQ(r.options.ionoDist, 8.0);
      EXPECT_EQ(r.options.extra1, 1u);
      EXPECT_EQ(r.options.refine, 1u);
      EXPECT_EQ(r.options.strict1, 0u);
      EXPECT_EQ(r.options.strict2, 1u);
      EXPECT_EQ(r.options.extra2, 0xFFFFFFFFu);  // sign-extended byte
    } else {
      EXPECT_EQ(r.options.cubeMode, in_force.cubeMode);
      EXPECT_EQ(r.options.refine, 1u);
      EXPECT_EQ(r.options.cube2, 1.5);
    }
  }
  // Seven values leave the record untouched.
  Values seven({"S", "1", "0", "1", "2", "0", "1"});
  StaticSessRec r{};
  r.value = 42;
  EXPECT_EQ(DecodeStaticSess(seven.Count(), seven.pointers.data(), in_force, &r), 1);
  EXPECT_EQ(r.value, 42);
  EXPECT_EQ(r.valid, 0u);
}

TEST(WriteFixCfgLines, WritesTheLegacyLinesExactly) {
  FixOptions f;
  InitFixOptions(&f);
  char text[512];
  ASSERT_EQ(WriteFixCfgLines(text, sizeof text, f, -1), 0);
  EXPECT_STREQ(text,
               "FIX_CUBE = AUTOREDUCE 0.500 1.500 -1   ; Fixed solution search area options\n"
               "FIX_L2_NOISE = AUTO -1        ; Fixed solution L2 noise model\n"
               "FIX_IONO_DIST = 5.000 -1    ; Distance for switching to Iono model for AUTO L2 "
               "noise\n"
               "FIX_REFINE  = OFF            ; Refine L1/L2 fixed solution\n"
               "FIX_STRICT  = OFF OFF         ; Stricter RMS and reliability tolerances\n");

  // Other words, and the lines read back into the same options.
  f.cubeMode = 2;
  f.cube1 = 0.25;
  f.cube2 = 2.125;
  f.l2Noise = 2;
  f.ionoDist = 12.5;
  f.refine = 1;
  f.strict2 = 1;
  ASSERT_EQ(WriteFixCfgLines(text, sizeof text, f, 0), 0);
  EXPECT_NE(std::string(text).find("FIX_CUBE = USER 0.250 2.125 0   ;"), std::string::npos);
  EXPECT_NE(std::string(text).find("FIX_L2_NOISE = IONO 0        ;"), std::string::npos);
  EXPECT_NE(std::string(text).find("FIX_STRICT  = OFF ON         ;"), std::string::npos);
  const auto p = cfg_test::ParseText(text);
  ASSERT_EQ(p.result, 0) << p.error;
  const FixOptions& back = p.options->fixOptions;
  EXPECT_EQ(back.cubeMode, 2u);
  EXPECT_EQ(back.cube1, 0.25);
  EXPECT_EQ(back.cube2, 2.125);
  EXPECT_EQ(back.l2Noise, 2u);
  EXPECT_EQ(back.ionoDist, 12.5);
  EXPECT_EQ(back.refine, 1u);
  EXPECT_EQ(back.strict1, 0u);
  EXPECT_EQ(back.strict2, 1u);

  f.cubeMode = 7;  // any other code is written NORMAL
  f.l2Noise = 9;
  ASSERT_EQ(WriteFixCfgLines(text, sizeof text, f, 0), 0);
  EXPECT_EQ(std::string(text).rfind("FIX_CUBE = NORMAL", 0), 0u);
  EXPECT_NE(std::string(text).find("FIX_L2_NOISE = NORMAL"), std::string::npos);

  char small[100] = "old";
  EXPECT_EQ(WriteFixCfgLines(small, sizeof small, f, 0), 1);
  EXPECT_STREQ(small, "");
}

TEST(CountStaticSess, CountsLinesOfEightValuesInTextAndFile) {
  const char text[] =
      "staticsess = A 1 0 1 2 0 1 1\n"
      "STATICSESS = B 1 0 1 2 0 1\n"  // 7 values
      "; STATICSESS = C 1 0 1 2 0 1 1\n"
      "STATIC SESS = D 1 0 1 2 0 1 1 0 x\r\n";
  EXPECT_EQ(CountStaticSessLines(text), 2);
  EXPECT_EQ(CountStaticSessLines(""), 0);

  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::fputs(text, file);
  EXPECT_EQ(CountStaticSessFile(file), 2);
  EXPECT_EQ(std::ftell(file), 0L);  // left at its start for the parse
  std::fclose(file);
}

}  // namespace
