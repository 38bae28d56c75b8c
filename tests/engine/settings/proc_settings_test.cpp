// Translation of the host's mode words into the settings block.
#include <gtest/gtest.h>

#include "engine/settings/proc_settings.h"
#include "gnss/core/last_error.h"

namespace {

talvo_config_struct Modes(std::uint32_t processing, std::uint32_t staticMode, std::uint32_t kar,
                          std::uint32_t glonass) {
  talvo_config_struct config{};
  config.processingMode = processing;
  config.staticMode = staticMode;
  config.karMode = kar;
  config.glonassMode = glonass;
  return config;
}

TEST(SetProcessingMode, AcceptedModeWords) {
  const struct {
    std::uint32_t processing, staticMode, kar, glonass;
    // codeOnly, dualFrequency, usePCode, l2Ambiguity, occupationMode, fixedStatic, karMode
    std::uint32_t expected[7];
  } cases[] = {
      {0, 0, 1, 0, {1, 0, 0, 0, 0, 0, 0}},  // code only forces KAR off
      {1, 0, 1, 0, {0, 0, 0, 0, 0, 0, 2}},  // KAR word 1 -> settings mode 2
      {1, 1, 2, 1, {0, 0, 0, 0, 0, 1, 3}},  // KAR word 2 -> 3; fixed static on
      {1, 0, 3, 0, {0, 0, 0, 0, 0, 0, 0}},  // any other KAR word turns KAR off
      {2, 0, 2, 0, {0, 1, 1, 1, 0, 0, 3}},  // dual frequency: three words
      {3, 0, 0, 5, {0, 0, 0, 0, 1, 0, 0}},  // occupation mode; GLONASS word copied
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "modes " << c.processing << "/" << c.staticMode << "/" << c.kar);
    ProcSettings settings{};
    settings.fixedStatic = 1;  // static mode 0 clears it
    ClearLastError();
    ASSERT_EQ(SetProcessingMode(Modes(c.processing, c.staticMode, c.kar, c.glonass), settings), 0);
    EXPECT_STREQ(GetLastErrorText(), "");
    const std::uint32_t got[7] = {
        settings.codeOnly,       settings.dualFrequency, settings.usePCode, settings.l2Ambiguity,
        settings.occupationMode, settings.fixedStatic,   settings.karMode};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(got[i], c.expected[i]) << "word " << i;
    EXPECT_EQ(settings.useGlonass, c.glonass);
    EXPECT_EQ(settings.ionoModel, 0u);
  }
}

TEST(SetProcessingMode, RefusedModeWords) {
  const struct {
    std::uint32_t processing, staticMode;
    const char* text;
  } cases[] = {
      {4, 0, "DGPS not longer supported--use Code-Only"},
      {5, 0, "This is an invalid/unsupported processing mode"},
      {0xFFFFFFFFu, 0, "This is an invalid/unsupported processing mode"},
      {0, 1,
       "Fixed static solution cannnot be used with code-only processing (no carrier phase "
       "available)"},
      {1, 2, "This DLL does not support the quick static processing"},
      {2, 3, "Error: invalid/unsupported static processing mode"},
  };
  for (const auto& c : cases) {
    ProcSettings settings{};
    EXPECT_EQ(SetProcessingMode(Modes(c.processing, c.staticMode, 1, 0), settings), 1);
    EXPECT_STREQ(GetLastErrorText(), c.text) << c.processing << "/" << c.staticMode;
  }
}

}  // namespace
