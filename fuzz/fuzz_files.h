// Support of the fuzz targets whose readers take file paths: one scratch
// folder per process under the system's temporary folder (removed at exit),
// files written into it from the fuzz input, and the input cut into parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// The process's scratch folder, created on the first call.
const std::string& ScratchFolder();
// Writes the bytes to <scratch>/<name> (created or replaced) and returns the
// path. Aborts when the file cannot be written: a fuzz run must not go on
// silently testing nothing.
std::string WriteScratchFile(const char* name, const std::uint8_t* data, std::size_t size);
std::string WriteScratchFile(const char* name, std::string_view bytes);
// Removes <scratch>/<name> when present.
void RemoveScratchFile(const char* name);

// A pair of files from one input, cut at the first line "=====": the part
// before it becomes <scratch>/<first>, the rest <scratch>/<second>; an input
// without that line is <first> alone (<second> is removed).
void WriteScratchPair(const std::uint8_t* data, std::size_t size, const char* first,
                      const char* second);

// The input cut at every occurrence of the marker (at most max_parts parts;
// the last part holds the rest). An input without the marker is one part.
std::vector<std::string_view> SplitInput(const std::uint8_t* data, std::size_t size,
                                         std::string_view marker, std::size_t max_parts);

}  // namespace fuzz
