// Small helpers for the text tests: in-memory files and a decimal-comma locale.
#pragma once

#include <clocale>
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

// Sets a numeric locale with a decimal comma for its lifetime (when the host
// has one), so that tests show parsing does not depend on it.
class DecimalCommaLocale {
 public:
  DecimalCommaLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"})
      if (std::setlocale(LC_NUMERIC, name) != nullptr) {
        active_ = true;
        break;
      }
  }
  ~DecimalCommaLocale() { std::setlocale(LC_NUMERIC, "C"); }
  DecimalCommaLocale(const DecimalCommaLocale&) = delete;
  DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;
  bool Active() const { return active_; }

 private:
  bool active_ = false;
};

}  // namespace text_test
