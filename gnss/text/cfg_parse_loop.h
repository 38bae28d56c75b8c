// The parse loop of both .cfg dialects: where the commands come from (a file
// or a text in memory), and the walk over their lines that splits each one,
// finds its keyword in the dialect's table and hands its values to the
// keyword's reader.
//
// One command a line: KEY = values (see cfg_line.h for the split and
// cfg_line_reader.h for how lines are read). Blank and comment lines and
// lines with an empty key are skipped, and so are the keys of the GPS/INS
// option table.
#pragma once

#include <cstddef>
#include <cstdio>

#include "gnss/text/cfg_keyword_kit.h"
#include "gnss/text/cfg_line.h"
#include "gnss/text/cfg_line_reader.h"
#include "platform/file_ptr.h"

// The source of the commands: the file named by `file_name` when it is not
// empty, else the zero-terminated `text`. The file is closed with the source.
class CfgSource {
 public:
  // 0, or -1 with the message in the last-error text:
  //   "Error: Unable to open %s"                            (the file name)
  //   "Error: No data in configuration string or file"      (no name, no text)
  int Open(const char* file_name, const char* text);

  // The open file; null when the commands come from the text.
  std::FILE* file() const { return file_.get(); }
  // The name the line messages give: the file name, or "(configuration text)".
  const char* name() const { return name_; }
  // The lines of the file from where it stands, or of the text.
  CfgLineReader Lines() const;

 private:
  platform::FilePtr file_;
  const char* text_ = nullptr;
  const char* name_ = nullptr;
};

// Puts "Error: Unable to open %s" with the file name into the last-error
// text, for a dialect that refuses a file name before it opens it. -1.
int RefuseCfgFile(const char* file_name);

// One line split into its key and values.
struct CfgCommand {
  char buffer[kCfgLineBufferSize];  // the split copy the values point into
  char key[kCfgKeySize];
  char* values[kCfgMaxValues];
  int count;
};

enum class CfgLineKind { kSkip, kCommand, kRefused };
// Splits `line` into `command`: kSkip for a blank or comment line or an
// empty key, kRefused (message set) for a line without a value, without
// '=' or with a key of 32 or more characters, whose key as collected is
// named so that a mistyped command never vanishes:
//   "Error: Not enough arguments for %s in %s"            (key, source)
CfgLineKind SplitCfgCommand(const char* line, const char* source, CfgCommand& command);

// A key that no keyword of the table has: 0 for a key of the GPS/INS option
// table (the line is skipped), else -1 with
//   "Error: Command type %s unknown in config file %s"    (key, source)
int RefuseUnknownCfgKey(const char* key, const char* source);

// Reads every line of `lines` and calls `read(keyword, args)` for each
// command, with `source` naming the file in the line messages. A keyword's
// line with fewer values than its minimum fails with the keyword's error
// text. Result 0, or -1 at the first line that fails (message set; what the
// lines before it set stays set).
template <typename Keyword, std::size_t N, typename Read>
int ReadCfgCommands(CfgLineReader& lines, const char* source, const Keyword (&table)[N],
                    Read&& read) {
  char line[kCfgReadChars + 1];
  CfgCommand command;
  while (lines.Next(line)) {
    switch (SplitCfgCommand(line, source, command)) {
      case CfgLineKind::kSkip:
        continue;
      case CfgLineKind::kRefused:
        return -1;
      case CfgLineKind::kCommand:
        break;
    }
    const Keyword* k = FindCfgKeywordIn(table, command.key);
    if (k == nullptr) {
      if (RefuseUnknownCfgKey(command.key, source) != 0) return -1;
      continue;
    }
    if (command.count < k->minValues) return RefuseCfg(k->error, command.key);
    if (read(*k, CfgArgs{command.key, command.count, command.values}) != 0) return -1;
  }
  return 0;
}
