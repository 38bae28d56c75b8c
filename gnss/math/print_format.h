// Printing of one double with a format chosen by the caller at run time.
#pragma once

#include <cstdio>

// True when fmt holds exactly one conversion, of a double (flags, width,
// precision, an optional 'l' and one of f F e E g G a A), besides literal
// text and "%%".
bool IsDoubleFormat(const char* fmt);
// Writes value with fmt when IsDoubleFormat(fmt), else with "%14.6lf".
void PrintDouble(std::FILE* out, const char* fmt, double value);
