/*
 * Reads a whole file into memory and checks text for pieces in sequence.
 */
#include "tests/support/text_file.h"

#include <fstream>
#include <sstream>

namespace test_support {

std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  // An empty file only sets the failbit of `text`; str() is still empty.
  text << in.rdbuf();
  return text.str();
}

testing::AssertionResult ContainsInOrder(const std::string& text,
                                         std::initializer_list<const char*> pieces) {
  std::size_t at = 0;
  for (const char* piece : pieces) {
    const std::size_t found = text.find(piece, at);
    if (found == std::string::npos)
      return testing::AssertionFailure() << "missing, in order: " << piece << "\nin\n" << text;
    // The search resumes at the match, not past it: "ab" then "a" both match at 0 in "abc".
    at = found;
  }
  return testing::AssertionSuccess();
}

}  // namespace test_support
