#include "engine/config/cfg_parser.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/config/cfg_keywords.h"
#include "engine/config/static_sess_lines.h"
#include "engine/settings/cfg_tuning.h"
#include "gnss/core/last_error.h"
#include "gnss/text/cfg_line.h"
#include "gnss/text/cfg_line_reader.h"
#include "gnss/text/ins_keywords.h"
#include "platform/file_ptr.h"

namespace {

constexpr char kNoData[] = "Error: No data in configuration string or file";
constexpr char kUnableToOpen[] = "Error: Unable to open %s";
constexpr char kNotEnough[] = "Error: Not enough arguments for %s in %s";
constexpr char kUnknown[] = "Error: Command type %s unknown in config file %s";
constexpr char kTextSource[] = "(configuration text)";

// The file is closed on every way out of the parse.
using platform::FilePtr;

// One line: 0 done, -1 refused (message set).
int ParseLine(CfgOptions& o, const char* line, const char* source) {
  char buffer[kCfgLineBufferSize];
  char key[kCfgKeySize];
  char* values[kCfgMaxValues];
  const int count = SplitCfgLine(line, buffer, key, values);
  if (key[0] == '\0') return 0;  // empty, comment or nothing before '='
  if (count < 1) {
    SetLastError(kNotEnough, key, source);
    return -1;
  }
  if (const CfgKeyword* k = FindCfgKeyword(key)) {
    const CfgArgs args{key, count, values};
    if (count < k->minValues) return RefuseCfg(k->error, key);
    return k->reader(*k, args, o);
  }
  if (IsInsKeyword(key) != 0) return 0;
  SetLastError(kUnknown, key, source);
  return -1;
}

// What the end of the text settles.
void FinishOptions(CfgOptions& o) {
  o.masterCount = o.masterIndex + 1;
  o.remoteCount = o.remoteIndex + 1;
  if (o.timeRangeGiven != 0) {
    const bool reverse = std::strcmp(o.processDir, "REVERSE") == 0;
    o.startTime = reverse ? o.timeRange[1] : o.timeRange[0];
    o.endTime = reverse ? o.timeRange[0] : o.timeRange[1];
  }
  if (o.karUseDistGiven == 0) {
    o.karUseDist = 1;
    if (o.karUseFar != 0) {
      o.karUseDistValues[0] = o.karDistance[0];
      o.karUseDistValues[1] = o.karDistance[1] + kCfgKarFarMargin2;
    } else {
      o.karUseDistValues[0] = o.karDistance[0] + kCfgKarNearMargin1;
      o.karUseDistValues[1] = o.karDistance[1] + kCfgKarNearMargin2;
    }
  }
}

}  // namespace

int ParseCfg(CfgOptions& options, const char* file_name, const char* text) {
  FilePtr file;
  const char* source = kTextSource;
  int sessions = 0;
  if (file_name != nullptr && file_name[0] != '\0') {
    file.reset(std::fopen(file_name, "rb"));
    if (file == nullptr) {
      SetLastError(kUnableToOpen, file_name);
      return -1;
    }
    source = file_name;
    sessions = CountStaticSessFile(file.get());
  } else if (text != nullptr && text[0] != '\0') {
    sessions = CountStaticSessLines(text);
  } else {
    SetLastError(kNoData);
    return -1;
  }

  options.staticSessCount = 0;
  options.staticSessCapacity = 0;
  options.staticSess.reset();
  if (sessions > 0) {
    options.staticSess = std::make_unique<StaticSessRec[]>(static_cast<std::size_t>(sessions));
    options.staticSessCapacity = sessions;
  }

  CfgLineReader reader = file != nullptr ? CfgLineReader(file.get()) : CfgLineReader(text);
  char line[kCfgReadChars + 1];
  while (reader.Next(line))
    if (ParseLine(options, line, source) != 0) return -1;
  FinishOptions(options);
  return 0;
}
