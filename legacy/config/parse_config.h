// The legacy engine's .cfg reader: a configuration file or text into the
// options record.
//
// One command a line: KEY = values. The key is what stands before the first
// '=' with its blanks and tabs removed, upper-cased, at most 31 characters,
// and is compared exactly with the keyword table (cfg_keywords.h); blanks,
// commas and tabs separate at most 50 values, which keep their case; ';'
// begins a comment; lines are read 254 characters at a time, a longer line
// going on as a further line unless its content had ended at ';'. Blank and
// comment lines, lines with an empty key and the keys of the GPS/INS option
// table are skipped.
#pragma once

#include <cstdint>

#include "legacy/config/cfg_options.h"

// Reads the commands of the file named by `file_name` when it is not empty,
// else of the zero-terminated `text`, into `options` (default_options has
// filled it). Reading a file first sets the output prefix to the file name
// without its extension. When the text ends: an accepted TIMERANGE line's
// times become the start and end times (crosswise unless the direction is
// exactly FORWARD), and without an accepted KAR_USE_DIST line the KAR
// distance window becomes on, KAR_DISTANCE + 5 km and + 10 km.
// Result 0, or -1 at the first failing line with its message in the
// library's last-error text (what the earlier lines set stays set):
//   "Error: Unable to open %s"                            (the file name)
//   "Error: No data in configuration string or file"
//   "Error: Not enough arguments for %s in %s"            (key, file name)
//   "Error: Command type %s unknown in config file %s"    (key, file name)
// or the keyword's own message. The messages that name the file name
// "(configuration text)" when the commands come from a text. The file is
// closed on every way out.
std::int32_t parse_config(cfg_options* options, const char* file_name, const char* text);
