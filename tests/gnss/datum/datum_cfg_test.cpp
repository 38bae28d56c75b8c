// The datum lines of the configuration text, and the naming of conversions.
#include "gnss/datum/datum_cfg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The braces zero the whole record first, so the input-datum fields stay empty and their flags 0
// until a test sets them. Each snprintf is bounded by the size of its field, which keeps the name
// terminated.
DatumCfgRecord Record(const char* datum, int automatic, const char* conversion) {
  DatumCfgRecord r{};
  std::snprintf(r.datum_name, sizeof r.datum_name, "%s", datum);
  r.conversion_auto = automatic;
  std::snprintf(r.conversion_name, sizeof r.conversion_name, "%s", conversion);
  return r;
}

TEST(WriteDatumCfg, ProcessingDatumAsInputDatum) {
  DatumCfgRecord r = Record("LOCAL", 0, "WGS84 to LOCAL (grid fit)");
  r.input_is_processing = 1;
  char text[256];
  ASSERT_EQ(WriteDatumCfg(text, sizeof text, r), 0);
  // The input datum name was left empty, so the LOCAL in the second line comes from datum_name.
  // That line says AUTO although conversion_auto is 0, because the flag governs the DATUM line
  // alone.
  EXPECT_STREQ(text,
               "DATUM = LOCAL WGS84*to*LOCAL*(grid*fit)         ;  Processing Datum\n"
               "INPDATUM = ON LOCAL AUTO   ;  Input Datum (ON=Use processing datum)\n");
}

TEST(WriteDatumCfg, SeparateInputDatum) {
  // The conversion name is set on purpose: with conversion_auto at 1 the text must show AUTO and
  // not this name.
  DatumCfgRecord r = Record("WGS84", 1, "ignored");
  std::snprintf(r.input_datum_name, sizeof r.input_datum_name, "%s", "LOCAL");
  std::snprintf(r.input_conversion_name, sizeof r.input_conversion_name, "%s",
                "LOCAL to WGS84 (7PARAM)");
  char text[256];
  ASSERT_EQ(WriteDatumCfg(text, sizeof text, r), 0);
  EXPECT_STREQ(text,
               "DATUM = WGS84 AUTO         ;  Processing Datum\n"
               "INPDATUM = OFF LOCAL LOCAL*to*WGS84*(7PARAM)    ;  Input Datum (OFF=Use input "
               "datum)\n");
  // input_conversion_name still holds its text here, so the check shows that the flag wins over a
  // name that is present.
  r.input_conversion_auto = 1;
  ASSERT_EQ(WriteDatumCfg(text, sizeof text, r), 0);
  EXPECT_NE(std::string(text).find("INPDATUM = OFF LOCAL AUTO    ;"), std::string::npos);
}

// The legacy dialect splits values at blanks and reads '*' back as a blank,
// so a datum name with blanks goes into the DATUM line with '*' in their
// place; the INPDATUM line, which that dialect does not read, keeps them.
TEST(WriteDatumCfg, BlanksOfTheDatumNameAreWrittenAsStars) {
  DatumCfgRecord r = Record("Test Datum", 0, "WGS84 to Test Datum (zero)");
  r.input_is_processing = 1;
  char text[256];
  ASSERT_EQ(WriteDatumCfg(text, sizeof text, r), 0);
  EXPECT_STREQ(text,
               "DATUM = Test*Datum WGS84*to*Test*Datum*(zero)         ;  Processing Datum\n"
               "INPDATUM = ON Test Datum AUTO   ;  Input Datum (ON=Use processing datum)\n");
  // The longest name (31 characters) still fits.
  r = Record("A B C D E F G H I J K L M N O P", 1, "");
  r.input_is_processing = 1;
  ASSERT_EQ(WriteDatumCfg(text, sizeof text, r), 0);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. 16 letters and 15 blanks give the 31 characters.
  EXPECT_EQ(std::string(text).rfind("DATUM = A*B*C*D*E*F*G*H*I*J*K*L*M*N*O*P AUTO ", 0), 0u)
      << text;
}

TEST(WriteDatumCfg, TooSmallBufferIsRefused) {
  DatumCfgRecord r = Record("WGS84", 1, "");
  r.input_is_processing = 1;
  // The DATUM line alone takes 47 characters and would fit, but both lines together do not. The
  // empty text checked below shows that no half-written configuration is left behind.
  char text[60];
  EXPECT_EQ(WriteDatumCfg(text, sizeof text, r), 1);
  EXPECT_STREQ(text, "");
}

TEST(ConversionNames, TypeNamesAndMatching) {
  const struct {
    std::int32_t type;
    const char* name;
  } types[] = {{1, "NADCON"},   {2, "COMBINED"},      {4, "3PARAM"},
               {100, "7PARAM"}, {116, "7PRM+ROTVEL"}, {3, "UNKNOWN"}};
  for (const auto& t : types) {
    EXPECT_STREQ(GetConversionTypeName(t.type), t.name);
    char text[16];
    GetConversionTypeName(t.type, text, sizeof text);
    EXPECT_STREQ(text, t.name);
  }

  ConvertRecord c{};
  std::snprintf(c.From, sizeof c.From, "%s", "NAD27");
  std::snprintf(c.To, sizeof c.To, "%s", "NAD83");
  std::snprintf(c.Info, sizeof c.Info, "%s", "CONUS");
  ASSERT_EQ(MakeConversionNames(&c), 0);
  EXPECT_STREQ(c.forward_name, "NAD27 to NAD83 (CONUS)");
  EXPECT_STREQ(c.reverse_name, "NAD83 to NAD27 (CONUS)");
  // The result is 1 for a match in the forward direction, 2 for the reverse and 0 for none, and
  // case is ignored. A null name matches anything: with only NAD27 as target, forward fails
  // because To is NAD83, so 2 comes back. With both null, forward is taken first.
  EXPECT_EQ(MatchConversion(&c, "nad27", "NAD83"), 1);
  EXPECT_EQ(MatchConversion(&c, "NAD83", "nad27"), 2);
  EXPECT_EQ(MatchConversion(&c, nullptr, "NAD27"), 2);
  EXPECT_EQ(MatchConversion(&c, nullptr, nullptr), 1);
  EXPECT_EQ(MatchConversion(&c, "NAD27", "WGS84"), 0);

  // Exactly 63 characters fit; one more is refused, not cut.
  std::snprintf(c.Info, sizeof c.Info, "%s", "I234567890123456789012345678901");  // 31
  std::snprintf(c.From, sizeof c.From, "%s", "F2345678901234");                   // 14
  std::snprintf(c.To, sizeof c.To, "%s", "T2345678901");                          // 11
  ASSERT_EQ(MakeConversionNames(&c), 0);                   // 14 + 4 + 11 + 2 + 31 + 1 = 63
  std::snprintf(c.To, sizeof c.To, "%s", "T23456789012");  // 12
  EXPECT_EQ(MakeConversionNames(&c), 1);                   // 64
  // The previous call had left a valid 63-character name here, so the empty string proves that a
  // refusal clears the old name.
  EXPECT_STREQ(c.forward_name, "");
}

}  // namespace
