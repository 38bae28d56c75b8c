// Bounded copies and the quoting of names that contain blanks.
//
// In .cfg lines a blank inside a name is written as '*'; '*' and a backquote
// are read back as blanks. In brace-block files a double-quoted value keeps
// its blanks as backquotes until the reader restores them.
#pragma once

#include <cstddef>

// 1 when the two texts are equal without regard to ASCII letter case (the
// host's locale plays no part), else 0.
int EqualNoCase(const char* a, const char* b);

// Copies at most `max` characters of `source` and a terminating zero
// (`destination` holds max + 1 bytes). Result: 0 whole, 1 cut.
int CopyBounded(char* destination, const char* source, std::size_t max);

// Copies an identifier (name, keyword) into a field of `size` bytes. One that
// does not fit is refused, not cut, so that two long names cannot collide:
// result 1, the destination empty and the last-error text
// "<what> <source> is longer than <size - 1> characters". Result 0 otherwise.
int CopyIdentifier(char* destination, std::size_t size, const char* source, const char* what);

// `name` with every blank replaced by '*', into `out` of `size` bytes.
// Result 0; 1 with the last-error text when it does not fit.
int EncodeSpaces(const char* name, char* out, std::size_t size);

// Every '*' and backquote becomes a blank, in place.
void DecodeSpaces(char* text);

// Every backquote becomes `character`, in place; BackquotesToSpaces uses ' '.
void ReplaceBackquotes(char* text, char character);
void BackquotesToSpaces(char* text);
