// The STATICSESS lines of a configuration:
//   STATICSESS = name antenna-height value start end time-kind use-mode
//                options-flag [options-block]
// (name with '*' for blanks; time kind 0 seconds of week, other full GPS
// seconds; use mode 0 off, 1 on, 2 automatic; options flag 0 when the line
// carries its own options block, the 46-character hex block of the 19-byte
// packed FixOptions): the count of such lines before a parse, and the
// decoding of one line into its record (engine/settings/static_sess.h).
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/settings/fix_options.h"
#include "engine/settings/static_sess.h"

constexpr int kStaticSessMinValues = 8;  // values of a STATICSESS line

// The number of lines of the text whose key is STATICSESS (any case) and
// that carry at least 8 values, the lines taken as the parser takes them.
int CountStaticSessLines(const char* text);
// The same for an open file, read from its start; the file is left at its
// start. 0 when nothing can be read.
int CountStaticSessFile(std::FILE* file);

// Decodes the values of one line into `record` (cleared first): the name
// ('*' and backquotes become blanks), antenna height, start and end as
// reals; session value, time kind, use mode and options flag as integers.
// The options come from a ninth value when the options flag is 0 and it
// decodes as a hex block of exactly 19 bytes (length, header length and
// checksum right), else from `in_force`. valid := 1.
// Result 0; 1 for fewer than 8 values (record untouched); 2 for a value that
// cannot be held: a name of more than 31 characters, a number value that
// does not begin with a number, an integer (or a real) beyond its type's
// range (record cleared).
int DecodeStaticSess(std::int32_t count, char** values, const FixOptions& in_force,
                     StaticSessRec* record);
