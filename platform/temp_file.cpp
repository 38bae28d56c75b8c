/*
 * Create sets the stream and the path together, and Remove closes the one and deletes the other.
 * Release forgets the path, so the destructor's Remove finds nothing to delete.
 */
#include "platform/temp_file.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <system_error>
#include <vector>

namespace platform {

std::filesystem::path TempDirectory() {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  return dir;
}

bool TempFile::Create(const char* prefix, const char* suffix, const std::filesystem::path& folder) {
  // A second Create deletes the file of the first.
  Remove();
  const std::filesystem::path dir = folder.empty() ? TempDirectory() : folder;
  const std::string tail = suffix != nullptr ? suffix : "";
  std::string pattern = (dir / (std::string(prefix != nullptr ? prefix : "") + "XXXXXX")).string();
  pattern += tail;
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemps overwrites the six X's in place, so it needs a writable buffer and the suffix length:
  // 4 for ".txt".
  const int fd = mkstemps(name.data(), static_cast<int>(tail.size()));
  if (fd < 0) return false;
  stream_ = fdopen(fd, "w+b");
  // path_ is not set yet, so Remove could not clean up here.
  if (stream_ == nullptr) {
    close(fd);
    unlink(name.data());
    return false;
  }
  path_ = name.data();
  return true;
}

void TempFile::Remove() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (!path_.empty()) unlink(path_.c_str());
  path_.clear();
}

void TempFile::Release() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  path_.clear();
}

}  // namespace platform
