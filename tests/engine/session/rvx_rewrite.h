// A raw observation file read back into the RVX writer's form, so that a
// test can change a simulated station's epochs (values that are not
// numbers, missing channels) and write the file again.
#pragma once

#include <string>
#include <vector>

#include "tools/rvx_writer/rvx_writer.h"

namespace rvx_rewrite {

struct RvxContent {
  RvxWriterHeader header;
  std::vector<RvxWriterEpoch> epochs;
};

// Every epoch of a new-format file (written with 56-byte channel blocks, as
// the simulator writes them), with the values the reader delivers. Lock
// times and strengths go back to their file words, so writing the content
// gives the same epochs to the reader. Empty `error` on success.
bool ReadRvxContent(const std::string& path, RvxContent* content, std::string* error);

}  // namespace rvx_rewrite
