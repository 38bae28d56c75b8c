// Fixed-column numeric fields of the published column formats (IONEX,
// RINEX clock). Columns are 0-based and inclusive.
#pragma once

#include <cstdint>

// The number in columns first..last of the line (C locale strtod rules; a
// text that is not a number gives 0.0). Result 1 with *value set; 0 (value
// untouched) when the range is empty, the last column lies beyond the line,
// the columns are all blanks or the value is out of range.
int GetColumnDouble(int first, int last, const char* line, double* value);

// The same number truncated towards zero; result 0 also when it does not fit
// an i32.
int GetColumnInt(int first, int last, const char* line, std::int32_t* value);
