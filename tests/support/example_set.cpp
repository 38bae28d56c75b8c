#include "tests/support/example_set.h"

#include "tests/support/text_file.h"

namespace test_support {

std::string ExampleFolder() { return std::string(TALVO_SOURCE_DIR) + "/examples"; }

std::string ExampleCfgText(const std::string& extra) {
  static const std::string kRelative = "examples/";
  std::string folder = ExampleFolder() + "/";
  for (char& c : folder)
    if (c == ' ') c = '*';
  std::string text = ReadTextFile(ExampleFolder() + "/example.cfg");
  for (std::size_t at = text.find(kRelative); at != std::string::npos;
       at = text.find(kRelative, at + folder.size()))
    text.replace(at, kRelative.size(), folder);
  return text + extra;
}

}  // namespace test_support
