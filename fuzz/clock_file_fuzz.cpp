// RINEX clock files: the whole input is one file, added to a clock store
// (twice, so that the load walks two files) and loaded.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_files.h"
#include "gnss/corr/precise_clock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::WriteScratchFile("clock.clk", data, size);
  cPreciseClock store;
  if (store.iAddFile(path.c_str()) != 0) return 0;
  if (store.iAddFile(path.c_str()) != 0) __builtin_trap();
  std::int32_t count = 0;
  double start = 0.0, end = 0.0;
  if (store.iGetTimeRange(path.c_str(), &count, &start, &end) != 0) __builtin_trap();
  if (store.iLoadData() == 0 && store.RecordTotal() > 2 * count) __builtin_trap();
  return 0;
}
