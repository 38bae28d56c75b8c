// The example host's truth files: the whole input is one truth file; a read
// that succeeds must answer a position lookup at every epoch it names.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_files.h"
#include "tools/example_host/host_epochs.h"
#include "tools/example_host/host_truth.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::WriteScratchFile("set.truth", data, size);
  HostTruth truth;
  char error[512];
  if (ReadHostTruth(path.c_str(), &truth, error, sizeof error) != 0) {
    if (truth.moves != nullptr) __builtin_trap();
    return 0;
  }
  // The first epochs and one past the end, on and off the grid.
  double mark[3];
  for (std::int64_t k = 0; k <= truth.epochCount && k < 64; ++k) {
    const std::int64_t key = truth.firstKey + k * truth.intervalMs;
    const int found = HostTruthMarkAt(&truth, key, mark);
    if (k == truth.epochCount && found) __builtin_trap();
    if (HostTruthMarkAt(&truth, key + 1, mark) != 0 && truth.intervalMs > 1) __builtin_trap();
  }
  FreeHostTruth(&truth);
  return 0;
}
