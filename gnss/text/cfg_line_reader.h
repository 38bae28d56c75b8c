// The lines of a configuration, from an open file or from a text in memory,
// as the .cfg readers of both engines take them: at most 254 characters at a
// time, a longer line continued as a further line, a CR LF line end read
// like LF. The rest of a long line whose content had already ended (at ';'
// or a carriage return) is skipped, so that the tail of a comment never
// reads as a command.
#pragma once

#include <cstdio>

constexpr int kCfgReadChars = 254;  // characters of a line taken at a time

class CfgLineReader {
 public:
  // Reads `file` from where it stands (it stays open and owned by the caller).
  explicit CfgLineReader(std::FILE* file) : file_(file) {}
  // Reads the zero-terminated text.
  explicit CfgLineReader(const char* text) : cursor_(text) {}

  // The next line in `line` (kCfgReadChars + 1 bytes, zero-terminated, the
  // line feed kept when the line ended in this piece). False at the end.
  bool Next(char* line);

 private:
  // One piece of at most kCfgReadChars characters; *complete is true when it
  // ended with a line feed or at the end of the source.
  bool ReadPiece(char* line, bool* complete);

  std::FILE* file_ = nullptr;
  const char* cursor_ = nullptr;
};
