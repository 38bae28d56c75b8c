// Paths: files written on Windows carry backslashes, so both '/' and '\\'
// separate folders when a path is split; joining always uses '/'.
#pragma once

#include <string>
#include <string_view>

namespace platform {

constexpr bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

// Offset of the file part: one past the last separator, 0 when there is none.
std::size_t FilePartOffset(std::string_view path);
// The folder part without its trailing separator ("" when there is none;
// "/" stays "/") and the file part.
std::string_view FolderPart(std::string_view path);
std::string_view FilePart(std::string_view path);

// folder + '/' + name; no separator is added when the folder is empty or
// already ends in one.
std::string JoinPath(std::string_view folder, std::string_view name);

// The path of a fixed-name file in `folder`: the name as given when such a
// file exists, else the folder entry whose name matches without regard to
// case, else the name as given (so that opening it fails in the usual way).
std::string FindFileNoCase(std::string_view folder, std::string_view name);

}  // namespace platform
