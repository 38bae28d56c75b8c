/*
 * Turns a configuration file or text into CfgOptions in two passes. The first counts session lines
 * to size the session array, the second runs the reader of each command, and FinishOptions then
 * derives what depends on several commands together. A failed command skips that last step, so the
 * derived values are set after a full parse only.
 */
#include "engine/config/cfg_parser.h"

#include <cstring>
#include <memory>

#include "engine/config/cfg_keywords.h"
#include "engine/config/static_sess_lines.h"
#include "engine/settings/cfg_tuning.h"
#include "gnss/text/cfg_parse_loop.h"

namespace {

// What the end of the text settles.
void FinishOptions(CfgOptions& o) {
  // Indexes count from zero: a last index of 2 gives 3 stations.
  o.masterCount = o.masterIndex + 1;
  o.remoteCount = o.remoteIndex + 1;
  if (o.timeRangeGiven != 0) {
    // Decided here because PROCESS_DIR may follow TIMERANGE. A range of 100 to 500 gives start 500
    // and end 100 for REVERSE.
    const bool reverse = std::strcmp(o.processDir, "REVERSE") == 0;
    o.startTime = reverse ? o.timeRange[1] : o.timeRange[0];
    o.endTime = reverse ? o.timeRange[0] : o.timeRange[1];
  }
  if (o.karUseDistGiven == 0) {
    o.karUseDist = 1;
    if (o.karUseFar != 0) {
      // With KAR_DISTANCE 7 and 15 the window is 7 to 17 here, and 12 to 25 in the other branch.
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
  CfgSource source;
  if (source.Open(file_name, text) != 0) return -1;
  const int sessions =
      source.file() != nullptr ? CountStaticSessFile(source.file()) : CountStaticSessLines(text);

  options.staticSessCount = 0;
  options.staticSessCapacity = 0;
  options.staticSess.reset();
  // The count is taken before any line is decoded, so it is a capacity, not the number of sessions
  // stored.
  if (sessions > 0) {
    options.staticSess = std::make_unique<StaticSessRec[]>(static_cast<std::size_t>(sessions));
    options.staticSessCapacity = sessions;
  }

  CfgLineReader lines = source.Lines();
  const auto read = [&options](const CfgKeyword& k, const CfgArgs& args) {
    return k.reader(k, args, options);
  };
  if (ReadCfgCommands(lines, source.name(), kCfgKeywords, read) != 0) return -1;
  FinishOptions(options);
  return 0;
}
