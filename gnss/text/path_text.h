// Path and extension helpers. '/' and '\\' both separate folders (files
// written on Windows carry backslashes); joining uses '/'. The extension of a
// path is the text from the last '.' of its file part (after the last
// separator). Functions that write a path take the buffer size and refuse
// what does not fit: result 1, the path left unchanged and the reason in the
// last-error text; result 0 otherwise.
#pragma once

#include <cstddef>

// Removes leading blanks; appends `extension` (which carries its own dot)
// when the file part has no '.'.
int AddExtension(char* path, std::size_t size, const char* extension);

// Removes leading blanks; cuts the path at the last '.' of its file part when
// there is one, then appends `extension` (an empty extension only cuts).
int ChangeExtension(char* path, std::size_t size, const char* extension);

// Directory: everything up to and including the last separator ("" when
// there is none); file: the rest.
int SplitPath(const char* path, char* directory, std::size_t directory_size, char* file,
              std::size_t file_size);

// directory + '/' + file; no separator after an empty directory or one that
// already ends in a separator.
int JoinPath(const char* directory, const char* file, char* out, std::size_t size);
