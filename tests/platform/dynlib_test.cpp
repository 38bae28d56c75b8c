/*
 * Checks the stripping of decorated names on a table, then the same fallback through an opened
 * library, then a failed open.
 */
#include "platform/dynlib.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NameCase {
  const char* decorated;
  const char* plain;
};

TEST(DynLib, PlainNamesOfDecoratedSymbols) {
  const NameCase cases[] = {
      {"_InitializeGps@4", "InitializeGps"},
      {"_ProcessAllEpochs@0", "ProcessAllEpochs"},
      {"_GetLastErrorString@4", "GetLastErrorString"},
      {"InitializeGps", "InitializeGps"},
      {"_name", "name"},
      {"mail@host", "mail@host"},  // not a stdcall suffix: kept
  };
  for (const NameCase& c : cases)
    EXPECT_EQ(platform::PlainSymbolName(c.decorated), c.plain) << c.decorated;
}

TEST(DynLib, LoadsAndFallsBackToThePlainName) {
  platform::DynLib lib;
  // The C library is always present and exports "strlen".
  ASSERT_TRUE(lib.Open("libc.so.6")) << lib.Error();
  EXPECT_NE(lib.Symbol("strlen"), nullptr);
  // The C library exports no symbol by this decorated name, so a non-null result can only come
  // from a second lookup under "strlen".
  EXPECT_NE(lib.Symbol("_strlen@4"), nullptr);
  EXPECT_EQ(lib.Symbol("_NoSuchFunction@8"), nullptr);
  lib.Close();
  EXPECT_FALSE(lib.IsOpen());
  lib.Close();  // a second release does nothing
  // After Close a name that was found before must give null, not an address from the released
  // library.
  EXPECT_EQ(lib.Symbol("strlen"), nullptr);
}

TEST(DynLib, MissingFileReportsTheLoaderText) {
  platform::DynLib lib;
  EXPECT_FALSE(lib.Open("/nonexistent/libnothing.so"));
  EXPECT_FALSE(lib.Error().empty());
}

}  // namespace
