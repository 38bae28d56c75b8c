/*
 * Turns fuzz input held in memory into named files that path-based readers can open. The paths
 * share one folder, made on first use, so writing a name again replaces what an earlier input left
 * there. A failed write aborts the process, while a failed removal is ignored.
 */
#include "fuzz/fuzz_files.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/temp_file.h"

namespace fuzz {

namespace {

void RemoveScratchFolder() {
  std::error_code ec;
  std::filesystem::remove_all(ScratchFolder(), ec);
}

std::string MakeScratchFolder() {
  std::string pattern = (platform::TempDirectory() / "talvo_fuzz_XXXXXX").string();
  // mkdtemp replaces the X's in the string's own buffer, so pattern holds the real path
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("talvo fuzz: cannot create the scratch folder");
    std::abort();
  }
  return pattern;
}

}  // namespace

const std::string& ScratchFolder() {
  static const std::string folder = MakeScratchFolder();
  // Registered after the folder string is constructed, so at exit the handler runs before the
  // string is destroyed and can still read the path.
  static const bool registered = std::atexit(RemoveScratchFolder) == 0;
  (void)registered;
  return folder;
}

std::string WriteScratchFile(const char* name, const std::uint8_t* data, std::size_t size) {
  const std::string path = ScratchFolder() + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f != nullptr;
  if (ok && size > 0) ok = std::fwrite(data, 1, size, f) == size;
  // Buffered bytes may be written out only at the close, so its failure counts as a failed write.
  if (f != nullptr && std::fclose(f) != 0) ok = false;
  if (!ok) {
    std::perror(("talvo fuzz: cannot write " + path).c_str());
    std::abort();
  }
  return path;
}

std::string WriteScratchFile(const char* name, std::string_view bytes) {
  return WriteScratchFile(name, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void RemoveScratchFile(const char* name) {
  const std::string path = ScratchFolder() + "/" + name;
  ::unlink(path.c_str());
}

std::vector<std::string_view> SplitInput(const std::uint8_t* data, std::size_t size,
                                         std::string_view marker, std::size_t max_parts) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  // One place is kept for the rest: with max_parts 2, "a#b#c" cut at "#" gives "a" and "b#c".
  while (parts.size() + 1 < max_parts) {
    const std::size_t at = rest.find(marker);
    if (at == std::string_view::npos) break;
    parts.push_back(rest.substr(0, at));
    rest.remove_prefix(at + marker.size());
  }
  parts.push_back(rest);
  return parts;
}

void WriteScratchPair(const std::uint8_t* data, std::size_t size, const char* first,
                      const char* second) {
  const auto parts = SplitInput(data, size, "\n=====\n", 2);
  WriteScratchFile(first, parts[0]);
  if (parts.size() > 1) {
    WriteScratchFile(second, parts[1]);
  } else {
    // A second file left by an earlier input would otherwise be read together with this one.
    RemoveScratchFile(second);
  }
}

}  // namespace fuzz
