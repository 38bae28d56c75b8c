// Reading legacy configuration texts in the tests: a fresh options record on
// the heap (it is large), filled by default_options, the reader's result and
// the last-error text; and the check that a record holds every default.
#pragma once

#include <iterator>
#include <memory>
#include <string>

#include "gnss/core/last_error.h"
#include "legacy/config/cfg_options.h"
#include "legacy/config/parse_config.h"

namespace legacy_cfg_test {

// The 45 keywords accepted without effect.
inline constexpr const char* kIgnored[] = {
    "USER_DATUM",       "AUTO_DOP_SD",   "GLONASS",          "GPSPACE_FREQ",
    "CLOCK_FILE",       "SLIM_FILE",     "USESLIM",          "KAR_IGNORE_POSSD",
    "BOTH_DIR",         "PROCESS_MODE",  "REMOTE_TYPE",      "GRID",
    "MASTER_HGT",       "INPDATUM",      "RTS_ONOFF",        "RTS_OVERLAP",
    "RTS_TIMECONSTANT", "RTS_TIMESPAN",  "RTS_TIMESPANINIT", "RTS_INTERVAL",
    "POSPROC_FILE",     "POSPROC_TIME",  "WRITE_SLIP_MSG",   "STATIC_SLIP_TOL",
    "SAVE_AMB",         "FIX_AUTO",      "SPLIT_SS",         "FIX_INTERVAL",
    "STATICSESS",       "DETAILED_SUM",  "DYNAMICS",         "KAR_USE_FAR",
    "SP_PROC_MODE",     "SP_CA_VALUES",  "SP_AVG_STATIC",    "SP_SF_IONO",
    "SP_OTH_ERRORS",    "SP_P1_OVER_CA", "SP_CLK_MODE",      "WRITE_CMB",
    "CMB_REJ",          "USE_PCODE",     "STD_MODE",         "STD_REF",
    "STD_SIGMA"};
static_assert(std::size(kIgnored) == 45);

struct Parsed {
  int result = 0;
  std::string error;
  std::unique_ptr<cfg_options> options;
};

inline std::unique_ptr<cfg_options> Defaults() {
  auto options = std::make_unique<cfg_options>();
  default_options(options.get());
  return options;
}

inline Parsed Parse(const char* file_name, const char* text) {
  Parsed p;
  p.options = Defaults();
  ClearLastError();
  p.result = parse_config(p.options.get(), file_name, text);
  p.error = GetLastErrorText();
  return p;
}

inline Parsed ParseText(const std::string& text) { return Parse(nullptr, text.c_str()); }

// Every field of the record at its default, the KAR_USE_DIST window as the
// end of a text derives it from the KAR_DISTANCE defaults.
void ExpectDefaults(const cfg_options& o);

}  // namespace legacy_cfg_test
