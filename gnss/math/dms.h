// Angles in degrees, minutes and seconds of arc.
#pragma once

#include <cstddef>
#include <cstdint>

// v = |deg|; d = trunc(v); minutes = trunc((v - d) 60);
// seconds = ((v - d) 60 - minutes) 60; then d is taken modulo 360 and negated
// for a negative input (so the sign is lost between -1 and 0). Input that is
// not finite gives 0, 0, 0.0.
void DegreesToDms(double degrees, std::int32_t* d, std::int32_t* minutes, double* seconds);

// Reads "[blanks][+][-]degrees minutes seconds" (numbers separated by white
// space): (|degrees| + minutes / 60 + seconds / 3600), negated after a '-'.
// 0.0 unless all three numbers are read.
double ParseDms(const char* text);

// Writes "%d %02d %08.5lf" (|degrees|, minutes, seconds), preceded by "-" for
// a negative value, into text (size bytes, always zero-terminated). The
// seconds are rounded to the five printed decimals before the split, with a
// carry into the minutes and degrees, so 10.1 gives "10 06 00.00000".
void FormatDms(double degrees, char* text, std::size_t size);
