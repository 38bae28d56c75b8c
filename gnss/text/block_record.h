// Brace-block records: the text records that datum files, antenna profile
// files and ephemeris files are written in.
//
//   Ant {                       <- header: a name, blanks, '{' at column < 16
//     AntID:  "My Antenna"      <- entry: keyword and up to 15 values
//     HzDist: 0.0   ; comment   <- ';' starts a comment
//   }                           <- '}' anywhere on a line ends the block
//
// Header: the first '{' of the line stands at position 0..15 and has at
// least one blank or tab and at least one other character before it; the
// block name is the first blank-separated token of the line (so "  Ant{"
// names the block "Ant{"). What follows the brace is the first entry line.
// Lines before a header that do not qualify are skipped.
// Entry: tokens separated by blanks or tabs, at most 16 per line (keyword +
// 15 values, further tokens dropped); inside double quotes blanks are stored
// as backquotes (0x60) and the quotes stay in the token. Lines without a
// token are skipped; an entry line that ends the file without a line end is
// not stored. Lines are read 254 characters at most; the rest of a longer
// line is discarded. After kBlockMaxEntries entries the reader stops; the
// block's remaining lines are skipped as non-header lines by the next read.
// A ';' or '}' cuts the line also inside quotes.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int kBlockNameSize = 32;     // block name, terminating zero included
constexpr int kBlockKeywordSize = 32;  // keyword with its colon, zero included
constexpr int kBlockMaxValues = 15;    // values of one entry line
constexpr int kBlockValueSize = 256;   // one value, terminating zero included
// Entries of one block: an antenna profile as it is written back has 10
// keyword lines and up to 32 correction rows.
constexpr int kBlockMaxEntries = 48;
constexpr int kBlockLineChars = 254;  // characters read of one line

struct BlockEntry {
  char keyword[kBlockKeywordSize];  // first token, colon included ("Name:")
  std::int16_t value_count;         // 0 .. kBlockMaxValues
  std::int16_t used;                // 0 when read; 1 once GetBlockValue returned it
  char values[kBlockMaxValues][kBlockValueSize];
};

// About 186 KB: keep one in static or heap storage, not on a small stack.
struct BlockRecord {
  char name[kBlockNameSize];  // first token of the header line
  std::int32_t entry_count;   // 0 .. kBlockMaxEntries
  BlockEntry entries[kBlockMaxEntries];
};

// Reads the next block from an open text file.
// Result: 0 a block was read (also when the file ends inside it); 1 a header
// was found but no block name could be read from it (a name of more than 31
// characters is refused, the last-error text names it); -1 end of file before
// a header. An entry whose keyword has more than 31 characters is not stored
// and is reported through the message hook (time -1.0).
int ReadBlockRecord(std::FILE* file, BlockRecord* record);

// Finds, in entry order, the first unused entry whose keyword equals
// `keyword` without regard to case, joins its values (double quotes removed,
// each followed by one blank), converts the text with ScanBlockFields and the
// format, and marks the entry used (also when the scan fails).
// Result: number of fields converted; 0 when the format holds an unsupported
// conversion; -1 when no unused entry of that keyword is left.
// The joined text is scanned like any other: a comma inside a quoted value
// separates "%s" fields, and "%S" receives the joined text with its trailing
// blank.
// Pointer arguments as for ScanBlockFields ("%ld" and "%d" take int32_t*,
// "%f" float*, "%lf" double*, "%s"/"%S" a buffer of 256 characters).
int GetBlockValue(const char* keyword, BlockRecord* record, const char* format, ...);
