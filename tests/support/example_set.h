// The bundled example data set (examples/) as tests use it.
#pragma once

#include <string>

namespace test_support {

// The folder of the example set in the source tree.
std::string ExampleFolder();

// The text of examples/example.cfg with its file names made absolute (a
// blank of the folder written as '*', as .cfg files write them), so that a
// test runs from any working folder; `extra` appended.
std::string ExampleCfgText(const std::string& extra = "");

}  // namespace test_support
