// Names of the cases of a table of parameterised tests: ctest lists each
// case by the name its generator gives, and a readable one says which case
// failed without looking it up by index.
#pragma once

#include <string>

namespace test_support {

// A test name from a case's description: every character other than a
// letter or a digit becomes '_' (the only other one gtest allows).
std::string CaseName(const char* what);

}  // namespace test_support
