// Line readers for text files and for text held in memory. Every reader
// drops the carriage return of a CR LF line end.
#pragma once

#include <cstddef>
#include <cstdio>

constexpr std::size_t kFileLineSize = 256;  // 255 characters and a zero

// Reads characters up to a line feed (not stored) or the end of the file into
// `buffer` (at most size - 1 characters; the rest of a longer line is read
// and discarded). Result: length of the line, -1 at end of file with nothing
// read.
int ReadFileLine(std::FILE* file, char* buffer, std::size_t size = kFileLineSize);

// Copies the next line of a zero-terminated text, its line feed included,
// into `buffer` and advances *cursor past it. A line that does not fit is
// returned in pieces of size - 1 characters, the next call continuing where
// the last piece ended; a last line without a line feed is returned whole.
// A CR before the line feed (or at the text end) is dropped.
// Result: 0, or -1 with an empty buffer when the cursor stands at the end.
int ReadBufferLine(const char** cursor, char* buffer, int size);
