// A small scanf-like field scanner for brace-block values and file lines.
//
// The format is walked left to right; characters other than '%' are skipped.
// For each conversion:
//   - text exhausted: the scan stops and the count so far is returned;
//   - "%S" takes the whole rest of the text, separators included, counts one
//     and ends the scan;
//   - otherwise blanks, commas and tabs are skipped (nothing left: stop) and
//     the field runs to the next blank, comma, tab or the text end; the
//     separator is overwritten by a zero (the text is cut in place); a field
//     that ends at the text end ends the scan after this conversion.
// Conversions and the pointer each stores through:
//   %c  char*     first character of the field
//   %d  int32_t*  integer value (strtol rules, clamped to the i32 range)
//   %ld int32_t*  the same ("%l" at the format's end or before '%' too)
//   %e, %f    float*   value (C locale)
//   %le, %lf  double*  value (C locale)
//   %s  char*     the field, at most 255 characters and a zero
//   %S  char*     the rest of the text, at most 255 characters and a zero
// For the integer conversions a field that begins with '.' ends the scan
// (the count so far is returned). Character buffers must hold 256 bytes.
// Result: the number of fields converted, -1 for an unsupported conversion.
#pragma once

#include <cstdarg>
#include <cstdio>

constexpr int kScanFieldSize = 256;  // largest %s / %S copy, zero included

int ScanBlockFields(char* text, const char* format, ...);
int VScanBlockFields(char* text, const char* format, std::va_list args);

// Reads the next line of the file (ReadFileLine, 255 characters) and converts
// it like ScanBlockFields. Result: fields converted; -1 at end of file or for
// an unsupported conversion.
int ScanFileLine(std::FILE* file, const char* format, ...);
