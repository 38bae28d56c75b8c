// Line reading of text files: every line loses its '\n' and a trailing '\r'
// (files written on Windows end their lines in CR LF).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace platform {

// Drops one trailing '\r' (and '\n') in place; returns the new length.
std::size_t StripLineEnd(char* text);

// Reads the next line into `buf` (at most size - 1 characters, zero-
// terminated). A longer line's rest is read and discarded; *truncated says so
// when given. Returns false at the end of the file with nothing read.
bool ReadTextLine(std::FILE* file, char* buf, std::size_t size, bool* truncated = nullptr);

// The same into a string of any length.
bool ReadTextLine(std::FILE* file, std::string& line);

}  // namespace platform
