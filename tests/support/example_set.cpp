/*
 * Loads the bundled .cfg files as texts that work from any folder and fills a host configuration
 * pointing at such a text. Both text functions share AbsoluteCfgText, which rewrites the relative
 * paths and then appends the caller's lines.
 */
#include "tests/support/example_set.h"

#include <cstdio>

#include "tests/support/text_file.h"

namespace test_support {

std::string ExampleFolder() { return std::string(TALVO_SOURCE_DIR) + "/examples"; }

namespace {

// The example .cfg file `name` with its file names made absolute.
std::string AbsoluteCfgText(const char* name, const std::string& extra) {
  static const std::string kRelative = "examples/";
  std::string folder = ExampleFolder() + "/";
  for (char& c : folder)
    if (c == ' ') c = '*';
  std::string text = ReadTextFile(ExampleFolder() + "/" + name);
  // The search resumes behind the inserted folder, which itself ends in "examples/"; resuming at
  // `at` would find that again and never end.
  for (std::size_t at = text.find(kRelative); at != std::string::npos;
       at = text.find(kRelative, at + folder.size()))
    text.replace(at, kRelative.size(), folder);
  return text + extra;
}

}  // namespace

std::string ExampleCfgText(const std::string& extra) {
  return AbsoluteCfgText("example.cfg", extra);
}

std::string ExampleLegacyCfgText(const std::string& extra) {
  return AbsoluteCfgText("example_legacy.cfg", extra);
}

talvo_config_struct ExampleHostConfig(const std::string& cfgText, const std::string& outputBase) {
  // The empty braces zero the fields not set below.
  talvo_config_struct config{};
  config.size = TALVO_CONFIG_STRUCT_SIZE;
  config.version = TALVO_CONFIG_VERSION;
  config.flags = TALVO_FLAG_CFG_TEXT | TALVO_FLAG_WRITE_FILES;
  // Only the pointer is stored, so a temporary string passed here would leave it dangling.
  config.cfgText = cfgText.c_str();
  std::snprintf(config.programDir, sizeof config.programDir, "%s", ExampleFolder().c_str());
  std::snprintf(config.outputName, sizeof config.outputName, "%s", outputBase.c_str());
  config.processingMode = TALVO_MODE_DF_CARRIER;
  config.karMode = 1;
  config.glonassMode = 1;
  return config;
}

}  // namespace test_support
