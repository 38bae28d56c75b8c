// Parsing a configuration text in the tests: a fresh options record on the
// heap (it is large), the parser's result and the last-error text.
#pragma once

#include <memory>
#include <string>

#include "engine/config/cfg_parser.h"
#include "engine/settings/cfg_options.h"
#include "gnss/core/last_error.h"

namespace cfg_test {

struct Parsed {
  int result = 0;
  std::string error;
  std::unique_ptr<CfgOptions> options;
};

inline std::unique_ptr<CfgOptions> Defaults() {
  auto options = std::make_unique<CfgOptions>();
  InitCfgOptions(*options);
  return options;
}

inline Parsed ParseFile(const char* file_name, const char* text) {
  Parsed p;
  p.options = Defaults();
  ClearLastError();
  p.result = ParseCfg(*p.options, file_name, text);
  p.error = GetLastErrorText();
  return p;
}

inline Parsed ParseText(const std::string& text) { return ParseFile(nullptr, text.c_str()); }

}  // namespace cfg_test
