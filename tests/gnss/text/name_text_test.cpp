/*
 * Checks the marks that stand for blanks in names, and the bounded copies and comparison used on
 * them. EncodeSpaces writes '*' for a blank, while DecodeSpaces accepts both '*' and the
 * backquote.
 */
#include "gnss/text/name_text.h"

#include <gtest/gtest.h>

#include <string>

#include "gnss/core/last_error.h"

namespace {

TEST(NameQuoting, BlanksRoundTripThroughConfigurationText) {
  char encoded[32];
  ASSERT_EQ(EncodeSpaces("Leica AX1202 GG", encoded, sizeof encoded), 0);
  EXPECT_STREQ(encoded, "Leica*AX1202*GG");
  DecodeSpaces(encoded);
  EXPECT_STREQ(encoded, "Leica AX1202 GG");

  char mixed[] = "a*b`c d";
  DecodeSpaces(mixed);
  EXPECT_STREQ(mixed, "a b c d");

  char quoted[] = "My`Own`Antenna*";
  ReplaceBackquotes(quoted, '_');
  EXPECT_STREQ(quoted, "My_Own_Antenna*");
  char block[] = "WGS`84";
  BackquotesToSpaces(block);
  EXPECT_STREQ(block, "WGS 84");

  char small[5];
  EXPECT_EQ(EncodeSpaces("a b c", small, sizeof small), 1);  // 5 characters need 6 bytes
  // Four characters and the terminator fill the 5 bytes exactly.
  EXPECT_EQ(EncodeSpaces("a b ", small, sizeof small), 0);
  EXPECT_STREQ(small, "a*b*");
}

TEST(CopyText, BoundedCopiesAndRefusedIdentifiers) {
  char out[8];
  // The limit of 7 leaves out the terminator, hence the 8 bytes of out.
  EXPECT_EQ(CopyBounded(out, "abcdefghij", 7), 1);
  EXPECT_STREQ(out, "abcdefg");
  EXPECT_EQ(CopyBounded(out, "abc", 7), 0);
  EXPECT_STREQ(out, "abc");

  char field[8] = "old";
  ClearLastError();
  EXPECT_EQ(CopyIdentifier(field, sizeof field, "ANTENNA1X", "Antenna"), 1);
  // An identifier that is too long empties the field: neither the old name nor a shortened one
  // remains.
  EXPECT_STREQ(field, "");
  EXPECT_STREQ(GetLastErrorText(), "Antenna ANTENNA1X is longer than 7 characters");
  EXPECT_EQ(CopyIdentifier(field, sizeof field, "ANTENNA", "Antenna"), 0);
  EXPECT_STREQ(field, "ANTENNA");

  EXPECT_EQ(EqualNoCase("Name:", "nAME:"), 1);
  EXPECT_EQ(EqualNoCase("Name:", "Name"), 0);
  EXPECT_EQ(EqualNoCase("", ""), 1);
}

}  // namespace
