// A temporary folder for the files a test writes.
#pragma once

#include <string>
#include <vector>

namespace test_support {

// A fresh folder under the system's temporary folder (named `prefix` and a
// unique ending), removed with all its files when the object goes. Throws
// std::runtime_error when it cannot be made.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "talvo_test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // The path of `name` in the folder.
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& text) const;
  void WriteBytes(const std::string& name, const std::vector<unsigned char>& bytes) const;

 private:
  std::string path_;
};

}  // namespace test_support
