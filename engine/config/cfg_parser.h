// The .cfg command parser: a configuration file or text into CfgOptions.
//
// One command a line: KEY = values. The key is what stands before the first
// '=' with its blanks and tabs removed, upper-cased, at most 31 characters;
// blanks, commas and tabs separate at most 50 values; ';' begins a comment;
// lines are read 254 characters at a time (a longer line goes on as a
// further line). Empty and comment lines, and lines with an empty key, are
// skipped; so are the keys of the INS keyword table.
#pragma once

#include "engine/settings/cfg_options.h"

// Fills `options` (InitCfgOptions must have run) from the file named by
// `file_name` when it is not empty, else from the zero-terminated `text`.
// Before the commands are read, the STATICSESS lines are counted and the
// session array is sized for them. When the text ends: the master and
// remote counts from the last index lines; the start and end times from a
// TIMERANGE line in the direction then in force (swapped for REVERSE); and,
// without a KAR_USE_DIST line, the KAR distance window derived from
// KAR_DISTANCE (first + 5, second + 10 km; first, second + 2 km with
// KAR_USE_FAR).
// Result 0, or -1 at the first bad line with its message in the library's
// last-error text; fields set before it stay set:
//   "Error: No data in configuration string or file"
//   "Error: Unable to open %s"                            (the file name)
//   "Error: Not enough arguments for %s in %s"            (key, file name)
//   "Error: Command type %s unknown in config file %s"    (key, file name)
// or the keyword's own message. Messages that name the file name
// "(configuration text)" when the commands came from a text.
int ParseCfg(CfgOptions& options, const char* file_name, const char* text);
