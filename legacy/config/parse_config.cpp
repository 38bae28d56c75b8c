#include "legacy/config/parse_config.h"

#include <cstdio>
#include <cstring>

#include "gnss/core/last_error.h"
#include "gnss/text/cfg_line.h"
#include "gnss/text/cfg_line_reader.h"
#include "gnss/text/ins_keywords.h"
#include "gnss/text/name_text.h"
#include "gnss/text/path_text.h"
#include "legacy/config/cfg_keywords.h"
#include "platform/file_ptr.h"

namespace {

constexpr char kUnableToOpen[] = "Error: Unable to open %s";
constexpr char kNoData[] = "Error: No data in configuration string or file";
constexpr char kNotEnough[] = "Error: Not enough arguments for %s in %s";
constexpr char kUnknown[] = "Error: Command type %s unknown in config file %s";
constexpr char kTextSource[] = "(configuration text)";

// One line: 0 read or skipped, -1 refused (message set).
int parse_line(cfg_options& o, const char* line, const char* source, cfg_parse_memory& memory) {
  char buffer[kCfgLineBufferSize];
  char key[kCfgKeySize];
  char* values[kCfgMaxValues];
  const int count = SplitCfgLine(line, buffer, key, values);
  if (key[0] == '\0') return 0;  // blank, comment, or nothing before '='
  // No value, no '=' or a key of 32 or more characters: the key as collected
  // is named, so that a mistyped command never vanishes.
  if (count < 1) {
    SetLastError(kNotEnough, key, source);
    return -1;
  }
  if (const cfg_keyword* k = find_keyword(key)) {
    if (count < k->min_values) return refuse_line(k->message, key);
    const cfg_line args{key, count, values, &memory};
    return k->reader(*k, args, o);
  }
  if (IsInsKeyword(key) != 0) return 0;
  SetLastError(kUnknown, key, source);
  return -1;
}

// What the end of the text settles, in this order.
void apply_end_rules(cfg_options& o, const cfg_parse_memory& memory) {
  if (memory.time_range_kind != 0) {
    const bool forward = std::strcmp(o.process_dir, "FORWARD") == 0;
    o.start_time = memory.time_range[forward ? 0 : 1];
    o.end_time = memory.time_range[forward ? 1 : 0];
  }
  if (memory.kar_use_dist_lines == 0) {
    o.kar_use_dist.on = 1;
    o.kar_use_dist.distance[0] = o.kar_distance[0] + kLegacyKarUseMargin1;
    o.kar_use_dist.distance[1] = o.kar_distance[1] + kLegacyKarUseMargin2;
  }
}

}  // namespace

std::int32_t parse_config(cfg_options* options, const char* file_name, const char* text) {
  cfg_parse_memory memory{};
  platform::FilePtr file;
  const char* source = kTextSource;
  if (file_name != nullptr && file_name[0] != '\0') {
    // A name that the output prefix cannot hold is refused like a file that
    // does not open (a host's configuration carries at most 255 characters).
    if (CopyBounded(options->out_prefix, file_name, sizeof options->out_prefix - 1) != 0 ||
        ChangeExtension(options->out_prefix, sizeof options->out_prefix, "") != 0) {
      SetLastError(kUnableToOpen, file_name);
      return -1;
    }
    file.reset(std::fopen(file_name, "rb"));
    if (file == nullptr) {
      SetLastError(kUnableToOpen, file_name);
      return -1;
    }
    source = file_name;
  } else if (text == nullptr || text[0] == '\0') {
    SetLastError(kNoData);
    return -1;
  }

  CfgLineReader reader = file != nullptr ? CfgLineReader(file.get()) : CfgLineReader(text);
  char line[kCfgReadChars + 1];
  while (reader.Next(line))
    if (parse_line(*options, line, source, memory) != 0) return -1;
  apply_end_rules(*options, memory);
  return 0;
}
