// Temporary files (the Windows GetTempPath service), created exclusively.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace platform {

// The system's temporary folder.
std::filesystem::path TempDirectory();

// A uniquely named file created exclusively (no other file of that name can be
// taken over) and removed again when the object goes, on every path.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() { Remove(); }

  // Creates "<folder>/<prefix>XXXXXX<suffix>" opened for reading and writing;
  // an empty folder means TempDirectory(). Returns false when it cannot.
  bool Create(const char* prefix, const char* suffix, const std::filesystem::path& folder = {});
  // Closes the stream and deletes the file.
  void Remove();
  // Closes the stream and leaves the file in place, no longer owned.
  void Release();

  std::FILE* Stream() const { return stream_; }
  const std::string& Path() const { return path_; }

 private:
  std::FILE* stream_ = nullptr;
  std::string path_;
};

}  // namespace platform
