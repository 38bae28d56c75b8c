#include "gnss/text/cfg_line_reader.h"

#include "gnss/text/line_read.h"

namespace {

// True when the line's content stops before its end: at ';' (a comment) or a
// carriage return, both of which end what SplitCfgLine reads.
bool ContentEnded(const char* line) {
  for (const char* p = line; *p != '\0'; ++p)
    if (*p == ';' || *p == '\r') return true;
  return false;
}

}  // namespace

bool CfgLineReader::ReadPiece(char* line, bool* complete) {
  line[0] = '\0';
  if (file_ != nullptr) {
    int n = 0;
    int c = EOF;
    while (n < kCfgReadChars && (c = std::fgetc(file_)) != EOF) {
      line[n++] = static_cast<char>(c);
      if (c == '\n') break;
    }
    line[n] = '\0';
    if (n == 0) return false;
    if (line[n - 1] == '\n') {
      *complete = true;
      if (n >= 2 && line[n - 2] == '\r') {  // CR LF reads like LF
        line[n - 2] = '\n';
        line[n - 1] = '\0';
      }
    } else {
      const int next = std::fgetc(file_);
      *complete = next == EOF;
      if (next != EOF) std::ungetc(next, file_);
    }
    return true;
  }
  if (cursor_ == nullptr) return false;
  // ReadBufferLine returns pieces of size - 1 characters.
  if (ReadBufferLine(&cursor_, line, kCfgReadChars + 1) != 0) return false;
  int n = 0;
  while (line[n] != '\0') ++n;
  *complete = (n > 0 && line[n - 1] == '\n') || *cursor_ == '\0';
  return true;
}

bool CfgLineReader::Next(char* line) {
  bool complete = true;
  if (!ReadPiece(line, &complete)) return false;
  if (!complete && ContentEnded(line)) {
    // Skip the continuation pieces of this line; the first piece is the line.
    char rest[kCfgReadChars + 1];
    bool rest_complete = false;
    while (!rest_complete && ReadPiece(rest, &rest_complete)) {
    }
  }
  return true;
}
