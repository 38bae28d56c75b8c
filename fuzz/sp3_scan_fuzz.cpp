// The time-range probe of SP3 files: the whole input is one file.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_files.h"
#include "gnss/corr/scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::WriteScratchFile("orbit.sp3", data, size);
  cScan scan;
  double start = 0.0, end = 0.0;
  scan.iGetTimeRange(path.c_str(), kScanSp3, &start, &end);
  return 0;
}
