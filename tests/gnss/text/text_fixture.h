// Small helpers for the text tests: in-memory files and CR LF line ends.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace text_test {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// An anonymous temporary file holding `text`, positioned at its start.
inline FilePtr MemoryFile(const std::string& text) {
  FilePtr f(std::tmpfile());
  if (f) {
    std::fwrite(text.data(), 1, text.size(), f.get());
    std::rewind(f.get());
  }
  return f;
}

// Every "\n" of the text becomes "\r\n".
inline std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace text_test
