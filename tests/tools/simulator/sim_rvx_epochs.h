// Every epoch of a simulated station file as the engine's RVX reader
// delivers it, for the simulator tests.
#pragma once

#include <string>
#include <vector>

#include "gnss/rvx/rvx_class.h"

namespace sim_test {

struct RvxEpoch {
  RvxPositionRecord record;
  std::vector<RvxChannel> channels;
};

struct RvxEpochs {
  std::vector<RvxEpoch> epochs;
  int refused = 0;           // records the reader refused
  int clock_from_tags = -1;  // RvxClass::IsClockFromTimeTags
  int format = -1;           // 0 old, 1 new
  std::string error;         // open failure or the first refusal
};

inline RvxEpochs ReadRvxEpochs(const std::string& path) {
  RvxEpochs out;
  RvxClass reader;
  if (reader.Open(path.c_str(), 1, 65536, kRvxModeRead, 0) != 0) {
    out.error = reader.error_text;
    return out;
  }
  out.clock_from_tags = reader.IsClockFromTimeTags();
  out.format = reader.format;
  for (;;) {
    RvxEpoch e;
    e.channels.resize(24);
    const int rc = reader.ReadEpoch(&e.record, e.channels.data());
    if (rc == -1) break;
    if (rc != 0) {
      if (out.refused++ == 0) out.error = reader.error_text;
      continue;
    }
    e.channels.resize(static_cast<std::size_t>(e.record.channel_count));
    out.epochs.push_back(e);
  }
  return out;
}

}  // namespace sim_test
