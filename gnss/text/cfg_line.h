// Configuration lines: KEY = value, value ...
#pragma once

constexpr int kCfgKeySize = 32;                        // key, terminating zero included
constexpr int kCfgMaxValues = 50;                      // value pointers filled at most
constexpr int kCfgLineChars = 255;                     // characters of the line that are split
constexpr int kCfgLineBufferSize = kCfgLineChars + 1;  // the split copy, terminating zero included

// Splits a configuration line. The first 255 characters of `line` are copied
// into the caller's `buffer` (the values point into it, so it must outlive
// them; each caller keeps its own, so splits never overwrite each other). The walk
// ends at a carriage return, a line feed, a zero or ';' (comment). Before the
// first '=' blanks and tabs are dropped and every other character goes into
// the key (upper-cased, at most 31 characters); after it blanks, commas and
// tabs separate the values, which are cut in place; at most 50 value
// pointers are stored (a 51st value ends the walk).
// key: 32 characters out: what was collected, upper-cased, also when the
// result is -1 (empty for an empty or comment line; the text of a line
// without '=' with its blanks removed; the first 31 characters of a longer
// key), so that a parser can name a line it refuses. values: 50 pointers.
// Result: the value count (0 for "KEY ="), -1 for a line without '='
// (empty, comment, text alone) or a key of 32 or more characters; callers
// that skip such lines test the result, not the key.
int SplitCfgLine(const char* line, char (&buffer)[kCfgLineBufferSize], char* key, char** values);

// Upper-cases 'a'..'z' in place in the first 40 characters of the text.
void UpperCase(char* text);
