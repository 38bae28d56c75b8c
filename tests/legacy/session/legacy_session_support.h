// What the legacy session tests share: a program folder with datum files
// written for this project, an output folder, and configuration structures
// that carry a .cfg text.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "interface/talvo.h"
#include "legacy/context/legacy_context.h"
#include "tests/support/temp_dir.h"

namespace legacy_test {

// WGS84; ED50 on the international ellipsoid with a three-parameter
// conversion from WGS84; NAD83 on GRS80 reached only through a NADCON grid;
// LOST whose ellipse is missing; ALONE with no conversion from WGS84.
inline constexpr const char* kDatumFile =
    "Ellipse {\n Name: WGS84\n a: 6378137.0\n f: 298.257223563\n}\n"
    "Ellipse {\n Name: INTL\n a: 6378388.0\n f: 297.0\n}\n"
    "Ellipse {\n Name: GRS80\n a: 6378137.0\n f: 298.257222101\n}\n"
    "Datum {\n Name: WGS84\n EllName: WGS84\n}\n"
    "Datum {\n Name: ED50\n EllName: INTL\n}\n"
    "Datum {\n Name: NAD83\n EllName: GRS80\n}\n"
    "Datum {\n Name: LOST\n EllName: NOSUCH\n}\n"
    "Datum {\n Name: ALONE\n EllName: WGS84\n}\n"
    "Convert {\n From: WGS84\n To: ED50\n Type: 3PARAM\n Offset: 87 98 121\n}\n"
    "Convert {\n From: WGS84\n To: NAD83\n Type: NADCON\n NadconFile: conus\n}\n";

// Two stations 47 15 N, 8 30 E, about 100 m apart.
inline constexpr const char* kStations =
    "MASTER_FILE = master.rvx\nREMOTE_FILE = remote.rvx\n"
    "MASTER_POS = 47 15 0 8 30 0 420.0 1.5\nREMOTE_POS = 47 15 3 8 30 2 421.0 1.8\n";

struct Folders {
  Folders() : program("legacy_program"), output("legacy_output") {
    program.Write("Manufact.dtm", kDatumFile);
  }
  test_support::TempDir program;
  test_support::TempDir output;
};

// A text-mode structure: .cfg text `text` (kept by the caller), output
// files under base `base` when `write_files`, the program folder given.
inline talvo_config_struct TextConfig(const std::string& text, const std::string& program_dir,
                                      const std::string& base, bool write_files,
                                      std::uint32_t mode = TALVO_MODE_SF_CARRIER,
                                      std::uint32_t static_mode = TALVO_STATIC_NONE) {
  talvo_config_struct config{};
  config.size = TALVO_CONFIG_STRUCT_SIZE;
  config.version = TALVO_CONFIG_VERSION;
  config.flags = TALVO_FLAG_CFG_TEXT | (write_files ? TALVO_FLAG_WRITE_FILES : 0u);
  config.cfgText = text.c_str();
  config.processingMode = mode;
  config.staticMode = static_mode;
  std::snprintf(config.programDir, sizeof config.programDir, "%s", program_dir.c_str());
  std::snprintf(config.outputName, sizeof config.outputName, "%s", base.c_str());
  return config;
}

// A run context of a test's own (large: on the heap).
inline std::unique_ptr<LegacyContext> NewContext() {
  return std::make_unique<LegacyContext>(nullptr);
}

}  // namespace legacy_test
