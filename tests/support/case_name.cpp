/*
 * Maps byte by byte, so in the C locale a two-byte UTF-8 letter gives "__".
 */
#include "tests/support/case_name.h"

#include <cctype>

namespace test_support {

std::string CaseName(const char* what) {
  std::string name;
  for (const char* p = what; *p != '\0'; ++p)
    name += (std::isalnum(static_cast<unsigned char>(*p)) != 0) ? *p : '_';
  return name;
}

}  // namespace test_support
