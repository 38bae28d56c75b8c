/*
 * Opens a configuration from a file or a text and sorts its lines for a parser. Open comes first
 * and settles the source name for messages; Lines then reads from that source, and SplitCfgCommand
 * marks each line as skipped, refused or a command. RefuseUnknownCfgKey decides whether an unknown
 * key is passed over or is an error.
 */
#include "gnss/text/cfg_parse_loop.h"

#include "gnss/core/last_error.h"
#include "gnss/text/ins_keywords.h"

namespace {

constexpr char kUnableToOpen[] = "Error: Unable to open %s";
constexpr char kNoData[] = "Error: No data in configuration string or file";
constexpr char kNotEnough[] = "Error: Not enough arguments for %s in %s";
constexpr char kUnknown[] = "Error: Command type %s unknown in config file %s";
constexpr char kTextSource[] = "(configuration text)";

}  // namespace

int CfgSource::Open(const char* file_name, const char* text) {
  name_ = kTextSource;
  // A file name wins over the text, even when the file cannot be opened.
  if (file_name != nullptr && file_name[0] != '\0') {
    file_.reset(std::fopen(file_name, "rb"));
    if (file_ == nullptr) return RefuseCfgFile(file_name);
    name_ = file_name;
    return 0;
  }
  if (text == nullptr || text[0] == '\0') {
    SetLastError(kNoData);
    return -1;
  }
  text_ = text;
  return 0;
}

CfgLineReader CfgSource::Lines() const {
  // A second reader on a file continues where the first stopped, but on a text it starts again.
  return file_ != nullptr ? CfgLineReader(file_.get()) : CfgLineReader(text_);
}

int RefuseCfgFile(const char* file_name) {
  SetLastError(kUnableToOpen, file_name);
  return -1;
}

CfgLineKind SplitCfgCommand(const char* line, const char* source, CfgCommand& command) {
  command.count = SplitCfgLine(line, command.buffer, command.key, command.values);
  // Tested before the count, which is -1 for a blank line as well as for text without '='; only
  // the latter is refused.
  if (command.key[0] == '\0') return CfgLineKind::kSkip;  // blank, comment, nothing before '='
  if (command.count < 1) {
    SetLastError(kNotEnough, command.key, source);
    return CfgLineKind::kRefused;
  }
  return CfgLineKind::kCommand;
}

int RefuseUnknownCfgKey(const char* key, const char* source) {
  if (IsInsKeyword(key) != 0) return 0;
  SetLastError(kUnknown, key, source);
  return -1;
}
