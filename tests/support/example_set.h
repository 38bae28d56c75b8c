// The bundled example data set (examples/) as tests use it.
#pragma once

#include <string>

#include "interface/talvo.h"

namespace test_support {

// The folder of the example set in the source tree.
std::string ExampleFolder();

// The text of examples/example.cfg with its file names made absolute (a
// blank of the folder written as '*', as .cfg files write them), so that a
// test runs from any working folder; `extra` appended.
std::string ExampleCfgText(const std::string& extra = "");
// The same for examples/example_legacy.cfg, the set in the legacy engine's
// dialect.
std::string ExampleLegacyCfgText(const std::string& extra = "");

// The example host's configuration structure on the .cfg text `cfgText`
// (which must outlive the run): dual-frequency carrier processing with KAR
// and GLONASS, the program directory examples/, output files written under
// the base name `outputBase`.
talvo_config_struct ExampleHostConfig(const std::string& cfgText, const std::string& outputBase);

}  // namespace test_support
