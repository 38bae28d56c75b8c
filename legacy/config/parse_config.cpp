#include "legacy/config/parse_config.h"

#include <cstring>

#include "gnss/text/cfg_parse_loop.h"
#include "gnss/text/name_text.h"
#include "gnss/text/path_text.h"
#include "legacy/config/cfg_keywords.h"

namespace {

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
  // A name that the output prefix cannot hold is refused like a file that
  // does not open (a host's configuration carries at most 255 characters).
  if (file_name != nullptr && file_name[0] != '\0' &&
      (CopyBounded(options->out_prefix, file_name, sizeof options->out_prefix - 1) != 0 ||
       ChangeExtension(options->out_prefix, sizeof options->out_prefix, "") != 0))
    return RefuseCfgFile(file_name);
  CfgSource source;
  if (source.Open(file_name, text) != 0) return -1;

  CfgLineReader lines = source.Lines();
  const auto read = [options, &memory](const cfg_keyword& k, const CfgArgs& args) {
    return k.reader(k, cfg_line{args, &memory}, *options);
  };
  if (ReadCfgCommands(lines, source.name(), kLegacyKeywords, read) != 0) return -1;
  apply_end_rules(*options, memory);
  return 0;
}
