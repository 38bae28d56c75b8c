// Text files that tests read back: the whole file, and lines expected in
// order in it.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace test_support {

// The file's bytes as a string; empty when it cannot be read.
std::string ReadTextFile(const std::string& path);

// Success when every piece occurs in `text`, each at or after the place of
// the one before; the failure names the first piece not found and shows the
// text.
testing::AssertionResult ContainsInOrder(const std::string& text,
                                         std::initializer_list<const char*> pieces);

}  // namespace test_support
